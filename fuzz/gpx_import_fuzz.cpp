// The GPX importer: any text into a track manager that keeps its tracks in
// memory. Whatever it imports must export again and import to as many
// tracks.

#include "FuzzSupport.h"

#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/tracks/GeoProcessing.h"
#include "engine/tracks/TrackManagerAPI.h"

#include <cstdint>
#include <memory>
#include <string>

namespace {

class MemoryTrackManager : public TrackManagerAPI {
public:
  MemoryTrackManager()
      : TrackManagerAPI(nullptr, nullptr, std::make_shared<GeoProcessing>(std::make_shared<GeographyAPI>(), nullptr),
                        nullptr, nullptr, nullptr) {}
  bool store(int) override { return true; }

protected:
  void onCreateTrack(TrackLog* track, boost::optional<boost::uuids::uuid> uuid) override {
    boost::uuids::uuid next{};
    ++m_count;
    for (int i = 0; i < 4; ++i) next.data[i] = static_cast<std::uint8_t>(m_count >> (8 * i));
    track->setUuid(uuid ? *uuid : next);
    TrackManagerAPI::onCreateTrack(track, uuid);
  }

private:
  std::uint32_t m_count = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1024 * 1024) return 0;
  fuzzsupport::setUp();
  const std::string text(reinterpret_cast<const char*>(data), size);
  MemoryTrackManager manager;
  const std::vector<int> ids = manager.importGPXTrack(text, {});
  std::size_t imported = 0;
  for (int id : ids) {
    if (!manager.trackExists(id)) __builtin_trap();
    // Session tracks come back only once per member; plain ones always.
    if (manager.getOrigin(id) == TrackManagerAPI::OriginMLTSession) continue;
    ++imported;
    MemoryTrackManager other;
    const std::vector<int> again = other.importGPXTrack(manager.exportGPXTrack(id, false), {});
    if (again.size() != 1 ||
        other.calculateSampleCount(again[0]) != manager.calculateSampleCount(id))
      __builtin_trap();
  }
  if (imported > ids.size()) __builtin_trap();
  return 0;
}
