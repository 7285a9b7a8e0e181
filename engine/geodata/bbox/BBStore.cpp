/*
 * Loads height ranges in either format and answers lookups for single cells. In a compressed store
 * each code narrows the decoded range of its parent, so a first lookup climbs towards the root
 * until it meets a range already decoded, then decodes downwards and keeps the results in
 * m_minMax. When opened lazily, blocks reach the compressed tree on the loader's thread through
 * receiveLazyData, while metaDataCompleted requests those still absent. m_minMax belongs to the
 * thread that uses the store and has no lock.
 */
#include "engine/geodata/bbox/BBStore.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/bbox/DelayedLazyBBStoreIO.h"
#include "engine/geodata/quadtree/FileIO.h"

#include <cmath>
#include <cstring>
#include <limits>

// Before C++17 a static constexpr array whose address is used, as in memcmp below, also needs this
// definition outside the class.
constexpr char BBStore::SPARSE_MAGIC[9];
constexpr char BBStore::COMPRESSED_MAGIC[9];

namespace {

// The lazy source is read in full before the first block; this is the pause
// a network source would add to every round.
constexpr unsigned kLazyDelayMs = 1000;

} // namespace

bool BBStore::CompressedTreeData::valid() const {
  if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(step) || !(step > 0) ||
      max < min)
    return false;
  // A lazy block brings its own bin count, so it is compared with the one the bounds imply: 0 to
  // 10 in steps of 0.5 gives 20 + 1 = 21.
  const double expected = std::floor((double(max) - double(min)) / double(step)) + 1.0;
  return bins >= 1 && expected <= double(MAX_BINS) && double(bins) == expected;
}

BBStore::BBStore() = default;

BBStore::~BBStore() {
  // The loader's thread writes into the compressed tree: stop it first.
  m_lazyIO.reset();
}

bool BBStore::open(const char* path) {
  std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
  if (!file)
    return false;
  bool ok = false;
  char magic[8];
  if (std::fread(magic, 1, sizeof magic, file) == sizeof magic) {
    if (std::memcmp(magic, SPARSE_MAGIC, 8) == 0) {
      file_io io(file);
      ok = m_minMax.read(io, 8);
    } else if (std::memcmp(magic, COMPRESSED_MAGIC, 8) == 0) {
      ok = init_from_compressed(file, 8);
    }
  }
  std::fclose(file);
  if (!ok) {
    // A half-read tree would report levels without data behind them.
    m_minMax.init(0, 0, 0);
    m_compressed.tree.init(0, 0, 0);
  }
  return ok;
}

bool BBStore::init_from_compressed(std::FILE* file, unsigned long long offset) {
  file_io io(file);
  io.seek(offset);
  char values[12];
  if (!io.read(values, sizeof values))
    return false;
  CompressedTreeData& q = m_compressed;
  float min, max, step;
  // Copied byte by byte because the buffer need not be aligned for float; the values are taken in
  // the machine's own byte order.
  std::memcpy(&min, values, 4);
  std::memcpy(&max, values + 4, 4);
  std::memcpy(&step, values + 8, 4);
  if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(step) || !(step > 0) ||
      max < min) {
    LOG_ERROR("Bounding box file has an invalid height quantisation: min " << min << ", max "
                                                                             << max << ", step "
                                                                             << step);
    return false;
  }
  const double bins = std::floor((double(max) - double(min)) / double(step)) + 1.0;
  // Checked while still a double, since converting a value too large for int32 would be undefined.
  if (bins > double(MAX_BINS)) {
    LOG_ERROR("Bounding box file has too many height steps: " << bins);
    return false;
  }
  if (!q.tree.read(io, offset + 12))
    return false;
  m_minMax.init(q.tree.subtreeLevels(), q.tree.trunkLevels(), 0);
  // Stored only once the tree has been read, so an earlier failure leaves the parameters alone.
  q.min = min;
  q.max = max;
  q.step = step;
  q.bins = static_cast<std::int32_t>(bins);
  return true;
}

bool BBStore::openLazy(const char* path) {
  LOG_INFO(10, "creating lazyIO");
  // Ends the old loader first. The reset below builds its new object before deleting the old one,
  // which would leave two loaders on the same tree.
  m_lazyIO.reset();
  m_lazyIO.reset(new DelayedLazyBBStoreIO(&m_compressed.tree, path ? path : "", kLazyDelayMs));
  // Registered before the first request, so that the root block finds its receiver.
  m_lazyIO->registerCallback(
      [this](unsigned x, unsigned y, unsigned level, const utils::ByteBuffer& data) {
        receiveLazyData(x, y, level, data);
      });
  LOG_INFO(10, "requesting 0,0@0");
  m_lazyIO->requestBlock(0, 0, 0);
  // The level counts are known only once the root block is in, and m_minMax takes its shape from
  // them.
  m_lazyIO->waitForFinished();
  LOG_INFO(10, "initializing BB tree");
  {
    std::lock_guard<std::mutex> lock(m_compressed.tree.getMutex());
    m_minMax.init(m_compressed.tree.subtreeLevels(), m_compressed.tree.trunkLevels(),
                  m_compressed.tree.crownLevels());
  }
  LOG_INFO(10, "finished");
  return true;
}

void BBStore::receiveLazyData(unsigned x, unsigned y, unsigned level,
                              const utils::ByteBuffer& data) {
  utils::ByteBuffer shared(data);
  memory_io io(shared);
  if (x == 0 && y == 0 && level == 0) {
    // Each value only when the block holds it; the parameters are checked
    // before anything is decoded with them.
    auto take = [&](void* out) {
      // A value the block is too short for stays as it was, 0 at first; a step of 0 makes valid()
      // refuse to decode.
      if (shared.size() >= io.tell_pos() + 4)
        io.read(static_cast<char*>(out), 4);
    };
    take(&m_compressed.min);
    take(&m_compressed.max);
    take(&m_compressed.step);
    take(&m_compressed.bins);
  }
  if (!m_compressed.tree.deserializeSubtree(x, y, level, io))
    LOG_WARNING(10, "Could not read the bounding box block of " << x << "," << y << "@" << level);
}

bool BBStore::getMinMax(unsigned x, unsigned y, unsigned level, float& min, float& max) const {
  // A range decoded earlier is used directly; otherwise decoding is tried now and fills the slot
  // that is read below.
  if (!m_minMax.hasData(x, y, level) && !uncompress_node_selective(x, y, level)) {
    min = 0;
    max = 0;
    return false;
  }
  min_max_t value = m_minMax.getData(x, y, level);
  if (bb_is_empty()(value)) {
    // The min/max tree cannot hold this address (a compressed store has no
    // crown levels there).
    value.min = 0;
    value.max = 0;
  }
  min = value.min;
  max = value.max;
  return true;
}

bool BBStore::uncompress_node_selective(unsigned x, unsigned y, unsigned level) const {
  const CompressedTreeData& q = m_compressed;
  if (!q.tree.hasData(x, y, level) || !q.valid())
    return false;
  bbcodec::Window window;
  if (level == 0) {
    if (!bbcodec::rootWindow(q, window))
      return false;
  } else {
    float pmin = 0, pmax = 0;
    // Recurses through getMinMax: (5,3)@3 asks for (2,1)@2, then (1,0)@1, then (0,0)@0. This has
    // to come before the lock below, because the parent's decoding takes the same mutex and a
    // std::mutex cannot be locked twice by one thread.
    if (!getMinMax(x >> 1, y >> 1, level - 1, pmin, pmax) ||
        !bbcodec::childWindow(q, pmin, pmax, window))
      return false;
  }
  unsigned char code = 0xFF;
  {
    std::lock_guard<std::mutex> lock(q.tree.getMutex());
    code = q.tree.getData(x, y, level);
  }
  // 0xFF marks an empty cell, which is why the writer avoids it as a code.
  if (code == 0xFF)
    return false;
  min_max_t value;
  bbcodec::decode(q, window, code, value.min, value.max);
  m_minMax.setData(x, y, level, value);
  return true;
}

bool BBStore::metaDataCompleted(unsigned x, unsigned y, unsigned level) {
  // Without a loader everything was read at opening, so there is nothing to wait for.
  if (!m_lazyIO)
    return true;
  int answer = 0;
  {
    std::lock_guard<std::mutex> lock(m_compressed.tree.getMutex());
    // The search works on copies; the request below needs the caller's own address.
    unsigned rx = x, ry = y, rl = level;
    BBStore::CompressedTree::subtree* found = nullptr;
    answer = m_compressed.tree.seekSubtree(rx, ry, rl, found);
  }
  // Only answer 2 leads to a request. Any other counts as complete, so true does not promise that
  // getMinMax finds a range.
  if (answer != 2)
    return true;
  m_lazyIO->requestBlock(x, y, level);
  return false;
}

namespace bbcodec {

bool rootWindow(const BBStore::CompressedTreeData& q, Window& window) {
  // The root has no parent to narrow it, so its window is the store's full range.
  window.lo = 0;
  window.hi = 0;
  window.n = q.bins;
  return window.n >= 1;
}

bool childWindow(const BBStore::CompressedTreeData& q, float pmin, float pmax, Window& window) {
  // Single precision, truncated, as the stored codes were made.
  const float lo = (pmin - q.min) / q.step + 0.5f;
  const float hi = (q.max - pmax) / q.step + 0.5f;
  // The negated tests also catch NaN, and the upper limits keep the conversions to integer in
  // range.
  if (!(lo >= 0) || !(hi >= 0) || lo > float(q.bins) || hi > float(q.bins))
    return false;
  window.lo = static_cast<std::int64_t>(lo);
  window.hi = static_cast<std::int64_t>(hi);
  // With a store of 0 to 100 in steps of 1 (101 bins), a parent of 20 to 60 gives lo 20, hi 40 and
  // n 41: the values 20 to 60, both ends included.
  window.n = std::int64_t(q.bins) - window.lo - window.hi;
  return window.n >= 1;
}

void decode(const BBStore::CompressedTreeData& q, const Window& window, unsigned char code,
            float& min, float& max) {
  std::int64_t a = code >> 4;
  std::int64_t b = code & 15;
  // Up to 16 values a nibble counts steps directly; beyond that it counts sixteenths of the
  // window. In the window lo 20, hi 40, n 41, code 0x35 gives a = 123 >> 4 = 7 and b = 205 >> 4 =
  // 12, hence 27 to 48.
  if (window.n > 16) {
    a = (a * window.n) >> 4;
    b = (b * window.n) >> 4;
  }
  min = float(a + window.lo) * q.step + q.min;
  // The maximum is counted down from the top, so code 0 returns the parent's range unchanged.
  max = q.max - float(b + window.hi) * q.step;
}

} // namespace bbcodec
