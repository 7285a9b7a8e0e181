// The track storage's two hot paths, each against the bare file operation on
// the same bytes: storing a 100,000-sample track while recording (its file
// and the index) against one fwrite of that many bytes; and loading a folder
// of 500 tracks of 10,000 samples at start (read and decoded; the figures
// each file stores are taken as they are, and made only when first asked for)
// against fread of the same files, and against fread into plain vectors of
// the same samples. The data is made in a temporary folder.

#include "engine/tracks/MultiFileTrackManager.h"
#include "engine/tracks/TrackFileFormat.h"
#include "engine/tracks/tests/TrackTestSupport.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"

#include <benchmark/benchmark.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = boost::filesystem;
namespace pt = boost::posix_time;

// HOME and the XDG folders inside a temporary folder, removed at exit.
class Sandbox {
public:
  Sandbox() {
    std::string pattern = "/tmp/korvane-track-bench-XXXXXX";
    if (!mkdtemp(&pattern[0])) std::abort();
    m_root = pattern;
    setenv("HOME", (m_root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (m_root / "cache").c_str(), 1);
    fs::create_directories(m_root / "home");
    fs::create_directories(m_root / "dataset");
  }
  ~Sandbox() {
    boost::system::error_code ec;
    fs::remove_all(m_root, ec);
  }
  const fs::path& root() const { return m_root; }

  std::shared_ptr<ConfigurationAPI> configuration(const fs::path& folder) const {
    auto* ini = new INIFile();
    ini->setString("PACKAGENAME", "org.example.bench");
    ini->setString("REGISTRY_APPNAME", "TrackBench");
    ini->setString("MULTI_FILE_TRACK_MANAGER/STORAGE_DIRECTORY", folder.string());
    return std::make_shared<ConfigurationAPI>(ini, m_root / "dataset", false);
  }

private:
  fs::path m_root;
};

Sandbox& sandbox() {
  static Sandbox s_sandbox;
  return s_sandbox;
}

tracktest::GeoFixture& geo() {
  static tracktest::GeoFixture s_geo;
  return s_geo;
}

void fill(TrackLog& track, int samples) {
  const pt::ptime start(boost::gregorian::date(2024, 5, 1));
  TrackSegment* segment = track.getTrackSegment(track.createTrackSegment());
  for (int i = 0; i < samples; ++i)
    segment->addSample(46.0f + i * 1e-6f, 7.0f + i * 1e-6f, 500.0f + (i % 100), 3.0f,
                       start + pt::seconds(i), false);
}

std::size_t fileSize(const fs::path& path) { return static_cast<std::size_t>(fs::file_size(path)); }

void StoreRecordingTrack(benchmark::State& state) {
  const fs::path folder = sandbox().root() / "store";
  auto manager = std::make_unique<MultiFileTrackManager>(sandbox().configuration(folder), nullptr,
                                                         geo().geo, nullptr, nullptr, nullptr);
  const int id = manager->createTrack("", false);
  fill(*manager->getTrack(id), 100000);
  const fs::path file = folder / (boost::uuids::to_string(manager->getUuid(id)) + ".track");
  for (auto _ : state) {
    if (!manager->store(id)) state.SkipWithError("store failed");
  }
  const std::size_t bytes = fileSize(file) + fileSize(folder / "index.dat");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(StoreRecordingTrack)->Unit(benchmark::kMillisecond);

void AnchorFwriteSameBytes(benchmark::State& state) {
  TrackLog track("", false);
  fill(track, 100000);
  const std::string bytes = TrackFileFormat::encodeTrack(track) +
                            TrackFileFormat::encodeIndex(std::vector<boost::uuids::uuid>(1));
  const fs::path path = sandbox().root() / "anchor.bin";
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) state.SkipWithError("fwrite");
    if (f) std::fclose(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(AnchorFwriteSameBytes)->Unit(benchmark::kMillisecond);

// 500 tracks of 10,000 samples, written once.
const fs::path& startFolder() {
  static const fs::path s_folder = [] {
    const fs::path folder = sandbox().root() / "start";
    fs::create_directories(folder);
    std::vector<boost::uuids::uuid> ids;
    for (unsigned k = 0; k < 500; ++k) {
      boost::uuids::uuid id{};
      id.data[0] = static_cast<std::uint8_t>(k & 0xff);
      id.data[1] = static_cast<std::uint8_t>(k >> 8);
      id.data[15] = 1;
      TrackLog track("", false);
      fill(track, 10000);
      const std::string bytes = TrackFileFormat::encodeTrack(track);
      std::FILE* f = std::fopen((folder / (boost::uuids::to_string(id) + ".track")).c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
      ids.push_back(id);
    }
    const std::string index = TrackFileFormat::encodeIndex(ids);
    std::FILE* f = std::fopen((folder / "index.dat").c_str(), "wb");
    std::fwrite(index.data(), 1, index.size(), f);
    std::fclose(f);
    return folder;
  }();
  return s_folder;
}

void LoadFolderAtStart(benchmark::State& state) {
  auto configuration = sandbox().configuration(startFolder());
  for (auto _ : state) {
    MultiFileTrackManager manager(configuration, nullptr, geo().geo, nullptr, nullptr, nullptr);
    if (manager.getNumberOfTracks() != 500) state.SkipWithError("tracks missing");
  }
}
BENCHMARK(LoadFolderAtStart)->Unit(benchmark::kMillisecond);

void AnchorFreadSameFiles(benchmark::State& state) {
  std::vector<fs::path> files;
  for (fs::directory_iterator it(startFolder()), end; it != end; ++it) files.push_back(it->path());
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    std::size_t total = 0;
    for (const fs::path& path : files) {
      std::FILE* f = std::fopen(path.c_str(), "rb");
      std::size_t n;
      while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) total += n;
      std::fclose(f);
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(AnchorFreadSameFiles)->Unit(benchmark::kMillisecond);

// The same files read the same way, each track's samples then made into the
// samples the manager holds (the same record to time conversion) in one
// vector sized from the record count, all kept until the load ends: what any
// loader that keeps the tracks must do at least, without a table, segments
// or file checks.
void AnchorFreadIntoSamples(benchmark::State& state) {
  std::vector<fs::path> files;
  for (fs::directory_iterator it(startFolder()), end; it != end; ++it)
    if (it->path().extension() == ".track") files.push_back(it->path());
  constexpr std::size_t kRecord = 4 * sizeof(float) + sizeof(std::int64_t);
  constexpr std::uint32_t kSamples = 10000;
  const pt::ptime epoch(boost::gregorian::date(1970, 1, 1));
  std::vector<char> buffer;
  for (auto _ : state) {
    std::vector<std::vector<TrackSample>> tracks;
    tracks.reserve(files.size());
    for (const fs::path& path : files) {
      std::FILE* f = std::fopen(path.c_str(), "rb");
      buffer.resize(fileSize(path));
      const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
      std::fclose(f);
      // One segment: its record count, then the records, end the file.
      const std::size_t first = n - std::size_t(kSamples) * kRecord;
      std::uint32_t count;
      std::memcpy(&count, buffer.data() + first - sizeof count, sizeof count);
      if (count != kSamples) state.SkipWithError("unexpected file layout");
      std::vector<TrackSample> samples;
      samples.reserve(count);
      for (const char* p = buffer.data() + first; p < buffer.data() + n; p += kRecord) {
        float v[4];
        std::int64_t ms;
        std::memcpy(v, p, sizeof v);
        std::memcpy(&ms, p + sizeof v, sizeof ms);
        samples.emplace_back(v[0], v[1], v[2], v[3], epoch + pt::milliseconds(ms));
      }
      tracks.push_back(std::move(samples));
    }
    benchmark::DoNotOptimize(tracks.data());
  }
}
BENCHMARK(AnchorFreadIntoSamples)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
