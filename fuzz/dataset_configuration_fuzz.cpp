// A dataset configuration that the shape builder adds a collection to
// (--add-to): any text, read by the INI store, edited as text and written
// only when the store reads every other key of it as before. What is
// written must hold the collection, under a name that leads to its files
// from the shape folder the written configuration names, as the viewer
// finds them: the folder and the name joined and handed to the system;
// anything else is a finding.

#include "DatasetConfiguration.h"
#include "FuzzSupport.h"

#include "engine/foundation/ini/INIFile.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace fs = boost::filesystem;

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 64 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  fuzzsupport::clearScratch();
  const std::string path = fuzzsupport::writeScratchFile("region.ini", data, size);
  // The collection's table is there, as after its build.
  const std::string table = fuzzsupport::writeScratchFile("places.toc", std::string("TOC"));
  shapebuilder::DatasetConfiguration configuration;
  std::string error;
  if (!configuration.read(path, error))
    return 0;
  std::uint32_t number = 0;
  configuration.prepareCollection(fuzzsupport::scratchFolder() + "/places", {"places"}, std::nullopt, number, error);
  const bool added = configuration.addCollection(fuzzsupport::scratchFolder() + "/places", {"places", "Huts"},
                                                 {"DE", "EN"}, "place.png", error);
  if (added)
    configuration.addCollection(fuzzsupport::scratchFolder() + "/more/rivers", {"Rivers"}, {"EN"}, "", error);
  INIFile ini;
  std::istringstream text(configuration.text());
  ini.loadINI(text);
  ini.getGroup<std::string>("LOCAL_SHAPE_TOC_BASENAME");
  if (configuration.write(error) && added) {
    INIFile written;
    written.loadINI(path, false, "");
    const std::vector<std::string> names = written.getGroup<std::string>("LOCAL_SHAPE_TOC_BASENAME");
    // The viewer tries an absolute name as it stands, else each name joined
    // to the shape folder (the configuration's own unless it names
    // another), and asks the system whether the file is there.
    const fs::path folder = fs::absolute(fs::path(path)).parent_path();
    const std::string shapeDir = written.hasParam("SHAPE_DIR") ? written.getString("SHAPE_DIR") : std::string(".");
    const fs::path shapes = shapeDir == "." ? folder : fs::absolute(fs::path(shapeDir), folder);
    boost::system::error_code ec;
    if (std::none_of(names.begin(), names.end(), [&](const std::string& name) {
          const fs::path named(name + ".toc");
          // An empty SHAPE_DIR names no folder.
          if (!named.is_absolute() && shapeDir.empty())
            return false;
          const fs::path found = named.is_absolute() ? named : shapes / named;
          return fs::equivalent(found, fs::path(table), ec) && !ec;
        }))
      std::abort();
  }
  return 0;
}
