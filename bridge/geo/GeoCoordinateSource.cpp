/*
 * Turns an input variant into a flat list of entries and keeps it current. Setting the input
 * subscribes to the coordinates or the source in it, and their signals trigger a delayed
 * updateNow(). That clears the old list, reads the input and passes the result through process()
 * to setOutput(). The flag m_hadOutput carries over whether there was a list to lose, so a list
 * that becomes empty is announced while one that stays empty is not.
 */
#include "bridge/geo/GeoCoordinateSource.h"

#include "bridge/core/GeoCoordinate.h"
#include "bridge/geo/LineSources.h"
#include "bridge/geo/TerrainHeights.h"
#include "bridge/geo/ViewerAccess.h"

#include <set>

namespace qmlbridge {

GeoCoordinateSource::GeoCoordinateSource(QObject* parent) : QObject(parent), m_updateCall(this) {
  m_updateCall.setHandler([this] { updateNow(); });
}

// During construction the virtual process() resolves to this class's version, so a derived type's
// own processing does not take part in this first read.
GeoCoordinateSource::GeoCoordinateSource(const QVariant& input, QObject* parent) : GeoCoordinateSource(parent) {
  setInput(input);
  updateNow();
}

bool GeoCoordinateSource::enabled() const {
  // Walked, not recursed, so that a chain that loops back ends.
  std::set<const GeoCoordinateSource*> seen;
  for (const GeoCoordinateSource* source = this; source; source = source->m_watchedSource.data()) {
    if (!seen.insert(source).second)
      break;
    if (!source->m_enabled)
      return false;
  }
  return true;
}

void GeoCoordinateSource::setEnabled(bool enabled) {
  if (enabled == m_enabled)
    return;
  m_enabled = enabled;
  emit enabledChanged();
}

void GeoCoordinateSource::setViewer(QObject* viewer) {
  if (viewer == m_viewer.data())
    return;
  m_viewer = viewer;
  emit viewerChanged();
}

void GeoCoordinateSource::unwatchInput() {
  for (const QPointer<GeoCoordinate>& coordinate : m_watched)
    if (coordinate)
      disconnect(coordinate.data(), nullptr, this, nullptr);
  m_watched.clear();
  if (m_watchedSource)
    disconnect(m_watchedSource.data(), nullptr, this, nullptr);
  m_watchedSource = nullptr;
}

void GeoCoordinateSource::watchInput() {
  for (GeoCoordinate* coordinate : GeoCoordinate::unpackVariant(m_input)) {
    m_watched.emplace_back(coordinate);
    connect(coordinate, &GeoCoordinate::changed, this, &GeoCoordinateSource::triggerUpdate);
  }
  if (auto* source = qobject_cast<GeoCoordinateSource*>(m_input.value<QObject*>())) {
    m_watchedSource = source;
    connect(source, &GeoCoordinateSource::changed, this, &GeoCoordinateSource::triggerUpdate);
  }
}

void GeoCoordinateSource::setInput(const QVariant& input) {
  if (input == m_input)
    return;
  // The old subscriptions must go first: watchInput() only appends to m_watched, and signals of
  // the former input would go on triggering updates.
  unwatchInput();
  m_input = input;
  watchInput();
  emit inputChanged();
  triggerUpdate();
}

void GeoCoordinateSource::triggerUpdate() { m_updateCall.trigger(); }

void GeoCoordinateSource::updateNow() {
  m_hadOutput = !m_output.empty();
  if (m_hadOutput) {
    // Cleared without a signal, since setOutput() announces either outcome. When disabled, the
    // loss is announced here once, and later updates find nothing to clear and stay silent.
    m_output.clear();
    if (!enabled()) {
      emit changed();
      return;
    }
  }
  if (!enabled())
    return;
  process(readInput());
}

std::vector<GeoCoordinateSource::Entry> GeoCoordinateSource::readInput() const {
  std::vector<Entry> entries;
  const std::vector<GeoCoordinate*> coordinates = GeoCoordinate::unpackVariant(m_input);
  if (!coordinates.empty()) {
    for (const GeoCoordinate* c : coordinates)
      entries.push_back(Entry{float(c->lat()), float(c->lon()), float(c->height())});
    return entries;
  }
  QObject* object = m_input.value<QObject*>();
  // A source set as its own input reads as empty. Another source's list is copied as it stands,
  // without asking that source to update.
  if (auto* source = qobject_cast<GeoCoordinateSource*>(object))
    return source == this ? entries : source->getEntries();
  appendLineEntries(object, entries);
  return entries;
}

void GeoCoordinateSource::process(std::vector<Entry> entries) {
  if (GeoProcessingAPI* geoProcessing = geoProcessingOf(readyApplication(m_viewer.data()))) {
    bool allZero = !entries.empty();
    for (const Entry& e : entries)
      allZero = allZero && e.height == 0.0f;
    if (allZero)
      for (Entry& e : entries)
        e.height = terrainHeightOr(*geoProcessing, e.lat, e.lon, e.height);
  }
  setOutput(std::move(entries));
}

void GeoCoordinateSource::setOutput(std::vector<Entry> entries) {
  if (!entries.empty()) {
    m_output = std::move(entries);
    emit changed();
  } else if (m_hadOutput) {
    m_output.clear();
    emit changed();
  }
  m_hadOutput = false;
}

} // namespace qmlbridge
