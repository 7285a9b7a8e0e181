// The track's view of the region list: which regions it passes, which one
// it belongs to, and whether the active one is among them.
#include "bridge/tracks/Track.h"

#include "bridge/regions/DynamicRegions.h"

#include "engine/tracks/TrackManagerAPI.h"

#include <algorithm>

namespace qmlbridge {

// The service write and the signal are decided separately. If this region is already the desired
// one but the service holds another name, the name is stored and no signal follows. A null region
// is ignored, so this call cannot clear the choice.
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

void Track::updateRelevancy(DynamicRegion* activeRegion) {
  // Compares by region index, not by pointer. Without an active region the track counts as not
  // relevant.
  const bool relevant = activeRegion && std::find(m_containingRegions.begin(), m_containingRegions.end(),
                                                  activeRegion->index()) != m_containingRegions.end();
  if (relevant == m_relevant)
    return;
  m_relevant = relevant;
  emit relevantChanged();
}

void Track::updateDesiredRegion(DynamicRegions* regions) {
  if (!regions)
    return;
  DynamicRegion* desired = regions->resolveRegionName(m_service->getRegion(m_trackId));
  // Has to be worked out before m_desiredRegion is overwritten below. Both signals wait until the
  // region and the list are rebuilt, so a listener sees the new pair.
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

void Track::setProbableRegion(DynamicRegions* regions) {
  if (!regions)
    return;
  // The first index that resolves wins: with indexes 7 and 3, where 7 resolves to null, region 3
  // is stored. If none resolves, the service keeps its name.
  for (unsigned index : m_containingRegions) {
    if (DynamicRegion* region = regions->resolveRegionIndex(index)) {
      m_service->setRegion(m_trackId, region->internalName().toStdString());
      updateDesiredRegion(regions);
      return;
    }
  }
}

bool Track::isRelevantRegion(DynamicRegion* region) const {
  // Searches the resolved list that updateDesiredRegion() rebuilds, by pointer.
  return region && std::find(m_relevantRegions.items.begin(), m_relevantRegions.items.end(), region) !=
                       m_relevantRegions.items.end();
}

} // namespace qmlbridge
