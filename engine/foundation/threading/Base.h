#pragma once
// Holder of the engine clock. The renderer service calls Base::init() when
// it is constructed, so datasets read seconds since then from Base::timer.

class BaseTimer;

class Base {
public:
  // Replaces the engine clock with a new one reading 0 now. Not locked:
  // called while no dataset reads the clock.
  static void init();

  // Empty until init(); deleted at program exit.
  static BaseTimer* timer;

private:
  class StaticDestructor {
  public:
    ~StaticDestructor();
  };
  static StaticDestructor static_destructor;
};
