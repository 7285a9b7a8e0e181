// Clustered container: cluster packing, the chunked cluster table, paging,
// scrambling, format detection and damaged files.

#include "engine/geodata/quadtree/ClusteredIO.h"
#include "engine/geodata/quadtree/ContainerWriter.h"
#include "engine/geodata/quadtree/MultiIndexedIO.h"
#include "engine/geodata/tests/GeodataTestSupport.h"

#include "engine/foundation/util/NdCrypt.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstring>
#include <memory>

using quadtree::ContainerFormat;
using quadtree::ContainerWriter;
using testsupport::TempDir;
using testsupport::readFile;
using geodatatest::le32;
using geodatatest::le64;
using geodatatest::overwrite;
using geodatatest::readCell;

namespace {

// Each byte depends on the cell and on its position, so data from a neighbouring cell or read at a
// shifted offset does not match. Cell (1, 0) of level 1, for example, starts with 31 + 7 = 38, and
// cell (0, 0) of that level with 7.
std::string cellBytes(unsigned x, unsigned y, unsigned level, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((x * 31 + y * 17 + level * 7 + i * 13) & 0xFF);
  return bytes;
}

// Works on a local string because writeCellData takes a pointer to non-const data.
void writeCell(ClusteredIO& io, unsigned x, unsigned y, unsigned level, std::size_t size) {
  std::string bytes = cellBytes(x, y, level, size);
  io.writeCellData(x, y, level, &bytes[0], static_cast<unsigned>(size));
}

std::uint64_t u64At(const std::string& bytes, std::size_t offset) {
  return quadtree::getLE<std::uint64_t>(bytes.data() + offset);
}

std::uint32_t u32At(const std::string& bytes, std::size_t offset) {
  return quadtree::getLE<std::uint32_t>(bytes.data() + offset);
}

// One channel (T = 3, C = 0) and a 16-byte aux header: 20 + 24 + 16 bytes.
constexpr std::uint64_t kEmptyFile = 60;

// Uses EXPECT instead of ASSERT because the fatal form returns without a value and cannot be used
// in a function that returns one.
std::string makeFile(const TempDir& dir) {
  const std::string path = (dir / "t.wb").string();
  EXPECT_TRUE(quadtree::createContainer(path, ContainerFormat::Clustered, {{3, 0}}, 16));
  return path;
}

} // namespace

TEST(ContainerClustered, NewFileLayout) {
  TempDir dir;
  const std::string path = (dir / "t.wb").string();
  ASSERT_TRUE(quadtree::createContainer(path, ContainerFormat::Clustered, {{3, 0}, {5, 2}}, 16));
  const std::string bytes = readFile(path);
  // The header has 20 bytes, each of the two channels has a 24-byte table entry, and each has its
  // own 16-byte aux header.
  ASSERT_EQ(bytes.size(), 20u + 48 + 32);
  // The length is passed explicitly, since the string would otherwise end at the first zero byte.
  EXPECT_EQ(bytes.substr(0, 8), std::string("\xAF\xBE\xAD\xDE\x02\0\0\0", 8));
  EXPECT_EQ(u32At(bytes, 8), quadtree::kClusteredVersion);
  EXPECT_EQ(u32At(bytes, 12), 16u);
  EXPECT_EQ(u32At(bytes, 16), 2u);
  // The entry of channel 1 starts at 20 + 24 = 44 and holds trunk levels, crown levels, tree
  // offset and first chunk, in 4 + 4 + 8 + 8 bytes. Zero in the last two means that nothing has
  // been stored yet.
  EXPECT_EQ(u32At(bytes, 44), 5u);
  EXPECT_EQ(u32At(bytes, 48), 2u);
  EXPECT_EQ(u64At(bytes, 52), 0u);
  EXPECT_EQ(u64At(bytes, 60), 0u);

  // A channel without a tree opens empty with a subtree depth of 6.
  ClusteredIO io;
  ASSERT_TRUE(io.open(path.c_str(), 1, true));
  EXPECT_EQ(io.indexTree().subtreeLevels(), 6u);
  EXPECT_EQ(io.indexTree().trunkLevels(), 5u);
  // Five trunk levels and two crown levels.
  EXPECT_EQ(io.levels(), 7u);
  EXPECT_EQ(io.channels(), 2u);
  EXPECT_FALSE(io.hasCellData(0, 0, 0));
  EXPECT_EQ(io.clusterTable().size(), 0u);
}

TEST(ContainerClustered, CellsOf30000BytesPackTwoPerCluster) {
  TempDir dir;
  const std::string path = makeFile(dir);
  {
    ClusteredIO io;
    ASSERT_TRUE(io.open(path.c_str(), 0, false));
    writeCell(io, 0, 0, 0, 30000);
    writeCell(io, 0, 0, 1, 30000);
    // Both records are still in the pending cluster; a table entry appears only once a cluster is
    // flushed.
    EXPECT_EQ(io.clusterTable().size(), 0u);
    writeCell(io, 1, 0, 1, 30000); // does not fit: the first cluster is flushed
    EXPECT_EQ(io.clusterTable().size(), 1u);
    // Commit also flushes the cluster that is still being filled, which gives the third cell its
    // table entry.
    EXPECT_TRUE(io.commit());
    ASSERT_EQ(io.clusterTable().size(), 2u);
    EXPECT_EQ(io.clusterTable()[0].offset, kEmptyFile);
    // A record is a 4-byte count followed by the data, so two cells take 2 * (4 + 30000) = 60008
    // bytes.
    EXPECT_EQ(io.clusterTable()[0].length, 2u * 30004);
    EXPECT_EQ(io.clusterTable()[1].offset, kEmptyFile + 60008);
    EXPECT_EQ(io.clusterTable()[1].length, 30004u);
  }
  // Clusters, then the index tree (header and a root of 21 elements), then
  // one chunk of two entries.
  const std::uint64_t tree = kEmptyFile + 60008 + 30004;
  // A chunk starts with 12 bytes, the 8-byte offset of the next chunk and a 4-byte entry count.
  // Each entry then takes 16 bytes, an offset and a length. The root's 21 elements are the 1 + 4 +
  // 16 cells of three trunk levels.
  const std::uint64_t chunk = tree + 20 + 9 + 21 * 8;
  const std::string bytes = readFile(path);
  ASSERT_EQ(bytes.size(), chunk + 12 + 2 * 16);
  // Tree offset and first chunk are the last two fields of the channel entry at 20, hence 28 and
  // 36.
  EXPECT_EQ(u64At(bytes, 28), tree);
  EXPECT_EQ(u64At(bytes, 36), chunk);
  EXPECT_EQ(bytes.substr(tree, 8), "sprs_QDT");
  EXPECT_EQ(u64At(bytes, chunk), 0u);
  EXPECT_EQ(u32At(bytes, chunk + 8), 2u);
  // The second cell's record starts 30004 bytes into the first cluster.
  EXPECT_EQ(u32At(bytes, kEmptyFile + 30004), 30000u);

  // A new object has to rely on what was stored in the file, not on the state of the writer.
  ClusteredIO io;
  ASSERT_TRUE(io.open(path.c_str(), 0, true));
  EXPECT_EQ(readCell(io, 0, 0, 0), cellBytes(0, 0, 0, 30000));
  EXPECT_EQ(readCell(io, 0, 0, 1), cellBytes(0, 0, 1, 30000));
  EXPECT_EQ(readCell(io, 1, 0, 1), cellBytes(1, 0, 1, 30000));
  EXPECT_EQ(readCell(io, 1, 1, 1), "<none>");
}

TEST(ContainerClustered, ReadsOfOneClusterShareItUntilBothAreReleased) {
  TempDir dir;
  const std::string path = makeFile(dir);
  {
    // There is no commit in this scope; closing the object at its end has to store the pending
    // cluster and the tables.
    ClusteredIO io;
    ASSERT_TRUE(io.open(path.c_str(), 0, false));
    writeCell(io, 0, 0, 1, 10);
    writeCell(io, 1, 0, 1, 20);
  }
  ClusteredIO io;
  ASSERT_TRUE(io.open(path.c_str(), 0, true));
  unsigned sizeA = 0, sizeB = 0;
  char* a = io.readCellData(0, 0, 1, sizeA);
  char* b = io.readCellData(1, 0, 1, sizeB);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(std::string(a, sizeA), cellBytes(0, 0, 1, 10));
  EXPECT_EQ(std::string(b, sizeB), cellBytes(1, 0, 1, 20));
  // The first record's 10 data bytes and the second record's 4-byte count lie between the two
  // pointers.
  EXPECT_EQ(b, a + 14); // both point into the one loaded cluster
  EXPECT_EQ(io.loadedClusters(), 1u);
  // Releasing one cell must not unload the cluster, because b still points into it. Each
  // successful read needs its own release.
  io.releaseCellData(0, 0, 1, a);
  EXPECT_EQ(io.loadedClusters(), 1u);
  io.releaseCellData(1, 0, 1, b);
  EXPECT_EQ(io.loadedClusters(), 0u);
  io.releaseCellData(1, 0, 1, b); // not loaded: nothing happens
  EXPECT_EQ(io.loadedClusters(), 0u);
}

TEST(ContainerClustered, UnflushedCellsCannotBeRead) {
  TempDir dir;
  const std::string path = makeFile(dir);
  ClusteredIO io;
  ASSERT_TRUE(io.open(path.c_str(), 0, false));
  writeCell(io, 0, 0, 0, 10);
  testsupport::LogCapture capture;
  // The index knows the cell, but its cluster exists only in the writer's buffer. The read fails
  // and is logged instead of returning data.
  EXPECT_EQ(readCell(io, 0, 0, 0), "<none>");
  EXPECT_EQ(capture.count("[e] Trying to read a non-flushed cluster. This is unsupported."), 1u);
  EXPECT_EQ(capture.count("[e] Don't intermix reading and writing using the ClusteredIO driver!"),
            1u);
  // The same cell is written again while its first version is still pending. That is reported, but
  // the later version is the one read back after the flush.
  writeCell(io, 0, 0, 0, 12);
  EXPECT_EQ(capture.count("ClusteredIO multiple write of same cell index. This is a misuse of "
                          "the ClusteredIO format."),
            1u);
  // A flush alone makes the cell readable; no commit is needed.
  io.flushCluster();
  EXPECT_EQ(readCell(io, 0, 0, 0), cellBytes(0, 0, 0, 12));
}

TEST(ContainerClustered, LaterUpdatesAppendOneLinkedChunk) {
  TempDir dir;
  const std::string path = makeFile(dir);
  std::uint64_t firstChunk = 0;
  {
    ClusteredIO io;
    ASSERT_TRUE(io.open(path.c_str(), 0, false));
    // Two records of 40004 bytes do not share a cluster, so each of these cells gets its own and
    // the first chunk has two entries.
    writeCell(io, 0, 0, 0, 40000);
    writeCell(io, 0, 0, 1, 40000);
    ASSERT_TRUE(io.commit());
    // Remembered because a later session must leave this chunk in place and only link a new one to
    // it.
    firstChunk = io.channelEntry()->firstChunk;
    ASSERT_TRUE(io.update_header()); // nothing new: no chunk
    EXPECT_EQ(io.channelEntry()->firstChunk, firstChunk);
  }
  std::string bytes = readFile(path);
  ASSERT_EQ(u32At(bytes, firstChunk + 8), 2u);
  ASSERT_EQ(u64At(bytes, firstChunk), 0u);
  const std::uint64_t sizeBefore = bytes.size();
  {
    ClusteredIO io;
    ASSERT_TRUE(io.open(path.c_str(), 0, false));
    // Reading through a writable object works for cells that an earlier session has flushed.
    EXPECT_EQ(readCell(io, 0, 0, 1), cellBytes(0, 0, 1, 40000));
    writeCell(io, 1, 1, 2, 50000);
    writeCell(io, 2, 1, 2, 50000);
    writeCell(io, 3, 1, 2, 50000);
  }
  bytes = readFile(path);
  // The channel still points at the first chunk. Only that chunk's next offset, its first 8 bytes,
  // has changed to lead to the new one.
  EXPECT_EQ(u64At(bytes, 36), firstChunk);
  const std::uint64_t second = u64At(bytes, firstChunk);
  ASSERT_GT(second, sizeBefore);
  // Just the three clusters of this session are listed; the two older entries are not stored
  // again.
  EXPECT_EQ(u32At(bytes, second + 8), 3u);
  EXPECT_EQ(u64At(bytes, second), 0u);
  // The new chunk is the last thing in the file, behind the new clusters and the index tree.
  EXPECT_EQ(second + 12 + 3 * 16, bytes.size());

  ClusteredIO io;
  ASSERT_TRUE(io.open(path.c_str(), 0, true));
  // Opening follows the chain and joins both chunks, 2 + 3 entries.
  EXPECT_EQ(io.clusterTable().size(), 5u);
  EXPECT_EQ(readCell(io, 0, 0, 0), cellBytes(0, 0, 0, 40000));
  EXPECT_EQ(readCell(io, 3, 1, 2), cellBytes(3, 1, 2, 50000));
}

TEST(ContainerClustered, ScrambledClustersReadBackEqual) {
  ndCrypt::enableEncryption();
  TempDir dir;
  const std::string path = makeFile(dir);
  const std::string record = cellBytes(1, 1, 1, 1000);
  {
    ClusteredIO io;
    // Set before open, on the writing object here and again on the reading one below; the file is
    // not readable without it.
    io.setEncryption(true);
    ASSERT_TRUE(io.open(path.c_str(), 0, false));
    writeCell(io, 1, 1, 1, 1000);
  }
  // Skips the 4-byte count so that only the cell's data is compared.
  const std::string stored = readFile(path).substr(kEmptyFile + 4, 1000);
  EXPECT_NE(stored, record);

  ClusteredIO plain;
  ASSERT_TRUE(plain.open(path.c_str(), 0, true));
  unsigned size = 0;
  EXPECT_EQ(plain.readCellData(1, 1, 1, size), nullptr); // count is scrambled too

  ClusteredIO io;
  io.setEncryption(true);
  ASSERT_TRUE(io.open(path.c_str(), 0, true));
  EXPECT_EQ(readCell(io, 1, 1, 1), record);
}

TEST(ContainerClustered, CreateIOPicksTheFormat) {
  TempDir dir;
  const std::string clustered = makeFile(dir);
  const std::string indexed = (dir / "i.wb").string();
  ASSERT_TRUE(quadtree::createContainer(indexed, ContainerFormat::MultiIndexedDense, {{2, 0}}, 0));
  // A hundred zero bytes are long enough for a header but carry no known format mark.
  const auto neither = dir.write("n.wb", std::string(100, '\0'));

  std::unique_ptr<MultiChannelIO> a(MultiChannelIO::createIO(clustered.c_str(), 0, true));
  ASSERT_TRUE(a);
  EXPECT_NE(dynamic_cast<ClusteredIO*>(a.get()), nullptr);
  std::unique_ptr<MultiChannelIO> b(MultiChannelIO::createIO(indexed.c_str(), 0, true));
  ASSERT_TRUE(b);
  EXPECT_NE(dynamic_cast<MultiIndexedIO*>(b.get()), nullptr);
  EXPECT_EQ(MultiChannelIO::createIO(neither.c_str(), 0, true), nullptr);
  // The format is recognised, but the file has only channel 0, so no object is returned.
  EXPECT_EQ(MultiChannelIO::createIO(clustered.c_str(), 1, true), nullptr);
}

TEST(ContainerClustered, AuxHeaderOfTheChannel) {
  TempDir dir;
  const std::string path = (dir / "t.wb").string();
  ASSERT_TRUE(quadtree::createContainer(path, ContainerFormat::Clustered, {{2, 0}, {2, 0}}, 8));
  {
    ClusteredIO io;
    ASSERT_TRUE(io.open(path.c_str(), 1, false));
    char block[] = "12345678";
    ASSERT_TRUE(io.writeAuxHeader(block));
  }
  // The aux headers follow the header and two channel entries; channel 1's block comes after the 8
  // bytes of channel 0.
  EXPECT_EQ(readFile(path).substr(20 + 48 + 8, 8), "12345678");
  ClusteredIO io;
  // Before a file is open the size is 0, so callers can learn the block size only after open.
  EXPECT_EQ(io.getAuxHeaderSize(), 0u);
  ASSERT_TRUE(io.open(path.c_str(), 1, true));
  EXPECT_EQ(io.getAuxHeaderSize(), 8u);
  char block[8];
  ASSERT_TRUE(io.readAuxHeader(block));
  EXPECT_EQ(std::string(block, 8), "12345678");
  EXPECT_FALSE(io.writeAuxHeader(block)); // read-only
}

TEST(ContainerClustered, DamagedFilesAreRefused) {
  TempDir dir;
  const auto path = dir / "t.wb";
  std::uint64_t tree = 0, chunk = 0;
  // Builds a valid file and notes where its tree and chunk lie. It is run again before each case,
  // so that one case's damage does not carry over to the next.
  auto make = [&] {
    ASSERT_TRUE(quadtree::createContainer(path.string(), ContainerFormat::Clustered, {{3, 0}}, 16));
    ClusteredIO io;
    ASSERT_TRUE(io.open(path.c_str(), 0, false));
    writeCell(io, 1, 1, 1, 100);
    ASSERT_TRUE(io.commit());
    tree = io.channelEntry()->treeOffset;
    chunk = io.channelEntry()->firstChunk;
  };
  make();
  // The cell's element in the root: index 1 + 4 + 1 + 2 * 1 (level 1, x 1, y 1).
  const std::uint64_t element = tree + 20 + 9 + 8 * (1 + 1 + 2);

  // The flag tells where the damage has to be noticed: by open itself, or only when the affected
  // cell is read.
  struct Case {
    const char* name;
    std::uint64_t offset;
    std::string bytes;
    bool opens;
  };
  // Channel shapes, offsets and the chunk chain are checked on opening, whereas cluster entries
  // and index elements are checked on reading. The bounds are tight: the only cluster has 4 + 100
  // = 104 bytes, so a count of 101 is one byte too many. The chunk that points at itself must be
  // detected, or following the chain would never end.
  const Case cases[] = {
      {"channel count beyond the file", 16, le32(0x7FFFFFFFu), false},
      {"aux headers beyond the file", 12, le32(0x10000000u), false},
      {"trunk levels 40", 20, le32(40), false},
      {"crown levels 900 million", 24, le32(900000000u), false},
      {"tree offset beyond the file", 28, le64(1u << 30), false},
      {"chunk offset beyond the file", 36, le64(1u << 30), false},
      {"chunk pointing at itself", chunk, le64(chunk), false},
      {"chunk count beyond the file", chunk + 8, le32(0x10000000u), false},
      {"cluster beyond the file", chunk + 12, le64(1ull << 40), true},
      {"cluster length beyond the file", chunk + 20, le64(1ull << 40), true},
      {"record offset beyond the cluster", element + 4, le32(5000), true},
      {"record count beyond the cluster", kEmptyFile, le32(101), true},
      {"cluster number beyond the table", element, le32(7), true},
  };
  for (const Case& c : cases) {
    make();
    overwrite(path, c.offset, c.bytes);
    ClusteredIO io;
    EXPECT_EQ(io.open(path.c_str(), 0, true), c.opens) << c.name;
    if (c.opens) {
      EXPECT_EQ(readCell(io, 1, 1, 1), "<none>") << c.name;
      // A failed read hands out no pointer that could be released, so it must not leave a cluster
      // loaded.
      EXPECT_EQ(io.loadedClusters(), 0u) << c.name;
    }
  }
}

TEST(ContainerClustered, DamagedFilesAreNotOpenedForWriting) {
  TempDir dir;
  const auto path = dir / "t.wb";
  std::uint64_t tree = 0;
  // Channel 1 never gets a tree or clusters: its tree offset and first
  // chunk, both 0, read as an empty chunk at 20 + 24 + 8. The auxiliary
  // headers (zeros from 68) read as one too.
  auto make = [&] {
    ASSERT_TRUE(quadtree::createContainer(path.string(), ContainerFormat::Clustered,
                                          {{3, 0}, {3, 0}}, 16));
    ClusteredIO io;
    ASSERT_TRUE(io.open(path.c_str(), 0, false));
    writeCell(io, 1, 1, 1, 100);
    ASSERT_TRUE(io.commit());
    tree = io.channelEntry()->treeOffset;
  };
  make();

  // Some damage needs several fields to be changed together, so a case carries a list of patches.
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint64_t, std::string>> patches;
    bool readable; // still opens read-only
    const char* message;
  };
  // Offsets 20, 24, 28 and 36 are channel 0's trunk levels, crown levels, tree offset and first
  // chunk; tree + 8 and tree + 12 are the trunk and crown levels stored in the tree itself. A
  // chunk at 52 would cover channel 1's table entry, and linking a further chunk to it would
  // overwrite that entry.
  const Case cases[] = {
      // Closing would store a root of a million empty crown levels.
      {"a million crown levels and no tree yet",
       {{20, le32(1)}, {24, le32(1u << 20)}, {28, le64(0)}, {36, le64(0)}},
       false,
       "has 1 trunk levels and 1048576 crown levels"},
      {"tree of more crown levels than the channel", {{tree + 12, le32(2)}}, true,
       "its index tree 3 and 2; not opened for writing"},
      {"channel of more crown levels than its tree", {{24, le32(2)}}, true,
       "its index tree 3 and 0; not opened for writing"},
      {"tree of more trunk levels than the channel", {{tree + 8, le32(4)}}, true,
       "its index tree 4 and 0; not opened for writing"},
      {"first chunk inside the channel table", {{36, le64(52)}}, true,
       "bytes 52 to 64 of its index or cluster table overlap"},
      {"first chunk inside the auxiliary headers", {{36, le64(68)}}, true,
       "bytes 68 to 80 of its index or cluster table overlap"},
  };
  for (const Case& c : cases) {
    make();
    for (const auto& p : c.patches)
      overwrite(path, p.first, p.second);
    const std::string before = readFile(path);
    {
      testsupport::LogCapture log;
      ClusteredIO io;
      EXPECT_FALSE(io.open(path.c_str(), 0, false)) << c.name;
      // A write to an object that failed to open must have no effect, neither now nor when the
      // object is destroyed at the end of this scope.
      writeCell(io, 2, 2, 2, 100);
      EXPECT_EQ(log.count(c.message), 1u) << c.name << "\n" << log.err();
    }
    // Compared after the writer is gone, so that changes made on closing would be seen. Wrapping
    // the comparison in EXPECT_TRUE keeps the file contents out of a failure message.
    EXPECT_TRUE(readFile(path) == before) << c.name;
    ClusteredIO reader;
    EXPECT_EQ(reader.open(path.c_str(), 0, true), c.readable) << c.name;
  }
}
