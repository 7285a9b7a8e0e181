/*
 * Builds one nested factory per zone from a record file and routes cell queries to them. The
 * constructor derives the zone level Z from the tile counts, then loadZones checks the header's
 * file name and zone range, reads the store and fills m_zones. For a cell at level Z or finer,
 * locate splits the address into a zone and a remainder, and the zone's factory answers for the
 * remainder. Extents, scales and coordinates without a zone fall back to the base classes, while
 * the domain and border tests answer false. A failed load leaves m_zones empty and the object
 * usable as an outer grid.
 */
#include "engine/geodata/georef/ComposedGeoRefFactory.h"

#include "engine/geodata/georef/GeoRefStore.h"
#include "engine/foundation/util/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace {

// The field is a fixed-size array that a name may fill to the last byte without a terminator, so
// the search is bounded and the whole field is taken when no zero byte is found.
std::string referenceFileName(const trProjection& projection) {
  const char* field = projection.parameters.composed.referenceFile;
  const std::size_t size = sizeof(projection.parameters.composed.referenceFile);
  const void* end = std::memchr(field, '\0', size);
  return std::string(field, end ? static_cast<const char*>(end) - field : size);
}

// The name comes from the dataset header: it may name a file in the
// dataset's folder or below it, never an absolute path or a way up.
bool staysInsideFolder(const std::string& name) {
  if (name.empty() || name.front() == '/')
    return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos)
      end = name.size();
    // Only a whole path component equal to ".." is refused: "a/../b" fails, while "a..b/c" passes.
    if (name.compare(start, end - start, "..") == 0 && end - start == 2)
      return false;
    start = end + 1;
  }
  return true;
}

// Copies the bytes instead of casting the pointer, because an offset into a raw record need not be
// aligned for T. T must be trivially copyable, and offset + sizeof(T) must stay within the record.
template <typename T> T readField(const unsigned char* record, std::size_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof(T));
  return value;
}

// The zone level is the finest level of the outer grid: 4 levels give Z = 3. A count of 0 maps to
// level 0 instead of wrapping around.
unsigned zoneLevelFor(unsigned tileCountX, unsigned tileCountY) {
  const unsigned levels = QuadtreeDomain::levelCountFor(tileCountX, tileCountY);
  return levels == 0 ? 0 : levels - 1;
}

} // namespace

ComposedGeoRefFactory::ComposedGeoRefFactory(const QuadtreeDomain& domain,
                                             const trProjection& projection,
                                             const std::string& directory, unsigned nesting)
    : GeoRefFactory(domain, projection) {
  const trProjection::ComposedParameters composed = projection.parameters.composed;
  setTileOffset(composed.firstZoneColumn, composed.firstZoneRow);
  // Must be set before setLevels and loadZones, which both work from it.
  m_zoneLevel = static_cast<int>(zoneLevelFor(tileCountX(), tileCountY()));
  setLevels(unsigned(m_zoneLevel) + 1, 0, unsigned(m_zoneLevel));
  // The qualified call matters: the override would return m_metersPerSample itself, still 0 here.
  // loadZones replaces this value from the first zone's record, so it stays only when loading
  // fails.
  m_metersPerSample = QuadtreeDomain::getMeterPerSample();
  loadZones(projection, directory, nesting);
}

ComposedGeoRefFactory::~ComposedGeoRefFactory() = default;

void ComposedGeoRefFactory::loadZones(const trProjection& projection,
                                      const std::string& directory, unsigned nesting) {
  const std::string name = referenceFileName(projection);
  const unsigned z = static_cast<unsigned>(m_zoneLevel);
  // Zones are created with nesting + 1, so this bound ends a chain of reference files that lead
  // back to each other. Depths 0 to 4 load; depth 5 stops here with no zones.
  if (nesting > MAX_NESTING) {
    LOG_ERROR("Composed georeference nested more than " << MAX_NESTING << " deep at " << name);
    LOG_ERROR("Failed to load external georeference file " << name);
    return;
  }
  if (!staysInsideFolder(name)) {
    LOG_ERROR("Refusing external georeference file name \"" << name
                                                            << "\" outside the dataset folder");
    LOG_ERROR("Failed to load external georeference file " << name);
    return;
  }
  // Zone indices come from the header: every zone built must be a record.
  const trProjection::ComposedParameters composed = projection.parameters.composed;
  // Zones along one axis, 2^Z. The sums below are taken in 64 bits so that a large first column
  // cannot wrap into range. With Z = 3 the side is 8: first column 6 with 2 tiles reaches 8 and
  // passes, with 3 tiles it reaches 9 and fails. From Z = 32 on the side is 0 and every range
  // fails. The separate tests of the first column and row also reject a start at the side when the
  // tile count is 0.
  const uint64_t side = z < 32 ? uint64_t(1) << z : 0;
  if (uint64_t(composed.firstZoneColumn) + tileCountX() > side ||
      uint64_t(composed.firstZoneRow) + tileCountY() > side ||
      composed.firstZoneColumn >= side || composed.firstZoneRow >= side) {
    LOG_ERROR("Zones from (" << composed.firstZoneColumn << ", " << composed.firstZoneRow
                             << ") over " << tileCountX() << " x " << tileCountY()
                             << " lie outside the zone grid of level " << z << " in " << name);
    LOG_ERROR("Failed to load external georeference file " << name);
    return;
  }

  const std::string path = directory + "/" + name;
  std::unique_ptr<GeoRefStore> store = open_external_reference(path.c_str(), z);
  if (!store) {
    LOG_ERROR("Failed to load external georeference file " << name);
    return;
  }

  m_zones.clear();
  // One slot for every record, also those outside this dataset's range, so that x + y * 2^Z
  // indexes directly. Slots not filled below stay null.
  m_zones.resize(store->getRecordCount());
  // At Z = 3, zone (2, 1) is record 2 + 8 = 10. This zone's sample spacing stands for the whole
  // dataset in getMeterPerSample; the sign is dropped because a scale may be negative.
  const uint32_t first = composed.firstZoneColumn + (composed.firstZoneRow << z);
  const trGeoTransform firstTransform =
      readField<trGeoTransform>(store->getRecord(first), RECORD_GEOTRANSFORM);
  m_metersPerSample = static_cast<float>(std::fabs(firstTransform.unitScaleX));

  for (unsigned y = composed.firstZoneRow; y < composed.firstZoneRow + tileCountY(); ++y) {
    for (unsigned x = composed.firstZoneColumn; x < composed.firstZoneColumn + tileCountX(); ++x) {
      const uint32_t index = x + (y << z);
      const unsigned char* record = store->getRecord(index);
      trGeoTransform t = readField<trGeoTransform>(record, RECORD_GEOTRANSFORM);
      // Gives the extent the sign of its scale, so that their quotient is a positive sample count:
      // extent 1000 with scale -10 becomes -1000.
      if (t.extentY / t.unitScaleY < 0)
        t.extentY = -t.extentY;
      // Has to come before the division by unitScaleX below. The slot stays null, so
      // isInsideDomain answers false for every cell of this zone.
      if (t.unitScaleX == 0) {
        LOG_WARNING(10, "WARNING: georeference for " << x << "," << y
                                                     << " is zero. Skipping zone.");
        m_zones[index].reset();
        continue;
      }
      const uint32_t patchSize = readField<uint32_t>(record, RECORD_PATCH_SIZE);
      const double p = static_cast<double>(patchSize);
      // Rounds the width up to whole patches: extent 1000 at scale 1 with patches of 300 samples
      // is 3.33 patches, which becomes 4 and an extent of 1200.
      t.extentX = std::ceil(t.extentX / t.unitScaleX / p) * t.unitScaleX * p;
      const QuadtreeDomain domain(t, 0.125f, patchSize,
                                  readField<uint32_t>(record, RECORD_FIRST_XY_ROUNDED),
                                  readField<uint32_t>(record, RECORD_FIRST_Z_ROUNDED), 0, 0, 0, 0);
      // The projection lies at the very start of the record. It decides what kind of factory the
      // zone gets, and the raised nesting count goes along for the depth check at the top of
      // loadZones.
      const trProjection zoneProjection = readField<trProjection>(record, 0);
      m_zones[index].reset(createNested(domain, zoneProjection, directory, nesting + 1));
    }
  }
}

std::unique_ptr<GeoRefStore> ComposedGeoRefFactory::open_external_reference(const char* path,
                                                                            unsigned levels) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    LOG_ERROR("Could not open " << path);
    return nullptr;
  }
  // Takes memory only as records arrive, so a zone level from a corrupt
  // header cannot make it allocate more than the file holds.
  std::unique_ptr<GeoRefStore> store = GeoRefStore::load(in, levels);
  if (!store) {
    LOG_ERROR("Could not read " << path);
    return nullptr;
  }
  return store;
}

// Without the side check, a column past the end of its row would name a zone in a later row: at Z
// = 2, column 5 of row 0 would index 5, which is zone (1, 1).
const GeoRefFactory* ComposedGeoRefFactory::zone(unsigned column, unsigned row) const {
  if (m_zoneLevel < 0 || m_zones.empty())
    return nullptr;
  const uint64_t side = uint64_t(1) << m_zoneLevel;
  if (column >= side || row >= side)
    return nullptr;
  return m_zones[column + (row << m_zoneLevel)].get();
}

// The high bits of the address pick the zone and the low s bits are the cell within it. With Z =
// 2, cell (21, 9) of level 5 has s = 3, so it lies in zone (2, 1) as cell (5, 1) of level 3.
ComposedGeoRefFactory::ZoneCell ComposedGeoRefFactory::locate(unsigned x, unsigned y,
                                                              unsigned level) const {
  ZoneCell cell;
  // Requires level >= Z, since the unsigned difference would wrap otherwise; callers test isOuter
  // first.
  const unsigned s = level - static_cast<unsigned>(m_zoneLevel);
  // Shifting a 32-bit value by 32 or more is undefined, so such depths take zone 0 directly and
  // the mask below keeps the full address.
  const unsigned zx = s >= 32 ? 0 : x >> s;
  const unsigned zy = s >= 32 ? 0 : y >> s;
  cell.zone = zone(zx, zy);
  const uint64_t mask = s >= 32 ? ~uint64_t(0) : (uint64_t(1) << s) - 1;
  cell.x = static_cast<unsigned>(x & mask);
  cell.y = static_cast<unsigned>(y & mask);
  cell.level = s;
  return cell;
}

// A cell at or below Z whose zone has no factory gets the outer grid's
// answers; callers ask isInsideDomain first, which says false for it.
template <typename InZone, typename Outer>
auto ComposedGeoRefFactory::zoneOrOuter(unsigned x, unsigned y, unsigned level, InZone inZone,
                                        Outer outer) const {
  // The return type is deduced, so inZone and outer must return exactly the same type, and this
  // definition has to precede its uses in the file.
  if (!isOuter(level)) {
    const ZoneCell c = locate(x, y, level);
    if (c.zone)
      return inZone(*c.zone, c);
  }
  return outer();
}

bool ComposedGeoRefFactory::isInsideDomain(unsigned x, unsigned y, unsigned level,
                                           bool exact) const {
  if (isOuter(level))
    return QuadtreeDomain::isInsideDomain(x, y, level, exact);
  const ZoneCell c = locate(x, y, level);
  return c.zone && c.zone->isInsideDomain(c.x, c.y, c.level, exact);
}

// The flags are cleared first so that outer cells and cells without a zone return false with all
// four unset.
bool ComposedGeoRefFactory::isDatasetBorder(unsigned x, unsigned y, unsigned level, bool& lowY,
                                            bool& highY, bool& lowX, bool& highX) const {
  lowY = highY = lowX = highX = false;
  if (isOuter(level))
    return false;
  const ZoneCell c = locate(x, y, level);
  return c.zone && c.zone->isDatasetBorder(c.x, c.y, c.level, lowY, highY, lowX, highX);
}

// The outer lambda names QuadtreeDomain explicitly to bypass virtual dispatch; a plain call would
// land in this override again and recurse without end. The queries below follow the same pattern.
Vector2<float> ComposedGeoRefFactory::getLocalPatchExtent(unsigned x, unsigned y,
                                                          unsigned level) const {
  return zoneOrOuter(
      x, y, level,
      [](const GeoRefFactory& zone, const ZoneCell& c) {
        return zone.getLocalPatchExtent(c.x, c.y, c.level);
      },
      [&] { return QuadtreeDomain::getLocalPatchExtent(x, y, level); });
}

Vector2<float> ComposedGeoRefFactory::getSamplePatchExtent(unsigned x, unsigned y,
                                                           unsigned level) const {
  return zoneOrOuter(
      x, y, level,
      [](const GeoRefFactory& zone, const ZoneCell& c) {
        return zone.getSamplePatchExtent(c.x, c.y, c.level);
      },
      [&] { return QuadtreeDomain::getSamplePatchExtent(x, y, level); });
}

Vector2<float> ComposedGeoRefFactory::getProjectedPatchExtent(unsigned x, unsigned y,
                                                              unsigned level) const {
  return zoneOrOuter(
      x, y, level,
      [](const GeoRefFactory& zone, const ZoneCell& c) {
        return zone.getProjectedPatchExtent(c.x, c.y, c.level);
      },
      [&] { return QuadtreeDomain::getProjectedPatchExtent(x, y, level); });
}

Vector3<float> ComposedGeoRefFactory::getLocalScale(unsigned x, unsigned y, unsigned level) const {
  return zoneOrOuter(
      x, y, level,
      [](const GeoRefFactory& zone, const ZoneCell& c) {
        return zone.getLocalScale(c.x, c.y, c.level);
      },
      [&] { return QuadtreeDomain::getLocalScale(x, y, level); });
}

Vector3<float> ComposedGeoRefFactory::getSampleScale(unsigned x, unsigned y, unsigned level) const {
  return zoneOrOuter(
      x, y, level,
      [](const GeoRefFactory& zone, const ZoneCell& c) {
        return zone.getSampleScale(c.x, c.y, c.level);
      },
      [&] { return QuadtreeDomain::getSampleScale(x, y, level); });
}

Vector3<float> ComposedGeoRefFactory::getProjectedScale(unsigned x, unsigned y,
                                                        unsigned level) const {
  return zoneOrOuter(
      x, y, level,
      [](const GeoRefFactory& zone, const ZoneCell& c) {
        return zone.getProjectedScale(c.x, c.y, c.level);
      },
      [&] { return QuadtreeDomain::getProjectedScale(x, y, level); });
}

// locate only readdresses the same cell, so u and v go to the zone unchanged.
Vector2<double> ComposedGeoRefFactory::getProjectedCoordinate(unsigned x, unsigned y,
                                                              unsigned level, float u,
                                                              float v) const {
  return zoneOrOuter(
      x, y, level,
      [&](const GeoRefFactory& zone, const ZoneCell& c) {
        return zone.getProjectedCoordinate(c.x, c.y, c.level, u, v);
      },
      [&] { return QuadtreeDomain::getProjectedCoordinate(x, y, level, u, v); });
}

// Outer cells are answered by GeoRefFactory here, not by QuadtreeDomain as in the other queries.
GeodCoordT<double> ComposedGeoRefFactory::getGeodeticCoordinate(unsigned x, unsigned y,
                                                                unsigned level, float u,
                                                                float v) const {
  return zoneOrOuter(
      x, y, level,
      [&](const GeoRefFactory& zone, const ZoneCell& c) {
        return zone.getGeodeticCoordinate(c.x, c.y, c.level, u, v);
      },
      [&] { return GeoRefFactory::getGeodeticCoordinate(x, y, level, u, v); });
}

// One value for all zones, whatever their own spacing.
float ComposedGeoRefFactory::getMeterPerSample() const { return m_metersPerSample; }
