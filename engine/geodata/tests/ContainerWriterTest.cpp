// The container writer: new files of every format, filled with interleaved
// cells of several channels, read back byte-equal by the readers.

#include "engine/geodata/quadtree/ClusteredIO.h"
#include "engine/geodata/quadtree/ContainerWriter.h"
#include "engine/geodata/quadtree/MultiIndexedIO.h"
#include "engine/geodata/tests/GeodataTestSupport.h"

#include "engine/foundation/util/NdCrypt.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <map>
#include <memory>
#include <random>
#include <tuple>

using quadtree::ChannelShape;
using quadtree::ContainerFormat;
using quadtree::ContainerWriter;
using testsupport::TempDir;
using geodatatest::FileSizeLimit;
using geodatatest::readCell;

namespace {

using Cell = std::tuple<unsigned, unsigned, unsigned, unsigned>; // channel, x, y, level

// Draws distinct cell addresses until the map holds count of them. The shapes together must offer
// at least that many addresses, or the loop never ends: a shape {2, 0} has just 1 + 4 = 5, while
// {4, 1} has 1 + 4 + 16 + 64 + 64 = 149.
std::map<Cell, std::string> randomCells(const std::vector<ChannelShape>& shapes, unsigned count,
                                        std::mt19937& random) {
  std::map<Cell, std::string> cells;
  while (cells.size() < count) {
    const unsigned channel = random() % shapes.size();
    const ChannelShape& shape = shapes[channel];
    const unsigned level = random() % (shape.trunkLevels + shape.crownLevels);
    // The grid doubles per trunk level and stays at the last trunk level's width through the
    // crown. For {8, 2}, level 9 gives min(9, 7) = 7, so x and y run from 0 to 127.
    const unsigned side = 1u << std::min(level, shape.trunkLevels - 1);
    // About one cell in three may reach 69999 bytes, the rest stay below 3000. A size of 0 can
    // come up too, which makes a stored empty cell.
    const unsigned size = random() % 3 == 0 ? random() % 70000 : random() % 3000;
    std::string bytes(size, '\0');
    for (char& byte : bytes)
      byte = static_cast<char>(random());
    // A repeated address replaces the earlier bytes and leaves the map's size alone, so the loop
    // simply draws again.
    cells[Cell{channel, random() % side, random() % side, level}] = bytes;
  }
  return cells;
}

} // namespace

TEST(ContainerWriter, EveryFormatReadsBackByteEqual) {
  const std::vector<ChannelShape> shapes = {{4, 1}, {8, 2}, {2, 0}};
  struct Case {
    const char* name;
    ContainerFormat format;
    bool scramble;
  };
  const Case cases[] = {
      {"dense", ContainerFormat::MultiIndexedDense, false},
      {"sparse", ContainerFormat::MultiIndexedSparse, false},
      {"clustered", ContainerFormat::Clustered, false},
      {"clustered, scrambled", ContainerFormat::Clustered, true},
  };
  ndCrypt::enableEncryption();
  for (const Case& c : cases) {
    // The fixed seed gives all four cases the same cells, so a difference between them comes from
    // the format or the scrambling.
    std::mt19937 random(1234);
    const auto cells = randomCells(shapes, 300, random);
    TempDir dir;
    const std::string path = (dir / "data.wb").string();
    std::vector<std::string> aux(shapes.size());
    {
      // The inner scope destroys the writer before the readers open the path. The 256 is the aux
      // header size, and the blocks written below must be that long because only a pointer is
      // passed.
      ContainerWriter writer(path, c.format, shapes, 256, c.scramble);
      ASSERT_TRUE(writer.create()) << c.name;
      for (std::size_t channel = 0; channel < shapes.size(); ++channel) {
        // A different letter per channel (A, B, C) makes a block stored under the wrong channel
        // show up on reading.
        aux[channel] = std::string(256, static_cast<char>('A' + channel));
        ASSERT_TRUE(writer.writeAuxHeader(channel, aux[channel].data())) << c.name;
      }
      // The map's order is channel, x, y, level, so the levels of a channel arrive mixed rather
      // than from coarse to fine.
      for (const auto& cell : cells) {
        unsigned channel, x, y, level;
        std::tie(channel, x, y, level) = cell.first;
        ASSERT_TRUE(writer.writeCell(channel, x, y, level, cell.second.data(),
                                     static_cast<unsigned>(cell.second.size())))
            << c.name;
      }
      ASSERT_TRUE(writer.finish()) << c.name;
    }

    for (unsigned channel = 0; channel < shapes.size(); ++channel) {
      std::unique_ptr<MultiChannelIO> io(MultiChannelIO::createIO(path.c_str(), channel, true));
      ASSERT_TRUE(io) << c.name;
      // Must match the flag the writer was given, and is set before the first read.
      io->setEncryption(c.scramble);
      EXPECT_EQ(io->trunk_levels(), shapes[channel].trunkLevels);
      EXPECT_EQ(io->crown_levels(), shapes[channel].crownLevels);
      std::string block(256, '\0');
      ASSERT_TRUE(io->readAuxHeader(&block[0]));
      EXPECT_EQ(block, aux[channel]) << c.name;
      // Guards against a vacuous pass: a channel for which no cell was drawn would compare
      // nothing.
      unsigned seen = 0;
      for (const auto& cell : cells) {
        unsigned cellChannel, x, y, level;
        std::tie(cellChannel, x, y, level) = cell.first;
        if (cellChannel != channel)
          continue;
        ++seen;
        ASSERT_EQ(readCell(*io, x, y, level), cell.second)
            << c.name << " channel " << channel << " cell " << x << "," << y << "@" << level;
      }
      EXPECT_GT(seen, 0u);
      // A few cells that were never written.
      for (unsigned level = 0; level < io->levels(); ++level) {
        if (!cells.count(Cell{channel, 0, 0, level})) {
          EXPECT_FALSE(io->hasCellData(0, 0, level));
          EXPECT_EQ(readCell(*io, 0, 0, level), "<none>");
        }
      }
    }
  }
}

TEST(ContainerWriter, RefusesShapesItCannotHold) {
  TempDir dir;
  const std::string path = (dir / "x.wb").string();
  for (const ChannelShape& bad : {ChannelShape{0, 1}, ChannelShape{17, 0},
                                  ChannelShape{2, quadtree::kMaxCrownLevels + 1},
                                  ChannelShape{1, 900000000u}}) {
    // The first channel is valid, so one bad shape is enough to refuse the whole container. The
    // write below goes to that valid channel and still fails, because create() did.
    ContainerWriter writer(path, ContainerFormat::Clustered, {{2, 0}, bad}, 0);
    EXPECT_FALSE(writer.create());
    EXPECT_FALSE(writer.writeCell(0, 0, 0, 0, "x", 1));
    EXPECT_FALSE(writer.finish());
  }
  // The directory "missing" is not there, so the file cannot be opened although the shape is fine.
  ContainerWriter unwritable((dir / "missing" / "x.wb").string(), ContainerFormat::MultiIndexedDense,
                             {{2, 0}}, 0);
  EXPECT_FALSE(unwritable.create());
}

TEST(ContainerWriter, ClusteredWriteErrorsAreReported) {
  TempDir dir;
  const std::string path = (dir / "x.wb").string();
  // Each flag starts at the opposite of what is expected, so a step that did not run fails the
  // checks below.
  bool created = false, cellWritten = false, finished = true;
  std::size_t logged = 0;
  {
    testsupport::LogCapture capture;
    ContainerWriter writer(path, ContainerFormat::Clustered, {{3, 0}}, 0);
    created = writer.create();
    {
      // 60000 bytes cannot fit under a limit of 40000. The limit must still be in force during
      // finish(), where the cluster goes to disk.
      FileSizeLimit limit(40000);
      const std::string big(60000, 'c');
      cellWritten = writer.writeCell(0, 0, 0, 0, big.data(), 60000);
      finished = writer.finish(); // the cluster is written now, and fails
    }
    logged = capture.count("Write error (cluster 0) in channel 0 of " + path);
  }
  EXPECT_TRUE(created);
  EXPECT_TRUE(cellWritten); // still in memory then
  EXPECT_FALSE(finished);
  EXPECT_EQ(logged, 1u);
}

TEST(ContainerWriter, SparseIndexThatCannotBeStoredFailsTheFinish) {
  TempDir dir;
  const std::string path = (dir / "x.wb").string();
  ContainerWriter writer(path, ContainerFormat::MultiIndexedSparse, {{3, 0}}, 0);
  ASSERT_TRUE(writer.create());
  ASSERT_TRUE(writer.writeCell(0, 1, 1, 1, "abc", 3));
  // Something else takes the index file's place.
  boost::filesystem::remove(dir / "x_c0.idx");
  // A directory under the index file's name cannot be opened as a file for writing. The cell was
  // accepted before that, so finish() is where the failure has to surface.
  boost::filesystem::create_directory(dir / "x_c0.idx");
  bool finished = true;
  {
    testsupport::LogCapture capture;
    finished = writer.finish();
  }
  EXPECT_FALSE(finished);
}
