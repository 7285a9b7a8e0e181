#pragma once
// The georeference of a dataset too large for one projection: an outer grid
// in geographic coordinates whose cells at the zone level Z are zones, each
// with a projection and georeference of its own, read from an external
// reference file of 4^Z records. Cells coarser than Z are answered from the
// outer grid; every finer cell is handed to its zone's factory, addressed
// with the zone as root.

#include "engine/geodata/georef/GeoRefFactory.h"

#include <memory>
#include <string>
#include <vector>

class GeoRefStore;

class ComposedGeoRefFactory : public GeoRefFactory {
public:
  // Record layout of the reference file.
  static constexpr std::size_t RECORD_GEOTRANSFORM = 4124;
  static constexpr std::size_t RECORD_PATCH_SIZE = 4188;
  static constexpr std::size_t RECORD_FIRST_XY_ROUNDED = 4192;
  static constexpr std::size_t RECORD_FIRST_Z_ROUNDED = 4196;
  // Composed zones inside composed zones, at most this deep.
  static constexpr unsigned MAX_NESTING = 4;

  // The reference file is `directory` + "/" + the name in the projection;
  // names that would leave the directory are refused.
  ComposedGeoRefFactory(const QuadtreeDomain& domain, const trProjection& projection,
                        const std::string& directory, unsigned nesting = 0);
  ~ComposedGeoRefFactory() override;

  // The 4^levels records of the file, or null with an error line.
  static std::unique_ptr<GeoRefStore> open_external_reference(const char* path, unsigned levels);

  bool isInsideDomain(unsigned x, unsigned y, unsigned level, bool exact) const override;
  bool isDatasetBorder(unsigned x, unsigned y, unsigned level, bool& lowY, bool& highY, bool& lowX,
                       bool& highX) const override;
  Vector2<float> getLocalPatchExtent(unsigned x, unsigned y, unsigned level) const override;
  Vector2<float> getSamplePatchExtent(unsigned x, unsigned y, unsigned level) const override;
  Vector2<float> getProjectedPatchExtent(unsigned x, unsigned y, unsigned level) const override;
  Vector3<float> getLocalScale(unsigned x, unsigned y, unsigned level) const override;
  Vector3<float> getSampleScale(unsigned x, unsigned y, unsigned level) const override;
  Vector3<float> getProjectedScale(unsigned x, unsigned y, unsigned level) const override;
  Vector2<double> getProjectedCoordinate(unsigned x, unsigned y, unsigned level, float u,
                                         float v) const override;
  GeodCoordT<double> getGeodeticCoordinate(unsigned x, unsigned y, unsigned level, float u,
                                           float v) const override;
  using GeoRefFactory::getGeodeticCoordinate;
  float getMeterPerSample() const override;

  // -1 until the zone level is known.
  int zoneLevel() const { return m_zoneLevel; }
  bool hasZones() const { return !m_zones.empty(); }
  // Zone (column, row) of level Z; null when skipped or absent.
  const GeoRefFactory* zone(unsigned column, unsigned row) const;

private:
  // The zone of a cell at or below level Z and the cell's address in it.
  struct ZoneCell {
    const GeoRefFactory* zone = nullptr;
    unsigned x = 0, y = 0, level = 0;
  };
  ZoneCell locate(unsigned x, unsigned y, unsigned level) const;
  // Asks the zone that holds a cell below the outer levels; the outer grid
  // answers for outer cells and for cells of a skipped zone.
  template <typename InZone, typename Outer>
  auto zoneOrOuter(unsigned x, unsigned y, unsigned level, InZone inZone, Outer outer) const;
  bool isOuter(unsigned level) const { return int64_t(level) < m_zoneLevel; }
  void loadZones(const trProjection& projection, const std::string& directory, unsigned nesting);

  std::vector<std::unique_ptr<GeoRefFactory>> m_zones; // x + y * 2^Z; empty without a file
  int m_zoneLevel = -1;
  float m_metersPerSample = 0.0f;
};
