/*
 * Stores sparse per-cell values in a hierarchy of subtrees, where a subtree holds a block of level
 * arrays and, if needed, a table of 4^levels child slots. An address is walked from the root by
 * splitting off its top bits per subtree until the rest fits the current block; lookups stop at a
 * gap, setData() fills it. Subtrees travel in two forms: linked file records, rewritten in place
 * while their shape stays the same, and single-subtree messages that list children in a bitmap and
 * leave them as stubs. The lookup cache keeps a raw subtree pointer, so deserializing and
 * tightening clear it first.
 */
#pragma once
// Definitions of SparseQuadtree; included from SparseQuadtree.h only.

#include <iterator>

#define SQT_TEMPLATE template <typename T, typename IsEmpty, bool Lazy>
#define SQT SparseQuadtree<T, IsEmpty, Lazy>

// ---------------------------------------------------------------- subtree

SQT_TEMPLATE
void SQT::subtree::releaseSubtree() {
  m_children.reset();
  m_block.reset();
  m_hasChildren = false;
  m_fileOffset = 0;
  m_highestLevel = 0;
}

SQT_TEMPLATE
void SQT::subtree::resetFileStructure() {
  m_fileOffset = 0;
  for (std::uint64_t i = 0; i < childSlots(); ++i)
    if (m_children[i])
      m_children[i]->resetFileStructure();
}

SQT_TEMPLATE
typename SQT::subtree* SQT::subtree::makeChild(std::uint64_t slot) {
  if (!m_children) {
    const std::uint64_t slotCount = std::uint64_t(1) << (2 * levels());
    m_children.reset(new std::unique_ptr<subtree>[slotCount]);
  }
  m_hasChildren = true;
  m_children[slot].reset(new subtree);
  return m_children[slot].get();
}

SQT_TEMPLATE
bool SQT::subtree::read_linked(seekable_io& io, std::uint64_t offset) {
  ReadContext context(quadtree::streamSize(io), quadtree::kMaxSubtreeLevels,
                      quadtree::kMaxAddressLevels, quadtree::kMaxCrownLevels);
  return read_linked(io, offset, context, 0);
}

SQT_TEMPLATE
bool SQT::subtree::read_linked(seekable_io& io, std::uint64_t offset, ReadContext& context,
                               unsigned depth) {
  // Zero stands for "no record" in child tables and in m_fileOffset alike.
  if (offset == 0)
    return false;
  releaseSubtree();
  m_fileOffset = offset;
  io.seek(offset);

  char head[9];
  if (!io.read(head, sizeof head))
    return readFailed();
  const bool children = head[0] != 0;
  const unsigned levels = quadtree::getLE<std::uint32_t>(head + 1);
  const unsigned extra = quadtree::getLE<std::uint32_t>(head + 5);

  std::uint64_t elements = 0, arrayBytes = 0, record = 0;
  // The counts come straight from the file, so they must pass here before they are used in the
  // shift below or to size an allocation.
  if (!context.fits(depth, levels, extra, children) ||
      !quadtree::blockElements(levels, extra, elements) ||
      !quadtree::checkedMul(elements, sizeof(T), arrayBytes))
    return readFailed();
  // Eight bytes for each of the 4^levels slots: 3 levels give 8 << 6 = 512 bytes.
  const std::uint64_t tableBytes = children ? std::uint64_t(8) << (2 * levels) : 0;
  if (!quadtree::checkedAdd(9 + arrayBytes, tableBytes, record) ||
      !context.present(offset, record) || !context.claim(offset, offset + record))
    return readFailed();

  m_block.reset(new Block);
  if (!m_block->readArrays(io, levels, extra))
    return readFailed();
  // Which levels hold data is not recorded, so all loaded ones count as used: 4 levels with 2
  // extra give 5. tighten() therefore does not shrink a freshly loaded block.
  m_highestLevel = levels + extra - 1;
  // writeRecords() compares this shape with the current one to decide whether the record can be
  // updated where it lies.
  m_storedLevels = levels;
  m_storedExtraLevels = extra;
  m_storedChildren = children;
  m_fileOffset = offset;
  if (!children)
    return true;

  // The whole table is read before descending, because each child read seeks elsewhere in the
  // stream.
  std::vector<char> table(tableBytes);
  if (!io.read(table.data(), tableBytes))
    return readFailed();
  m_hasChildren = true;
  const std::uint64_t slotCount = tableBytes / 8;
  m_children.reset(new std::unique_ptr<subtree>[slotCount]);
  for (std::uint64_t i = 0; i < slotCount; ++i) {
    const std::uint64_t childOffset = quadtree::getLE<std::uint64_t>(table.data() + 8 * i);
    if (!childOffset)
      continue;
    std::unique_ptr<subtree> child(new subtree);
    // The child's cells begin below this block's levels, hence the added depth. A child that
    // cannot be read leaves its slot empty and does not fail the parent.
    if (child->read_linked(io, childOffset, context, depth + levels))
      m_children[i] = std::move(child);
  }
  return true;
}

SQT_TEMPLATE
bool SQT::subtree::write(seekable_io& io) {
  bool ok = writeRecords(io);
  if (io.error()) {
    io.clear_error();
    ok = false;
  }
  return ok;
}

SQT_TEMPLATE
bool SQT::subtree::writeRecords(seekable_io& io) {
  const unsigned levels = this->levels();
  const unsigned extra = m_block ? m_block->extraLevels() : 0;
  const bool children = m_hasChildren;
  // Another shape means another record length, which may not fit the old place. Dropping the
  // offset sends the record to the end of the stream, and the parent's table picks up the new
  // position.
  if (m_fileOffset && (levels != m_storedLevels || extra != m_storedExtraLevels ||
                       children != m_storedChildren))
    m_fileOffset = 0;

  const char flag = children ? 1 : 0;
  const std::uint64_t slotCount = children ? std::uint64_t(1) << (2 * levels) : 0;
  if (!m_fileOffset) {
    io.seek_end();
    m_fileOffset = io.tell_pos();
    if (!io.write(&flag, 1) || !quadtree::writeLE<std::uint32_t>(io, levels) ||
        !quadtree::writeLE<std::uint32_t>(io, extra) || (m_block && !m_block->writeArrays(io)))
      return false;
    if (slotCount) {
      // The table's space is filled with zeros now, since new children append themselves at the
      // end of the stream and would otherwise land where the table belongs.
      const std::vector<char> zeros(slotCount * 8, 0);
      if (!io.write(zeros.data(), zeros.size()))
        return false;
    }
  } else {
    io.seek(m_fileOffset);
    if (!io.write(&flag, 1))
      return false;
    // Unmodified arrays are skipped; the table further down is found by its computed position, not
    // by where this write stopped.
    if (m_block && m_block->modified() &&
        (!quadtree::writeLE<std::uint32_t>(io, levels) ||
         !quadtree::writeLE<std::uint32_t>(io, extra) || !m_block->writeArrays(io)))
      return false;
  }
  if (m_block)
    m_block->setModified(false);
  m_storedLevels = levels;
  m_storedExtraLevels = extra;
  m_storedChildren = children;

  if (!slotCount)
    return true;
  std::vector<char> table(slotCount * 8, 0);
  // m_hasChildren can be set without a slot table, as init() does for a new root. The record then
  // gets a table of zeros.
  for (std::uint64_t i = 0; m_children && i < slotCount; ++i) {
    if (!m_children[i])
      continue;
    if (!m_children[i]->writeRecords(io))
      return false;
    quadtree::putLE<std::uint64_t>(table.data() + 8 * i, m_children[i]->m_fileOffset);
  }
  // Writing the children has moved the stream, so go back behind the 9-byte head and the arrays.
  io.seek(m_fileOffset + 9 + (m_block ? m_block->arrayBytes() : 0));
  return io.write(table.data(), table.size());
}

SQT_TEMPLATE
void SQT::subtree::tighten() {
  bool anyChild = false;
  for (std::uint64_t i = 0; i < childSlots(); ++i) {
    if (m_children[i]) {
      m_children[i]->tighten();
      anyChild = true;
    }
  }
  if (anyChild)
    return;
  m_children.reset();
  m_hasChildren = false;
  if (!m_block || !m_block->levels())
    return;
  const unsigned levels = m_block->levels(), extra = m_block->extraLevels();
  // setData() raises this mark as it writes; a block that was never written keeps 0 and counts as
  // using one level.
  const unsigned highest = m_highestLevel;
  if (highest + 1 >= levels + extra)
    return;
  // Ordinary levels are kept before extra ones: with 4 levels, 2 extra and highest level 4, five
  // are needed, giving 4 and 1.
  const unsigned newLevels = std::min(highest + 1, levels);
  const unsigned newExtra = std::min(highest + 1 - newLevels, extra);
  if ((newLevels != levels) != (newExtra != extra))
    m_block->resize(newLevels, newExtra);
}

SQT_TEMPLATE
bool SQT::subtree::serialize(seekable_io& io) const {
  if (!m_block || !m_block->levels())
    return quadtree::writeLE<std::uint32_t>(io, 0);
  if (!quadtree::writeLE<std::uint32_t>(io, 0xFFFFFFFFu) || !m_block->write(io))
    return false;
  const std::uint64_t slotCount = childSlots();
  if (!quadtree::writeLE<std::uint32_t>(io, static_cast<std::uint32_t>(slotCount)))
    return false;
  if (!slotCount)
    return true;
  std::vector<char> bits((slotCount + 7) / 8, 0);
  for (std::uint64_t i = 0; i < slotCount; ++i)
    if (m_children[i])
      bits[i / 8] |= static_cast<char>(1 << (i % 8));
  return io.write(bits.data(), bits.size());
}

SQT_TEMPLATE
bool SQT::subtree::deserialize(seekable_io& io) {
  ReadContext context(quadtree::streamSize(io), quadtree::kMaxSubtreeLevels,
                      quadtree::kMaxAddressLevels, quadtree::kMaxCrownLevels);
  return deserialize(io, context, 0);
}

SQT_TEMPLATE
bool SQT::subtree::deserialize(seekable_io& io, const ReadContext& context, unsigned depth) {
  // The flag is lowered only at the very end, so a stub whose message is cut short is still
  // reported as not loaded.
  const bool notLoaded = m_notLoaded;
  releaseSubtree();
  m_notLoaded = notLoaded;

  std::uint32_t marker = 0, levels = 0, extra = 0;
  if (!quadtree::readLE(io, marker))
    return false;
  if (marker == 0)
    return true;
  if (!quadtree::readLE(io, levels) || !quadtree::readLE(io, extra))
    return false;
  std::uint64_t elements = 0, bytes = 0;
  // Whether children follow is not known yet, so the shape is checked without them here and again
  // with them once the count is read.
  if (!context.fits(depth, levels, extra, false) ||
      !quadtree::blockElements(levels, extra, elements) ||
      !quadtree::checkedMul(elements, sizeof(T), bytes) || !context.present(io.tell_pos(), bytes))
    return false;
  // The block stays local until the bitmap has been read too; a failure in between leaves the
  // subtree empty rather than half filled.
  std::unique_ptr<Block> block(new Block);
  if (!block->readArrays(io, levels, extra))
    return false;

  std::uint32_t count = 0;
  if (!quadtree::readLE(io, count))
    return false;
  const std::uint64_t slotCount = std::uint64_t(1) << (2 * levels);
  std::vector<char> bits;
  if (count) {
    // The count is either zero or exactly 4^levels: 2 levels require 16 slots and a bitmap of 2
    // bytes.
    if (count != slotCount || !context.fits(depth, levels, extra, true))
      return false;
    bits.resize((slotCount + 7) / 8);
    if (!io.read(bits.data(), bits.size()))
      return false;
  }

  m_block = std::move(block);
  m_highestLevel = levels + extra - 1;
  if (count) {
    m_hasChildren = true;
    m_children.reset(new std::unique_ptr<subtree>[slotCount]);
    for (std::uint64_t i = 0; i < slotCount; ++i) {
      if (!(static_cast<unsigned char>(bits[i / 8]) & (1u << (i % 8))))
        continue;
      subtree* child = makeChild(i);
      child->m_block.reset(new Block);
      // The placeholder block gives the stub levels, so locate() can end in it and answer 2
      // instead of treating the area as absent.
      child->m_block->alloc_tree(levels, 0, true);
      child->m_notLoaded = true;
    }
  }
  m_notLoaded = false;
  return true;
}

// ---------------------------------------------------------------- tree

SQT_TEMPLATE
void SQT::init(unsigned subtreeLevels, unsigned trunkLevels, unsigned crownLevels) {
  releaseRoot();
  m_subtreeLevels = subtreeLevels;
  m_trunkLevels = trunkLevels;
  m_crownLevels = crownLevels;
  m_fileOffset = 0;
  m_modified = true;
  if (!quadtree::validTreeShape(subtreeLevels, trunkLevels, crownLevels)) {
    if (trunkLevels || subtreeLevels)
      LOG_ERROR("Failed condition: quadtree shape S=" << subtreeLevels << " T=" << trunkLevels
                                                      << " C=" << crownLevels);
    return;
  }
  m_root.reset(new subtree);
  m_root->m_block.reset(new Block);
  // A trunk deeper than one subtree starts with a plain block, and the crown goes to the last
  // subtree on each path. With S=4 and T=10 the blocks have 4, 4 and 2 levels, the last one plus
  // the crown.
  if (subtreeLevels < trunkLevels) {
    m_root->m_block->alloc_tree(subtreeLevels, 0, true);
    m_root->m_hasChildren = true;
  } else {
    m_root->m_block->alloc_tree(trunkLevels, crownLevels, true);
  }
}

SQT_TEMPLATE
void SQT::release() {
  auto lock = lockIfLazy();
  releaseRoot();
}

SQT_TEMPLATE
bool SQT::read(seekable_io& io, std::uint64_t offset) {
  auto lock = lockIfLazy();
  io.seek(offset);
  char header[kHeaderSize];
  if (!io.read(header, sizeof header) || std::memcmp(header, sprs_id, 8) != 0) {
    io.clear_error();
    return false;
  }
  const unsigned trunk = quadtree::getLE<std::uint32_t>(header + 8);
  const unsigned crown = quadtree::getLE<std::uint32_t>(header + 12);
  const unsigned depth = quadtree::getLE<std::uint32_t>(header + 16);
  if (!quadtree::validTreeShape(depth, trunk, crown))
    return false;

  // Up to here a bad header leaves the current tree untouched. From here on the old tree is given
  // up, and a damaged root record leaves the new shape without a root.
  releaseRoot();
  m_trunkLevels = trunk;
  m_crownLevels = crown;
  m_subtreeLevels = depth;
  m_fileOffset = 0;
  // The header's own shape sets the limits for every record below it.
  ReadContext context(quadtree::streamSize(io), depth, trunk, crown);
  std::unique_ptr<subtree> root(new subtree);
  if (!root->read_linked(io, offset + kHeaderSize, context, 0)) {
    io.clear_error();
    return false;
  }
  m_root = std::move(root);
  m_fileOffset = offset;
  m_modified = false;
  return true;
}

SQT_TEMPLATE
bool SQT::write(seekable_io& io) {
  auto lock = lockIfLazy();
  if (!m_root)
    return false;
  // The root record sits right behind the header; when it does not, both
  // are written afresh at the end.
  if (!m_fileOffset || m_root->m_fileOffset != m_fileOffset + kHeaderSize) {
    m_fileOffset = 0;
    m_root->m_fileOffset = 0;
  }
  if (m_fileOffset) {
    io.seek(m_fileOffset);
  } else {
    // The header has to be written before the root: a root without an offset appends itself at the
    // end and so lands right behind it.
    io.seek_end();
    m_fileOffset = io.tell_pos();
  }
  char header[kHeaderSize];
  std::memcpy(header, sprs_id, 8);
  quadtree::putLE<std::uint32_t>(header + 8, m_trunkLevels);
  quadtree::putLE<std::uint32_t>(header + 12, m_crownLevels);
  quadtree::putLE<std::uint32_t>(header + 16, m_subtreeLevels);
  bool ok = io.write(header, sizeof header);
  ok = ok && m_root->write(io);
  if (io.error()) {
    io.clear_error();
    ok = false;
  }
  if (ok)
    m_modified = false;
  return ok;
}

SQT_TEMPLATE
bool SQT::validAddress(unsigned x, unsigned y, unsigned level) const {
  if (!m_trunkLevels || m_trunkLevels > quadtree::kMaxAddressLevels)
    return false;
  // Subtracting only after the comparison avoids a wrap in either direction.
  if (level >= m_trunkLevels && level - m_trunkLevels >= m_crownLevels)
    return false;
  const unsigned r = std::min(level, m_trunkLevels - 1);
  return (x >> r) == 0 && (y >> r) == 0;
}

SQT_TEMPLATE
int SQT::locate(unsigned x, unsigned y, unsigned level, Location& location) const {
  if (!m_root || !validAddress(x, y, level))
    return 1;
  const unsigned crownOffset = level >= m_trunkLevels ? level - m_trunkLevels + 1 : 0;
  unsigned r = std::min(level, m_trunkLevels - 1);
  unsigned depth = 0;
  const subtree* current = m_root.get();
  while (current) {
    const unsigned levels = current->levels();
    if (r < levels) {
      location.found = const_cast<subtree*>(current);
      location.x = x;
      location.y = y;
      location.level = r + crownOffset;
      location.depth = depth;
      return current->m_notLoaded ? 2 : 0;
    }
    r -= levels;
    depth += levels;
    // The top bits choose the child and the rest becomes the address inside it. For (37, 5) at
    // level 6 under a 4-level root, r is 2, the child is (9, 1) in slot 9 + 16 = 25, and (1, 1) at
    // level 2 remains.
    const unsigned qx = x >> r, qy = y >> r;
    x -= qx << r;
    y -= qy << r;
    current = current->child(qx + (std::uint64_t(qy) << levels));
  }
  return (m_root->m_children && m_root->m_notLoaded) ? 2 : 1;
}

SQT_TEMPLATE
int SQT::seekSubtree(unsigned& x, unsigned& y, unsigned& level, subtree*& found) const {
  if (m_cacheValid && m_cacheX == x && m_cacheY == y && m_cacheLevel == level) {
    found = m_cache.found;
    x = m_cache.x;
    y = m_cache.y;
    level = m_cache.level;
    // The flag is read afresh, because a cached stub may have been loaded since.
    return found->m_notLoaded ? 2 : 0;
  }
  Location location;
  const int answer = locate(x, y, level, location);
  if (!location.found) {
    found = nullptr;
    return answer;
  }
  m_cacheValid = true;
  m_cacheX = x;
  m_cacheY = y;
  m_cacheLevel = level;
  m_cache = location;
  found = location.found;
  x = location.x;
  y = location.y;
  level = location.level;
  return answer;
}

SQT_TEMPLATE
T SQT::getData(unsigned x, unsigned y, unsigned level) const {
  subtree* found = nullptr;
  if (seekSubtree(x, y, level, found) != 0 || !found->m_block || !found->m_block->hasArray(level))
    return quadtree::emptyValue<T>();
  return found->m_block->get(x, y, level);
}

SQT_TEMPLATE
int SQT::peekData(unsigned x, unsigned y, unsigned level, T& value) const {
  auto lock = lockIfLazy();
  Location location;
  const int answer = locate(x, y, level, location);
  if (answer != 0)
    return answer;
  const Block* block = location.found->m_block.get();
  if (!block || !block->hasArray(location.level))
    return 1;
  value = block->get(location.x, location.y, location.level);
  return 0;
}

SQT_TEMPLATE
bool SQT::hasData(unsigned x, unsigned y, unsigned level) const {
  auto lock = lockIfLazy();
  return !IsEmpty()(getData(x, y, level));
}

SQT_TEMPLATE
void SQT::setData(unsigned x, unsigned y, unsigned level, const T& value) {
  if (!m_root || !validAddress(x, y, level))
    return;
  const unsigned crownOffset = level >= m_trunkLevels ? level - m_trunkLevels + 1 : 0;
  unsigned r = std::min(level, m_trunkLevels - 1);
  unsigned depth = 0;
  subtree* current = m_root.get();
  // Gives a node at the given depth the same shape rule as init(): a full plain block while more
  // trunk levels remain than one subtree holds, otherwise the remainder plus the crown.
  auto shapeAt = [this](subtree* node, unsigned at) {
    node->m_block.reset(new Block);
    if (m_trunkLevels - at > m_subtreeLevels) {
      node->m_block->alloc_tree(m_subtreeLevels, 0, true);
      node->m_hasChildren = true;
    } else {
      node->m_block->alloc_tree(m_trunkLevels - at, m_crownLevels, true);
    }
  };
  if (!current->m_block)
    shapeAt(current, 0);
  while (r >= current->levels()) {
    const unsigned levels = current->levels();
    depth += levels;
    r -= levels;
    const unsigned qx = x >> r, qy = y >> r;
    x -= qx << r;
    y -= qy << r;
    const std::uint64_t slot = qx + (std::uint64_t(qy) << levels);
    subtree* next = const_cast<subtree*>(current->child(slot));
    if (!next) {
      next = current->makeChild(slot);
      // The loop condition reads the levels of the next node, so it must have its block before the
      // walk steps into it.
      shapeAt(next, depth);
    } else if (!next->m_block) {
      shapeAt(next, depth);
    }
    current = next;
  }

  Block& block = *current->m_block;
  const unsigned target = r + crownOffset;
  // The level can lie beyond the block once tighten() has cut its extra levels. They grow back
  // only below the block's last ordinary level: with 4 levels and target 5, the block is resized
  // to 4 plus 2.
  if (target >= block.levelCount() &&
      (r + 1 != block.levels() || !block.resize(block.levels(), target - block.levels() + 1)))
    return;
  m_modified = true;
  current->m_highestLevel = std::max(current->m_highestLevel, target);
  block.set(x, y, target, value);
}

SQT_TEMPLATE
bool SQT::serializeSubtree(unsigned x, unsigned y, unsigned level, seekable_io& io) {
  auto lock = lockIfLazy();
  bool ok = true;
  // The message for the top cell starts with the tree's shape, so that a receiver without a root
  // can create one.
  if (x == 0 && y == 0 && level == 0)
    ok = quadtree::writeLE<std::uint32_t>(io, m_subtreeLevels) &&
         quadtree::writeLE<std::uint32_t>(io, m_trunkLevels) &&
         quadtree::writeLE<std::uint32_t>(io, m_crownLevels);
  Location location;
  if (ok && locate(x, y, level, location) == 0)
    ok = location.found->serialize(io);
  return ok && !io.error();
}

SQT_TEMPLATE
bool SQT::deserializeSubtree(unsigned x, unsigned y, unsigned level, seekable_io& io) {
  auto lock = lockIfLazy();
  if (x == 0 && y == 0 && level == 0) {
    std::uint32_t depth = 0, trunk = 0, crown = 0;
    if (!quadtree::readLE(io, depth) || !quadtree::readLE(io, trunk) ||
        !quadtree::readLE(io, crown))
      return false;
    // With a root in place the three numbers are just read past to reach the subtree data.
    if (!m_root) {
      if (!quadtree::validTreeShape(depth, trunk, crown))
        return false;
      init(depth, trunk, crown);
    }
  }
  // Deserializing destroys the subtrees below the one found, and the cached pointer may refer to
  // one of them.
  clearCache();
  Location location;
  const int answer = locate(x, y, level, location);
  // Answer 2 is welcome here: a stub is what this call is meant to fill.
  if ((answer != 0 && answer != 2) || !location.found)
    return false;
  ReadContext context(quadtree::streamSize(io), m_subtreeLevels, m_trunkLevels, m_crownLevels);
  return location.found->deserialize(io, context, location.depth);
}

SQT_TEMPLATE
void SQT::tighten() {
  auto lock = lockIfLazy();
  clearCache();
  if (m_root)
    m_root->tighten();
}

SQT_TEMPLATE
void SQT::resetFileStructure() {
  auto lock = lockIfLazy();
  m_fileOffset = 0;
  if (m_root)
    m_root->resetFileStructure();
}

#undef SQT
#undef SQT_TEMPLATE
