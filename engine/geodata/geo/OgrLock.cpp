#include "engine/geodata/geo/OgrLock.h"

#include <gdal.h>
#include <ogr_api.h>

std::mutex OgrLock::s_mutex;

namespace {

std::mutex s_registrationMutex;
int s_gdalRegistrations = 0;
int s_ogrRegistrations = 0;

} // namespace

// Under a lock rather than bare counters: two threads may open their first
// files at the same time.
void GDALDriverResource::RegisterAll() {
  std::lock_guard<std::mutex> lock(s_registrationMutex);
  if (s_gdalRegistrations != 0) return;
  GDALAllRegister();
  s_gdalRegistrations = 1;
}

void GDALDriverResource::release() {
  std::lock_guard<std::mutex> lock(s_registrationMutex);
  if (s_gdalRegistrations == 0) return;
  s_gdalRegistrations = 0;
  GDALDestroyDriverManager();
  // Both kinds live in GDAL's one driver manager.
  s_ogrRegistrations = 0;
}

int GDALDriverResource::registrations() {
  std::lock_guard<std::mutex> lock(s_registrationMutex);
  return s_gdalRegistrations;
}

void OGRDriverResource::RegisterAll() {
  std::lock_guard<std::mutex> lock(s_registrationMutex);
  if (s_ogrRegistrations != 0) return;
  OGRRegisterAll();
  s_ogrRegistrations = 1;
}

void OGRDriverResource::release() {
  std::lock_guard<std::mutex> lock(s_registrationMutex);
  if (s_ogrRegistrations == 0) return;
  s_ogrRegistrations = 0;
  OGRCleanupAll();
  s_gdalRegistrations = 0;
}

int OGRDriverResource::registrations() {
  std::lock_guard<std::mutex> lock(s_registrationMutex);
  return s_ogrRegistrations;
}
