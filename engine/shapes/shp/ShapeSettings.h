#pragma once
// Settings the shapefile and its objects' data port both read: the line
// width and extrusion height a shape takes when its attributes name none.

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/ini/IniParameter.h"

#include <array>
#include <cstdint>
#include <functional>

namespace shp {

// A setting of the given store as get() reads it, kept per thread while the
// store does not change: every shape of a load asks the same few settings
// its attributes lack, and each asking built the key and parsed the text.
// For the plain settings this library declares, whose key and value depend
// on the store alone.
template <typename T> T cachedSetting(const INIFile& settings, const ini_parameters::IniParameter<T>& parameter) {
  struct Kept {
    const INIFile* settings = nullptr;
    const void* parameter = nullptr;
    std::uint64_t revision = 0;
    T value{};
  };
  thread_local std::array<Kept, 16> kept;
  const std::uint64_t revision = settings.revision();
  Kept& slot = kept[std::hash<const void*>()(&parameter) % kept.size()];
  if (slot.settings == &settings && slot.parameter == &parameter && slot.revision == revision)
    return slot.value;
  T value = settings.get(parameter);
  slot.settings = &settings;
  slot.parameter = &parameter;
  slot.revision = revision;
  slot.value = value;
  return value;
}

extern const ini_parameters::IniParameter<double> SETTING_SHAPE_LINEWIDTH;
extern const ini_parameters::IniParameter<float> SETTING_SHAPE_EXTRUSION_HEIGHT;

} // namespace shp
