#pragma once
// The sample region as the data server holds it: channel list, headers and
// version stores as persistent files, every trunk cell of the terrain's two
// channels and of the models' LOD meshes, served by a loopback data server.
// A region without models (one the dataset builder made) is served with its
// terrain alone.

#include "engine/foundation/util/Checksum.h"
#include "engine/foundation/util/NdCrypt.h"
#include "engine/geodata/quadtree/VersionStore.h"
#include "engine/streaming/cache/PersistentResourceList.h"
#include "engine/streaming/tests/NetworkDatasetTestSupport.h"
#include "engine/streaming/tests/support/DataServer.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace renderertest {

class SampleCollectionServer {
public:
  // `sample`: the region's files without suffix (<dir>/blanca); `staging`:
  // a folder for the version stores on their way to the server.
  SampleCollectionServer(streamingtest::DataServer& server, const std::string& sample,
                         const boost::filesystem::path& staging)
      : m_server(server) {
    ndCrypt::enableEncryption();
    const std::string terrain = sample + ".wb", models = sample + "-models.wb";
    std::vector<std::pair<std::string, std::pair<unsigned, unsigned>>> channels;
    // Geometry and texture of the terrain, then the models' LOD meshes.
    const std::pair<std::string, unsigned> sources[] = {{terrain, 0}, {terrain, 1}, {models, 0}};
    for (const auto& [container, channel] : sources) {
      if (container == models && !boost::filesystem::exists(models))
        continue;
      std::unique_ptr<MultiChannelIO> io(MultiChannelIO::createIO(container.c_str(), channel, true));
      EXPECT_TRUE(io && io->isInitialized());
      if (!io || !io->isInitialized())
        return;
      TerrainQuadtreeHeader header;
      EXPECT_TRUE(io->readAuxHeader(header.data()));
      const std::string name = header.getChannelName();
      const unsigned trunk = io->trunk_levels();
      channels.push_back({name, {trunk, io->crown_levels()}});
      VersionStore versions;
      versions.getQuadtree()->init(4, trunk, 0);
      for (unsigned level = 0; level < trunk; ++level)
        for (unsigned y = 0; y < (1u << level); ++y)
          for (unsigned x = 0; x < (1u << level); ++x) {
            const std::string bytes = streamingtest::readAll(*io, x, y, level);
            if (bytes.empty())
              continue;
            versions.getQuadtree()->setData(x, y, level, 1);
            serve("cell_request", streamingtest::cellItem(x, y, level, name), bytes);
            ++cells;
          }
      const boost::filesystem::path file = staging / (name + ".qversion");
      EXPECT_TRUE(versions.write(file));
      m_files["datasets/" + name + ".qversion"] = testsupport::readFile(file);
      m_files["datasets/channel_header_" + name] = streamingtest::headerPayload(header);
    }
    m_files["datasets/channel_list"] = streamingtest::channelListPayload(channels);
    korvaneNet::PersistentResourceList list;
    for (const auto& file : m_files) {
      list.add(korvaneNet::PersistentResourceList::Entry(
          file.first, utils::calculateCrc32(file.second.data(), file.second.size()),
          static_cast<std::uint32_t>(file.second.size())));
      serve("persistent_resource", file.first, file.second);
    }
    utils::ByteBuffer form = serialize(list);
    serve("persistent_resource_list", "persistent_resource_list",
          std::string(reinterpret_cast<const char*>(form.data()), form.size()));
    server.addResource("keep-alive", "message", 1, "");
  }

  std::size_t cells = 0;

private:
  void serve(const std::string& type, const std::string& item, const std::string& plain) {
    m_server.addResource(type, item, 1, streamingtest::DataServer::pack(plain, true, true));
  }

  streamingtest::DataServer& m_server;
  std::map<std::string, std::string> m_files;
};

} // namespace renderertest
