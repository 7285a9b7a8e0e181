/*
 * Hands out one heap-allocated clock that stays valid during static destruction.
 */
#include "engine/navigation/camerapath/AnimationTimeSupplier.h"

AnimationTimeSupplier* AnimationTimeSupplier::getSupplier() {
  static AnimationTimeSupplier* supplier = new AnimationTimeSupplier();
  return supplier;
}
