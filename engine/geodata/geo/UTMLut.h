#pragma once
// UTM on WGS84 through one PROJ projection of zone 31: every other zone is
// reached by shifting longitudes by whole zones. The inverse direction is
// answered from a look-up table of zone-31 positions (the area east of the
// central meridian, 1 degree beyond the zone edge, equator to 85 N) by
// biquadratic interpolation; the other half-zones and the southern hemisphere
// follow by symmetry. Outside the table the callers ask PROJ directly.

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/GeodCoord.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ProjHandle;

class UTMLut {
public:
  // Builds the table with the given grid spacing in metres.
  explicit UTMLut(double resolution);

  // The zones of the UTM grid, 1 to 60.
  static constexpr bool validZone(int zone) { return zone >= 1 && zone <= 60; }

  // The geodetic coordinate of a point inside the table; false outside.
  template <typename T>
  bool getLatLon(const Vector2<T>& utm, int zone, bool southern, GeodCoordT<T>& out) const;

  // PROJ's inverse; on failure false and out = (91, 181).
  template <typename T>
  static bool UTMToGeodetic(const Vector2<T>& utm, int zone, bool southern, GeodCoordT<T>& out);
  // Chooses the zone (lon / 6 + 31, no Norway or Svalbard exceptions) and the
  // hemisphere (lat < 0); the northing carries 10000000 m in the south.
  template <typename T>
  static bool geodeticToUTM(const GeodCoordT<T>& g, Vector2<T>& out, int& zone, bool& southern);
  template <typename T>
  static bool geodeticToSpecificUTMZone(const GeodCoordT<T>& g, int zone, bool southern,
                                        Vector2<T>& out);

  // The same for count points at once through one PROJ call; ok[i] holds
  // the answer for point i.
  template <typename T>
  static void geodeticToSpecificUTMZone(const GeodCoordT<T>* g, std::size_t count, int zone,
                                        bool southern, Vector2<T>* out, bool* ok);

  // The shared zone-31 handle, made by the first table or conversion and
  // kept until process exit.
  static const ProjHandle* ref();

  uint32_t columns() const { return m_columns; }
  uint32_t rows() const { return m_rows; }
  double extentX() const { return m_extentX; }
  double extentY() const { return m_extentY; }
  double maxX() const { return m_maxX; }
  double maxY() const { return m_maxY; }
  double minX() const { return m_minX; }
  double minY() const { return m_minY; }
  double resolution() const { return m_resolution; }
  const GeodCoordT<double>& entry(uint32_t column, uint32_t row) const {
    return m_table[column + row * m_columns];
  }

private:
  uint32_t m_columns = 0;
  uint32_t m_rows = 0;
  double m_extentX = 0;
  double m_extentY = 0;
  double m_maxX, m_maxY;
  double m_minX, m_minY;
  double m_resolution;
  std::vector<GeodCoordT<double>> m_table;
};

extern template bool UTMLut::getLatLon(const Vector2<float>&, int, bool, GeodCoordT<float>&) const;
extern template bool UTMLut::getLatLon(const Vector2<double>&, int, bool, GeodCoordT<double>&) const;
extern template bool UTMLut::UTMToGeodetic(const Vector2<float>&, int, bool, GeodCoordT<float>&);
extern template bool UTMLut::UTMToGeodetic(const Vector2<double>&, int, bool, GeodCoordT<double>&);
extern template bool UTMLut::geodeticToUTM(const GeodCoordT<double>&, Vector2<double>&, int&, bool&);
extern template bool UTMLut::geodeticToSpecificUTMZone(const GeodCoordT<float>&, int, bool, Vector2<float>&);
extern template bool UTMLut::geodeticToSpecificUTMZone(const GeodCoordT<double>&, int, bool, Vector2<double>&);
extern template void UTMLut::geodeticToSpecificUTMZone(const GeodCoordT<float>*, std::size_t, int, bool, Vector2<float>*, bool*);
extern template void UTMLut::geodeticToSpecificUTMZone(const GeodCoordT<double>*, std::size_t, int, bool, Vector2<double>*, bool*);
