// The camera path text file reader: two lists of a count and that many
// points in the vector text form, positions then targets. A file that
// loads is re-timed and sampled the way the follow-path playback uses it.
//
// Input: the file itself.

#include "FuzzSupport.h"

#include "engine/geodata/geo/Datum.h"
#include "engine/navigation/camerapath/CartesianPathCameraPath.h"
#include "engine/navigation/camerapath/CombinedCameraPath.h"
#include "engine/navigation/camerapath/ReparameterizedCameraPath.h"

#include <cstdint>
#include <memory>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 64 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  static const trDatum datum = trDatum::sphere(6378137.0);
  const std::string path = fuzzsupport::writeScratchFile("flight.path", data, size);
  CartesianPathCameraPath* loaded = CartesianPathCameraPath::load(path, nullptr, datum);
  if (!loaded)
    return 0;
  volatile double sink = loaded->getPathLength();
  if (loaded->getPointCount() < 2) {
    delete loaded;
    return 0;
  }
  auto combined = std::make_unique<CombinedCameraPath>();
  combined->addCameraPath(loaded);
  ReparameterizedCameraPath timed(combined.release(), datum);
  timed.addSpeedSection(0.0, 6000.0, 200.0, 1.5707963267948966, true);
  timed.addSpeedSection(100.0, 50.0, 20.0, 0.5, false);
  const double duration = timed.getPathLength();
  sink = sink + duration;
  for (int i = -1; i <= 17; ++i) {
    const CameraState s = timed.interpolatedState(duration * i / 16.0);
    sink = sink + s.position.x + s.target.z;
  }
  return 0;
}
