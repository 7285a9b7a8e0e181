// Dense and sparse index tables of the multi-indexed container.

#include "engine/geodata/quadtree/FileIndexTable.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstdio>
#include <cstring>

using testsupport::TempDir;
using testsupport::readFile;

namespace {

// Decodes four little-endian bytes at the offset and does no bounds check, so a caller has to
// assert the length of the string first.
std::uint32_t u32At(const std::string& bytes, std::size_t offset) {
  return quadtree::getLE<std::uint32_t>(bytes.data() + offset);
}

} // namespace

// An entry takes 8 bytes. Trunk level n has 4^n cells, and each extra level repeats the grid of
// the last trunk level instead of growing. For (2, 1) that is 1 + 4 trunk cells and 4 crown cells,
// so 9 * 8 = 72. A shape of 17 levels gets UINT64_MAX in place of a size.
TEST(IndexTableDense, StoredSizeFollowsTheShape) {
  EXPECT_EQ(FileIndexTableV1::getIndexSize(0, 3), 0u);
  EXPECT_EQ(FileIndexTableV1::getIndexSize(1, 0), 8u);
  EXPECT_EQ(FileIndexTableV1::getIndexSize(2, 1), 72u);
  EXPECT_EQ(FileIndexTableV1::getIndexSize(3, 2), 8u * (21 + 2 * 16));
  EXPECT_EQ(FileIndexTableV1::getIndexSize(17, 0), UINT64_MAX);
}

TEST(IndexTableDense, FreshTableHasNoCellAndRoundTripsThroughTheFile) {
  TempDir dir;
  const std::string path = (dir / "dense.bin").string();
  std::FILE* file = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(file, nullptr);
  // Four foreign bytes in front make the table start at offset 4. A table written at the start of
  // the file would overwrite them and leave 72 bytes, not 76.
  std::fwrite("HEAD", 1, 4, file);

  FileIndexTableV1 table(file);
  table.init(2, 1, 6);
  for (unsigned level = 0; level < 3; ++level)
    for (unsigned y = 0; y < 2; ++y)
      for (unsigned x = 0; x < 2; ++x)
        EXPECT_FALSE(table.hasData(x, y, level));
  EXPECT_EQ(table.getIndexSize(), 72u);
  // Level 1 is a 2 x 2 grid, and level 2, the crown here, has the same 2 x 2 grid, so x and y stop
  // at 1 on both.
  table.setOffset(1, 0, 1, 1234);
  table.setOffset(1, 1, 2, 99);
  table.setOffset(2, 0, 1, 5); // off the grid: ignored
  EXPECT_TRUE(table.wasModified());
  ASSERT_TRUE(table.write());
  EXPECT_FALSE(table.wasModified());
  // The size is taken by path and not through this FILE*, so the bytes still buffered in it have
  // to reach the file first.
  std::fflush(file);
  EXPECT_EQ(readFile(path).size(), 4u + 72);

  std::fseek(file, 4, SEEK_SET);
  FileIndexTableV1 back(file);
  ASSERT_TRUE(back.read(2, 1));
  EXPECT_EQ(back.getOffset(1, 0, 1), 1234u);
  EXPECT_EQ(back.getOffset(1, 1, 2), 99u);
  // The root was never set, so this shows that the marker for an absent cell survives the file
  // too.
  EXPECT_EQ(back.getOffset(0, 0, 0), FileIndexTable::kNoCell);
  EXPECT_FALSE(back.hasData(2, 0, 1));
  EXPECT_FALSE(back.hasData(0, 0, 3));

  // A table longer than what is left of the file is refused before reading.
  std::fseek(file, 4, SEEK_SET);
  FileIndexTableV1 tooBig(file);
  // Shape (3, 0) needs 21 * 8 = 168 bytes where 72 are left. The 16-level shape below would need
  // over 11 GB.
  EXPECT_FALSE(tooBig.read(3, 0));
  std::fseek(file, 4, SEEK_SET);
  EXPECT_FALSE(tooBig.read(16, 0));
  std::fclose(file);
}

TEST(IndexTableSparse, FileSizesOfSmallIndexes) {
  struct Case {
    const char* name;
    unsigned x, y, level;
    std::size_t size;
    unsigned levels, extra;
  };
  // Header at 8, root at 28; a cell on the crown level keeps L = 2, E = 1,
  // a highest cell on level 1 tightens the root to L = 2, E = 0.
  const Case cases[] = {
      {"crown cell", 1, 0, 2, 8 + 20 + (1 + 4 + 4 + 9 * 8), 2, 1},
      {"level-1 cell", 1, 1, 1, 8 + 20 + (1 + 4 + 4 + 5 * 8), 2, 0},
  };
  // The root starts at byte 28 with one byte, then L at 29 and E at 33, and the offsets follow
  // from 37. The crown case stores 1 + 4 + 4 = 9 of them, 109 bytes in all; the level-1 case
  // stores 1 + 4 = 5, 77 bytes in all.
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = (dir / "index_c0.idx").string();
    {
      SparseFileIndexTable table(path.c_str());
      table.init(2, 1, 6);
      table.setOffset(0, 0, 0, 100);
      table.setOffset(c.x, c.y, c.level, 4242);
      ASSERT_TRUE(table.write()) << c.name;
    }
    const std::string bytes = readFile(path);
    // This has to stop the test on a mismatch, because the u32At calls below read at fixed
    // offsets.
    ASSERT_EQ(bytes.size(), c.size) << c.name;
    EXPECT_EQ(bytes.substr(0, 16), std::string("sprs_idxsprs_QDT")) << c.name;
    // The header repeats the three arguments of init in their order.
    EXPECT_EQ(u32At(bytes, 16), 2u);
    EXPECT_EQ(u32At(bytes, 20), 1u);
    EXPECT_EQ(u32At(bytes, 24), 6u);
    EXPECT_EQ(u32At(bytes, 29), c.levels) << c.name;
    EXPECT_EQ(u32At(bytes, 33), c.extra) << c.name;

    SparseFileIndexTable back(path.c_str());
    ASSERT_TRUE(back.read(2, 1)) << c.name;
    EXPECT_EQ(back.getOffset(0, 0, 0), 100u);
    EXPECT_EQ(back.getOffset(c.x, c.y, c.level), 4242u) << c.name;
    EXPECT_FALSE(back.hasData(0, 1, 1));
    EXPECT_FALSE(back.hasData(5, 5, 1));
    EXPECT_FALSE(back.wasModified());
  }
}

// The shape is stored in the file, and read compares it with what the caller asks for. A
// difference in either number is enough to fail, while the last line shows that the file itself is
// readable.
TEST(IndexTableSparse, ShapeOtherThanTheChannelFailsToRead) {
  TempDir dir;
  const std::string path = (dir / "t_c0.idx").string();
  SparseFileIndexTable table(path.c_str());
  table.init(2, 1, 6);
  table.setOffset(0, 0, 0, 100);
  ASSERT_TRUE(table.write());
  EXPECT_FALSE(SparseFileIndexTable(path.c_str()).read(3, 1));
  EXPECT_FALSE(SparseFileIndexTable(path.c_str()).read(2, 0));
  EXPECT_TRUE(SparseFileIndexTable(path.c_str()).read(2, 1));
}

TEST(IndexTableSparse, MissingOrDamagedFilesFailToRead) {
  TempDir dir;
  EXPECT_FALSE(SparseFileIndexTable((dir / "none.idx").c_str()).read(2, 1));
  // The 16 tag bytes and 12 zeros give the full 28 bytes in front of a root, and the tag differs
  // from the real one only in the case of three letters.
  const auto bad = dir.write("bad.idx", std::string("sprs_IDXsprs_QDT") + std::string(12, '\0'));
  EXPECT_FALSE(SparseFileIndexTable(bad.c_str()).read(2, 1));

  const std::string path = (dir / "trunc.idx").string();
  SparseFileIndexTable table(path.c_str());
  table.init(2, 1, 6);
  table.setOffset(0, 0, 0, 100);
  ASSERT_TRUE(table.write());
  boost::filesystem::resize_file(path, 50);
  EXPECT_FALSE(SparseFileIndexTable(path.c_str()).read(2, 1));
}

// A table with no cells still writes a file that reads back, and a missing root is no sign that
// the deeper levels are empty.
TEST(IndexTableSparse, IndexWithoutRootCellKeepsItsOtherCells) {
  TempDir dir;
  const std::string empty = (dir / "empty.idx").string();
  {
    SparseFileIndexTable table(empty.c_str());
    table.init(3, 0, 6);
    ASSERT_TRUE(table.write());
  }
  SparseFileIndexTable emptyBack(empty.c_str());
  ASSERT_TRUE(emptyBack.read(3, 0));
  EXPECT_FALSE(emptyBack.hasData(0, 0, 0));

  // Trees whose top levels hold nothing (LOD meshes start below the root)
  // must not lose their cells.
  const std::string deep = (dir / "deep.idx").string();
  {
    SparseFileIndexTable table(deep.c_str());
    table.init(3, 0, 6);
    // With three trunk levels this is a cell of the last one, a 4 x 4 grid, and nothing above it
    // is set.
    table.setOffset(3, 2, 2, 777);
    ASSERT_TRUE(table.write());
  }
  SparseFileIndexTable deepBack(deep.c_str());
  ASSERT_TRUE(deepBack.read(3, 0));
  EXPECT_FALSE(deepBack.hasData(0, 0, 0));
  EXPECT_EQ(deepBack.getOffset(3, 2, 2), 777u);
}

TEST(IndexTableSparse, CellsAddedAfterAWriteStillLand) {
  // Writing tightens the tree; cells set afterwards must still find room.
  TempDir dir;
  const std::string path = (dir / "grow.idx").string();
  SparseFileIndexTable table(path.c_str());
  table.init(4, 1, 6);
  table.setOffset(1, 1, 1, 11);
  ASSERT_TRUE(table.write());
  table.setOffset(7, 7, 4, 44); // crown level
  table.setOffset(5, 2, 3, 33);
  table.setOffset(0, 0, 0, 1);
  ASSERT_TRUE(table.write());

  SparseFileIndexTable back(path.c_str());
  ASSERT_TRUE(back.read(4, 1));
  EXPECT_EQ(back.getOffset(1, 1, 1), 11u);
  EXPECT_EQ(back.getOffset(7, 7, 4), 44u);
  EXPECT_EQ(back.getOffset(5, 2, 3), 33u);
  EXPECT_EQ(back.getOffset(0, 0, 0), 1u);
  // The crown cell (7, 7, 4) has the same x and y as this trunk cell, so a lookup that confused
  // the two levels would find 44 here.
  EXPECT_FALSE(back.hasData(7, 7, 3));
}

// The directory "missing" is never created, so the file cannot be opened and write has to report
// that through its result.
TEST(IndexTableSparse, WriteToAnUnwritablePathFails) {
  TempDir dir;
  SparseFileIndexTable table((dir / "missing" / "x.idx").c_str());
  table.init(2, 1, 6);
  table.setOffset(0, 0, 0, 1);
  EXPECT_FALSE(table.write());
}
