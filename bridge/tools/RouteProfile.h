#pragma once
// The height profile of a route: the lines of its steps one after the
// other, as rows of length along the route and height. Each line is
// sampled as a chart's point sampler would (at most pointsPerLine points,
// an even spread over its length), and the joined rows are at most maxRows
// (an even spread over the route's length beyond that), however many steps
// the route has. A line may be drawn either way: the first runs up for a
// lift and down for a slope, every further one from the end nearer the
// height where the one before it ended.
//
// A line that several steps share (a lift ridden again) is read once per
// build. The lines are read for a few tens of milliseconds per event-loop pass, so
// that a route of many thousand steps keeps the interface answering without
// waiting for a frame per handful of lines; the rows change once, when the
// last line is in.
//
// Threads: the GUI thread only.

#include "bridge/core/DelayedCall.h"
#include "bridge/tools/ProfileRows.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QVariantList>

#include <cstddef>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qmlbridge {

struct RoutePoint {
  double length = 0;
  double height = 0;
};

// The joining, one line after the other; no Qt objects.
class RouteProfileJoin {
public:
  explicit RouteProfileJoin(int pointsPerLine) : m_pointsPerLine(pointsPerLine) {}

  // A line's rows (lengths ascending from its first); a line of fewer than
  // two rows adds nothing.
  void add(const std::vector<ProfileRow>& line, bool lift);
  // The joined rows; more than maxRows (above 1) become an even spread of
  // maxRows over the joined length.
  std::vector<RoutePoint> finish(int maxRows);

  std::size_t size() const { return m_points.size(); }

private:
  int m_pointsPerLine;
  std::vector<RoutePoint> m_points;
  std::vector<RoutePoint> m_line;
  double m_along = 0;
  std::optional<double> m_lastHeight;
};

class RouteProfile : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(QObject* viewer READ viewer WRITE setViewer NOTIFY viewerChanged)
  Q_PROPERTY(QVariantList lines READ lines WRITE setLines NOTIFY linesChanged)
  Q_PROPERTY(QVariantList lifts READ lifts WRITE setLifts NOTIFY liftsChanged)
  Q_PROPERTY(int pointsPerLine READ pointsPerLine WRITE setPointsPerLine NOTIFY pointsPerLineChanged)
  Q_PROPERTY(int maxRows READ maxRows WRITE setMaxRows NOTIFY maxRowsChanged)
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  Q_PROPERTY(bool building READ building NOTIFY buildingChanged)
public:
  enum Role { LengthRole = Qt::UserRole + 1, HeightRole };

  // Ten rows for every bar a chart draws at most.
  static constexpr int defaultMaxRows = 4000;
  // How long one pass of the event loop reads lines, at the least one.
  static constexpr int defaultPassMilliseconds = 40;

  explicit RouteProfile(QObject* parent = nullptr);
  ~RouteProfile() override;

  QObject* viewer() const { return m_viewer.data(); }
  void setViewer(QObject* viewer);
  // The steps' lines in travel order: shape objects, tracks or anything
  // else a coordinate source reads as a line; null for a step without one.
  QVariantList lines() const;
  void setLines(const QVariantList& lines);
  // Whether each step is a lift; a missing entry is a slope.
  QVariantList lifts() const { return m_lifts; }
  void setLifts(const QVariantList& lifts);
  int pointsPerLine() const { return m_pointsPerLine; }
  void setPointsPerLine(int count);
  int maxRows() const { return m_maxRows; }
  void setMaxRows(int count);
  int count() const { return static_cast<int>(m_rows.size()); }
  bool building() const { return m_building; }

  const std::vector<RoutePoint>& rows() const { return m_rows; }
  void setPassMilliseconds(int milliseconds) { m_passMilliseconds = milliseconds; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

signals:
  void viewerChanged();
  void linesChanged();
  void liftsChanged();
  void pointsPerLineChanged();
  void maxRowsChanged();
  void countChanged();
  void buildingChanged();

public slots:
  void triggerUpdate();

private:
  void start();
  void readBatch(unsigned generation);
  std::vector<ProfileRow> lineRows(QObject* line) const;
  const std::vector<ProfileRow>& readLine(QObject* line);
  void publish(std::vector<RoutePoint> rows);
  void setBuilding(bool building);

  QPointer<QObject> m_viewer;
  QVariantList m_lifts;
  // The lines as guarded pointers: one may go while the rows are built.
  std::vector<QPointer<QObject>> m_watched;
  int m_pointsPerLine = 80;
  int m_maxRows = defaultMaxRows;
  int m_passMilliseconds = defaultPassMilliseconds;
  std::vector<RoutePoint> m_rows;
  bool m_building = false;
  DelayedCall m_update;
  // The build under way: its number (a newer start ends it), its next line
  // and what it has joined.
  unsigned m_generation = 0;
  std::size_t m_next = 0;
  std::optional<RouteProfileJoin> m_join;
  std::unordered_map<const QObject*, std::vector<ProfileRow>> m_read;
};

} // namespace qmlbridge
