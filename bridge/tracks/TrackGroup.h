#pragma once
// A list model of tracks that are switched on and off together, kept in an
// optional order, with a three-valued check state that follows its tracks'
// enabled flags one event-loop pass after they change. It does not own its
// tracks.
//
// Threads: the GUI thread only.

#include "bridge/core/CheckBox.h"

#include <QAbstractListModel>

#include <functional>
#include <vector>

namespace qmlbridge {

class PropertyChangeJunction;
class Track;

class TrackGroup : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  Q_PROPERTY(qmlbridge::CheckBox::State enabled READ state WRITE setState NOTIFY enabledChanged)
public:
  enum Role { TrackRole = Qt::UserRole + 1 };
  // True when the first track sorts before the second.
  using SortFunctor = std::function<bool(Track*, Track*)>;

  explicit TrackGroup(QObject* parent);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // Listed twice when added twice: callers check containsTrack first.
  void addTrack(Track* track);
  void removeTrack(Track* track);
  bool containsTrack(Track* track) const;
  void setSortFunctor(SortFunctor functor);
  const SortFunctor& sortFunctor() const { return m_sort; }
  const std::vector<Track*>& tracks() const { return m_tracks; }

  CheckBox::State state() const { return m_state; }
  // Checked and Mixed enable every track, Unchecked disables them; the
  // state follows through the tracks' signals.
  void setState(CheckBox::State state);
  int count() const { return static_cast<int>(m_tracks.size()); }

public slots:
  void toggle();

signals:
  void countChanged();
  void enabledChanged();

private slots:
  void processEnabledChange();

private:
  CheckBox::State m_state = CheckBox::Unchecked;
  std::vector<Track*> m_tracks;
  PropertyChangeJunction* m_junction;
  SortFunctor m_sort;
};

} // namespace qmlbridge
