#include "engine/navigation/modes/NavigationHost.h"

#include "engine/foundation/threading/PosixTimer.h"

float NavigationHost::processTime() {
  // Started on first use; the static's construction is thread-safe.
  static PosixTimer timer;
  return timer.getTime() * 1000.0f;
}
