/*
 * Builds a list model of lengths, times and heights along a path, with summary statistics and
 * label strings. Setters and the source's changed signal trigger m_update, whose handler rebuild()
 * empties the model and fills it from the source's entries. Rows and entries correspond by index,
 * which coordinateAtLength() uses to map a length back to a place.
 */
#include "bridge/tools/HeightProfile.h"

#include "bridge/core/GeoCoordinate.h"
#include "bridge/core/QmlBridge.h"
#include "bridge/geo/GeoCoordinateSource.h"

#include <QQmlEngine>

namespace qmlbridge {

HeightProfile::HeightProfile(QObject* parent)
    : QAbstractListModel(parent), m_source(std::make_unique<GeoCoordinateSource>()) {
  m_update.setHandler([this] { rebuild(); });
  connect(m_source.get(), &GeoCoordinateSource::changed, this, &HeightProfile::triggerUpdate);
  // Gives the statistics defined zeros before the first rebuild.
  clear();
}

HeightProfile::~HeightProfile() = default;

void HeightProfile::setEnabled(bool enabled) {
  if (enabled == m_enabled)
    return;
  m_enabled = enabled;
  emit enabledChanged();
  triggerUpdate();
}

void HeightProfile::setInput(const QVariant& input) {
  if (input == m_input)
    return;
  m_input = input;
  // Runs after m_input is stored, because it unpacks the objects to watch from there.
  watchInput();
  emit inputChanged();
  m_source->setInput(input);
  triggerUpdate();
}

void HeightProfile::watchInput() {
  // Objects already gone have a null QPointer and need no disconnect.
  for (const QPointer<QObject>& object : m_inputObjects)
    if (object)
      disconnect(object.data(), &QObject::destroyed, this, &HeightProfile::dropDestroyedInput);
  m_inputObjects.clear();
  for (QObject* object : QmlBridge::unpackVariant<QObject*>(m_input, QString())) {
    if (!object)
      continue;
    m_inputObjects.emplace_back(object);
    connect(object, &QObject::destroyed, this, &HeightProfile::dropDestroyedInput);
  }
}

// The death of a single watched object drops the whole input, not just that object's part.
void HeightProfile::dropDestroyedInput() { setInput(QVariant()); }

void HeightProfile::setFilterWindow(double window) {
  // A NaN never equals anything: always a change.
  if (window == m_filterWindow)
    return;
  m_filterWindow = window;
  emit filterWindowChanged();
  triggerUpdate();
}

void HeightProfile::setViewer(QObject* viewer) {
  if (viewer == m_viewer.data())
    return;
  m_viewer = viewer;
  emit viewerChanged();
  // No trigger here: a rebuild follows only if the source reports a change.
  m_source->setViewer(viewer);
}

void HeightProfile::componentComplete() {
  m_complete = true;
  triggerUpdate();
}

void HeightProfile::triggerUpdate() { m_update.trigger(); }

void HeightProfile::empty() {
  m_statistics.fill(0);
  m_strings.clear();
  // Views must learn of the reset before the rows go, so m_rows changes only between these two
  // calls.
  beginResetModel();
  m_rows.clear();
  endResetModel();
}

void HeightProfile::clear() {
  empty();
  emit statisticsChanged();
}

void HeightProfile::rebuild() {
  // Listeners see an empty profile first; if a condition below fails, it stays that way.
  clear();
  if (!m_complete || !m_enabled || !m_source->enabled() || m_source->getEntries().empty())
    return;
  const std::vector<GeoCoordinateSource::Entry>& source = m_source->getEntries();
  std::vector<ProfileEntry> entries;
  entries.reserve(source.size());
  for (const GeoCoordinateSource::Entry& entry : source)
    entries.push_back({entry.lat, entry.lon, entry.height});

  // Qt wants the last row inclusive: five entries announce rows 0 to 4. The empty case has
  // returned above, so the end is never -1. Building and smoothing must keep one row per entry to
  // match this range.
  beginInsertRows(QModelIndex(), 0, static_cast<int>(entries.size()) - 1);
  std::vector<ProfileRow> rows;
  ProfileRows::build(entries, rows, m_statistics);
  // Smoothing comes after the statistics, which therefore describe the unsmoothed rows. Zero,
  // negative and NaN windows skip it.
  m_rows = m_filterWindow > 0 ? ProfileRows::smooth(rows, m_filterWindow) : std::move(rows);
  endInsertRows();

  const auto value = [](float v) { return QStringLiteral("%1").arg(static_cast<double>(v), 0, 'g', -1); };
  m_strings = QStringList{tr("Length:"),
                          value(length()),
                          tr("Elevation:"),
                          value(elevation()),
                          tr("Elevation (ascent):"),
                          value(elevationUp()),
                          tr("Elevation (descent):"),
                          value(elevationDown()),
                          tr("Elevation (minimal):"),
                          value(elevationMin()),
                          tr("Elevation (maximal):"),
                          value(elevationMax())};
  emit statisticsChanged();
}

GeoCoordinate* HeightProfile::coordinateAtLength(double length) const {
  const std::optional<ProfilePlace> place = ProfileRows::placeAt(m_rows, length);
  if (!place)
    return nullptr;
  const std::vector<GeoCoordinateSource::Entry>& entries = m_source->getEntries();
  // The source may have changed while the rows still await their rebuild; the indices would then
  // not match.
  if (entries.size() != m_rows.size())
    return nullptr;
  const GeoCoordinateSource::Entry& lower = entries[place->lower];
  const GeoCoordinateSource::Entry& upper = entries[place->upper];
  const double f = place->fraction;
  auto* coordinate = new GeoCoordinate();
  // Linear blend between the two neighbours: heights 100 and 200 with a fraction of 0.25 give 200
  // * 0.25 + 100 * 0.75 = 125.
  coordinate->setLatLonHeight(double(upper.lat) * f + double(lower.lat) * (1 - f),
                              double(upper.lon) * f + double(lower.lon) * (1 - f),
                              double(upper.height) * f + double(lower.height) * (1 - f));
  // The JavaScript garbage collector frees the parentless object, so C++ callers must not keep the
  // pointer for long.
  QQmlEngine::setObjectOwnership(coordinate, QQmlEngine::JavaScriptOwnership);
  return coordinate;
}

int HeightProfile::rowCount(const QModelIndex&) const { return static_cast<int>(m_rows.size()); }

QVariant HeightProfile::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.column() < 0 || index.row() >= rowCount())
    return QVariant();
  const ProfileRow& row = m_rows[static_cast<std::size_t>(index.row())];
  switch (role) {
  case LengthRole: return QVariant::fromValue(row.length);
  case TimeRole: return QVariant::fromValue(row.time);
  case HeightRole: return QVariant::fromValue(row.height);
  default: return QVariant();
  }
}

QHash<int, QByteArray> HeightProfile::roleNames() const {
  // These names are how QML delegates reach the roles served by data().
  return {{LengthRole, "length"}, {TimeRole, "time"}, {HeightRole, "height"}};
}

} // namespace qmlbridge
