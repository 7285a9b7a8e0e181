// The sparse quadtree every index, version and bounding-box file holds: the
// stored form (header, subtree records with child offsets) read, looked up
// (through the cursor and without it), changed, rewritten in place and
// written afresh; and the lazy block stream that delivers one subtree at a
// time.
//
// Input: a mode byte, then for even modes a stored tree, for odd modes
// block streams, each u32 x, u32 y, u32 level, u32 length and its bytes.

#include "FuzzSupport.h"
#include "QuadtreeProbe.h"

#include "engine/geodata/quadtree/SparseQuadtree.h"

#include <cstdint>

namespace {

using U16Tree = SparseQuadtree<unsigned short, default_is_empty_functor<unsigned short>, false>;
using LazyTree = SparseQuadtree<unsigned char, default_is_empty_functor<unsigned char>, true>;

void storedTree(const std::uint8_t* data, std::size_t size) {
  utils::ByteBuffer buffer = utils::ByteBuffer::copyOf(data, static_cast<unsigned>(size));
  memory_io io(buffer);
  U16Tree tree;
  if (!tree.read(io, 0))
    return;
  unsigned long sum = 0;
  fuzzsupport::forEachCell(tree.trunkLevels(), tree.trunkLevels() + tree.crownLevels(), 10, 8,
                           [&](unsigned x, unsigned y, unsigned level) {
                             const unsigned short value = tree.getData(x, y, level);
                             sum += value;
                             tree.hasData(x, y, level);
                             // The lookup without the cursor finds the same.
                             unsigned short peeked = 0;
                             const int found = tree.peekData(x, y, level, peeked);
                             if (found == 0 ? peeked != value : value != 0xFFFF)
                               __builtin_trap();
                           });
  // Rewrite in place over the damaged records, then as a new compact file.
  tree.setData(0, 0, 0, static_cast<unsigned short>(sum));
  tree.setData(1, 1, 1, 1);
  tree.write(io);
  tree.resetFileStructure();
  tree.tighten();
  utils::ByteBuffer fresh = utils::ByteBuffer::copyOf("PREFIX!!", 8);
  memory_io out(fresh);
  if (!tree.write(out))
    return;
  U16Tree back;
  back.read(out, tree.fileOffset());
}

void blockStreams(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::Cursor cursor(data, size);
  LazyTree tree;
  for (int block = 0; block < 16 && cursor.restSize() > 0; ++block) {
    const unsigned x = cursor.u32(), y = cursor.u32(), level = cursor.u32();
    const std::size_t length = std::min<std::size_t>(cursor.u32(), cursor.restSize());
    utils::ByteBuffer buffer = utils::ByteBuffer::copyOf(cursor.rest(), static_cast<unsigned>(length));
    cursor.skip(length);
    memory_io io(buffer);
    tree.deserializeSubtree(x, y, level, io);
  }
  fuzzsupport::forEachCell(tree.trunkLevels(), tree.trunkLevels() + tree.crownLevels(), 10, 8,
                           [&](unsigned x, unsigned y, unsigned level) { tree.hasData(x, y, level); });
  utils::ByteBuffer again;
  memory_io out(again);
  tree.serializeSubtree(0, 0, 0, out);
}

} // namespace

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 512 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  if ((data[0] & 1) == 0)
    storedTree(data + 1, size - 1);
  else
    blockStreams(data + 1, size - 1);
  return 0;
}
