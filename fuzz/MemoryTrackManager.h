#pragma once
// A track manager that keeps its tracks in memory only, numbering new
// tracks' uuids in order, for the GPX importer's fuzz target and seeds.

#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/tracks/GeoProcessing.h"
#include "engine/tracks/TrackManagerAPI.h"

#include <cstdint>
#include <memory>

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
