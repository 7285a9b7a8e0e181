/*
 * Adds to the channel container what terrain needs: decoders for geometry and texture channels,
 * and a bounding box index read from a second file. Opening runs the base stages first, which call
 * back into init_stream_instantiators, and then builds the box factory from the geometry header,
 * the georeference factory and the geometry cache's level counts. If any part fails, everything is
 * closed again, so a dataset is either fully open or closed.
 */
#include "engine/terrain/dataset/TerrainDataset.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/bbox/AABBFactory.h"
#include "engine/geodata/bbox/BBFactory.h"
#include "engine/geodata/pipeline/QuadtreeCache.h"
#include "engine/terrain/dataset/ChannelNames.h"
#include "engine/terrain/patch/PatchInstantiator.h"
#include "engine/terrain/texture/TextureMapInstantiator.h"

TerrainDataset::TerrainDataset(PipelineContext* context) : GeoReferencedDataset(context) {}

TerrainDataset::~TerrainDataset() {
  // The factory refers to the georeference, which the base destroys.
  m_bbFactory.reset();
}

bool TerrainDataset::open(const std::string& path) {
  // A damaged file must fail the open, whatever gives way while reading it
  // (an allocation sized by the file, a decoder's exception).
  try {
    if (!GeoReferencedDataset::open(path))
      return false;
    // The name is fixed, whatever the georeferenced channel is called.
    if (!hasChannel(terrainchannel::kGeometry)) {
      LOG_ERROR("No valid geometry channel found.");
      close();
      return false;
    }
    const std::string file = path + ".bb";
    if (!init_bb_factory(file)) {
      LOG_ERROR("Failed to load bounding box index " << file);
      close();
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    LOG_ERROR("Failed to open dataset " << path << ": " << e.what());
  } catch (...) {
    LOG_ERROR("Failed to open dataset " << path << ": unknown exception");
  }
  // Reached only after an exception, which skipped the cleanup on the normal failure paths, so
  // partly opened channels are released here.
  close();
  return false;
}

void TerrainDataset::close() {
  GeoReferencedDataset::close();
  m_bbFactory.reset();
}

BBFactory* TerrainDataset::getBBFactory() const { return m_bbFactory.get(); }

bool TerrainDataset::metaDataCompleted(unsigned x, unsigned y, unsigned level) {
  // Only an open dataset has a factory; a closed one has nothing to load.
  BBFactory* factory = getBBFactory();
  return factory ? factory->metaDataCompleted(x, y, level) : true;
}

void TerrainDataset::init_stream_instantiators() {
  StreamInstantiatorFactories& registry = factories();
  // Registration happens before init_georef_factory has run, so the decoder factory gets a
  // function that fetches the pointer when called instead of a pointer that would still be null.
  registry.registerFactory(terrainchannel::kGeometry,
                           new PatchInstantiatorFactory([this] { return get_georef_factory(); }));
  registry.registerFactory(terrainchannel::kTextureMap,
                           new TemplatedStreamInstantiatorFactory<TextureMapInstantiator>());
  registry.registerFactory(std::string(terrainchannel::kTextureMap) + "2",
                           new TemplatedStreamInstantiatorFactory<TextureMapInstantiator>());
  registry.registerFactory("normalmap",
                           new TemplatedStreamInstantiatorFactory<TextureMapInstantiator>());
}

// Unlike the base version, the weights are fixed and do not depend on which channel is currently
// chosen as the main one.
unsigned TerrainDataset::get_georeferenced_channel_selection_weight(
    const std::string& name) const {
  if (name == terrainchannel::kGeometry)
    return 1;
  if (name == terrainchannel::kTextureMap)
    return 2;
  return 0;
}

// Only stores the name; georeference objects that already exist are not rebuilt.
void TerrainDataset::set_georeferenced_channel_name(const std::string& name) {
  m_georeferencedChannel = name;
}

// Needs the base dataset to be open, since header, georeference factory and cache all come from
// it. The cache is checked separately because a channel can be indexed without having one.
bool TerrainDataset::init_bb_factory(const std::string& file) {
  if (!hasChannel(terrainchannel::kGeometry)) {
    LOG_ERROR("Could not initialise bounding box factory: no geometry channel was found.");
    return false;
  }
  QuadtreeCache* cache = get_cache(terrainchannel::kGeometry);
  TerrainQuadtreeHeader header;
  if (!get_header(terrainchannel::kGeometry, header)) {
    LOG_ERROR("Could not initialise bounding box factory: no header for channel geometry "
              "found.");
    return false;
  }
  if (!get_georef_factory()) {
    LOG_ERROR("Could not initialise bounding box factory: georeference factory is not "
              "initialised.");
    return false;
  }
  if (!cache) {
    // Without the channel's cache its level counts are unknown.
    LOG_ERROR("Could not initialise bounding box factory: channel geometry has no cache.");
    return false;
  }
  m_bbFactory.reset(new AABBFactory(header, *get_georef_factory()));
  if (m_bbFactory->readBoundingBoxIndex(file.c_str(), cache->trunk_levels(),
                                        cache->crown_levels()))
    return true;
  LOG_ERROR("Failed to read bounding boxes index file " << file);
  // Without this reset, getBBFactory would hand out a factory whose index was not read.
  m_bbFactory.reset();
  return false;
}
