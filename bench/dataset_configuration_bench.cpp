// Adding a collection to a dataset configuration of 20,000 and 50,000
// layer definitions (the builder's --add-to): read, edit, read back and
// write, against reading it once through the INI store and writing it back
// synced. The edit reads the file twice through the store and syncs its
// folder too, and copies and compares the keys a few times over; an edit
// that grows with the square of the items lies far beyond the goal.

#include "DatasetConfiguration.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>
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

// The least a safe edit does: the store reads the file once, and the same
// bytes go to a new file that is synced and renamed over it.
void BM_ReadAndRewrite(benchmark::State& state) {
  DEBUG_INFO_LEVEL = 0;
  Configuration configuration(static_cast<int>(state.range(0)));
  const std::string temporary = configuration.path + ".new";
  for (auto _ : state) {
    INIFile ini;
    ini.loadINI(configuration.path, false, "");
    benchmark::DoNotOptimize(ini.hasParam("PACKAGENAME"));
    std::ifstream in(configuration.path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0)
      throw std::runtime_error("cannot write " + temporary);
    ::close(fd);
    if (std::rename(temporary.c_str(), configuration.path.c_str()) != 0)
      throw std::runtime_error("cannot rename " + temporary);
  }
}
BENCHMARK(BM_ReadAndRewrite)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
