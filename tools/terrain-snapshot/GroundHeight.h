#pragma once
// The ground under a place, from the collision surface a dataset built by
// korvane-dataset-builder carries beside it ("<dataset>-iso.fld").

#include <optional>
#include <string>

namespace snapshot {

// Metres above the datum; empty when the dataset has no collision surface
// or the place lies off it.
std::optional<double> groundHeight(const std::string& dataset, double latitude, double longitude);

} // namespace snapshot
