/*
 * Opens the terrain of a streamed collection and builds the bounding-box factory on top of the
 * networked dataset. init_bb_factory needs the georeference, the headers and the channel list, so
 * it runs after the base set-up. The factory exists only between a successful init and the next
 * close.
 */
#include "engine/streaming/datasets/NetworkTerrainDataset.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/bbox/AABBFactory.h"

namespace korvaneNet {

namespace {

const char* const kGeometry = "geometry";
const char* const kTerrainBoundingBoxKey = "DATASET_BBNAME";

} // namespace

NetworkTerrainDataset::NetworkTerrainDataset(PipelineContext* context)
    : NetworkGeoReferencedDataset<TerrainDataset>(context) {}

NetworkTerrainDataset::~NetworkTerrainDataset() { NetworkTerrainDataset::close(); }

bool NetworkTerrainDataset::init() {
  if (!GeoReferencedDataset::init() || !init_index_trees())
    return false;
  if (!init_bb_factory()) {
    close();
    return false;
  }
  return true;
}

void NetworkTerrainDataset::close() {
  m_bbFactory.reset();
  NetworkGeoReferencedDataset<TerrainDataset>::close();
}

// The dataset keeps ownership. The pointer is null before a successful init and dangles after
// close.
BBFactory* NetworkTerrainDataset::getBBFactory() const { return m_bbFactory.get(); }

bool NetworkTerrainDataset::init_bb_factory() {
  GeoRefFactory* georef = get_georef_factory();
  if (!georef) {
    LOG_WARNING(1, "No georef factory initialised!");
    return false;
  }
  TerrainQuadtreeHeader header;
  // The header comes from the georeferenced channel, while the level counts below come from
  // "geometry"; the two need not be the same channel.
  if (!get_header(get_georeferenced_channel_name(), header)) {
    LOG_WARNING(1, "No header for channel " << get_georeferenced_channel_name() << "!");
    return false;
  }
  // The levels come from the channel list, whatever the back ends say.
  const int geometry = get_channel_idx(kGeometry);
  const ChannelList& channels = channelList();
  // Rejects a negative index before it is converted to unsigned, and one beyond the list.
  if (geometry < 0 || unsigned(geometry) >= channels.levels.size()) {
    LOG_WARNING(1, "No geometry channel for the bounding boxes!");
    return false;
  }
  // The pair holds the trunk levels first and the crown levels second: an entry (6, 3) reads the
  // file with 6 trunk and 3 crown levels.
  const unsigned trunk = channels.levels[unsigned(geometry)].first;
  const unsigned crown = channels.levels[unsigned(geometry)].second;
  const std::string path = pipelineContext().settings().getString(kTerrainBoundingBoxKey, "");
  LOG_INFO(10, "Reading bounding box file " << path << " with " << trunk << " trunk/" << crown
                                            << " crown levels");
  m_bbFactory.reset(new AABBFactory(header, *georef));
  if (m_bbFactory->readBoundingBoxIndex(path.c_str(), trunk, crown))
    return true;
  LOG_WARNING(1, "Error initialising BB factory.");
  // Dropped so that getBBFactory returns null rather than a factory without its boxes.
  m_bbFactory.reset();
  return false;
}

} // namespace korvaneNet
