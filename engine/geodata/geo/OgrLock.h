#pragma once
// One process-wide lock around the making of OGR transformations and around
// PROJ work with temporary handles. Not recursive: a holder never calls
// another taker while it holds the guard.

#include <mutex>

class OgrLock {
public:
  OgrLock() { s_mutex.lock(); }
  ~OgrLock() { s_mutex.unlock(); }
  OgrLock(const OgrLock&) = delete;
  OgrLock& operator=(const OgrLock&) = delete;

  static std::mutex s_mutex;
};

// GDAL raster and OGR vector drivers, registered once on first use.
// Release is for an orderly shutdown from main(), while the main thread is
// still whole: GDAL's teardown reaches into thread-local storage, which an
// exit hook would find already destroyed.
class GDALDriverResource {
public:
  static void RegisterAll();
  static void release();
  static int registrations();
};

class OGRDriverResource {
public:
  static void RegisterAll();
  static void release();
  static int registrations();
};
