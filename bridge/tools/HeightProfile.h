#pragma once
// The list model behind every height profile of the interface: any input a
// coordinate source accepts becomes one row per coordinate (length from the
// first, time, height), optionally smoothed over a window of length, with
// the line's statistics as properties and as label and value strings. Rows
// are built once per event-loop pass after any change, and never before
// the component is complete. The statistics' heights are filtered; a chart
// drawn through a point sampler takes its axis from the sampler's bounds,
// the rows' own extremes, so that every row fits.
//
// Threads: the GUI thread only.

#include "bridge/core/DelayedCall.h"
#include "bridge/tools/ProfileRows.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace qmlbridge {

class GeoCoordinate;
class GeoCoordinateSource;

class HeightProfile : public QAbstractListModel, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
  Q_PROPERTY(QVariant input READ input WRITE setInput NOTIFY inputChanged)
  Q_PROPERTY(double filterWindow READ filterWindow WRITE setFilterWindow NOTIFY filterWindowChanged)
  Q_PROPERTY(float length READ length NOTIFY statisticsChanged)
  Q_PROPERTY(float duration READ duration NOTIFY statisticsChanged)
  Q_PROPERTY(float elevation READ elevation NOTIFY statisticsChanged)
  Q_PROPERTY(float elevationUp READ elevationUp NOTIFY statisticsChanged)
  Q_PROPERTY(float elevationDown READ elevationDown NOTIFY statisticsChanged)
  Q_PROPERTY(float elevationMin READ elevationMin NOTIFY statisticsChanged)
  Q_PROPERTY(float elevationMax READ elevationMax NOTIFY statisticsChanged)
  Q_PROPERTY(float speed READ speed NOTIFY statisticsChanged)
  Q_PROPERTY(float averageSpeed READ averageSpeed NOTIFY statisticsChanged)
  Q_PROPERTY(float maxSpeed READ maxSpeed NOTIFY statisticsChanged)
  Q_PROPERTY(QStringList strings READ strings NOTIFY statisticsChanged)
  Q_PROPERTY(QObject* viewer READ viewer WRITE setViewer NOTIFY viewerChanged)
public:
  enum Role { LengthRole = Qt::UserRole + 1, TimeRole, HeightRole };

  explicit HeightProfile(QObject* parent = nullptr);
  ~HeightProfile() override;

  bool enabled() const { return m_enabled; }
  void setEnabled(bool enabled);
  QVariant input() const { return m_input; }
  void setInput(const QVariant& input);
  double filterWindow() const { return m_filterWindow; }
  void setFilterWindow(double window);
  float length() const { return m_statistics[0]; }
  float duration() const { return m_statistics[1]; }
  float elevation() const { return m_statistics[2]; }
  float elevationUp() const { return m_statistics[3]; }
  float elevationDown() const { return m_statistics[4]; }
  float elevationMin() const { return m_statistics[5]; }
  float elevationMax() const { return m_statistics[6]; }
  float speed() const { return m_statistics[7]; }
  float averageSpeed() const { return m_statistics[8]; }
  float maxSpeed() const { return m_statistics[9]; }
  QStringList strings() const { return m_strings; }
  QObject* viewer() const { return m_viewer.data(); }
  void setViewer(QObject* viewer);

  const std::vector<ProfileRow>& rows() const { return m_rows; }

  // A new coordinate (owned by QML) at that length along the line; null
  // without rows or when the input has changed since the rows were built.
  Q_INVOKABLE qmlbridge::GeoCoordinate* coordinateAtLength(double length) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void classBegin() override {}
  void componentComplete() override;

signals:
  void enabledChanged();
  void inputChanged();
  void filterWindowChanged();
  void viewerChanged();
  void statisticsChanged();

public slots:
  void clear();
  void triggerUpdate();

private slots:
  // An object of the input is gone: the profile lets go of the whole input,
  // as if it had been cleared, rather than read a dead object later.
  void dropDestroyedInput();

private:
  void watchInput();
  void rebuild();
  void empty();

  bool m_complete = false;
  bool m_enabled = true;
  QVariant m_input;
  // The objects the input names (one, or a list's); the variant itself holds
  // plain pointers.
  std::vector<QPointer<QObject>> m_inputObjects;
  double m_filterWindow = 0.0;
  ProfileStatistics m_statistics{};
  QStringList m_strings;
  QPointer<QObject> m_viewer;
  std::vector<ProfileRow> m_rows;
  DelayedCall m_update;
  std::unique_ptr<GeoCoordinateSource> m_source;
};

} // namespace qmlbridge
