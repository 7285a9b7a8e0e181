#pragma once
// A track manager that keeps its tracks in memory only, numbering new
// tracks' uuids in order, for the GPX importer's fuzz target and seeds.

#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/tracks/GeoProcessing.h"
#include "engine/tracks/TrackManagerAPI.h"
#include "engine/tracks/tests/MemoryTrackStorage.h"

#include <cstdint>
#include <memory>

class MemoryTrackManager : public TrackManagerAPI {
public:
  MemoryTrackManager()
      : TrackManagerAPI(nullptr, nullptr, std::make_shared<GeoProcessing>(std::make_shared<GeographyAPI>(), nullptr),
                        nullptr, nullptr, nullptr, std::make_unique<tracktest::MemoryStorage>()) {}
};
