/*
 * Lets code that needs a regions service run in a test without region data: a loop over the region
 * count runs zero times. The answers are fixed whatever the arguments, and no method here calls
 * another, so overriding one changes none of the rest. A fake that holds a region therefore has to
 * override the count, the look-ups and the getters its test reads together.
 */
#pragma once
// Dynamic regions with no regions: every operation does nothing and answers
// empty (no region can be activated, none has an ellipsoid). Tests derive
// from it and override only what they hold or record.
//
// Header only, over the regions interface alone. Threads: as the deriving
// test's fake.

#include "engine/regions/DynamicRegionsAPI.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// Each override must match a virtual of the interface, so a signature changed there stops the
// build here instead of leaving an unrelated function behind. The const vectors below leave the
// class without copy assignment.
class NullDynamicRegions : public DynamicRegionsAPI {
public:
  unsigned getRegionCount() const override { return 0; }
  unsigned getSurroundingRegion(unsigned) const override { return {}; }
  std::string getCollectionId(unsigned) const override { return {}; }
  std::string getCollectionPrefix(unsigned) const override { return {}; }
  std::string getName(unsigned) const override { return {}; }
  std::string getRegionName(unsigned) const override { return {}; }
  unsigned getRegionState(unsigned) const override { return {}; }
  std::string getRegionStyle(unsigned) const override { return {}; }
  bool setRegionStyle(unsigned, const std::string&) override { return false; }
  // Answers 0 for whatever name it gets, which is also a first region's index. A fake that raises
  // getRegionCount to 2 would find both its regions at 0 until it overrides this too.
  unsigned getRegionIndex(const std::string&) const override { return {}; }
  std::vector<unsigned> getRegionIndicesForRegion(const std::string&) const override { return {}; }
  const std::vector<std::string>& getCategoryOrder() const override { return m_none; }
  std::vector<std::string> getCountryOrder() const override { return {}; }
  std::vector<std::string> getCountries() const override { return {}; }
  // Returns a reference, unlike the overload without an argument, so the vector must outlive the
  // call. A derived class that overrides one of the two hides the other for calls through its own
  // type.
  const std::vector<std::string>& getCountries(unsigned) const override { return m_none; }
  std::vector<unsigned> getRegionIndices(const std::string&) const override { return {}; }
  // There is no ellipsoid to refer to, so the call throws rather than return a dangling reference.
  const CollisionEllipsoid& getRegionEllipsoid(unsigned) const override {
    throw std::logic_error("no region ellipsoids in the null regions");
  }
  std::string getRegionTitle(unsigned) const override { return {}; }
  std::string getRegionDisplayName(unsigned) const override { return {}; }
  std::string getRegionSection(unsigned) const override { return {}; }
  std::string getRegionFeatureList(unsigned) const override { return {}; }
  std::string getRegionDescription(unsigned) const override { return {}; }
  std::string getRegionImageName(unsigned) const override { return {}; }
  std::string getRegionDetailImageName(unsigned) const override { return {}; }
  std::string getRegionCategory(unsigned) const override { return {}; }
  const std::vector<Vector2<int>>& getRegionTiles(unsigned) const override { return m_noTiles; }
  std::string getWeatherURL(unsigned) const override { return {}; }
  void resetActiveRegion() override {}
  // Refuses the switch and leaves the progress callback uncalled.
  bool setActiveRegion(unsigned, SyncPersistentsProgressCallback*) override { return false; }
  bool setActiveRegion(const std::string&, SyncPersistentsProgressCallback*) override { return false; }
  // Stays 0 after a refused setActiveRegion, so a caller comparing it with index 0 sees a match
  // although nothing was activated.
  unsigned getActiveRegion() const override { return {}; }
  unsigned findFirstRegionAssociatedToCoverage(unsigned) const override { return {}; }
  unsigned findFirstCoverageAssociatedToRegion(unsigned) const override { return {}; }
  std::string getCoverageTitle(unsigned) const override { return {}; }
  std::vector<unsigned> getCoverageIndices(unsigned) const override { return {}; }
  unsigned downloadCoverages(unsigned) override { return {}; }
  unsigned updateCoverages(unsigned) override { return {}; }
  unsigned removeCoverages(unsigned, OfflineCoverageAPI::CoverageStatus) override { return {}; }
  bool isRegionActivateable(unsigned) const override { return false; }
  bool purgeRegionActivateable(unsigned) override { return false; }
  Vector2<double> getMapMarkerPos(unsigned) const override { return {}; }
  std::string getMapStrokeColor(unsigned) const override { return {}; }
  std::string getMapShadowColor(unsigned) const override { return {}; }
  int getSortIndex(unsigned) const override { return {}; }
  std::string getDefaultName() const override { return {}; }
  void abortSyncPersistents() override {}
  RegionCoordinates getCameraCoordinates(unsigned) const override { return {}; }
  RegionCoordinates getCenterTerrainCoordinates(unsigned) const override { return {}; }
  std::vector<unsigned> getContainingRegions(GeodCoordT<float>) const override { return {}; }
  bool setRegionCamera(unsigned) override { return false; }

private:
  // Backs the getters that return references, which stay valid as long as this object does.
  const std::vector<std::string> m_none;
  const std::vector<Vector2<int>> m_noTiles;
};

} // namespace testsupport
