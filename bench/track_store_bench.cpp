// The track storage's two hot paths, each against the bare file operation on
// the same bytes: storing a 100,000-sample track while recording (its file
// and the index) against one fwrite of that many bytes; and loading a folder
// of 500 tracks of 10,000 samples at start (read and decoded; the figures
// each file stores are taken as they are, and made only when first asked for)
// against fread of the same files, and against fread into plain vectors of
// the same samples. The data is made in a temporary folder. Each load runs
// once untimed first, so that none of them is timed taking pages from the
// kernel that the others get back from the heap.
//
// And a stored track of 1,000,000 one-point segments (what a GPX file of
// that many track segments becomes) loaded at start, with the heap it holds
// per segment, against fread of the same file into one vector of samples.

#include "engine/tracks/MultiFileTrackManager.h"
#include "engine/tracks/storage/TrackFileFormat.h"
#include "engine/tracks/tests/TrackTestSupport.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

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

// Minor page faults of this thread so far: fresh memory the kernel had to
// hand over, which on a virtual machine costs more than the copy into it.
long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

void countFaults(benchmark::State& state, long before) {
  state.counters["faults"] = benchmark::Counter(static_cast<double>(minorFaults() - before),
                                                benchmark::Counter::kAvgIterations);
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

// Each of the loads below runs once before it is timed. The first of them
// in a run took 160 MB the process had never touched, and the kernel's
// handing over of those pages cost it (on a virtual machine) some forty
// times the load itself; the others then got the pages back from the heap.
// Untimed, that first touch falls on each alike, and the faults counter
// shows that none is timed.
void LoadFolderAtStart(benchmark::State& state) {
  auto configuration = sandbox().configuration(startFolder());
  const auto load = [&] {
    MultiFileTrackManager manager(configuration, nullptr, geo().geo, nullptr, nullptr, nullptr);
    if (manager.getNumberOfTracks() != 500) state.SkipWithError("tracks missing");
  };
  load();
  const long faults = minorFaults();
  for (auto _ : state) load();
  countFaults(state, faults);
}
BENCHMARK(LoadFolderAtStart)->Unit(benchmark::kMillisecond);

void AnchorFreadSameFiles(benchmark::State& state) {
  std::vector<fs::path> files;
  for (fs::directory_iterator it(startFolder()), end; it != end; ++it) files.push_back(it->path());
  std::vector<char> buffer(1 << 20);
  const auto load = [&] {
    std::size_t total = 0;
    for (const fs::path& path : files) {
      std::FILE* f = std::fopen(path.c_str(), "rb");
      std::size_t n;
      while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) total += n;
      std::fclose(f);
    }
    benchmark::DoNotOptimize(total);
  };
  load();
  const long faults = minorFaults();
  for (auto _ : state) load();
  countFaults(state, faults);
}
BENCHMARK(AnchorFreadSameFiles)->Unit(benchmark::kMillisecond);

// The same files read the same way, each track's samples then made into the
// samples the manager holds (the same record to time conversion) in
// vectors of 1,024, all kept until the load ends: what any loader that
// keeps the tracks must do at least, without a table, segments or file
// checks.
void AnchorFreadIntoSamples(benchmark::State& state) {
  std::vector<fs::path> files;
  for (fs::directory_iterator it(startFolder()), end; it != end; ++it)
    if (it->path().extension() == ".track") files.push_back(it->path());
  constexpr std::size_t kRecord = 4 * sizeof(float) + sizeof(std::int64_t);
  constexpr std::uint32_t kSamples = 10000;
  // Blocks of the segments' chunk size: a track's samples in one vector
  // (320 KB) were mapped afresh and handed back to the kernel at every
  // load, while the segments' chunks come from the heap again.
  constexpr std::size_t kBlock = 1024;
  const pt::ptime epoch(boost::gregorian::date(1970, 1, 1));
  std::vector<char> buffer;
  const auto load = [&] {
    std::vector<std::vector<std::vector<TrackSample>>> tracks;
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
      std::vector<std::vector<TrackSample>> samples;
      samples.reserve((count + kBlock - 1) / kBlock);
      for (const char* p = buffer.data() + first; p < buffer.data() + n; p += kRecord) {
        if (samples.empty() || samples.back().size() == kBlock) {
          samples.emplace_back();
          samples.back().reserve(kBlock);
        }
        float v[4];
        std::int64_t ms;
        std::memcpy(v, p, sizeof v);
        std::memcpy(&ms, p + sizeof v, sizeof ms);
        samples.back().emplace_back(v[0], v[1], v[2], v[3], epoch + pt::milliseconds(ms));
      }
      tracks.push_back(std::move(samples));
    }
    benchmark::DoNotOptimize(tracks.data());
  };
  load();
  const long faults = minorFaults();
  for (auto _ : state) load();
  countFaults(state, faults);
}
BENCHMARK(AnchorFreadIntoSamples)->Unit(benchmark::kMillisecond);

constexpr std::uint32_t kOnePointSegments = 1000000;

const fs::path& onePointFolder() {
  static const fs::path s_folder = [] {
    const fs::path folder = sandbox().root() / "one-point";
    fs::create_directories(folder);
    boost::uuids::uuid id{};
    id.data[15] = 2;
    TrackLog track("", false);
    const pt::ptime start(boost::gregorian::date(2024, 5, 1));
    for (std::uint32_t i = 0; i < kOnePointSegments; ++i)
      track.getTrackSegment(track.createTrackSegment())
          ->addSample(46.0f + i * 1e-7f, 7.0f + i * 1e-7f, 500.0f, 3.0f, start + pt::seconds(i), false);
    const std::string bytes = TrackFileFormat::encodeTrack(track);
    std::FILE* f = std::fopen((folder / (boost::uuids::to_string(id) + ".track")).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    const std::string index = TrackFileFormat::encodeIndex({id});
    f = std::fopen((folder / "index.dat").c_str(), "wb");
    std::fwrite(index.data(), 1, index.size(), f);
    std::fclose(f);
    return folder;
  }();
  return s_folder;
}

std::size_t heapInUse() { return mallinfo2().uordblks; }

void LoadOnePointSegmentsAtStart(benchmark::State& state) {
  auto configuration = sandbox().configuration(onePointFolder());
  double held = 0;
  for (auto _ : state) {
    const std::size_t before = heapInUse();
    MultiFileTrackManager manager(configuration, nullptr, geo().geo, nullptr, nullptr, nullptr);
    held = static_cast<double>(heapInUse() - before);
    if (manager.getNumberOfTracks() != 1) state.SkipWithError("track missing");
  }
  state.counters["heap_bytes_per_segment"] = held / kOnePointSegments;
  state.SetItemsProcessed(state.iterations() * kOnePointSegments);
}
BENCHMARK(LoadOnePointSegmentsAtStart)->Unit(benchmark::kMillisecond);

// The file read whole, and the record after each segment's count made into
// a sample in one vector: the least a loader that keeps the points does.
void AnchorFreadOnePointSegments(benchmark::State& state) {
  fs::path path;
  for (fs::directory_iterator it(onePointFolder()), end; it != end; ++it)
    if (it->path().extension() == ".track") path = it->path();
  constexpr std::size_t kRecord = 4 * sizeof(float) + sizeof(std::int64_t);
  constexpr std::size_t kSegment = sizeof(std::uint32_t) + kRecord;
  const pt::ptime epoch(boost::gregorian::date(1970, 1, 1));
  std::vector<char> buffer(fileSize(path));
  double held = 0;
  for (auto _ : state) {
    const std::size_t before = heapInUse();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
    std::fclose(f);
    std::vector<TrackSample> samples;
    samples.reserve(kOnePointSegments);
    for (const char* p = buffer.data() + n - kOnePointSegments * kSegment; p < buffer.data() + n; p += kSegment) {
      std::uint32_t count;
      std::memcpy(&count, p, sizeof count);
      if (count != 1) state.SkipWithError("unexpected file layout");
      float v[4];
      std::int64_t ms;
      std::memcpy(v, p + sizeof count, sizeof v);
      std::memcpy(&ms, p + sizeof count + sizeof v, sizeof ms);
      samples.emplace_back(v[0], v[1], v[2], v[3], epoch + pt::milliseconds(ms));
    }
    held = static_cast<double>(heapInUse() - before);
    benchmark::DoNotOptimize(samples.data());
  }
  state.counters["heap_bytes_per_segment"] = held / kOnePointSegments;
  state.SetItemsProcessed(state.iterations() * kOnePointSegments);
}
BENCHMARK(AnchorFreadOnePointSegments)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
