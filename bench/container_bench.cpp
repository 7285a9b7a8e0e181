// Random cell reads from a 200 MiB multi-indexed container (sparse index),
// against plain pread of the same byte ranges: the cost of the index
// lookup, the length prefix and the copy on top of the system call.
#include "engine/geodata/quadtree/ContainerWriter.h"
#include "engine/geodata/quadtree/MultiIndexedIO.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <random>
#include <set>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

struct Cell {
  unsigned x, y, level;
  std::uint64_t offset; // of the bytes, behind the length prefix
  unsigned size;
};

class Fixture {
public:
  // 200 x 2^20 = 209,715,200 bytes, counting payloads and length prefixes but not the index.
  static constexpr std::uint64_t kBytes = 200ull << 20;
  static constexpr unsigned kTrunk = 10;

  Fixture() {
    char folder[] = "/tmp/korvane-bench-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array, not
    // a pointer to a literal.
    if (!mkdtemp(folder))
      std::abort();
    m_folder = folder;
    m_path = m_folder + "/bench.wb";

    std::mt19937 random(42);
    std::set<std::tuple<unsigned, unsigned, unsigned>> used;
    // Every cell is written from the start of this one buffer. The largest is 1024 + 31743 = 32767
    // bytes, so 64 KiB is enough.
    std::vector<char> bytes(64 << 10);
    for (char& byte : bytes)
      byte = static_cast<char>(random());
    quadtree::ContainerWriter writer(m_path, quadtree::ContainerFormat::MultiIndexedSparse,
                                     {{kTrunk, 0}}, 16384);
    if (!writer.create())
      std::abort();
    std::uint64_t total = 0;
    while (total < kBytes) {
      // Gives levels 4 to 9, always below kTrunk; the side then runs from 16 to 512 cells.
      const unsigned level = 4 + random() % (kTrunk - 4);
      const unsigned side = 1u << level;
      const unsigned x = random() % side, y = random() % side;
      // Draws again when the cell is already taken, so each is written once. This does happen:
      // level 4 has only 16 x 16 = 256 cells, while thousands are needed to reach the total.
      if (!used.insert({x, y, level}).second)
        continue;
      const unsigned size = 1024 + random() % (31 << 10); // 1 to 32 KiB
      if (!writer.writeCell(0, x, y, level, bytes.data(), size))
        std::abort();
      // The offset stays 0 until the finished file is opened and its index can be asked.
      m_cells.push_back({x, y, level, 0, size});
      total += size + 4;
    }
    if (!writer.finish())
      std::abort();

    m_io.reset(new MultiIndexedIO(false));
    if (!m_io->open(m_path.c_str(), 0, true))
      std::abort();
    // Adding 4 steps over the length prefix, so pread fetches just the cell's bytes.
    for (Cell& cell : m_cells)
      cell.offset = m_io->index()->getOffset(cell.x, cell.y, cell.level) + 4;
    // Shuffled so that reads don't follow the order of writing. Both benchmarks walk this same
    // order from the start.
    std::shuffle(m_cells.begin(), m_cells.end(), random);
    m_fd = ::open(m_path.c_str(), O_RDONLY);
  }

  ~Fixture() {
    // The reader and the descriptor are closed before the folder is deleted.
    m_io.reset();
    if (m_fd >= 0)
      ::close(m_fd);
    // With an error code remove_all reports failure without throwing a filesystem error out of the
    // destructor.
    boost::system::error_code ignored;
    boost::filesystem::remove_all(m_folder, ignored);
  }

  const std::vector<Cell>& cells() const { return m_cells; }
  MultiIndexedIO& io() { return *m_io; }
  int fd() const { return m_fd; }

private:
  std::string m_folder, m_path;
  std::vector<Cell> m_cells;
  std::unique_ptr<MultiIndexedIO> m_io;
  int m_fd = -1;
};

std::unique_ptr<Fixture> g_fixture;

// Writes the container on the first call, which both benchmarks make before their timed loop;
// later calls reuse it.
Fixture& fixture() {
  if (!g_fixture)
    g_fixture.reset(new Fixture);
  return *g_fixture;
}

void BM_PreadSameRanges(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<char> buffer(64 << 10);
  std::size_t i = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    // The modulo starts the list over when there are more iterations than cells.
    const Cell& cell = f.cells()[i++ % f.cells().size()];
    const ssize_t n = pread(f.fd(), buffer.data(), cell.size, static_cast<off_t>(cell.offset));
    benchmark::DoNotOptimize(n);
    bytes += cell.size;
  }
  state.SetBytesProcessed(bytes);
}

void BM_MultiIndexedReadCell(benchmark::State& state) {
  Fixture& f = fixture();
  std::size_t i = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const Cell& cell = f.cells()[i++ % f.cells().size()];
    unsigned size = 0;
    char* data = f.io().readCellData(cell.x, cell.y, cell.level, size);
    benchmark::DoNotOptimize(data);
    // Releasing is inside the loop, so its cost counts as part of each read.
    f.io().releaseCellData(cell.x, cell.y, cell.level, data);
    bytes += size;
  }
  state.SetBytesProcessed(bytes);
}

} // namespace

BENCHMARK(BM_PreadSameRanges)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MultiIndexedReadCell)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  // Removes the temporary folder before main returns, rather than during static destruction.
  g_fixture.reset();
  return 0;
}
