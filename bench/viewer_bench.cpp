// The real program on the sample region under a display (xvfb-run): from
// process start (before the fork) to the first frame drawn at 100 %
// refinement with nothing more wanted, as a person waits for it, seen in
// the program's log (polled every 20 ms) and timed by the wall clock; and
// the frame pacing of the viewer's own frame loop over 10 s of fly-to
// flights (frames drawn, longest time between two drawn frames). Needs a
// test build: the viewer's test hooks (KORVANE_TEST_VIEWER_*) report both
// in the program's log.

#include "app/tests/ProgramRun.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace fs = boost::filesystem;

namespace {

const std::string kSample = std::string(KORVANE_BUILD_DIR) + "/sample/korvane-sample.ini";

std::string readAll(const fs::path& file) {
  std::ifstream in(file.string());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A home of its own per run, so every start is a first start.
class Home {
public:
  Home() {
    m_dir = fs::temp_directory_path() / fs::unique_path("korvane-viewer-bench-%%%%%%");
    fs::create_directories(m_dir / "run");
    fs::permissions(m_dir / "run", fs::owner_all);
    for (const auto& [name, sub] : {std::make_pair("HOME", ""), std::make_pair("XDG_DATA_HOME", "data"),
                                    std::make_pair("XDG_CACHE_HOME", "cache"),
                                    std::make_pair("XDG_CONFIG_HOME", "config"),
                                    std::make_pair("XDG_RUNTIME_DIR", "run")})
      setenv(name, (m_dir / sub).string().c_str(), 1);
  }
  ~Home() {
    boost::system::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }
  fs::path log() const { return m_dir / "data/de.altiplex.viewer2/3D Altiplex Viewer 2/out.log"; }
  fs::path dir() const { return m_dir; }

private:
  fs::path m_dir;
};

bool usable(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs a display (xvfb-run)");
    return false;
  }
  if (!fs::exists(kSample)) {
    state.SkipWithError("build the viewer_sample target");
    return false;
  }
  return true;
}

void BM_StartToRefinedFrame(benchmark::State& state) {
  if (!usable(state))
    return;
  setenv("KORVANE_TEST_VIEWER_CLOSE", "1", 1);
  unsetenv("KORVANE_TEST_VIEWER_FLYTO");
  for (auto _ : state) {
    Home home;
    const auto start = std::chrono::steady_clock::now();
    programrun::Process korvane(KORVANE_PROGRAM, {"--offline", "--configuration-file", kSample}, home.dir());
    if (!programrun::waitForText(home.log(), "viewer test: first refined frame", 60000)) {
      state.SkipWithError("no refined frame within 60 s (a build without test hooks?)");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    korvane.wait(30000);
  }
}
BENCHMARK(BM_StartToRefinedFrame)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FlyToFramePacing(benchmark::State& state) {
  if (!usable(state))
    return;
  // Summit and back to the start camera's neighbourhood, in turn, for 10 s.
  setenv("KORVANE_TEST_VIEWER_FLYTO", "37.5775,-105.4856,4235,1500;37.49,-105.6,3000,2500", 1);
  setenv("KORVANE_TEST_VIEWER_FLIGHT_MS", "10000", 1);
  setenv("KORVANE_TEST_VIEWER_CLOSE", "1", 1);
  for (auto _ : state) {
    Home home;
    programrun::Process korvane(KORVANE_PROGRAM, {"--offline", "--configuration-file", kSample}, home.dir());
    const std::string marker = "viewer test: fly-to arrived after ";
    if (!programrun::waitForText(home.log(), marker, 90000)) {
      state.SkipWithError("the flights did not end within 90 s (a build without test hooks?)");
      return;
    }
    const std::string log = readAll(home.log());
    // "<ms> ms, <frames> frames drawn, longest frame <ms> ms"
    std::istringstream line(log.substr(log.find(marker) + marker.size()));
    double ms = 0, frames = 0, longest = 0;
    std::string word;
    line >> ms >> word >> frames >> word >> word >> word >> word >> longest;
    state.SetIterationTime(ms / 1000.0);
    state.counters["frames"] = frames;
    state.counters["frames_per_s"] = ms > 0 ? frames * 1000.0 / ms : 0;
    state.counters["longest_frame_ms"] = longest;
    korvane.wait(30000);
  }
}
BENCHMARK(BM_FlyToFramePacing)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
