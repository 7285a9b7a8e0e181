#pragma once
// The dynamic regions service: the regions of the dataset's regions file,
// their texts in the current language, tiles, ellipsoids, camera and map
// data, the region switch and the offline coverages that belong to a
// region. A region is named by its index, 0 to getRegionCount() - 1, in
// ascending byte order of the group names.
//
// Threads: one region switch at a time (the caller serialises them);
// abortSyncPersistents from any thread.

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/GeodCoord.h"
#include "engine/regions/OfflineCoverageAPI.h"

#include <cstdint>
#include <string>
#include <vector>

class CollisionEllipsoid;
class SyncPersistentsProgressCallback;

// A region's point: geodetic degrees and metres, with its UTM position.
// Latitude 91 and longitude 181 with everything else 0 is "no point".
struct RegionCoordinates {
  double latitude = 91;
  double longitude = 181;
  double height = 0;
  double utmEasting = 0;
  double utmNorthing = 0;
  std::uint32_t utmZone = 0;
};

class DynamicRegionsAPI {
public:
  static constexpr unsigned InvalidRegionIndex = 0xFFFFFFFFu;

  virtual ~DynamicRegionsAPI() = default;

  virtual unsigned getSurroundingRegion(unsigned index) const = 0;
  virtual unsigned getRegionCount() const = 0;
  virtual std::string getCollectionId(unsigned index) const = 0;
  virtual std::string getCollectionPrefix(unsigned index) const = 0;
  virtual std::string getName(unsigned index) const = 0;
  virtual std::string getRegionName(unsigned index) const = 0;
  virtual unsigned getRegionState(unsigned index) const = 0;
  virtual std::string getRegionStyle(unsigned index) const = 0;
  virtual bool setRegionStyle(unsigned index, const std::string& style) = 0;
  virtual unsigned getRegionIndex(const std::string& name) const = 0;
  virtual std::vector<unsigned> getRegionIndicesForRegion(const std::string& regionName) const = 0;
  virtual const std::vector<std::string>& getCategoryOrder() const = 0;
  virtual std::vector<std::string> getCountryOrder() const = 0;
  virtual std::vector<std::string> getCountries() const = 0;
  virtual const std::vector<std::string>& getCountries(unsigned index) const = 0;
  virtual std::vector<unsigned> getRegionIndices(const std::string& country) const = 0;
  virtual const CollisionEllipsoid& getRegionEllipsoid(unsigned index) const = 0;
  virtual std::string getRegionTitle(unsigned index) const = 0;
  virtual std::string getRegionDisplayName(unsigned index) const = 0;
  virtual std::string getRegionSection(unsigned index) const = 0;
  virtual std::string getRegionFeatureList(unsigned index) const = 0;
  virtual std::string getRegionDescription(unsigned index) const = 0;
  virtual std::string getRegionImageName(unsigned index) const = 0;
  virtual std::string getRegionDetailImageName(unsigned index) const = 0;
  virtual std::string getRegionCategory(unsigned index) const = 0;
  virtual const std::vector<Vector2<int>>& getRegionTiles(unsigned index) const = 0;
  virtual std::string getWeatherURL(unsigned index) const = 0;
  virtual void resetActiveRegion() = 0;
  // True when every region of the chain (the region and the regions around
  // it) was switched on.
  virtual bool setActiveRegion(unsigned index, SyncPersistentsProgressCallback* callback) = 0;
  virtual bool setActiveRegion(const std::string& name, SyncPersistentsProgressCallback* callback) = 0;
  virtual unsigned getActiveRegion() const = 0;
  virtual unsigned findFirstRegionAssociatedToCoverage(unsigned coverage) const = 0;
  virtual unsigned findFirstCoverageAssociatedToRegion(unsigned index) const = 0;
  virtual std::string getCoverageTitle(unsigned coverage) const = 0;
  virtual std::vector<unsigned> getCoverageIndices(unsigned index) const = 0;
  // Each coverage command answers how many coverages it started or removed.
  virtual unsigned downloadCoverages(unsigned index) = 0;
  virtual unsigned updateCoverages(unsigned index) = 0;
  virtual unsigned removeCoverages(unsigned index, OfflineCoverageAPI::CoverageStatus status) = 0;
  virtual bool isRegionActivateable(unsigned index) const = 0;
  virtual bool purgeRegionActivateable(unsigned index) = 0;
  virtual Vector2<double> getMapMarkerPos(unsigned index) const = 0;
  virtual std::string getMapStrokeColor(unsigned index) const = 0;
  virtual std::string getMapShadowColor(unsigned index) const = 0;
  virtual int getSortIndex(unsigned index) const = 0;
  virtual std::string getDefaultName() const = 0;
  // Cuts a running switch's network waits short; from any thread.
  virtual void abortSyncPersistents() = 0;
  virtual RegionCoordinates getCameraCoordinates(unsigned index) const = 0;
  virtual RegionCoordinates getCenterTerrainCoordinates(unsigned index) const = 0;
  // Every region, nearest ellipsoid first.
  virtual std::vector<unsigned> getContainingRegions(GeodCoordT<float> point) const = 0;
  virtual bool setRegionCamera(unsigned index) = 0;
};
