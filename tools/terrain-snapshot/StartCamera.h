#pragma once
// The start camera of a local dataset, as the viewer takes it: the region
// of the dataset configuration "<dataset>.ini" whose LOCAL_DATASET is the
// dataset, or, when that configuration names a regions file
// (DYNAMIC_REGIONS_CONFIG_FILE, beside it), that file's region for the
// dataset, which wins. CAMERA_POS gives latitude, longitude and height,
// CAMERA_HEADING and CAMERA_PITCH the direction in degrees, the pitch from
// straight down as the viewer reads it (the view's pitch is 90 minus it).

#include "engine/terrain/stage/TerrainSnapshot.h"

#include <string>

namespace snapshottool {

// False with `error` set when there is no start camera for the dataset;
// `view` keeps its field of view.
bool readStartCamera(const std::string& dataset, TerrainSnapshot::View& view, std::string& error);

} // namespace snapshottool
