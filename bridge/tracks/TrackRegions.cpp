// The track's view of the region list: which regions it passes, which one
// it belongs to, and whether the active one is among them.
#include "bridge/tracks/Track.h"

#include "bridge/core/BridgeViewer.h"
#include "engine/tracks/TrackManagerAPI.h"

#include <algorithm>

#if __has_include("bridge/regions/DynamicRegions.h")
#include "bridge/regions/DynamicRegions.h"
#define KORVANE_HAS_REGION_LIST 1
#endif

namespace qmlbridge {

#ifdef KORVANE_HAS_REGION_LIST

DynamicRegion* Track::desiredRegion() const { return qobject_cast<DynamicRegion*>(m_desiredRegion.data()); }

QObject* Track::desiredRegionObject() const { return m_desiredRegion.data(); }

void Track::setDesiredRegionObject(QObject* region) { setDesiredRegion(qobject_cast<DynamicRegion*>(region)); }

void Track::setDesiredRegion(DynamicRegion* region) {
  if (!region)
    return;
  const std::string name = region->internalName().toStdString();
  if (name != m_service->getRegion(m_trackId))
    m_service->setRegion(m_trackId, name);
  if (region == desiredRegion())
    return;
  m_desiredRegion = region;
  emit desiredRegionChanged();
}

void Track::updateRelevancy(QObject* activeRegionObject) {
  auto* activeRegion = qobject_cast<DynamicRegion*>(activeRegionObject);
  const bool relevant =
      activeRegion && std::find(m_containingRegions.begin(), m_containingRegions.end(),
                                static_cast<unsigned>(activeRegion->index())) != m_containingRegions.end();
  if (relevant == m_relevant)
    return;
  m_relevant = relevant;
  emit relevantChanged();
}

void Track::updateDesiredRegion(QObject* regionsObject) {
  auto* regions = qobject_cast<DynamicRegions*>(regionsObject);
  if (!regions)
    return;
  DynamicRegion* desired = regions->resolveRegionName(m_service->getRegion(m_trackId));
  const bool changed = desired != desiredRegion();
  m_desiredRegion = desired;
  m_relevantRegions.items.clear();
  for (unsigned index : m_containingRegions)
    if (DynamicRegion* region = regions->resolveRegionIndex(index))
      m_relevantRegions.items.push_back(region);
  emit relevantRegionsChanged();
  if (changed)
    emit desiredRegionChanged();
}

void Track::setProbableRegion(QObject* regionsObject) {
  auto* regions = qobject_cast<DynamicRegions*>(regionsObject);
  if (!regions)
    return;
  for (unsigned index : m_containingRegions) {
    if (DynamicRegion* region = regions->resolveRegionIndex(index)) {
      m_service->setRegion(m_trackId, region->internalName().toStdString());
      updateDesiredRegion(regionsObject);
      return;
    }
  }
}

QObject* regionListOf(const BridgeViewer* viewer) { return viewer ? viewer->dynamicRegions() : nullptr; }

std::string currentRegionName(const BridgeViewer* viewer) {
  DynamicRegions* regions = viewer ? viewer->dynamicRegions() : nullptr;
  DynamicRegion* current = regions ? regions->currentRegion() : nullptr;
  return current ? current->internalName().toStdString() : std::string();
}

#else

// Without the region list no region is known: nothing passes, nothing is
// desired, and nothing is ever relevant.
DynamicRegion* Track::desiredRegion() const { return nullptr; }
QObject* Track::desiredRegionObject() const { return nullptr; }
void Track::setDesiredRegionObject(QObject*) {}
void Track::setDesiredRegion(DynamicRegion*) {}
void Track::updateRelevancy(QObject*) {}
void Track::updateDesiredRegion(QObject*) {}
void Track::setProbableRegion(QObject*) {}
QObject* regionListOf(const BridgeViewer*) { return nullptr; }
std::string currentRegionName(const BridgeViewer*) { return std::string(); }

#endif

bool Track::isRelevantRegion(QObject* region) const {
  return region && std::find(m_relevantRegions.items.begin(), m_relevantRegions.items.end(), region) !=
                       m_relevantRegions.items.end();
}

} // namespace qmlbridge
