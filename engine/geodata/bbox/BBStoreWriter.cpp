/*
 * Collects cell ranges in a sorted map and writes them as either tree format. The compressed path
 * calls the reader's own window and decode functions, so each child is coded against the range the
 * reader will get for its parent and not against the true one. Calls to set come before a write.
 * The write methods leave the map alone and build a fresh tree each time, so one writer can
 * produce several files.
 */
#include "engine/geodata/bbox/BBStoreWriter.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/quadtree/FileIO.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

namespace {

bool writeFile(const std::string& path, const char* magic, const void* prefix,
               std::size_t prefixSize, std::function<bool(seekable_io&)> writeTree) {
  std::FILE* file = std::fopen(path.c_str(), "wb+");
  if (!file) {
    LOG_ERROR("Could not create bounding box file " << path);
    return false;
  }
  file_io io(file);
  bool ok = io.write(magic, 8);
  if (prefixSize)
    ok = ok && io.write(static_cast<const char*>(prefix), prefixSize);
  ok = ok && writeTree(io);
  // fclose stands first so that the file is closed even after a failed write. Its result counts
  // too, because buffered data may only reach the disk here.
  ok = std::fclose(file) == 0 && ok;
  if (!ok)
    LOG_ERROR("Could not write bounding box file " << path);
  return ok;
}

} // namespace

BBStoreWriter::BBStoreWriter(unsigned trunkLevels, unsigned crownLevels, unsigned subtreeLevels)
    : m_trunkLevels(trunkLevels), m_crownLevels(crownLevels), m_subtreeLevels(subtreeLevels) {}

bool BBStoreWriter::set(unsigned x, unsigned y, unsigned level, float min, float max) {
  // The negated comparison also turns away NaN bounds.
  if (!(min <= max) || level >= m_trunkLevels + m_crownLevels)
    return false;
  // The grid doubles per trunk level and stops growing in the crown. With 3 trunk levels, level 2
  // and level 4 both allow x and y from 0 to 3.
  const unsigned r = std::min(level, m_trunkLevels - 1);
  if ((x >> r) != 0 || (y >> r) != 0)
    return false;
  // Setting a cell again replaces its earlier range.
  m_cells[Key(level, y, x)] = min_max_t{min, max};
  return true;
}

bool BBStoreWriter::writeSparse(const std::string& path) const {
  BBStore::MinMaxTree tree;
  tree.init(m_subtreeLevels, m_trunkLevels, m_crownLevels);
  // The key is ordered level, y, x, so the elements are taken in reverse to give x, y, level.
  for (const auto& cell : m_cells)
    tree.setData(std::get<2>(cell.first), std::get<1>(cell.first), std::get<0>(cell.first),
                 cell.second);
  tree.tighten();
  return writeFile(path, BBStore::SPARSE_MAGIC, nullptr, 0,
                   [&tree](seekable_io& io) { return tree.write(io); });
}

bool BBStoreWriter::writeCompressed(const std::string& path, float step) const {
  if (!(step > 0) || !std::isfinite(step)) {
    LOG_ERROR("Bounding box height step must be positive: " << step);
    return false;
  }
  BBStore::CompressedTreeData q;
  // Starts inverted, so the first cell sets both bounds.
  q.min = std::numeric_limits<float>::max();
  q.max = -std::numeric_limits<float>::max();
  for (const auto& cell : m_cells) {
    q.min = std::min(q.min, cell.second.min);
    q.max = std::max(q.max, cell.second.max);
  }
  if (m_cells.empty())
    q.min = q.max = 0;
  // Whole steps, so that every decoded bound lies on the step grid.
  q.min = std::floor(q.min / step) * step;
  q.max = std::ceil(q.max / step) * step;
  // With step 0.5, heights from 1.3 to 7.9 have been widened to 1.0 to 8.0, which makes 14 + 1 =
  // 15 bins.
  const double bins = std::floor((double(q.max) - double(q.min)) / double(step)) + 1.0;
  if (bins > double(BBStore::MAX_BINS)) {
    LOG_ERROR("Bounding box height range needs too many steps: " << bins);
    return false;
  }
  q.step = step;
  q.bins = static_cast<std::int32_t>(bins);
  q.tree.init(m_subtreeLevels, m_trunkLevels, m_crownLevels);

  // Decoded ranges of the cells coded so far: children are coded against
  // what the reader will decode for their parent.
  std::map<Key, min_max_t> decoded;
  for (const auto& cell : m_cells) {
    const unsigned level = std::get<0>(cell.first);
    const unsigned y = std::get<1>(cell.first);
    const unsigned x = std::get<2>(cell.first);
    bbcodec::Window window;
    bool ok = false;
    if (level == 0) {
      ok = bbcodec::rootWindow(q, window);
    } else {
      auto parent = decoded.find(Key(level - 1, y >> 1, x >> 1));
      ok = parent != decoded.end() &&
           bbcodec::childWindow(q, parent->second.min, parent->second.max, window);
    }
    if (!ok) {
      LOG_WARNING(1, "Bounding box of " << x << "," << y << "@" << level
                                        << " has no parent range; left out");
      // The cell gets no entry in decoded, so its descendants are left out as well.
      continue;
    }
    // The narrowest nibbles whose range still holds the cell's.
    unsigned a = 0, b = 0;
    // The high nibble affects only the minimum and the low one only the maximum, so one loop
    // searches both. Larger nibbles never widen the range, so the last match is the tightest. For
    // a cell of 28 to 50 in a parent of 20 to 60 (step 1, store 0 to 100), a = 3 gives 27 and b =
    // 4 gives 50: code 0x34.
    for (unsigned nibble = 0; nibble < 16; ++nibble) {
      float min = 0, max = 0;
      bbcodec::decode(q, window, static_cast<unsigned char>(nibble << 4), min, max);
      if (min <= cell.second.min)
        a = nibble;
      bbcodec::decode(q, window, static_cast<unsigned char>(nibble), min, max);
      if (max >= cell.second.max)
        b = nibble;
    }
    // Lowering b can only raise the decoded maximum, so the cell's range stays covered.
    if (a == 15 && b == 15)
      b = 14; // 0xFF means "no data"
    const unsigned char code = static_cast<unsigned char>((a << 4) | b);
    q.tree.setData(x, y, level, code);
    min_max_t range;
    bbcodec::decode(q, window, code, range.min, range.max);
    decoded[cell.first] = range;
  }
  q.tree.tighten();
  // The bin count is not written; the reader derives it from these three values.
  float prefix[3] = {q.min, q.max, q.step};
  return writeFile(path, BBStore::COMPRESSED_MAGIC, prefix, sizeof prefix,
                   [&q](seekable_io& io) { return q.tree.write(io); });
}
