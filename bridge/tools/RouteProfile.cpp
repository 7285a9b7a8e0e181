/*
 * Joins the height profiles of a route's lines into one list of length and height and serves it as
 * a Qt list model. A changed property goes to m_update, whose handler start() begins a build under
 * a new generation number. readBatch() then reads line after line into a RouteProfileJoin and
 * queues itself again when its time is up. Only after the last line does publish() replace the
 * rows, so a view keeps the old profile until then.
 */
#include "bridge/tools/RouteProfile.h"

#include "bridge/geo/GeoCoordinateSource.h"
#include "bridge/geo/LineSources.h"
#include "bridge/geo/TerrainHeights.h"
#include "bridge/geo/ViewerAccess.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace qmlbridge {

namespace {

// The height at x along points of ascending x, straight between two points;
// the first or last height beyond them.
double heightAt(const std::vector<RoutePoint>& points, double x) {
  // Finds the first point at or beyond x. The point before it then lies strictly below x, so the
  // division further down never meets two equal lengths, even where two joined lines share one.
  const auto upper = std::lower_bound(points.begin(), points.end(), x,
                                      [](const RoutePoint& p, double value) { return p.length < value; });
  if (upper == points.begin())
    return points.front().height;
  if (upper == points.end())
    return points.back().height;
  const RoutePoint& a = *(upper - 1);
  const RoutePoint& b = *upper;
  // Between (0, 100) and (10, 120), x = 4 gives 100 + 20 * 4 / 10 = 108.
  return a.height + (b.height - a.height) * (x - a.length) / (b.length - a.length);
}

// count points spread evenly from the first x to the last.
std::vector<RoutePoint> evenSpread(const std::vector<RoutePoint>& points, int count, bool asFloat) {
  std::vector<RoutePoint> spread;
  spread.reserve(static_cast<std::size_t>(count));
  const double first = points.front().length;
  // Needs at least one point and a count of 2 or more, which both callers check first. Lengths 0
  // to 90 with a count of 4 give a step of 30 and points at 0, 30, 60 and 90.
  const double step = (points.back().length - first) / (count - 1);
  for (int i = 0; i < count; ++i) {
    const double x = first + i * step;
    const double y = heightAt(points, x);
    // A chart's sampler hands its points on as floats.
    spread.push_back(asFloat ? RoutePoint{static_cast<float>(x), static_cast<float>(y)} : RoutePoint{x, y});
  }
  return spread;
}

} // namespace

void RouteProfileJoin::add(const std::vector<ProfileRow>& line, bool lift) {
  if (line.size() < 2)
    return;
  // m_line is a member only so that its storage is reused from line to line; it carries nothing
  // over.
  m_line.clear();
  m_line.reserve(line.size());
  for (const ProfileRow& row : line)
    m_line.push_back({row.length, row.height});
  const int values = static_cast<int>(m_line.size());
  // A line with no more rows than the limit keeps its own rows, and a limit of 1 or less turns the
  // sampling off.
  if (m_pointsPerLine > 1 && m_pointsPerLine < values)
    m_line = evenSpread(m_line, m_pointsPerLine, true);

  const RoutePoint first = m_line.front(), end = m_line.back();
  // Equal heights run the line forward. If the last line ended at 500 and this one goes from 800
  // to 510, the differences are 300 and 10, so it is read from its end.
  const bool forward = !m_lastHeight ? (lift ? first.height <= end.height : first.height >= end.height)
                                     : std::abs(first.height - *m_lastHeight) <= std::abs(end.height - *m_lastHeight);
  const std::size_t n = m_line.size();
  for (std::size_t j = 0; j < n; ++j) {
    const RoutePoint& sample = forward ? m_line[j] : m_line[n - 1 - j];
    // Read backwards, a sample's length is taken from the line's end, so lengths still ascend from
    // 0: on a line of 100 m the sample at 70 comes at 30.
    const double along = forward ? sample.length - first.length : end.length - sample.length;
    m_points.push_back({m_along + along, sample.height});
  }
  m_along += end.length - first.length;
  // A line read backwards is left at its first row, so that height decides the direction of the
  // next one.
  m_lastHeight = forward ? end.height : first.height;
}

std::vector<RoutePoint> RouteProfileJoin::finish(int maxRows) {
  // The points are moved out, and the clear() after it puts the moved-from vector into a known
  // empty state.
  std::vector<RoutePoint> points = std::move(m_points);
  m_points.clear();
  if (maxRows > 1 && points.size() > static_cast<std::size_t>(maxRows))
    points = evenSpread(points, maxRows, false);
  return points;
}

RouteProfile::RouteProfile(QObject* parent) : QAbstractListModel(parent), m_update(this) {
  m_update.setHandler([this] { start(); });
}

RouteProfile::~RouteProfile() = default;

void RouteProfile::setViewer(QObject* viewer) {
  if (viewer == m_viewer.data())
    return;
  m_viewer = viewer;
  emit viewerChanged();
  triggerUpdate();
}

void RouteProfile::setLines(const QVariantList& lines) {
  // The old connections go first; otherwise a dropped line would still trigger builds and a kept
  // one would trigger twice.
  for (const QPointer<QObject>& line : m_watched)
    if (line)
      disconnect(line.data(), &QObject::destroyed, this, &RouteProfile::triggerUpdate);
  m_watched.clear();
  m_watched.reserve(static_cast<std::size_t>(lines.size()));
  // A line that goes is left out at once; many steps share one line.
  std::unordered_set<QObject*> watched;
  for (const QVariant& line : lines) {
    QObject* object = line.value<QObject*>();
    // Null entries keep their place, because readBatch() finds the matching lift by the same
    // index.
    m_watched.emplace_back(object);
    if (object && watched.insert(object).second)
      connect(object, &QObject::destroyed, this, &RouteProfile::triggerUpdate);
  }
  emit linesChanged();
  triggerUpdate();
}

QVariantList RouteProfile::lines() const {
  QVariantList lines;
  lines.reserve(static_cast<int>(m_watched.size()));
  for (const QPointer<QObject>& line : m_watched)
    lines.append(QVariant::fromValue(line.data()));
  return lines;
}

void RouteProfile::setLifts(const QVariantList& lifts) {
  if (lifts == m_lifts)
    return;
  m_lifts = lifts;
  emit liftsChanged();
  triggerUpdate();
}

void RouteProfile::setPointsPerLine(int count) {
  if (count == m_pointsPerLine)
    return;
  m_pointsPerLine = count;
  emit pointsPerLineChanged();
  triggerUpdate();
}

void RouteProfile::setMaxRows(int count) {
  if (count == m_maxRows)
    return;
  m_maxRows = count;
  emit maxRowsChanged();
  triggerUpdate();
}

void RouteProfile::triggerUpdate() { m_update.trigger(); }

void RouteProfile::setBuilding(bool building) {
  if (building == m_building)
    return;
  m_building = building;
  emit buildingChanged();
}

void RouteProfile::start() {
  // The new number makes a pass still queued for the build before return at once. If that build
  // was running, building stays true and no signal is sent.
  ++m_generation;
  m_next = 0;
  m_join.emplace(m_pointsPerLine);
  m_read.clear();
  setBuilding(true);
  readBatch(m_generation);
}

void RouteProfile::readBatch(unsigned generation) {
  if (generation != m_generation || !m_join)
    return;
  QElapsedTimer pass;
  pass.start();
  while (m_next < m_watched.size()) {
    if (QObject* line = m_watched[m_next].data()) {
      const int at = static_cast<int>(m_next);
      const bool lift = at < m_lifts.size() && m_lifts.at(at).toBool();
      m_join->add(readLine(line), lift);
    }
    ++m_next;
    // The time is checked after a line, so each pass gets at least one step further, and no pass
    // is queued when nothing is left. At 40 ms, lines of 15 ms each are read three to a pass.
    if (m_next < m_watched.size() && pass.hasExpired(m_passMilliseconds)) {
      // The rest in the next pass, after whatever the person did meanwhile.
      QMetaObject::invokeMethod(this, [this, generation] { readBatch(generation); }, Qt::QueuedConnection);
      return;
    }
  }
  std::vector<RoutePoint> rows = m_join->finish(m_maxRows);
  m_join.reset();
  m_read.clear();
  // The rows are in place before building turns false, so whoever waits for that signal finds the
  // new profile.
  publish(std::move(rows));
  setBuilding(false);
}

const std::vector<ProfileRow>& RouteProfile::readLine(QObject* line) {
  const auto found = m_read.find(line);
  if (found != m_read.end())
    return found->second;
  // An unordered_map keeps references to its elements valid when others are added, so the result
  // may be handed out by reference until m_read is cleared.
  return m_read.emplace(line, lineRows(line)).first->second;
}

std::vector<ProfileRow> RouteProfile::lineRows(QObject* line) const {
  std::vector<GeoCoordinateSource::Entry> source;
  appendLineEntries(line, source);
  // As a coordinate source reads it: a line without heights lies on the
  // terrain.
  if (GeoProcessingAPI* geoProcessing = geoProcessingOf(readyApplication(m_viewer.data()))) {
    // A single height other than 0 makes the line count as having heights, and all of them stay as
    // given. Without a geoprocessing service the zeros stay too.
    const bool allZero = !source.empty() && std::all_of(source.begin(), source.end(), [](const auto& e) {
      return e.height == 0.0f;
    });
    if (allZero)
      for (GeoCoordinateSource::Entry& e : source)
        e.height = terrainHeightOr(*geoProcessing, e.lat, e.lon, e.height);
  }
  std::vector<ProfileEntry> entries;
  entries.reserve(source.size());
  for (const GeoCoordinateSource::Entry& e : source)
    entries.push_back({e.lat, e.lon, e.height});
  std::vector<ProfileRow> rows;
  // build() fills the statistics as well, but only the rows are used here.
  ProfileStatistics statistics{};
  ProfileRows::build(entries, rows, statistics);
  return rows;
}

void RouteProfile::publish(std::vector<RoutePoint> rows) {
  const int before = count();
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
  // Compared after the reset, so that a listener to countChanged already reads the new rows.
  if (count() != before)
    emit countChanged();
}

// The list is flat: a valid parent is a row, and rows have no children.
int RouteProfile::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant RouteProfile::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= count())
    return QVariant();
  const RoutePoint& row = m_rows[static_cast<std::size_t>(index.row())];
  switch (role) {
  case LengthRole: return row.length;
  case HeightRole: return row.height;
  default: return QVariant();
  }
}

QHash<int, QByteArray> RouteProfile::roleNames() const { return {{LengthRole, "length"}, {HeightRole, "height"}}; }

} // namespace qmlbridge
