/*
 * Opens a dataset's container and bounding boxes and sets up the vertex pool that its channel
 * header or the configuration asks for. The header drives this: header_loaded stores the pool
 * state and loads the pool, and get_instantiator then hands the pool, its base level and the
 * texture flip to a new instantiator. The header must therefore be loaded before an instantiator
 * is made, or that instantiator gets no pool.
 */
#include "engine/terrain/lodmesh/LODMeshDataset.h"

#include "engine/foundation/config/RenderSettings.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/foundation/util/Log.h"
#include "engine/terrain/lodmesh/LODMeshInstantiator.h"
#include "engine/terrain/lodmesh/QuadtreeVertexPool.h"

#include <boost/filesystem/path.hpp>

#include <cctype>
#include <stdexcept>

namespace {

std::string upperCase(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

} // namespace

LODMeshDataset::LODMeshDataset(PipelineContext* context) : GeoReferencedDataset(context) {}

LODMeshDataset::~LODMeshDataset() { LODMeshDataset::close(); }

bool LODMeshDataset::open(const std::string& path) {
  // Path and name are set before the base class opens, because loading the pool builds its file
  // prefix and configuration keys from them. For "data/city" the name is "CITY".
  m_datasetPath = path;
  const std::size_t slash = path.find_last_of("/\\");
  m_datasetName = upperCase(slash == std::string::npos ? path : path.substr(slash + 1));
  try {
    if (!GeoReferencedDataset::open(path) || !init_bb_store(path + ".bb")) {
      close();
      return false;
    }
  } catch (...) {
    // A bad vertex pool or header setting: nothing half-open stays behind.
    close();
    throw;
  }
  return true;
}

// The pool is freed after the base has closed, since instantiators keep a plain pointer to it.
void LODMeshDataset::close() {
  GeoReferencedDataset::close();
  m_vertexPool.reset();
}

bool LODMeshDataset::init_bb_store(const std::string& file) {
  if (!m_bbStore.open(file)) {
    LOG_ERROR("Error opening LOD mesh bounding box file " << file);
    return false;
  }
  return true;
}

void LODMeshDataset::header_loaded(TerrainQuadtreeHeader& header) {
  if (header.getChannelName() != CHANNEL_NAME)
    return;
  // Stored first, because load_vertex_pool and init_vertex_pool both branch on it.
  m_vertexPoolState = header.lodMeshSettings.vertexPoolState;
  if (!load_vertex_pool(header.lodMeshSettings.vertexPoolBaseLevel))
    throw std::runtime_error("loading vertex pool failed in dataset '" + m_datasetName + "'");
}

// The general directory setting wins over the dataset's own key; with neither, the pools lie
// beside the dataset. For "data/city" that gives "data/city-", while a configured "pools" gives
// "data/pools/" and "/pools" gives "/pools/" (POSIX separators).
std::string LODMeshDataset::vertexPoolPrefix() const {
  const INIFile& ini = pipelineContext().settings();
  std::string directory;
  const std::string ownKey = m_datasetName + "_VP_DIR";
  if (ini.hasParam(SETTING_VERTEX_POOL_DIR.getKey()))
    directory = ini.getString(SETTING_VERTEX_POOL_DIR.getKey());
  else if (ini.hasParam(ownKey))
    directory = ini.getString(ownKey);
  else
    return m_datasetPath + "-";
  boost::filesystem::path dir(directory);
  // Only a path with neither a root directory nor a drive or host name is taken relative to the
  // dataset's folder.
  if (!dir.has_root_directory() && !dir.has_root_name())
    dir = boost::filesystem::path(m_datasetPath + ".wb").parent_path() / dir;
  return dir.string() + "/";
}

bool LODMeshDataset::load_vertex_pool(unsigned headerBaseLevel) {
  const INIFile& ini = pipelineContext().settings();
  unsigned baseLevel = headerBaseLevel;
  // Only state 0 replaces the header's level. Here the dataset's own key wins over the general
  // setting, the reverse of the directory lookup: a general 3 with CITY_VP_BASELEVEL at 5 gives 5.
  if (m_vertexPoolState == 0) {
    const int configured = ini.get(SETTING_VERTEX_POOL_BASELEVEL);
    // A negative level is no level; the pool refuses it as too deep.
    baseLevel = configured < 0 ? ~0u : unsigned(configured);
    const std::string ownKey = m_datasetName + "_VP_BASELEVEL";
    if (ini.hasParam(ownKey))
      baseLevel = ini.get<unsigned>(ownKey);
  }
  m_vertexPoolBaseLevel = baseLevel;
  return init_vertex_pool(vertexPoolPrefix(), baseLevel);
}

// True with a null pool means that none is wanted; false means that a wanted pool did not load.
// State 0 wants one only when the force setting is on, state 2 in every case. Other values,
// including the initial -1, throw.
bool LODMeshDataset::init_vertex_pool(const std::string& prefix, unsigned baseLevel) {
  switch (m_vertexPoolState) {
  case 1:
    m_vertexPool.reset();
    return true;
  case 0:
    if (!pipelineContext().settings().get(SETTING_FORCE_VERTEX_POOL)) {
      m_vertexPool.reset();
      return true;
    }
    break;
  case 2:
    break;
  default:
    throw std::runtime_error("call to LODMeshDataset::using_vertex_pool() before state is known");
  }
  if (!m_vertexPool)
    m_vertexPool.reset(new QuadtreeVertexPool);
  if (m_vertexPool->loadVertexPool(prefix, baseLevel))
    return true;
  LOG_ERROR("Error opening vertex pool " << prefix << "*.vp");
  m_vertexPool.reset();
  return false;
}

void LODMeshDataset::init_stream_instantiators() {
  // Known, but made from the channel's header by get_instantiator(header).
  factories().registerFactory(CHANNEL_NAME, nullptr);
}

StreamInstantiator* LODMeshDataset::get_instantiator(const TerrainQuadtreeHeader& header) {
  if (header.getChannelName() != CHANNEL_NAME)
    return nullptr;
  bool flip = false;
  switch (header.lodMeshSettings.textureFlipV) {
  case 2:
    flip = true;
    break;
  case 1:
    flip = false;
    break;
  case 0:
    flip = pipelineContext().settings().get(SETTING_FLIP_LODMESH_TEXCOORD_V);
    break;
  default:
    throw std::runtime_error("invalid value in header (lod_mesh_settings.texture_flip_v)");
  }
  // With a null pool the base level has no effect, and the instantiator reads vertices from the
  // blobs at every level.
  return new LODMeshInstantiator(m_vertexPool.get(), m_vertexPoolBaseLevel, flip);
}

StreamInstantiator* LODMeshDataset::get_instantiator(const std::string&) {
  throw std::runtime_error("LODMeshDataset::get_instantiator(const string &): this code should "
                           "never be reached");
}
