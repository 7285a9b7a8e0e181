// Multi-indexed container: layout of new files, dense and sparse indexes,
// aux headers, read-only back ends and damaged files.

#include "engine/geodata/quadtree/ClusteredIO.h"
#include "engine/geodata/quadtree/ContainerWriter.h"
#include "engine/geodata/quadtree/MultiIndexedIO.h"
#include "engine/geodata/tests/GeodataTestSupport.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstring>
#include <memory>

using quadtree::ChannelShape;
using quadtree::ContainerFormat;
using quadtree::ContainerWriter;
using testsupport::TempDir;
using testsupport::readFile;
using geodatatest::FileSizeLimit;
using geodatatest::le32;
using geodatatest::le64;
using geodatatest::overwrite;
using geodatatest::readCell;

namespace {

// The contents follow from the cell and the byte position, so a mixed-up cell or offset shows as a
// mismatch. A size of 0 gives an empty string, which the tests use for a cell that exists without
// data.
std::string cellBytes(unsigned x, unsigned y, unsigned level, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((x * 31 + y * 17 + level * 7 + i) & 0xFF);
  return bytes;
}

constexpr unsigned kAux = 16384;

} // namespace

TEST(ContainerMultiIndexed, NewDenseFileLayout) {
  TempDir dir;
  const std::string path = (dir / "terrain.wb").string();
  ASSERT_TRUE(quadtree::createContainer(path, ContainerFormat::MultiIndexedDense,
                                        {{2, 1}, {2, 1}}, kAux));
  const std::string bytes = readFile(path);
  // Header, channel table, two aux headers, two 72-byte dense tables.
  ASSERT_EQ(bytes.size(), 20u + 16 + 2 * kAux + 2 * 72);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\xAF\xBE\xAD\xDE\x01\0\0\0", 8));
  EXPECT_EQ(bytes.substr(8, 12), le32(1) + le32(kAux) + le32(2));
  EXPECT_EQ(bytes.substr(20, 16), le32(2) + le32(1) + le32(2) + le32(1));
  EXPECT_EQ(bytes.substr(36, 2 * kAux), std::string(2 * kAux, '\0'));
  // An index entry with all bits set means that the cell has no data; zero could not serve as
  // clearly, as the tables of new files are filled with 0xFF throughout.
  EXPECT_EQ(bytes.substr(36 + 2 * kAux), std::string(144, '\xFF'));

  MultiIndexedIO channel1(false);
  ASSERT_TRUE(channel1.open(path.c_str(), 1, true));
  // Channel 1's table comes after the 72 bytes of channel 0's: 20 + 16 + 32768 + 72 = 32876.
  EXPECT_EQ(channel1.indexOffset(), 20u + 16 + 2 * kAux + 72);
  EXPECT_EQ(channel1.indexOffset(), 32876u);
  EXPECT_EQ(channel1.channels(), 2u);
  EXPECT_EQ(channel1.levels(), 3u);
  EXPECT_EQ(channel1.getAuxHeaderSize(), kAux);
}

TEST(ContainerMultiIndexed, DenseChannelsRoundTrip) {
  TempDir dir;
  const std::string path = (dir / "terrain.wb").string();
  std::string aux(kAux, 'a');
  {
    ContainerWriter writer(path, ContainerFormat::MultiIndexedDense, {{2, 1}, {2, 1}}, kAux);
    ASSERT_TRUE(writer.create());
    aux[0] = 'Z';
    // Only channel 1 gets an aux header; channel 0's must still be zero at the end.
    ASSERT_TRUE(writer.writeAuxHeader(1, aux.data()));
    ASSERT_TRUE(writer.writeCell(0, 0, 0, 0, cellBytes(0, 0, 0, 10).data(), 10));
    // Level 2 is the crown level of this channel, so the cell goes through the second part of the
    // table.
    ASSERT_TRUE(writer.writeCell(1, 1, 1, 2, cellBytes(1, 1, 2, 300).data(), 300));
    // A cell of zero bytes is stored as a record of its own. It has to read back as empty and
    // count as present, unlike a cell that was never written.
    ASSERT_TRUE(writer.writeCell(0, 1, 0, 1, cellBytes(1, 0, 1, 0).data(), 0));
    ASSERT_TRUE(writer.writeCell(1, 0, 1, 1, cellBytes(0, 1, 1, 5).data(), 5));
    // Level 1 has two columns, 0 and 1.
    EXPECT_FALSE(writer.writeCell(1, 2, 0, 1, "x", 1)); // off the grid
    EXPECT_FALSE(writer.writeCell(2, 0, 0, 0, "x", 1)); // no such channel
    ASSERT_TRUE(writer.finish());
  }
  // An object serves one channel, so reading both takes two objects on the same file.
  std::unique_ptr<MultiChannelIO> c0(MultiChannelIO::createIO(path.c_str(), 0, true));
  std::unique_ptr<MultiChannelIO> c1(MultiChannelIO::createIO(path.c_str(), 1, true));
  ASSERT_TRUE(c0 && c1);
  EXPECT_NE(dynamic_cast<MultiIndexedIO*>(c0.get()), nullptr);
  EXPECT_EQ(readCell(*c0, 0, 0, 0), cellBytes(0, 0, 0, 10));
  EXPECT_EQ(readCell(*c0, 1, 0, 1), "");
  EXPECT_TRUE(c0->hasCellData(1, 0, 1));
  EXPECT_EQ(readCell(*c1, 1, 1, 2), cellBytes(1, 1, 2, 300));
  EXPECT_EQ(readCell(*c1, 0, 1, 1), cellBytes(0, 1, 1, 5));
  EXPECT_EQ(readCell(*c1, 0, 0, 0), "<none>");
  // Levels run from 0 to levels() - 1, so this is the first one outside, and the query must answer
  // false.
  EXPECT_FALSE(c1->hasCellData(0, 0, c1->levels()));
  std::string block(kAux, '\0');
  ASSERT_TRUE(c1->readAuxHeader(&block[0]));
  EXPECT_EQ(block, aux);
  ASSERT_TRUE(c0->readAuxHeader(&block[0]));
  EXPECT_EQ(block, std::string(kAux, '\0'));
}

TEST(ContainerMultiIndexed, SparseIndexFilesSitBesideTheContainer) {
  // The last extension is replaced by the channel suffix, and a name without one just gets the
  // suffix. Earlier dots stay, as in "a.b.c".
  EXPECT_EQ(MultiIndexedIO::getIndexFileName("/data/terrain.wb", 3), "/data/terrain_c3.idx");
  EXPECT_EQ(MultiIndexedIO::getIndexFileName("terrain", 3), "terrain_c3.idx");
  EXPECT_EQ(MultiIndexedIO::getIndexFileName("a.b.c", 12), "a.b_c12.idx");

  TempDir dir;
  const std::string path = (dir / "terrain.wb").string();
  {
    ContainerWriter writer(path, ContainerFormat::MultiIndexedSparse,
                           {{1, 0}, {1, 0}, {1, 0}, {3, 1}}, 64);
    ASSERT_TRUE(writer.create());
    // The arguments are channel, x, y and level. With 3 trunk levels and 1 crown level, level 3 is
    // the deepest one.
    ASSERT_TRUE(writer.writeCell(3, 3, 2, 3, cellBytes(3, 2, 3, 40).data(), 40));
    ASSERT_TRUE(writer.writeCell(3, 0, 0, 0, cellBytes(0, 0, 0, 4).data(), 4));
    ASSERT_TRUE(writer.finish());
  }
  const std::string bytes = readFile(path);
  // The field at offset 8 tells the two kinds apart: 2 for sparse, where the dense layout has 1.
  EXPECT_EQ(bytes.substr(8, 4), le32(2));
  EXPECT_TRUE(boost::filesystem::exists(dir / "terrain_c3.idx"));
  EXPECT_EQ(readFile(dir / "terrain_c3.idx").substr(0, 8), "sprs_idx");

  std::unique_ptr<MultiChannelIO> io(MultiChannelIO::createIO(path.c_str(), 3, true));
  ASSERT_TRUE(io);
  EXPECT_EQ(readCell(*io, 3, 2, 3), cellBytes(3, 2, 3, 40));
  EXPECT_EQ(readCell(*io, 0, 0, 0), cellBytes(0, 0, 0, 4));

  // Without its index file a channel cannot find its records, so opening fails instead of showing
  // an empty channel. Channel 2 has an index file of its own and is not affected.
  boost::filesystem::remove(dir / "terrain_c3.idx");
  MultiIndexedIO direct(false);
  EXPECT_FALSE(direct.open(path.c_str(), 3, true));
  EXPECT_FALSE(direct.isInitialized());
  EXPECT_EQ(MultiChannelIO::createIO(path.c_str(), 3, true), nullptr);
  std::unique_ptr<MultiChannelIO> other(MultiChannelIO::createIO(path.c_str(), 2, true));
  EXPECT_TRUE(other);
}

TEST(ContainerMultiIndexed, ReadOnlyBackEndChangesNothing) {
  TempDir dir;
  const std::string path = (dir / "t.wb").string();
  {
    ContainerWriter writer(path, ContainerFormat::MultiIndexedSparse, {{2, 0}}, 8);
    ASSERT_TRUE(writer.create());
    ASSERT_TRUE(writer.writeCell(0, 0, 0, 0, "abc", 3));
    ASSERT_TRUE(writer.finish());
  }
  // The index is a separate file here, so both files need a copy for the comparison.
  const std::string before = readFile(path), indexBefore = readFile(dir / "t_c0.idx");
  {
    MultiIndexedIO io(false);
    ASSERT_TRUE(io.open(path.c_str(), 0, true));
    char data[] = "xyz";
    // This call has no result to report a refusal; that the cell stays absent below shows that it
    // was ignored.
    io.writeCellData(1, 1, 1, data, 3);
    EXPECT_FALSE(io.writeAuxHeader(data));
    EXPECT_FALSE(io.hasCellData(1, 1, 1));
  }
  // Checked after the object is destroyed, so that anything stored on closing would show up.
  EXPECT_EQ(readFile(path), before);
  EXPECT_EQ(readFile(dir / "t_c0.idx"), indexBefore);
}

TEST(ContainerMultiIndexed, RewrittenCellGetsANewRecord) {
  TempDir dir;
  const std::string path = (dir / "t.wb").string();
  ASSERT_TRUE(quadtree::createContainer(path, ContainerFormat::MultiIndexedDense, {{2, 0}}, 0));
  const auto empty = boost::filesystem::file_size(path);
  {
    MultiIndexedIO io(false);
    ASSERT_TRUE(io.open(path.c_str(), 0, false));
    char first[] = "first", second[] = "second!";
    io.writeCellData(1, 0, 1, first, 5);
    // A second write does not reuse the first record's space. It appends a new record and moves
    // the index entry to it.
    io.writeCellData(1, 0, 1, second, 7);
    EXPECT_EQ(readCell(io, 1, 0, 1), "second!");
    EXPECT_TRUE(io.commit());
  }
  // Both records remain in the file, each with its 4-byte count. The index adds nothing, because
  // the dense table has its full size from the start.
  EXPECT_EQ(boost::filesystem::file_size(path), empty + 4 + 5 + 4 + 7);
  MultiIndexedIO io(false);
  ASSERT_TRUE(io.open(path.c_str(), 0, true));
  EXPECT_EQ(readCell(io, 1, 0, 1), "second!");
}

TEST(ContainerMultiIndexed, DamagedFilesAreRefused) {
  TempDir dir;
  const auto path = dir / "t.wb";
  // Recreated before each case, so the damage of one case cannot affect the next.
  auto make = [&] {
    ContainerWriter writer(path.string(), ContainerFormat::MultiIndexedDense, {{2, 0}, {3, 1}}, 4);
    ASSERT_TRUE(writer.create());
    ASSERT_TRUE(writer.writeCell(0, 1, 1, 1, "cell", 4));
    ASSERT_TRUE(writer.finish());
  };
  // Channel 0's table is at 20 + 16 + 8; cell (1, 1, 1) is entry 4.
  const std::uint64_t entry = 20 + 16 + 8 + 8 * 4;

  struct Case {
    const char* name;
    std::uint64_t offset;
    std::string bytes;
    bool opens;
  };
  // The size of the file before a cell is added, 380 bytes: 5 entries for channel 0, and 21 trunk
  // plus 16 crown entries for channel 1. The first record starts there, so a patch at this offset
  // hits its count.
  const std::uint64_t size = 20 + 16 + 8 + 8 * 5 + 8 * (21 + 16);
  // Sixteen trunk levels is within the permitted range, but the table would be far larger than the
  // file. The offset ~0 - 1 is used because ~0 itself marks an empty entry. The count 0xFFFFFFF0
  // plus the record's offset exceeds 32 bits and would wrap to a small number there.
  const Case cases[] = {
      {"wrong magic", 4, le32(0xDEADBEEF), false},
      {"channel count beyond the file", 16, le32(0xFFFFFFFFu), false},
      {"aux headers beyond the file", 12, le32(0x10000000u), false},
      {"trunk levels 17", 20, le32(17), false},
      {"trunk levels 0", 20, le32(0), false},
      {"dense table beyond the file", 20, le32(16), false},
      {"record offset beyond the file", entry, le64(size + 100), true},
      {"record offset beyond 2^63", entry, le64(~0ull - 1), true},
      {"record count beyond the file", size, le32(0xFFFFFFF0u), true},
  };
  for (const Case& c : cases) {
    make();
    overwrite(path, c.offset, c.bytes);
    MultiIndexedIO io(false);
    EXPECT_EQ(io.open(path.c_str(), 0, true), c.opens) << c.name;
    // Damage to a single record does not stop the file from opening. It has to be caught when the
    // cell is read, with one message that names the cell and the file.
    if (c.opens) {
      std::string cell;
      std::size_t logged = 0;
      {
        testsupport::LogCapture capture;
        cell = readCell(io, 1, 1, 1);
        logged = capture.count("Cell 1,1@1 of " + path.string());
      }
      EXPECT_EQ(cell, "<none>") << c.name;
      EXPECT_EQ(logged, 1u) << c.name;
    }
  }
  // A file of the other kind, or shorter than a header.
  const auto tiny = dir.write("tiny.wb", "short");
  EXPECT_EQ(MultiChannelIO::createIO(tiny.c_str(), 0, true), nullptr);
  EXPECT_EQ(MultiChannelIO::createIO((dir / "none.wb").c_str(), 0, true), nullptr);
}

TEST(ContainerMultiIndexed, ChannelNumberMustBeBelowTheCount) {
  TempDir dir;
  const std::string path = (dir / "t.wb").string();
  ASSERT_TRUE(quadtree::createContainer(path, ContainerFormat::MultiIndexedDense, {{2, 1}}, 0));
  // A file with one channel has only channel 0.
  EXPECT_EQ(MultiChannelIO::createIO(path.c_str(), 1, true), nullptr);
  MultiIndexedIO io(false);
  EXPECT_FALSE(io.open(path.c_str(), 1, true));
  EXPECT_FALSE(io.open(nullptr, 0, true));
  // The refused calls before this one did not use up the object; only a successful open does.
  ASSERT_TRUE(io.open(path.c_str(), 0, true));
  EXPECT_FALSE(io.open(path.c_str(), 0, true)); // opened once only
}

TEST(ContainerMultiIndexed, WriteErrorsAreReported) {
  TempDir dir;
  const std::string path = (dir / "t.wb").string();
  ASSERT_TRUE(quadtree::createContainer(path, ContainerFormat::MultiIndexedDense, {{2, 0}}, 4096));
  // 20 + 8 + 4096 + 40 = 4164 bytes, with the aux header making up most of it. The limit below
  // therefore still leaves the log capture about 4 KiB.
  const auto size = boost::filesystem::file_size(path);

  // Results are collected in variables and checked once the limit is gone, since reporting a
  // failure may itself need to write to a file. The initial values are the wrong outcomes, so a
  // step that did not run cannot pass.
  bool opened = false, failed = false, cellIndexed = true, committed = true;
  std::size_t logged = 0;
  {
    // Files (the log capture's too) may not pass a few KiB: the cell write fails.
    FileSizeLimit limit(size + 6);
    ASSERT_TRUE(limit.set());
    testsupport::LogCapture capture;
    MultiIndexedIO io(false);
    opened = io.open(path.c_str(), 0, false);
    std::string big(20000, 'b');
    // Only 6 more bytes fit, enough for the 4-byte count and 2 of the 20000 data bytes, so the
    // record breaks off in the middle.
    io.writeCellData(1, 1, 1, &big[0], 20000);
    failed = io.hasWriteError();
    cellIndexed = io.hasCellData(1, 1, 1);
    // The earlier failure must still be known here; a commit that reported success would hide the
    // lost cell.
    committed = io.commit();
    logged = capture.count("Write error (cell 1,1@1) in channel 0 of " + path);
  }
  EXPECT_TRUE(opened);
  EXPECT_TRUE(failed);
  EXPECT_FALSE(cellIndexed); // the index does not point at a torn record
  EXPECT_FALSE(committed);
  EXPECT_EQ(logged, 1u);
}
