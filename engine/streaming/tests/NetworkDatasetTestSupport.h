#pragma once
// What the networked dataset tests share: a small local terrain dataset
// (the plane of the terrain tests) taken apart into what a data server
// holds for a streamed collection (channel headers, the geometry's cells,
// an index tree of them, the bounding-box file), and the payloads the
// server sends for them.

#include "engine/foundation/util/ByteBuffer.h"
#include "engine/foundation/util/SeekableIO.h"
#include "engine/geodata/quadtree/QuadtreeIO.h"
#include "engine/streaming/CellRequest.h"
#include "engine/streaming/ChannelNameMapping.h"
#include "engine/streaming/KorvaneClientProtocol.h"
#include "engine/streaming/NetworkTranslator.h"
#include "engine/terrain/tests/TerrainTestSupport.h"

#include <boost/filesystem/path.hpp>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace streamingtest {

using Cell = std::tuple<unsigned, unsigned, unsigned>; // x, y, level

struct TinyCollection {
  std::string path; // the local dataset without suffix
  std::string bbFile;
  unsigned trunkLevels = 0; // of the geometry channel
  unsigned crownLevels = 0;
  TerrainQuadtreeHeader geometryHeader;
  TerrainQuadtreeHeader textureHeader;
  std::map<Cell, std::string> geometryCells;
};

inline std::string readAll(MultiChannelIO& io, unsigned x, unsigned y, unsigned level) {
  unsigned size = 0;
  char* data = io.readCellData(x, y, level, size);
  if (!data)
    return std::string();
  std::string bytes(data, size);
  io.releaseCellData(x, y, level, data);
  return bytes;
}

// Writes the plane into dir and reads its channels back.
inline TinyCollection makeTinyCollection(const boost::filesystem::path& dir) {
  TinyCollection c;
  c.path = terraintest::writePlane(dir, "plane");
  c.bbFile = c.path + ".bb";
  const std::string container = c.path + ".wb";
  std::unique_ptr<MultiChannelIO> geometry(MultiChannelIO::createIO(container.c_str(), 0, true));
  std::unique_ptr<MultiChannelIO> texture(MultiChannelIO::createIO(container.c_str(), 1, true));
  EXPECT_TRUE(geometry && geometry->isInitialized() && texture && texture->isInitialized());
  if (!geometry || !texture)
    return c;
  EXPECT_TRUE(geometry->readAuxHeader(c.geometryHeader.data()));
  EXPECT_TRUE(texture->readAuxHeader(c.textureHeader.data()));
  EXPECT_EQ(c.geometryHeader.getChannelName(), "geometry");
  EXPECT_EQ(c.textureHeader.getChannelName(), "texturemap");
  c.trunkLevels = geometry->trunk_levels();
  c.crownLevels = geometry->crown_levels();
  for (unsigned level = 0; level < c.trunkLevels; ++level)
    for (unsigned y = 0; y < (1u << level); ++y)
      for (unsigned x = 0; x < (1u << level); ++x) {
        std::string bytes = readAll(*geometry, x, y, level);
        if (!bytes.empty())
          c.geometryCells[Cell(x, y, level)] = std::move(bytes);
      }
  return c;
}

// An index tree with one byte per listed cell.
inline void fillIndexTree(korvaneNet::IndexTree& tree, unsigned trunkLevels,
                          const std::map<Cell, unsigned char>& cells) {
  tree.init(4, trunkLevels, 0);
  for (const auto& cell : cells)
    tree.setData(std::get<0>(cell.first), std::get<1>(cell.first), std::get<2>(cell.first),
                 cell.second);
}

// The payload of "sparse_index_tree": the tree behind four bytes.
inline std::string indexTreePayload(unsigned trunkLevels, const std::map<Cell, unsigned char>& cells) {
  korvaneNet::IndexTree tree;
  fillIndexTree(tree, trunkLevels, cells);
  utils::ByteBuffer stored;
  memory_io io(stored);
  io.write("\0\0\0\0", 4);
  tree.setFileOffset(4);
  tree.write(io);
  return std::string(reinterpret_cast<const char*>(stored.data()), stored.size());
}

// Every cell present without crown levels.
inline std::map<Cell, unsigned char> presentCells(const std::map<Cell, std::string>& cells) {
  std::map<Cell, unsigned char> index;
  for (const auto& cell : cells)
    index[cell.first] = 1;
  return index;
}

inline std::string channelListPayload(
    const std::vector<std::pair<std::string, std::pair<unsigned, unsigned>>>& channels) {
  utils::ByteBuffer buffer;
  korvaneNet::NetworkTranslator out(buffer);
  out.append(std::uint32_t(channels.size()));
  for (const auto& channel : channels) {
    out.append(channel.first);
    out.append(std::uint32_t(channel.second.first));
    out.append(std::uint32_t(channel.second.second));
  }
  return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

inline std::string headerPayload(const TerrainQuadtreeHeader& header) {
  return std::string(static_cast<const char*>(header.data()), TerrainQuadtreeHeader::BLOCK_SIZE);
}

inline std::string cellItem(unsigned x, unsigned y, unsigned level,
                            const std::string& channel = "geometry") {
  korvaneNet::CellRequest cell;
  cell.x = x;
  cell.y = y;
  cell.level = level;
  cell.channel = channel;
  return korvaneNet::StringEncoding<korvaneNet::CellRequest>::encode(cell);
}

} // namespace streamingtest
