/*
 * Keeps one engine clock: init() replaces it, and a static object's destructor deletes the last
 * one.
 */
#include "engine/foundation/threading/Base.h"

#include "engine/foundation/threading/PosixTimer.h"

BaseTimer* Base::timer = nullptr;
Base::StaticDestructor Base::static_destructor;

Base::StaticDestructor::~StaticDestructor() {
  delete Base::timer;
  Base::timer = nullptr;
}

void Base::init() {
  delete timer;
  timer = new PosixTimer();
}
