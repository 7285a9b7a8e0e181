/*
 * Owns the iso field and the two boundary ellipsoids, and fills them from the configuration and
 * from region files on disk. Configured files and region files both pass through addIsoSurface,
 * which keeps the set of loaded paths so that no path is loaded twice; a second set per region
 * remembers what was tried and is what removeIsoFields undoes. The collision infos hold raw
 * pointers to the field and the ellipsoids, which fixes the order in which these are built and
 * deleted.
 */
#include "engine/navigation/collision/LegacyCollision.h"

#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/navigation/collision/CollisionEllipsoid.h"
#include "engine/navigation/collision/CollisionInfo.h"
#include "engine/navigation/collision/CollisionSettings.h"
#include "engine/navigation/collision/IsoField.h"

#include <boost/filesystem/operations.hpp>

#include <vector>

namespace fs = boost::filesystem;

// Entries belong together by index. heights can be shorter than files, so each reader of the lists
// has to deal with that itself.
struct LegacyCollision::IsoLists {
  std::vector<std::string> files;
  std::vector<float> heights;
  std::vector<bool> encrypted;
};

// The geography must not be null: its datum is read here through the member, because the parameter
// has already been moved from. The iso field therefore exists, still empty, before delayedInit.
LegacyCollision::LegacyCollision(const INIFile& configuration, const PathConfig& paths,
                                 std::shared_ptr<GeographyAPI> geography, const INIFile& settings)
    : m_configuration(configuration), m_settings(settings), m_geography(std::move(geography)),
      m_paths(paths), m_isoField(new IsoField(m_geography->getGeodeticDatum(), settings)) {}

LegacyCollision::~LegacyCollision() { shutdown(); }

bool LegacyCollision::shutdown() {
  // The infos go first because they were built on the ellipsoids and the field. Nulling the
  // pointers afterwards lets the destructor run this again after an explicit call.
  delete m_outerInfo;
  delete m_innerInfo;
  delete m_outerEllipsoid;
  delete m_innerEllipsoid;
  delete m_isoField;
  m_outerInfo = m_innerInfo = nullptr;
  m_outerEllipsoid = m_innerEllipsoid = nullptr;
  m_isoField = nullptr;
  return true;
}

// Null until initializeCollisionEllipsoid has run and again after shutdown. A later rebuild
// deletes the object, so callers must not keep the pointer across one.
const CollisionInfo* LegacyCollision::getCollisionInfo() const { return m_outerInfo; }
const CollisionInfo* LegacyCollision::getInnerCollisionInfo() const { return m_innerInfo; }

bool LegacyCollision::delayedInit() {
  m_completelyInitialized = true;
  initializeIsoFields();
  initializeCollisionEllipsoid();
  return true;
}

LegacyCollision::IsoLists LegacyCollision::readIsoLists() const {
  IsoLists lists;
  lists.files = m_configuration.getGroup(SETTING_ISO_SURFACE_FILE, 0);
  lists.heights = m_configuration.getGroup(SETTING_ISO_SURFACE_HEIGHT, 0);
  const bool plain = m_configuration.get(SETTING_ISO_ENCRYPTED);
  // Asks for one flag per file, with the ungrouped setting as the default, since the callers index
  // the flags by file number.
  lists.encrypted = m_configuration.getGroupWithDefault(
      SETTING_ISO_ENCRYPTED, plain, static_cast<unsigned>(lists.files.size()));
  return lists;
}

bool LegacyCollision::initializeIsoFields() {
  LOG_INFO(1, "Loading iso fields...");
  const IsoLists lists = readIsoLists();
  // Every file needs a height: three files with two heights load nothing. Even then the result is
  // true, so a missing ground does not stop the start.
  if (lists.files.empty() || lists.heights.size() < lists.files.size()) {
    LOG_ERROR("No iso files specified.");
    return true;
  }
  for (std::size_t i = 0; i < lists.files.size(); ++i) {
    bool found = false;
    fs::path resolved = m_paths.getFileFromFolder(PathConfig::TerrainFolder, lists.files[i], found);
    const std::string path = found ? resolved.string() : lists.files[i];
    // Configured files carry region id -1. A failed file is logged and the loop goes on; a later
    // call tries it again, while loaded ones are skipped.
    if (!addIsoSurface(path, lists.heights[i], lists.encrypted[i], -1))
      LOG_ERROR("Error loading iso surface " << path);
    else
      LOG_INFO(1, "Successfully added iso-surface " << lists.files[i] << "@" << lists.heights[i]);
  }
  return true;
}

bool LegacyCollision::addIsoSurface(const std::string& path, float isoHeight, bool encrypted,
                                    int regionId) {
  LOG_INFO(1, "Adding iso-surface file " << path);
  // The exact path string is the key, so a path already loaded counts as success and keeps its
  // first height and region.
  if (m_loadedIsoFiles.count(path))
    return true;
  if (!m_isoField->addSurface(path.c_str(), isoHeight, encrypted, regionId))
    return false;
  // Recorded only after a successful load, so that a failed path can be tried again.
  m_loadedIsoFiles.insert(path);
  return true;
}

bool LegacyCollision::initializeCollisionEllipsoid() {
  LOG_INFO(1, "Setting collision ellipsoid...");
  // Without a configured ellipsoid, both keep this same unrotated sphere with axes of 30000000.
  Vector3<double> outerCentre(10, 10, 10), outerAxes(30000000, 30000000, 30000000);
  Vector3<double> innerCentre = outerCentre, innerAxes = outerAxes;
  double outerRotation = 0.0, innerRotation = 0.0;
  const INIFile& c = m_configuration;
  if (!c.get(SETTING_WORLD_ELLIPSOID) && c.hasParam(SETTING_ELLIPSOID_CENTER.getKey())) {
    outerCentre = m_geography->transformUTMtoCartesian(
        c.get(SETTING_ELLIPSOID_CENTER), unsigned(c.get(SETTING_ELLIPSOID_UTM)));
    outerAxes = Vector3<double>(c.get(SETTING_ELLIPSOID_LENGTHX), c.get(SETTING_ELLIPSOID_LENGTHY),
                                c.get(SETTING_ELLIPSOID_LENGTHZ));
    outerRotation = c.get(SETTING_ELLIPSOID_ROTATION);
    if (c.hasParam(SETTING_INNER_ELLIPSOID_CENTER.getKey())) {
      innerCentre = m_geography->transformUTMtoCartesian(
          c.get(SETTING_INNER_ELLIPSOID_CENTER), unsigned(c.get(SETTING_INNER_ELLIPSOID_UTM)));
      innerAxes = Vector3<double>(c.get(SETTING_INNER_ELLIPSOID_LENGTHX),
                                  c.get(SETTING_INNER_ELLIPSOID_LENGTHY),
                                  c.get(SETTING_INNER_ELLIPSOID_LENGTHZ));
      innerRotation = c.get(SETTING_INNER_ELLIPSOID_ROTATION);
    } else {
      innerCentre = outerCentre;
      // Without a centre of its own the inner ellipsoid is the outer one scaled about the same
      // centre: a scale of 0.5 turns an axis of 1000 into 500.
      innerAxes = outerAxes * c.get(SETTING_INNER_OUTER_ELLIPSOID_SCALE);
      innerRotation = outerRotation;
    }
  }
  auto outer = std::make_unique<CollisionEllipsoid>(false, 2.220446049250313e-16, 20, 20, 100012);
  auto inner = std::make_unique<CollisionEllipsoid>(false, 2.220446049250313e-16, 20, 20, 100012);
  outer->init(outerCentre, outerAxes, Vector3<double>(0, 0, outerRotation));
  inner->init(innerCentre, innerAxes, Vector3<double>(0, 0, innerRotation));
  const trDatum& datum = m_geography->getRenderSpaceDatum();
  auto outerInfo = std::make_unique<HeightmapEllipsoidCollisionInfo>(m_isoField, outer.get(), datum, m_settings);
  auto innerInfo = std::make_unique<HeightmapEllipsoidCollisionInfo>(m_isoField, inner.get(), datum, m_settings);
  // The old objects are deleted only once all four new ones are built, so an exception before this
  // point leaves the previous set in place. The infos' raw pointers stay valid, as release hands
  // over the same objects.
  delete m_outerInfo;
  delete m_innerInfo;
  delete m_outerEllipsoid;
  delete m_innerEllipsoid;
  m_outerEllipsoid = outer.release();
  m_innerEllipsoid = inner.release();
  m_outerInfo = outerInfo.release();
  m_innerInfo = innerInfo.release();
  return true;
}

bool LegacyCollision::addIsoFields(const std::string& prefix, int regionId) {
  const IsoLists lists = readIsoLists();
  std::set<std::string>& tried = m_regionFiles[regionId];
  const fs::path base = m_paths.getPersistentDatasetPath() / "datasets";
  // The number of configured files sets how many levels are looked for, even though the region's
  // own file names are used.
  for (std::size_t k = 1; k <= lists.files.size(); ++k) {
    const float height = k - 1 < lists.heights.size() ? lists.heights[k - 1] : 0.0f;
    const bool encrypted = lists.encrypted[k - 1];
    // For prefix "a_" and k = 1 the names are a_iso1.fld, a_iso1_aux1.fld, a_iso1_aux2.fld and so
    // on. A missing main file still lets _aux1 be tried; a missing auxiliary file or a failed load
    // ends the level.
    for (unsigned m = 0;; ++m) {
      const std::string name = prefix + "iso" + std::to_string(k) +
                               (m == 0 ? std::string() : "_aux" + std::to_string(m)) + ".fld";
      const std::string path = (base / name).string();
      if (tried.count(path)) {
        LOG_INFO(1, "Successfully added iso-surface " << path << "@" << height << " before");
        continue;
      }
      // Noted before the file is looked for, so a path is tried once per region until
      // removeIsoFields clears the set.
      tried.insert(path);
      boost::system::error_code error;
      if (!fs::exists(path, error)) {
        if (m == 0)
          continue;
        break;
      }
      if (!addIsoSurface(path, height, encrypted, regionId)) {
        LOG_ERROR("Error loading iso surface " << path);
        break;
      }
      LOG_INFO(1, "Successfully added iso-surface " << path << "@" << height);
    }
  }
  return true;
}

bool LegacyCollision::removeIsoFields(int regionId) {
  auto it = m_regionFiles.find(regionId);
  if (it == m_regionFiles.end())
    return false;
  // Forgetting the paths here, and the tried ones below, is what allows the region to be loaded
  // again later.
  for (const std::string& path : it->second)
    m_loadedIsoFiles.erase(path);
  it->second.clear();
  return m_isoField->removeSurfaces(regionId);
}

void LegacyCollision::reinitEllipsoid(int utmZone, const Vector3<double>& centre,
                                      const Vector3<double>& halfAxes, double rotation) {
  CHECK_CONDITION(m_outerEllipsoid && m_innerEllipsoid);
  const Vector3<double> c = m_geography->transformUTMtoCartesian(centre, unsigned(utmZone));
  // Changed in place, so the infos that point to these ellipsoids stay valid. Both get identical
  // values; the configured inner scale is not applied.
  m_outerEllipsoid->init(c, halfAxes, Vector3<double>(0, 0, rotation));
  m_innerEllipsoid->init(c, halfAxes, Vector3<double>(0, 0, rotation));
}

bool LegacyCollision::isInsideCollisionEllipsoid(GeodCoordT<float> point, float height) const {
  CHECK_CONDITION_RETURN(m_outerEllipsoid, false);
  Vector3<double> position;
  // A point that cannot be transformed counts as outside. Only the outer ellipsoid decides.
  if (!m_geography->transformWGS84ToCartesian(point, height, position))
    return false;
  return m_outerEllipsoid->isValidPosition(position);
}

const IsoFieldAPI* LegacyCollision::getHeightField() const { return m_isoField; }
