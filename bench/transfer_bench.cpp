// Download of a 256 MiB file from nginx on loopback into a file: the
// transfer service against the curl command-line tool fetching the same file
// in the same run (the anchor). The x_curl counter is the time per download
// divided by curl's.

#include "bench/AnchorRatioReporter.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/network/CURLNetwork.h"
#include "engine/foundation/util/Log.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare environ; runCurl passes it on so that curl runs in the
// same environment.
extern char** environ;

namespace {

namespace fs = boost::filesystem;

// A whole multiple of the 1 MiB block written in Setup; otherwise the file would come out larger
// than this and the size check would fail.
constexpr std::uint64_t kFileSize = 256ull << 20;

// Members are destroyed in reverse order, so nginx goes before the directory it serves.
struct Setup {
  testsupport::TempDir dir;
  std::unique_ptr<testsupport::NginxServer> nginx;
  std::string url;

  Setup() {
    fs::create_directories(dir / "www");
    {
      // The inner scope closes the stream, which writes out its buffer, before nginx starts.
      std::ofstream out((dir / "www" / "big.bin").string(), std::ios::binary);
      std::vector<char> block(1 << 20);
      for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 2654435761u) >> 13);
      for (std::uint64_t written = 0; written < kFileSize; written += block.size())
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    nginx = std::make_unique<testsupport::NginxServer>(dir / "www");
    nginx->start();
    url = nginx->url("/big.bin");
  }
};

// A pointer, so that main decides when the file is written and removed; the benchmarks use it
// without a check.
std::unique_ptr<Setup> g_setup;

// Standard output to /dev/null while it lives, for the per-block log lines.
class QuietStdout {
public:
  QuietStdout() {
    // Text already buffered must reach the real output before the descriptor is switched.
    std::fflush(stdout);
    m_saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~QuietStdout() {
    // Lines still buffered must go to /dev/null first, or they would turn up in the benchmark's
    // report.
    std::cout.flush();
    ::dup2(m_saved, STDOUT_FILENO);
    ::close(m_saved);
  }

private:
  int m_saved = -1;
};

// Runs curl to its end and returns true only for exit status 0; a failed spawn or a death by
// signal gives false. The argument pointers borrow from url and target, which outlive the wait.
bool runCurl(const std::string& url, const std::string& target) {
  std::vector<char*> argv = {const_cast<char*>("curl"), const_cast<char*>("-s"),
                             const_cast<char*>("-o"), const_cast<char*>(target.c_str()),
                             const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
    return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Checks and deletes the download off the clock, so the next one starts without a file. Only the
// size is compared, and a missing file makes file_size throw.
void finishIteration(benchmark::State& state, const fs::path& target) {
  state.PauseTiming();
  if (fs::file_size(target) != kFileSize)
    state.SkipWithError("incomplete download");
  fs::remove(target);
  state.ResumeTiming();
}

void BM_CurlCommandLine(benchmark::State& state) {
  const fs::path target = g_setup->dir / "cli.bin";
  for (auto _ : state) {
    if (!runCurl(g_setup->url, target.string())) {
      // The break also skips finishIteration, which would throw if curl left no file.
      state.SkipWithError("curl failed");
      break;
    }
    finishIteration(state, target);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_TransferService(benchmark::State& state) {
  const bool trackCRC = state.range(0) != 0;
  const bool logging = state.range(1) != 0;
  // The levels are global, so they are put back for later runs, after the network object has gone.
  const int savedInfo = DEBUG_INFO_LEVEL;
  const int savedWarning = DEBUG_WARNING_LEVEL;
  // Level 10 writes one "Got n byte" line per block received.
  DEBUG_INFO_LEVEL = logging ? 10 : 0;
  DEBUG_WARNING_LEVEL = logging ? 50 : 0;
  const fs::path target = g_setup->dir / "service.bin";
  {
    INIFile settings;
    CURLNetwork network(settings);
    for (auto _ : state) {
      bool ok = false;
      {
        // Declared before the handle and so destroyed after it: output from the handle's clean-up
        // is still discarded, and stdout is back before the library reports.
        QuietStdout quiet;
        auto handle = network.queueHTTPGet(g_setup->url, target.string(), 1.0f, false, trackCRC);
        ok = handle->finishTransfer();
      }
      if (!ok) {
        state.SkipWithError("transfer failed");
        break;
      }
      finishIteration(state, target);
    }
  }
  DEBUG_INFO_LEVEL = savedInfo;
  DEBUG_WARNING_LEVEL = savedWarning;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

} // namespace

// Unknown arguments end the program before the big file is written.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  g_setup = std::make_unique<Setup>();

  AnchorRatioReporter reporter("BM_CurlCommandLine", "x_curl");

  // Real time is used because curl works in a child process, whose CPU time the benchmark would
  // not count.
  benchmark::RegisterBenchmark("BM_CurlCommandLine", BM_CurlCommandLine)
      ->Iterations(5)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_TransferService", BM_TransferService)
      ->ArgNames({"crc", "log"})
      ->Args({0, 0})
      ->Args({1, 0})
      ->Args({1, 1})
      ->Iterations(5)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  g_setup.reset();  // stops nginx and removes the 256 MiB file
  return 0;
}
