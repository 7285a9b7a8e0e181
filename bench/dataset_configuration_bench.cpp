// Adding a collection to a dataset configuration of 20,000 and 50,000
// layer definitions (the builder's --add-to): read, edit, read back and
// write, against the INI store reading the same file once. The edit reads
// the file twice through the store, so a ratio near that stays linear.

#include "DatasetConfiguration.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include <fstream>
#include <stdexcept>
#include <string>

namespace {

namespace fs = boost::filesystem;

struct Configuration {
  explicit Configuration(int items) {
    folder = fs::temp_directory_path() / fs::unique_path("korvane-bench-%%%%%%%%");
    fs::create_directories(folder);
    path = (folder / "region.ini").string();
    std::ofstream out(path);
    out << "PACKAGENAME = r\nLOCAL_SHAPE_TOC_BASENAME_0 = summits\n";
    for (int i = 0; i < items; ++i)
      out << "SHAPETREE_SHAPELAYER/SHAPETREE_TO_LAYER_EN_" << i << " = g" << i << ":g" << i << "\n";
    out << "\n[FLASH_BUTTONS]\nNAME_EN_0 = r\n";
  }
  ~Configuration() {
    boost::system::error_code ec;
    fs::remove_all(folder, ec);
  }
  fs::path folder;
  std::string path;
};

void BM_AddCollection(benchmark::State& state) {
  DEBUG_INFO_LEVEL = 0;
  Configuration configuration(static_cast<int>(state.range(0)));
  const std::string original = [&] {
    std::ifstream in(configuration.path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(configuration.path) << original;
    state.ResumeTiming();
    shapebuilder::DatasetConfiguration c;
    std::string error;
    if (!c.read(configuration.path, error) ||
        !c.addCollection((configuration.folder / "places").string(), {"places"}, {"EN"}, "place.png", error) ||
        !c.write(error))
      throw std::runtime_error(error);
  }
}
BENCHMARK(BM_AddCollection)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_StoreReadsTheFile(benchmark::State& state) {
  DEBUG_INFO_LEVEL = 0;
  Configuration configuration(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    INIFile ini;
    ini.loadINI(configuration.path, false, "");
    benchmark::DoNotOptimize(ini.hasParam("PACKAGENAME"));
  }
}
BENCHMARK(BM_StoreReadsTheFile)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
