/*
 * Loads the collision surface beside a dataset on each call and reads one bilinear height from it,
 * returning empty at the first step that fails.
 */
#include "GroundHeight.h"

#include "engine/geodata/geo/Datum.h"
#include "engine/navigation/collision/IsoField.h"

#include <cmath>
#include <filesystem>

namespace snapshot {

std::optional<double> groundHeight(const std::string& dataset, double latitude, double longitude) {
  const std::string path = dataset + "-iso.fld";
  std::error_code ec;
  // With the error_code overload a failed file query does not throw; it counts as no surface.
  if (!std::filesystem::is_regular_file(path, ec))
    return std::nullopt;
  IsoField field(trDatum::wgs84());
  // The dataset builder writes it scrambled.
  if (!field.addSurface(path.c_str(), 0.0f, true, 0))
    return std::nullopt;
  const GeodCoordT<float> place(static_cast<float>(latitude), static_cast<float>(longitude));
  if (!field.isInMap(place))
    return std::nullopt;
  const float height = field.getHeightAt(place, 0.0f, ISO_BILINEAR, false);
  if (!std::isfinite(height))
    return std::nullopt;
  return height;
}

} // namespace snapshot
