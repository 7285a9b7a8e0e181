// Sparse quadtree: shapes, stored form, crown addressing, rewriting in
// place, the lazy block stream and damaged input.

#include "engine/geodata/quadtree/SparseQuadtree.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using U16Tree = SparseQuadtree<unsigned short, default_is_empty_functor<unsigned short>, false>;
using LazyTree = SparseQuadtree<unsigned char, default_is_empty_functor<unsigned char>, true>;

// Takes an independent snapshot, which later writes to the buffer do not change.
std::vector<unsigned char> bytesOf(const utils::ByteBuffer& buffer) {
  return std::vector<unsigned char>(buffer.data(), buffer.data() + buffer.size());
}

// Reads four little-endian bytes. The offset is not checked here, so the caller must keep offset +
// 4 within the buffer.
std::uint32_t u32At(const utils::ByteBuffer& buffer, std::size_t offset) {
  return quadtree::getLE<std::uint32_t>(reinterpret_cast<const char*>(buffer.data()) + offset);
}

std::uint64_t u64At(const utils::ByteBuffer& buffer, std::size_t offset) {
  return quadtree::getLE<std::uint64_t>(reinterpret_cast<const char*>(buffer.data()) + offset);
}

// Overwrites bytes in place and never grows the buffer, so a test can damage one field and leave
// the layout as it was.
void putU32(utils::ByteBuffer& buffer, std::size_t offset, std::uint32_t value) {
  quadtree::putLE<std::uint32_t>(reinterpret_cast<char*>(buffer.data()) + offset, value);
}

void putU64(utils::ByteBuffer& buffer, std::size_t offset, std::uint64_t value) {
  quadtree::putLE<std::uint64_t>(reinterpret_cast<char*>(buffer.data()) + offset, value);
}

// Writes into an empty buffer, so the header is at offset 0 and the root record at 20. The tree is
// not const because writing also updates its modified state and file offset.
utils::ByteBuffer stored(U16Tree& tree) {
  utils::ByteBuffer buffer;
  memory_io io(buffer);
  EXPECT_TRUE(tree.write(io));
  return buffer;
}

// Root of T = 8, S = 6 trees: 1365 elements and 4096 child slots.
constexpr std::size_t kRootElements = 1365;
// A record starts with 9 bytes: a one-byte child flag, then L and E with four bytes each. Two
// bytes per element and an eight-byte offset per child slot follow, which makes 9 + 2730 + 32768 =
// 35507 bytes.
constexpr std::size_t kRootRecord = 9 + kRootElements * 2 + 8 * 4096;

} // namespace

TEST(QuadtreeSparse, SmallTreeHoldsEverythingInItsRoot) {
  U16Tree tree;
  // The arguments are S, T and C: levels per subtree, trunk levels and crown levels. T = 2 fits
  // within S = 6, so the root needs no children, and level 2 is the one crown level.
  tree.init(6, 2, 1);
  tree.setData(0, 0, 0, 7);
  tree.setData(1, 1, 1, 8);
  tree.setData(1, 0, 2, 9); // crown level
  ASSERT_NE(tree.getRoot(), nullptr);
  EXPECT_FALSE(tree.getRoot()->hasChildren());
  EXPECT_EQ(tree.getRoot()->childSlots(), 0u);

  utils::ByteBuffer buffer = stored(tree);
  // Header, then one root record: flag, L, E, and 1 + 4 + 4 elements.
  ASSERT_EQ(buffer.size(), 20u + 1 + 4 + 4 + 9 * 2);
  EXPECT_EQ(std::memcmp(buffer.data(), "sprs_QDT", 8), 0);
  // After the eight-byte magic the header holds T, C and S in this order, unlike the argument
  // order of init.
  EXPECT_EQ(u32At(buffer, 8), 2u);
  EXPECT_EQ(u32At(buffer, 12), 1u);
  EXPECT_EQ(u32At(buffer, 16), 6u);
  EXPECT_EQ(buffer.data()[20], 0);
  EXPECT_EQ(u32At(buffer, 21), 2u);
  EXPECT_EQ(u32At(buffer, 25), 1u);
  EXPECT_FALSE(tree.isModified());

  U16Tree back;
  memory_io io(buffer);
  ASSERT_TRUE(back.read(io, 0));
  EXPECT_EQ(back.getData(0, 0, 0), 7);
  EXPECT_EQ(back.getData(1, 1, 1), 8);
  EXPECT_EQ(back.getData(1, 0, 2), 9);
  // Also asks for addresses off the grid, such as (1, 0) at level 0, which must read as empty and
  // not alias a stored cell.
  for (unsigned level = 0; level < 3; ++level)
    for (unsigned y = 0; y < 2; ++y)
      for (unsigned x = 0; x < 2; ++x) {
        const bool expected = (level == 0 && x == 0 && y == 0) ||
                              (level == 1 && x == 1 && y == 1) || (level == 2 && x == 1 && y == 0);
        EXPECT_EQ(back.hasData(x, y, level), expected) << x << "," << y << "@" << level;
      }
}

// With S = 6 the root block covers levels 0 to 5 and its 4^6 = 4096 slots stand for the cells of
// level 6. Halving (101, 77) once gives (50, 38), so the slot is 50 + 38 * 64 = 2482. The child
// gets the two trunk levels left, 6 and 7, and both crown levels.
TEST(QuadtreeSparse, DeepCellCreatesOneChildOfTheShapeRule) {
  U16Tree tree;
  tree.init(6, 8, 2);
  ASSERT_TRUE(tree.getRoot()->hasChildren());
  tree.setData(101, 77, 7, 5);

  const auto* root = tree.getRoot();
  ASSERT_EQ(root->childSlots(), 4096u);
  // The child's root is the level-6 ancestor (50, 38).
  const std::uint64_t slot = 50 + 38 * 64;
  unsigned children = 0;
  for (std::uint64_t i = 0; i < root->childSlots(); ++i)
    children += root->child(i) != nullptr;
  EXPECT_EQ(children, 1u);
  const auto* child = root->child(slot);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->block()->levels(), 2u);
  EXPECT_EQ(child->block()->extraLevels(), 2u);
  EXPECT_FALSE(child->hasChildren());

  unsigned x = 101, y = 77, level = 7;
  U16Tree::subtree* found = nullptr;
  // The arguments are rewritten to be relative to the subtree found: 101 - 2 * 50 = 1, 77 - 2 * 38
  // = 1 and 7 - 6 = 1. The return value 0 means that the subtree is there.
  EXPECT_EQ(tree.seekSubtree(x, y, level, found), 0);
  EXPECT_EQ(found, child);
  EXPECT_EQ(x, 1u);
  EXPECT_EQ(y, 1u);
  EXPECT_EQ(level, 1u);
  EXPECT_EQ(tree.getData(101, 77, 7), 5);
  EXPECT_FALSE(tree.hasData(100, 77, 7));
}

// T = 3 makes level 2 the last trunk level, with a grid of 4 x 4 cells. Crown levels 3 and 4 keep
// that grid, so x = 4 is out of range at level 3, where a plain quadtree would have 8 cells per
// side.
TEST(QuadtreeSparse, CrownCellsUseTheGridOfTheLastTrunkLevel) {
  U16Tree tree;
  tree.init(6, 3, 2);
  tree.setData(3, 3, 4, 11); // crown offset 2
  tree.setData(4, 0, 3, 12); // x beyond the grid of level 2: not stored
  EXPECT_EQ(tree.getData(3, 3, 4), 11);
  // Each crown level has its own cells, so the value set at level 4 does not show at level 3.
  EXPECT_FALSE(tree.hasData(3, 3, 3));
  EXPECT_FALSE(tree.hasData(4, 0, 3));
  EXPECT_FALSE(tree.hasData(0, 0, 5)); // beyond T + C

  unsigned x = 3, y = 3, level = 4;
  U16Tree::subtree* found = nullptr;
  ASSERT_EQ(tree.seekSubtree(x, y, level, found), 0);
  EXPECT_EQ(found, tree.getRoot());
  EXPECT_EQ(level, 4u);
  // The same address again comes from the one-entry cache with the same answer.
  unsigned x2 = 3, y2 = 3, level2 = 4;
  U16Tree::subtree* again = nullptr;
  ASSERT_EQ(tree.seekSubtree(x2, y2, level2, again), 0);
  EXPECT_EQ(again, found);
  EXPECT_EQ(x2, x);
  EXPECT_EQ(y2, y);
  EXPECT_EQ(level2, level);

  unsigned bad = 4, zero = 0, crown = 3;
  // The return value 1 means that no subtree holds the address, here because x = 4 is off the
  // crown's grid.
  EXPECT_EQ(tree.seekSubtree(bad, zero, crown, found), 1);
}

TEST(QuadtreeSparse, NewTreeIsWrittenDepthFirstWithPatchedChildTables) {
  U16Tree tree;
  tree.init(6, 8, 2);
  tree.setData(0, 0, 0, 1);
  tree.setData(101, 77, 7, 5);
  utils::ByteBuffer buffer = stored(tree);

  // The child has 1 + 4 trunk elements and two crown levels of 4 elements each, so its record
  // takes 9 + 13 * 2 = 35 bytes. It has no children and therefore no table.
  const std::size_t childRecord = 9 + (5 + 2 * 4) * 2;
  ASSERT_EQ(buffer.size(), 20 + kRootRecord + childRecord);
  EXPECT_EQ(buffer.data()[20], 1); // root has children
  const std::size_t table = 20 + 9 + kRootElements * 2;
  const std::uint64_t slot = 50 + 38 * 64;
  // The root record comes first, so the child's offset is known only later and has to be patched
  // into the table. Slot 2482 must hold 20 + 35507 = 35527, and 0 marks a slot without a child.
  for (std::uint64_t i = 0; i < 4096; ++i)
    ASSERT_EQ(u64At(buffer, table + 8 * i), i == slot ? 20 + kRootRecord : 0) << i;

  U16Tree back;
  memory_io io(buffer);
  ASSERT_TRUE(back.read(io, 0));
  EXPECT_EQ(back.getData(0, 0, 0), 1);
  EXPECT_EQ(back.getData(101, 77, 7), 5);
}

TEST(QuadtreeSparse, RewritingChangesOnlyModifiedBlocksAndAppendsNewSubtrees) {
  U16Tree tree;
  tree.init(6, 8, 2);
  tree.setData(101, 77, 7, 5);
  // Offset 0 means "never stored", so the tree goes behind a prefix, as in
  // every file that holds one.
  utils::ByteBuffer buffer = utils::ByteBuffer::copyOf("PREFIX!!", 8);
  memory_io io(buffer);
  ASSERT_TRUE(tree.write(io));
  EXPECT_EQ(tree.fileOffset(), 8u);
  const std::vector<unsigned char> before = bytesOf(buffer);

  // (100, 76) at level 7 halves to (50, 38), so this cell lies in the child already stored, and
  // its block can be rewritten where it is. The next cell is itself a level-6 root, which needs a
  // new record.
  tree.setData(100, 76, 7, 6);  // same child
  tree.setData(0, 0, 6, 3);     // a new child in slot 0
  ASSERT_TRUE(tree.write(io));
  const std::vector<unsigned char> after = bytesOf(buffer);

  // Positions now include the eight-byte prefix: the old child starts at 8 + 20 + 35507 = 35535
  // and ends the first version of the file at 35570.
  const std::size_t childAt = 8 + 20 + kRootRecord, childRecord = 9 + 13 * 2;
  ASSERT_EQ(before.size(), childAt + childRecord);
  ASSERT_EQ(after.size(), before.size() + childRecord);
  const std::size_t table = 8 + 20 + 9 + kRootElements * 2;
  std::size_t changed = 0;
  // Compares just the old range. A changed byte may lie in the old child's record or in table slot
  // 0. The rest of the root record and the header must stay as they were.
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i])
      continue;
    ++changed;
    const bool inChild = i >= childAt && i < childAt + childRecord;
    const bool inSlot0 = i >= table && i < table + 8;
    EXPECT_TRUE(inChild || inSlot0) << "byte " << i << " changed";
  }
  // Guards against a second write that changed nothing, which would pass the loop above.
  EXPECT_GT(changed, 0u);
  // Child offsets count from the start of the buffer, not from the start of the tree at 8.
  EXPECT_EQ(u64At(buffer, table), before.size()); // the new child is appended

  U16Tree back;
  memory_io in(buffer);
  ASSERT_TRUE(back.read(in, 8));
  EXPECT_EQ(back.getData(101, 77, 7), 5);
  EXPECT_EQ(back.getData(100, 76, 7), 6);
  EXPECT_EQ(back.getData(0, 0, 6), 3);
}

// The root block starts with six levels and a table of 4096 slots. Only levels 0 and 1 are in use,
// so 1 + 4 elements remain and the stored tree shrinks to 20 + 9 + 10 = 39 bytes.
TEST(QuadtreeSparse, TightenDropsUnusedLevelsAndEmptyChildTables) {
  U16Tree tree;
  tree.init(6, 8, 2);
  tree.setData(1, 1, 1, 4); // root only, highest level 1
  tree.tighten();
  const auto* root = tree.getRoot();
  EXPECT_FALSE(root->hasChildren());
  EXPECT_EQ(root->childSlots(), 0u);
  EXPECT_EQ(root->block()->levels(), 2u);
  EXPECT_EQ(tree.getData(1, 1, 1), 4);
  utils::ByteBuffer buffer = stored(tree);
  EXPECT_EQ(buffer.size(), 20u + 9 + 5 * 2);
}

TEST(QuadtreeSparse, UnreadableChildIsDroppedAndTheRestStillReads) {
  U16Tree tree;
  tree.init(6, 8, 2);
  tree.setData(0, 0, 0, 1);
  tree.setData(101, 77, 7, 5);
  tree.setData(0, 0, 7, 6);
  utils::ByteBuffer buffer = stored(tree);
  const std::size_t table = 20 + 9 + kRootElements * 2;
  // Redirects slot 2482 alone. The cell (0, 0, 7) lies under slot 0, whose offset is still good.
  putU64(buffer, table + 8 * (50 + 38 * 64), buffer.size() + 1000); // past the end

  U16Tree back;
  memory_io io(buffer);
  ASSERT_TRUE(back.read(io, 0));
  EXPECT_EQ(back.getData(0, 0, 0), 1);
  EXPECT_FALSE(back.hasData(101, 77, 7));
  EXPECT_EQ(back.getData(0, 0, 7), 6);
}

// Damage to the header or the root record makes the whole read fail. Damage that concerns just a
// child costs that child, while the read succeeds and the root keeps its data.
TEST(QuadtreeSparse, DamagedInputIsRefusedWithoutAllocatingOrLooping) {
  U16Tree source;
  source.init(6, 8, 2);
  source.setData(0, 0, 0, 1);
  source.setData(101, 77, 7, 5);
  const utils::ByteBuffer good = stored(source);
  const std::size_t table = 20 + 9 + kRootElements * 2;
  const std::uint64_t slot = 50 + 38 * 64;

  struct Case {
    const char* name;
    std::function<void(utils::ByteBuffer&)> damage;
    bool readOk;     // whole read succeeds (damaged child dropped)
    bool rootKept;   // root cell readable afterwards
  };
  // The offsets follow the stored form: T at 8, C at 12, S at 16, the root's L at 21 and its E at
  // 25. A child offset of 20 would make the root its own descendant, and 30 lies inside the root
  // record. With a shared child, slot 2482 must read as empty. A child of 3 levels does not fit,
  // as the trunk has just levels 6 and 7 left below the root.
  const std::vector<Case> cases = {
      {"bad magic", [](utils::ByteBuffer& b) { b.data()[7] = 'X'; }, false, false},
      {"short header", [](utils::ByteBuffer& b) { b.resize(19); }, false, false},
      {"subtree depth 40", [](utils::ByteBuffer& b) { putU32(b, 16, 40); }, false, false},
      {"trunk levels 28", [](utils::ByteBuffer& b) { putU32(b, 8, 28); }, false, false},
      {"trunk levels 0", [](utils::ByteBuffer& b) { putU32(b, 8, 0); }, false, false},
      {"root with 20 levels", [](utils::ByteBuffer& b) { putU32(b, 21, 20); }, false, false},
      {"root with 0 levels", [](utils::ByteBuffer& b) { putU32(b, 21, 0); }, false, false},
      {"root with more extra levels than crown",
       [](utils::ByteBuffer& b) { putU32(b, 25, 3); }, false, false},
      {"crown levels 900 million", [](utils::ByteBuffer& b) { putU32(b, 12, 900000000u); },
       false, false},
      {"root with 4e9 extra levels",
       [](utils::ByteBuffer& b) { putU32(b, 8, 16); putU32(b, 12, 0xFFFFFF00u); putU32(b, 25, 0xFFFFFF00u); },
       false, false},
      {"truncated child table", [](utils::ByteBuffer& b) { b.resize(table + 100); }, false, false},
      {"child points at the root",
       [=](utils::ByteBuffer& b) { putU64(b, table + 8 * slot, 20); }, true, true},
      {"child overlaps the root",
       [=](utils::ByteBuffer& b) { putU64(b, table + 8 * slot, 30); }, true, true},
      {"two slots share a child",
       [=](utils::ByteBuffer& b) { putU64(b, table, u64At(b, table + 8 * slot)); }, true, true},
      {"child deeper than the trunk",
       [](utils::ByteBuffer& b) { putU32(b, 20 + kRootRecord + 1, 3); }, true, true},
      {"child offset beyond 2^63",
       [=](utils::ByteBuffer& b) { putU64(b, table + 8 * slot, ~0ull - 5); }, true, true},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so damage does not add up.
    utils::ByteBuffer damaged = utils::ByteBuffer::copyOf(good.data(), good.size());
    c.damage(damaged);
    U16Tree tree;
    // The target already holds a tree of another shape, but nothing at (0, 0, 0). Data found there
    // after the read can therefore come only from the damaged buffer.
    tree.init(6, 3, 0);
    tree.setData(1, 1, 1, 42);
    memory_io io(damaged);
    EXPECT_EQ(tree.read(io, 0), c.readOk) << c.name;
    EXPECT_EQ(tree.hasData(0, 0, 0), c.rootKept) << c.name;
    if (c.readOk) {
      EXPECT_FALSE(tree.hasData(101, 77, 7)) << c.name;
    }
  }
}

TEST(QuadtreeSparse, CrownLevelsAreBounded) {
  const unsigned most = quadtree::kMaxCrownLevels;
  U16Tree widest;
  widest.init(6, 2, most);
  // The last level is T + C - 1. The crown keeps the 2 x 2 grid of level 1, so (1, 1) is its far
  // corner.
  widest.setData(1, 1, 2 + most - 1, 7);
  utils::ByteBuffer good = stored(widest);
  {
    U16Tree back;
    memory_io io(good);
    ASSERT_TRUE(back.read(io, 0));
    EXPECT_EQ(back.crownLevels(), most);
    EXPECT_EQ(back.getData(1, 1, 2 + most - 1), 7);
  }
  // One more is refused by init (no root) and in a stored header.
  U16Tree beyond;
  {
    testsupport::LogCapture log;
    // A refused shape leaves the tree without a root. The calls below show that setData is then
    // ignored and hasData answers false.
    beyond.init(6, 2, most + 1);
    EXPECT_EQ(log.count("Failed condition: quadtree shape S=6 T=2 C=" + std::to_string(most + 1)), 1u) << log.err();
  }
  EXPECT_EQ(beyond.getRoot(), nullptr);
  beyond.setData(0, 0, 0, 1);
  EXPECT_FALSE(beyond.hasData(0, 0, 0));
  utils::ByteBuffer damaged = utils::ByteBuffer::copyOf(good.data(), good.size());
  // Changes C alone in a buffer that was just read successfully, so the crown limit is what
  // refuses it.
  putU32(damaged, 12, most + 1);
  U16Tree back;
  memory_io io(damaged);
  EXPECT_FALSE(back.read(io, 0));
  EXPECT_FALSE(quadtree::validTreeShape(6, 2, most + 1));
  EXPECT_FALSE(quadtree::validLevelCounts(2, most + 1));
  EXPECT_TRUE(quadtree::validLevelCounts(quadtree::kMaxTrunkLevels, most));
}

TEST(QuadtreeSparse, TrunksAsDeepAsTheAddressesGo) {
  // Streamed channels have 20 trunk levels; blocks stay at most S deep.
  U16Tree tree;
  tree.init(4, 20, 3);
  ASSERT_NE(tree.getRoot(), nullptr);
  // Level 19 has 2^19 = 524288 cells per side, so this is its last cell. Level 22 in the next line
  // is the last of the three crown levels and uses the same grid.
  tree.setData(524287, 524287, 19, 5);
  tree.setData(1, 2, 22, 6);
  utils::ByteBuffer good = stored(tree);
  U16Tree back;
  memory_io io(good);
  ASSERT_TRUE(back.read(io, 0));
  EXPECT_EQ(back.trunkLevels(), 20u);
  EXPECT_EQ(back.getData(524287, 524287, 19), 5);
  unsigned short value = 0;
  EXPECT_EQ(back.peekData(1, 2, 22, value), 0);
  EXPECT_EQ(value, 6);
  // A stored subtree answers for all its cells, empty ones with 0xFFFF.
  EXPECT_EQ(back.peekData(1, 3, 22, value), 0);
  EXPECT_EQ(value, 0xFFFF);
  // Reset so that the check after the two failed calls proves that peekData leaves value alone
  // when it returns 1.
  value = 0;
  EXPECT_EQ(back.peekData(524287, 0, 19, value), 1); // no subtree stored there
  EXPECT_EQ(back.peekData(524288, 0, 19, value), 1); // off the grid
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(quadtree::validTreeShape(4, quadtree::kMaxAddressLevels, 0));
  EXPECT_FALSE(quadtree::validTreeShape(4, quadtree::kMaxAddressLevels + 1, 0));
  U16Tree beyond;
  {
    testsupport::LogCapture log;
    beyond.init(4, quadtree::kMaxAddressLevels + 1, 0);
  }
  EXPECT_EQ(beyond.getRoot(), nullptr);
}

TEST(QuadtreeSparse, BadHeaderLeavesTheTreeUnchanged) {
  U16Tree tree;
  tree.init(6, 3, 0);
  tree.setData(1, 1, 1, 42);
  // The header is well formed with T = 2, C = 0 and S = 6, except for the last letter of the
  // magic. The length is passed because the literal contains zero bytes. T must still be 3
  // afterwards, which shows that no header field was taken over.
  utils::ByteBuffer buffer = utils::ByteBuffer::copyOf("sprs_QDX\2\0\0\0\0\0\0\0\6\0\0\0", 20);
  memory_io io(buffer);
  EXPECT_FALSE(tree.read(io, 0));
  EXPECT_EQ(tree.getData(1, 1, 1), 42);
  EXPECT_EQ(tree.trunkLevels(), 3u);
}

// A block stream carries one subtree and, for its children, just a bit each that says whether they
// exist. The receiver sets up placeholders from these bits and fills each one when the child's own
// block arrives.
TEST(QuadtreeSparse, LazyBlockStreamsBuildPlaceholdersThatLoadLater) {
  LazyTree source;
  source.init(6, 8, 1);
  source.setData(0, 0, 0, 10);
  source.setData(101, 77, 7, 20);
  source.setData(50, 38, 6, 30);

  utils::ByteBuffer rootBlock;
  memory_io out(rootBlock);
  ASSERT_TRUE(source.serializeSubtree(0, 0, 0, out));
  // S, T, C; marker; L, E; 1365 one-byte elements; child count; presence bits.
  ASSERT_EQ(rootBlock.size(), 12u + 4 + 8 + kRootElements + 4 + 512);
  EXPECT_EQ(u32At(rootBlock, 0), 6u);
  EXPECT_EQ(u32At(rootBlock, 4), 8u);
  EXPECT_EQ(u32At(rootBlock, 8), 1u);
  EXPECT_EQ(u32At(rootBlock, 12), 0xFFFFFFFFu);
  EXPECT_EQ(u32At(rootBlock, 16), 6u);
  // E is 0 although the tree has a crown level, because the root block ends at level 5 and does
  // not reach the last trunk level.
  EXPECT_EQ(u32At(rootBlock, 20), 0u);
  const std::size_t count = 24 + kRootElements;
  EXPECT_EQ(u32At(rootBlock, count), 4096u);
  const std::uint64_t slot = 50 + 38 * 64;
  // Bits are numbered from the lowest in each byte. Slot 2482 = 310 * 8 + 2, so byte 310 holds 4
  // and the others hold 0.
  for (std::uint64_t i = 0; i < 512; ++i)
    EXPECT_EQ(rootBlock.data()[count + 4 + i], i == slot / 8 ? 1u << (slot % 8) : 0u) << i;

  LazyTree target;
  memory_io in(rootBlock);
  // The target was never initialized and takes its shape from the stream.
  ASSERT_TRUE(target.deserializeSubtree(0, 0, 0, in));
  EXPECT_EQ(target.subtreeLevels(), 6u);
  EXPECT_TRUE(target.hasData(0, 0, 0));
  EXPECT_FALSE(target.hasData(101, 77, 7));

  // Cells are asked for from the root down, so the first request under a
  // placeholder is for its first level: the key is that cell itself.
  unsigned x = 50, y = 38, level = 6;
  LazyTree::subtree* found = nullptr;
  {
    std::lock_guard<std::mutex> lock(target.getMutex());
    // The return value 2 means that the address leads to a placeholder whose block is not loaded
    // yet. seekSubtree is called with the tree's mutex held, and the lock is released before the
    // block is loaded.
    ASSERT_EQ(target.seekSubtree(x, y, level, found), 2);
  }
  // The subtraction gives the child's key only at the placeholder's first level, where the
  // relative address is (0, 0, 0). For (101, 77, 7), with relative address (1, 1, 1), it would
  // give (100, 76, 6) instead of (50, 38, 6).
  const unsigned kx = 50 - x, ky = 38 - y, kl = 6 - level;
  EXPECT_EQ(kx, 50u);
  EXPECT_EQ(kl, 6u);
  utils::ByteBuffer childBlock;
  memory_io childOut(childBlock);
  ASSERT_TRUE(source.serializeSubtree(kx, ky, kl, childOut));
  memory_io childIn(childBlock);
  ASSERT_TRUE(target.deserializeSubtree(kx, ky, kl, childIn));
  EXPECT_EQ(target.getData(101, 77, 7), 20);
  EXPECT_EQ(target.getData(50, 38, 6), 30);
  unsigned x2 = 101, y2 = 77, level2 = 7;
  {
    // The same tree now answers 0, as the loaded block has replaced the placeholder.
    std::lock_guard<std::mutex> lock(target.getMutex());
    EXPECT_EQ(target.seekSubtree(x2, y2, level2, found), 0);
  }
}

TEST(QuadtreeSparse, DamagedBlockStreamsAreRefused) {
  LazyTree source;
  source.init(6, 8, 1);
  source.setData(0, 0, 0, 10);
  source.setData(101, 77, 7, 20);
  utils::ByteBuffer good;
  memory_io out(good);
  ASSERT_TRUE(source.serializeSubtree(0, 0, 0, out));
  const std::size_t count = 24 + kRootElements;

  // S is at 0 and L at 16. The child count follows the 1365 elements at 24 and must be 4^6 = 4096.
  // Cutting at 100 ends the stream among the elements, and count + 10 leaves 6 of the 512 presence
  // bytes.
  const std::vector<std::pair<const char*, std::function<void(utils::ByteBuffer&)>>> cases = {
      {"subtree depth 40", [](utils::ByteBuffer& b) { putU32(b, 0, 40); }},
      {"block of 16 levels", [](utils::ByteBuffer& b) { putU32(b, 16, 16); }},
      {"child count not 4^L", [=](utils::ByteBuffer& b) { putU32(b, count, 4095); }},
      {"truncated arrays", [](utils::ByteBuffer& b) { b.resize(100); }},
      {"truncated presence bits", [=](utils::ByteBuffer& b) { b.resize(count + 10); }},
  };
  for (const auto& c : cases) {
    utils::ByteBuffer damaged = utils::ByteBuffer::copyOf(good.data(), good.size());
    c.second(damaged);
    LazyTree target;
    memory_io in(damaged);
    // A refused block must also leave nothing behind: the root cell stays empty although its value
    // comes before some of the damaged fields.
    EXPECT_FALSE(target.deserializeSubtree(0, 0, 0, in)) << c.first;
    EXPECT_FALSE(target.hasData(0, 0, 0)) << c.first;
  }
}
