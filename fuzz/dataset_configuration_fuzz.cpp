// A dataset configuration that the shape builder adds a collection to
// (--add-to): any text, edited as text and read back by the INI store.

#include "DatasetConfiguration.h"
#include "FuzzSupport.h"

#include "engine/foundation/ini/INIFile.h"

#include <cstdint>
#include <sstream>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 64 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  fuzzsupport::clearScratch();
  const std::string path = fuzzsupport::writeScratchFile("region.ini", data, size);
  shapebuilder::DatasetConfiguration configuration;
  std::string error;
  if (!configuration.read(path, error))
    return 0;
  if (configuration.addCollection(fuzzsupport::scratchFolder() + "/places", {"places", "Huts"}, {"DE", "EN"},
                                  "place.png", error))
    configuration.addCollection(fuzzsupport::scratchFolder() + "/more/rivers", {"Rivers"}, {"EN"}, "", error);
  INIFile ini;
  std::istringstream text(configuration.text());
  ini.loadINI(text);
  ini.getGroup<std::string>("LOCAL_SHAPE_TOC_BASENAME");
  configuration.write(error);
  return 0;
}
