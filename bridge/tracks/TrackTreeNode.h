#pragma once
// One node of a track tree: a list model of child nodes plus a group of its
// own tracks, with a check state summarising the group and every child.
// Children are made by the tree's owner with the node as their parent; the
// node releases them when it clears or prunes them.
//
// Threads: the GUI thread only.

#include "bridge/core/CheckBox.h"
#include "bridge/tracks/TrackGroup.h"

#include <QAbstractListModel>
#include <QString>

#include <string>
#include <vector>

namespace qmlbridge {

class Track;

class TrackTreeNode : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(QString internalName READ internalNameText CONSTANT)
  Q_PROPERTY(qmlbridge::CheckBox::State enabled READ state WRITE setEnabled NOTIFY enabledChanged)
  Q_PROPERTY(qmlbridge::TrackGroup* tracks READ tracks CONSTANT)
  Q_PROPERTY(int trackCount READ trackCount NOTIFY trackCountChanged)
public:
  enum Role { NodeRole = Qt::UserRole + 1 };

  TrackTreeNode(const std::string& internalName, QObject* parent);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  const std::string& internalName() const { return m_internalName; }
  QString internalNameText() const { return QString::fromStdString(m_internalName); }
  QString name() const { return m_name; }
  void setName(const QString& name);
  CheckBox::State state() const { return m_state; }
  // Applies the state to the own group, then to every child, recursively.
  void setEnabled(CheckBox::State state);
  TrackGroup* tracks() const { return m_tracks; }
  int trackCount() const;
  const std::vector<TrackTreeNode*>& children() const { return m_children; }

  void setSortFunctor(const TrackGroup::SortFunctor& functor);
  TrackTreeNode* findChild(const std::string& internalName) const;

  // Position of the name in the order list; the largest int when unlisted.
  static int getSortIndex(const std::string& name, const std::vector<std::string>& order);
  // The first child whose name sorts at or after `name`; the row count when none.
  int getChildInsertionIndex(const std::string& name, const std::vector<std::string>& order) const;

  Q_INVOKABLE void toggleEnabled();
  Q_INVOKABLE bool containsTrack(qmlbridge::Track* track) const;

public slots:
  void clear();
  void addTrack(qmlbridge::Track* track);
  // From the own group and every descendant's.
  void removeTrack(qmlbridge::Track* track);
  void addChild(qmlbridge::TrackTreeNode* childNode);
  // An index outside 0 .. row count appends.
  void insertChild(qmlbridge::TrackTreeNode* childNode, int index);
  // Does not release the child.
  void removeChild(qmlbridge::TrackTreeNode* childNode);
  // Releases every child (recursively first) without tracks or children;
  // the node itself stays.
  void pruneEmptyChildren();

signals:
  void nameChanged();
  void enabledChanged();
  void internalNameChanged();
  void trackCountChanged();

private slots:
  void processEnabledChange();

private:
  const std::string m_internalName;
  QString m_name;
  CheckBox::State m_state = CheckBox::Unchecked;
  TrackGroup* m_tracks;
  std::vector<TrackTreeNode*> m_children;
};

} // namespace qmlbridge
