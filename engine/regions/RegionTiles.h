#pragma once
// The tile list of a region's ".tiles" asset: pairs "x-y" separated by white
// space. Reading stops at the first pair not joined by "-".

#include "engine/foundation/math/Vector.h"

#include <string>
#include <vector>

std::vector<Vector2<int>> parseRegionTiles(const std::string& text);
// One pair per line.
std::string writeRegionTiles(const std::vector<Vector2<int>>& tiles);
