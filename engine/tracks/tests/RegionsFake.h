#pragma once
// Dynamic regions that only have ellipsoids and tile lists, for the track
// region queries.

#include "engine/navigation/collision/CollisionEllipsoid.h"
#include "engine/regions/DynamicRegionsAPI.h"

#include <vector>

namespace tracktest {

class RegionsFake : public DynamicRegionsAPI {
public:
  std::vector<CollisionEllipsoid> ellipsoids;
  std::vector<std::vector<Vector2<int>>> tiles;

  unsigned getRegionCount() const override { return static_cast<unsigned>(ellipsoids.size()); }
  const CollisionEllipsoid& getRegionEllipsoid(unsigned index) const override { return ellipsoids.at(index); }
  const std::vector<Vector2<int>>& getRegionTiles(unsigned index) const override { return tiles.at(index); }
  const std::vector<std::string>& getCategoryOrder() const override { return m_none; }
  std::vector<std::string> getCountries() const override { return {}; }
  const std::vector<std::string>& getCountries(unsigned) const override { return m_none; }
  // Nothing else is the tracks' business.
  unsigned getSurroundingRegion(unsigned) const override { return {}; }
  std::string getCollectionId(unsigned) const override { return {}; }
  std::string getCollectionPrefix(unsigned) const override { return {}; }
  std::string getName(unsigned) const override { return {}; }
  std::string getRegionName(unsigned) const override { return {}; }
  unsigned getRegionState(unsigned) const override { return {}; }
  std::string getRegionStyle(unsigned) const override { return {}; }
  bool setRegionStyle(unsigned, const std::string&) override { return {}; }
  unsigned getRegionIndex(const std::string&) const override { return {}; }
  std::vector<unsigned> getRegionIndicesForRegion(const std::string&) const override { return {}; }
  std::vector<std::string> getCountryOrder() const override { return {}; }
  std::vector<unsigned> getRegionIndices(const std::string&) const override { return {}; }
  std::string getRegionTitle(unsigned) const override { return {}; }
  std::string getRegionDisplayName(unsigned) const override { return {}; }
  std::string getRegionSection(unsigned) const override { return {}; }
  std::string getRegionFeatureList(unsigned) const override { return {}; }
  std::string getRegionDescription(unsigned) const override { return {}; }
  std::string getRegionImageName(unsigned) const override { return {}; }
  std::string getRegionDetailImageName(unsigned) const override { return {}; }
  std::string getRegionCategory(unsigned) const override { return {}; }
  std::string getWeatherURL(unsigned) const override { return {}; }
  void resetActiveRegion() override {}
  bool setActiveRegion(unsigned, SyncPersistentsProgressCallback*) override { return {}; }
  bool setActiveRegion(const std::string&, SyncPersistentsProgressCallback*) override { return {}; }
  unsigned getActiveRegion() const override { return {}; }
  unsigned findFirstRegionAssociatedToCoverage(unsigned) const override { return {}; }
  unsigned findFirstCoverageAssociatedToRegion(unsigned) const override { return {}; }
  std::string getCoverageTitle(unsigned) const override { return {}; }
  std::vector<unsigned> getCoverageIndices(unsigned) const override { return {}; }
  unsigned downloadCoverages(unsigned) override { return {}; }
  unsigned updateCoverages(unsigned) override { return {}; }
  unsigned removeCoverages(unsigned, OfflineCoverageAPI::CoverageStatus) override { return {}; }
  bool isRegionActivateable(unsigned) const override { return {}; }
  bool purgeRegionActivateable(unsigned) override { return {}; }
  Vector2<double> getMapMarkerPos(unsigned) const override { return {}; }
  std::string getMapStrokeColor(unsigned) const override { return {}; }
  std::string getMapShadowColor(unsigned) const override { return {}; }
  int getSortIndex(unsigned) const override { return {}; }
  std::string getDefaultName() const override { return {}; }
  void abortSyncPersistents() override {}
  RegionCoordinates getCameraCoordinates(unsigned) const override { return {}; }
  RegionCoordinates getCenterTerrainCoordinates(unsigned) const override { return {}; }
  std::vector<unsigned> getContainingRegions(GeodCoordT<float>) const override { return {}; }
  bool setRegionCamera(unsigned) override { return {}; }

private:
  std::vector<std::string> m_none;
};

} // namespace tracktest
