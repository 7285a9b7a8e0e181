// Download of a 1 GiB coverage from nginx on loopback through the offline
// coverage service (size request, transfer into the coverage folder with a
// running CRC-32, verification, status file), against libcurl writing the
// same file plus zlib's crc32 over it afterwards, in the same run (the
// anchor). The x_anchor counter is the time per download divided by the
// anchor's. The file is made in a temporary folder when the program starts.

#include "bench/AnchorRatioReporter.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/network/CURLNetwork.h"
#include "engine/foundation/util/Log.h"
#include "engine/regions/tests/CoverageTestSupport.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem/operations.hpp>

#include <curl/curl.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = boost::filesystem;

constexpr std::uint64_t kFileSize = 1ull << 30;

struct Setup {
  testsupport::TempDir www;
  std::unique_ptr<testsupport::NginxServer> nginx;
  std::uint32_t crc = 0;

  Setup() {
    fs::create_directories(www / "cov" / "big");
    std::ofstream out((www / "cov" / "big" / "data.wb").string(), std::ios::binary);
    std::vector<char> block(1 << 20);
    uLong running = crc32(0L, Z_NULL, 0);
    for (std::uint64_t written = 0; written < kFileSize; written += block.size()) {
      for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(((written + i) * 2654435761u) >> 13);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      running = crc32(running, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
    }
    crc = static_cast<std::uint32_t>(running);
    nginx = std::make_unique<testsupport::NginxServer>(www.path());
    nginx->start();
  }

  std::string index() const {
    return "[big]\nAssociatedRegion = home\nFile_0 = data.wb\nSize_0 = " + std::to_string(kFileSize) +
           "\nCRC32_0 = " + std::to_string(crc) + "\nVersion = 1\n";
  }
};

std::unique_ptr<Setup> g_setup;

std::size_t writeToFile(char* data, std::size_t size, std::size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(file));
}

std::uint32_t zlibCrcOf(const fs::path& path) {
  std::FILE* in = std::fopen(path.string().c_str(), "rb");
  if (!in)
    return 0;
  std::vector<unsigned char> block(1 << 20);
  uLong crc = crc32(0L, Z_NULL, 0);
  std::size_t got = 0;
  while ((got = std::fread(block.data(), 1, block.size(), in)) > 0)
    crc = crc32(crc, block.data(), static_cast<uInt>(got));
  std::fclose(in);
  return static_cast<std::uint32_t>(crc);
}

void BM_CurlToFileThenZlibCrc32(benchmark::State& state) {
  const fs::path target = g_setup->www / "anchor.bin";
  const std::string url = g_setup->nginx->url("/cov/big/data.wb");
  CURL* curl = curl_easy_init();
  for (auto _ : state) {
    std::FILE* out = std::fopen(target.string().c_str(), "wb");
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
    const CURLcode code = curl_easy_perform(curl);
    std::fclose(out);
    const std::uint32_t crc = zlibCrcOf(target);
    if (code != CURLE_OK || crc != g_setup->crc) {
      state.SkipWithError("anchor download failed");
      break;
    }
    state.PauseTiming();
    fs::remove(target);
    state.ResumeTiming();
  }
  curl_easy_cleanup(curl);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_CoverageDownload(benchmark::State& state) {
  const int savedInfo = DEBUG_INFO_LEVEL;
  const int savedWarning = DEBUG_WARNING_LEVEL;
  const int savedError = DEBUG_ERROR_LEVEL;
  // One line per block received would measure the log, not the download.
  DEBUG_INFO_LEVEL = 0;
  DEBUG_WARNING_LEVEL = 0;
  DEBUG_ERROR_LEVEL = 0;
  {
    const INIFile settings;
    coveragetest::CoverageSetUp setUp(
        "SUBTREE_OFFLINE_COVERAGE/BASE_URL=" + g_setup->nginx->url("/cov") + "\n",
        std::make_shared<CURLNetwork>(settings));
    setUp.writeIndex(g_setup->index());
    auto service = setUp.start();
    for (auto _ : state) {
      service->downloadCoverage(0u);
      while (service->getCoverageStatus(0u) == OfflineCoverageAPI::CoverageDownloading)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (service->getCoverageStatus(0u) != OfflineCoverageAPI::CoverageUpToDate) {
        state.SkipWithError("coverage download failed");
        break;
      }
      state.PauseTiming();
      service->removeCoverage(0u);
      state.ResumeTiming();
    }
  }
  DEBUG_INFO_LEVEL = savedInfo;
  DEBUG_WARNING_LEVEL = savedWarning;
  DEBUG_ERROR_LEVEL = savedError;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  curl_global_init(CURL_GLOBAL_ALL);
  g_setup = std::make_unique<Setup>();

  AnchorRatioReporter reporter("BM_CurlToFileThenZlibCrc32", "x_anchor");

  benchmark::RegisterBenchmark("BM_CurlToFileThenZlibCrc32", BM_CurlToFileThenZlibCrc32)
      ->Iterations(3)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_CoverageDownload", BM_CoverageDownload)
      ->Iterations(3)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  g_setup.reset();  // stops nginx and removes the 1 GiB file
  curl_global_cleanup();
  return 0;
}
