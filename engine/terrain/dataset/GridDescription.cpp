/*
 * Checks that a grid can be written as a terrain dataset, reporting the first failing rule.
 */
#include "engine/terrain/dataset/GridDescription.h"

#include <cmath>

bool GridDescription::isValidPatchSize(unsigned size) {
  // A power of two shares no bit with its predecessor: 64 & 63 is 0, while 96 & 95 is 64.
  return size >= 2 && size <= 1024 && (size & (size - 1)) == 0;
}

bool GridDescription::check(std::string& error) const {
  if (!isValidPatchSize(patchSize)) {
    error = "the patch size must be a power of two from 2 to 1024";
    return false;
  }
  if (tilesX == 0 || tilesY == 0 || tilesX > kMaxTiles || tilesY > kMaxTiles) {
    error = "the dataset needs 1 to 4096 patches along each side";
    return false;
  }
  // The negated comparisons also reject NaN, which a plain <= 0 would let through.
  if (!(unitScaleX > 0) || !(unitScaleY < 0) || !std::isfinite(originX) ||
      !std::isfinite(originY)) {
    error = "the grid needs a positive x scale, a negative y scale and a finite origin";
    return false;
  }
  if (!(zFactor > 0)) {
    error = "the z-factor must be positive";
    return false;
  }
  return true;
}
