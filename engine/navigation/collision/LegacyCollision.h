#pragma once
// The "legacy" collision service: loads the dataset's iso files and a
// region's iso files from the persistent dataset folder, and builds the
// boundary ellipsoids from the configuration or a region's boundary.
//
// No lock of its own: the iso field keeps its queries apart from added and
// removed rasters; re-initialising the ellipsoids is left to callers that
// hold the renderer's frame lock.

#include "engine/navigation/collision/LegacyCollisionAPI.h"

#include <map>
#include <memory>
#include <set>
#include <string>

class CollisionEllipsoid;
class GeographyAPI;
class HeightmapEllipsoidCollisionInfo;
class INIFile;
class PathConfig;

class LegacyCollision : public LegacyCollisionAPI {
public:
  // `settings`: the engine-wide store the iso field and collision infos read;
  // both stores and the paths outlive the service.
  LegacyCollision(const INIFile& configuration, const PathConfig& paths,
                  std::shared_ptr<GeographyAPI> geography, const INIFile& settings);
  virtual ~LegacyCollision();
  LegacyCollision(const LegacyCollision&) = delete;
  LegacyCollision& operator=(const LegacyCollision&) = delete;

  bool delayedInit() override;
  bool isCompletelyInitialized() const override { return m_completelyInitialized; }
  const CollisionInfo* getCollisionInfo() const override;
  const CollisionInfo* getInnerCollisionInfo() const override;
  const IsoField* getIsoField() const override { return m_isoField; }
  const IsoFieldAPI* getHeightField() const override;
  bool removeIsoFields(int regionId) override;
  bool addIsoFields(const std::string& prefix, int regionId) override;
  void reinitEllipsoid(int utmZone, const Vector3<double>& centre,
                       const Vector3<double>& halfAxes, double rotation) override;
  bool isInsideCollisionEllipsoid(GeodCoordT<float> point, float height) const override;

  bool initializeIsoFields();
  bool addIsoSurface(const std::string& path, float isoHeight, bool encrypted, int regionId);
  bool initializeCollisionEllipsoid();
  bool shutdown();

  const CollisionEllipsoid* getOuterEllipsoid() const { return m_outerEllipsoid; }
  const CollisionEllipsoid* getInnerEllipsoid() const { return m_innerEllipsoid; }
  const std::set<std::string>& getLoadedIsoFiles() const { return m_loadedIsoFiles; }
  const std::map<int, std::set<std::string>>& getRegionFiles() const { return m_regionFiles; }

private:
  struct IsoLists;
  IsoLists readIsoLists() const;

  bool m_completelyInitialized = false;
  const INIFile& m_configuration;
  const INIFile& m_settings;
  std::shared_ptr<GeographyAPI> m_geography;
  const PathConfig& m_paths;
  HeightmapEllipsoidCollisionInfo* m_outerInfo = nullptr;
  HeightmapEllipsoidCollisionInfo* m_innerInfo = nullptr;
  CollisionEllipsoid* m_outerEllipsoid = nullptr;
  CollisionEllipsoid* m_innerEllipsoid = nullptr;
  std::set<std::string> m_loadedIsoFiles;
  IsoField* m_isoField = nullptr;
  std::map<int, std::set<std::string>> m_regionFiles;
};
