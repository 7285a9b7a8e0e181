/*
 * Opens a multi-channel quadtree container and hands out the cells of its channels through one
 * QuadtreeCache per channel. Opening runs in fixed stages: back ends, headers, the name index,
 * caches, then the georeference objects built from the main channel's header. Back ends, headers,
 * caches and flags are parallel vectors indexed by channel position, and m_channelIndex maps names
 * to those positions. A channel that fails keeps its position and goes without a cache, so the
 * other positions do not shift. In use, getInstance marks a channel as pending and syncChannels
 * completes what is pending. Closing empties the vectors together.
 */
#include "engine/terrain/dataset/GeoReferencedDataset.h"

#include "engine/foundation/ini/IniParameter.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/geodata/georef/RasterGeoReference.h"
#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/geodata/pipeline/AccessQueue.h"
#include "engine/geodata/pipeline/CacheGroup.h"
#include "engine/geodata/pipeline/CacheKeeper.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/geodata/pipeline/QuadtreeCache.h"
#include "engine/geodata/quadtree/QuadtreeIO.h"
#include "engine/render/GLCallbacks.h"
#include "engine/terrain/dataset/EngineClock.h"

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

using ini_parameters::IniParameter;

// Each shared cache has two limits, a node count and a size in MB. They are read only when the
// context creates that cache, so changing them later does not resize an existing one.
const IniParameter<unsigned> SETTING_INSTANCE_CACHE_NODES("INSTANCE_CACHE_NODES", 16384);
const IniParameter<int> SETTING_INSTANCE_CACHE_SIZE_MB("INSTANCE_CACHE_SIZE_MB", 256);
const IniParameter<unsigned> SETTING_COMPRESSED_CACHE_NODES("COMPRESSED_CACHE_NODES", 16384);
const IniParameter<int> SETTING_COMPRESSED_CACHE_SIZE_MB("COMPRESSED_CACHE_SIZE_MB", 256);

constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;

} // namespace

GeoReferencedDataset::GeoReferencedDataset(PipelineContext* context)
    : m_context(PipelineContext::orShared(context)) {}

GeoReferencedDataset::~GeoReferencedDataset() {
  // Our own close, not a derived one: the derived part is gone already.
  GeoReferencedDataset::close();
}

unsigned GeoReferencedDataset::cacheByteLimit(long long megabytes) {
  if (megabytes < 1)
    megabytes = 1;
  // Widening before the multiplication matters: 256 gives 268435456 bytes, while 4096 gives
  // 4294967296, one more than 32 bits can hold, and is capped to 0xFFFFFFFF below.
  const std::uint64_t bytes = std::uint64_t(megabytes) * kMiB;
  return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : unsigned(bytes);
}

void GeoReferencedDataset::setSharedIO(GeoReferencedDatasetInterface* other) {
  if (auto* dataset = dynamic_cast<GeoReferencedDataset*>(other))
    m_sharedIO = dataset->m_sharedIO;
}

// True for an indexed name even when its cache could not be made, so callers that need cells must
// also check get_cache for null.
bool GeoReferencedDataset::hasChannel(const std::string& name) const {
  return m_channelIndex.count(name) != 0;
}

int GeoReferencedDataset::get_channel_idx(const std::string& name) const {
  auto found = m_channelIndex.find(name);
  return found == m_channelIndex.end() ? -1 : found->second;
}

// Both bounds are needed: m_channelCount is set while the back ends open, before m_caches gets its
// size. The result is also null for a channel that was skipped, so each caller has to test it.
QuadtreeCache* GeoReferencedDataset::cacheAt(unsigned channel) const {
  return channel < m_channelCount && channel < m_caches.size() ? m_caches[channel].get()
                                                                : nullptr;
}

QuadtreeCache* GeoReferencedDataset::get_cache(const std::string& name) const {
  const int index = get_channel_idx(name);
  return index < 0 ? nullptr : cacheAt(unsigned(index));
}

// Copies the header out, so the caller's copy survives a close. On false, out is left untouched.
bool GeoReferencedDataset::get_header(const std::string& name, TerrainQuadtreeHeader& out) const {
  const int index = get_channel_idx(name);
  if (index < 0 || unsigned(index) >= m_headers.size())
    return false;
  out = m_headers[index];
  return true;
}

// Points into m_headers, so the result is good only until the headers are replaced by closing,
// opening or reordering.
const TerrainQuadtreeHeader* GeoReferencedDataset::mainHeader() const {
  const int index = get_channel_idx(get_georeferenced_channel_name());
  return index < 0 || unsigned(index) >= m_headers.size() ? nullptr : &m_headers[index];
}

const trDatum* GeoReferencedDataset::getDatum() const {
  const TerrainQuadtreeHeader* header = mainHeader();
  return header ? &header->projection.datum : nullptr;
}

const CoordinateTransform* GeoReferencedDataset::getCoordinateTransform() const {
  return m_coordinateTransform.get();
}

const RasterGeoReference* GeoReferencedDataset::getRasterGeoReference() const {
  return m_rasterGeoReference.get();
}

// ------------------------------------------------------------- cell access

bool GeoReferencedDataset::getInstance(unsigned channel, unsigned x, unsigned y, unsigned level,
                                       unsigned crown, InstanceSlot* destination, float priority,
                                       bool asynchronous) {
  QuadtreeCache* cache = cacheAt(channel);
  if (!cache)
    return false;
  // The cache counts levels through trunk and crown together, so level 4 with crown 2 asks for
  // node level 6.
  cache->getNode(x, y, level + crown, destination, priority, asynchronous);
  // Only asynchronous requests leave work for syncChannels. The index is in range because
  // m_pending has m_channelCount entries and cacheAt has checked the channel.
  if (asynchronous)
    m_pending[channel] = true;
  ++m_instanceCount;
  return true;
}

// The cell position is ignored: the instance pointer alone identifies what is released, and a
// pointer the channel's cache does not own is refused with false.
bool GeoReferencedDataset::releaseInstance(unsigned channel, unsigned, unsigned, unsigned,
                                           void* instance) {
  QuadtreeCache* cache = cacheAt(channel);
  if (!cache || !cache->isInstanceOwner(instance))
    return false;
  cache->releaseNode(instance, false);
  // finishSync may have replaced the count with a lower one, and an unsigned decrement from zero
  // would wrap and block reorder_channels.
  if (m_instanceCount)
    --m_instanceCount;
  return true;
}

bool GeoReferencedDataset::hasNode(unsigned channel, unsigned x, unsigned y,
                                   unsigned level) const {
  QuadtreeCache* cache = cacheAt(channel);
  return cache && cache->node_exists(x, y, level);
}

bool GeoReferencedDataset::hasChildren(unsigned channel, unsigned x, unsigned y,
                                       unsigned level) const {
  QuadtreeCache* cache = cacheAt(channel);
  return cache && !cache->isLeaf(x, y, level);
}

// Crown levels hang below the last trunk level only. With 5 trunk levels, level 4 returns the
// cache's crown count, and levels 0 to 3 return 0.
unsigned GeoReferencedDataset::crown_levels(unsigned, unsigned, unsigned level,
                                            const std::string& channel) const {
  QuadtreeCache* cache = get_cache(channel);
  if (!cache || level + 1 != cache->trunk_levels())
    return 0;
  return cache->crown_levels();
}

// ------------------------------------------------------------------- frames

void GeoReferencedDataset::beginNextRequestFrame() {
  for (auto& cache : m_caches)
    if (cache)
      cache->nextRequestFrame();
}

// Ends the request frame on every cache, including those with nothing pending, since
// beginNextRequestFrame started one on each. Pending channels are then completed without a time
// limit, and the GL callbacks run last.
bool GeoReferencedDataset::syncChannels() {
  for (auto& cache : m_caches)
    if (cache)
      cache->finishRequestFrame();
  for (unsigned i = 0; i < m_pending.size(); ++i) {
    if (!m_pending[i])
      continue;
    if (QuadtreeCache* cache = cacheAt(i))
      cache->completeRequests();
    m_pending[i] = false;
  }
  m_context.glCallbacks().executeAll();
  return true;
}

// Shares one budget in seconds among the pending channels in position order. With 0.010 and a
// first channel that takes 0.007, the second gets about 0.003. A budget of zero or less is passed
// to each cache unchanged.
bool GeoReferencedDataset::syncChannels(float budget) {
  for (auto& cache : m_caches)
    if (cache)
      cache->finishRequestFrame();
  const float deadline = terrain::engineTime() + budget;
  bool spent = false;
  bool complete = true;
  for (unsigned i = 0; i < m_pending.size(); ++i) {
    if (!m_pending[i])
      continue;
    m_pending[i] = false;
    QuadtreeCache* cache = cacheAt(i);
    if (!cache)
      continue;
    float left = budget;
    if (budget > 0) {
      // Once nothing is left, later channels get 0 without another look at the clock, but are
      // still called.
      left = spent ? 0.f : std::max(deadline - terrain::engineTime(), 0.f);
      spent = left <= 0;
    }
    // The call stands on the left of && so that it is made even after an earlier channel reported
    // false.
    complete = cache->completeRequests(left) && complete;
  }
  m_context.glCallbacks().executeAll();
  return complete;
}

// Replaces the running count of getInstance and releaseInstance with the sum of active nodes the
// caches report, which removes any drift between the two.
void GeoReferencedDataset::finishSync() {
  unsigned count = 0;
  for (auto& cache : m_caches)
    if (cache)
      count += cache->active_node_cnt();
  m_instanceCount = count;
}

// ------------------------------------------------------------------ opening

bool GeoReferencedDataset::open(const std::string& path) {
  // Set before init, because the back ends and the lookup of the projection's folder both read it.
  m_filePath = path + ".wb";
  if (!init()) {
    close_channels();
    LOG_ERROR("Failed to open dataset " << m_filePath);
    return false;
  }
  return true;
}

void GeoReferencedDataset::close() {
  m_geoRefFactory.reset();
  m_rasterGeoReference.reset();
  m_coordinateTransform.reset();
  close_channels();
}

// The order is binding: headers are read through the back ends, check_headers fills the index that
// the georeference stages search, and the caches need both back ends and headers. Starting with
// close_channels lets a dataset be opened again without leftovers.
bool GeoReferencedDataset::init() {
  close_channels();
  init_stream_instantiators();
  if (!init_io_backends() || !init_headers()) {
    close_channels();
    return false;
  }
  check_headers();
  init_caches();
  bool ok = init_georef_factory();
  if (ok && !init_raster_georeference()) {
    LOG_ERROR("Error initialising raster georeference.");
    ok = false;
  }
  if (ok && !init_coordinate_transform()) {
    LOG_ERROR("Error initialising coordinate transform.");
    ok = false;
  }
  if (!ok)
    close_channels();
  return ok;
}

MultiChannelIO* GeoReferencedDataset::createBackEnd(const std::string& path, unsigned channel) {
  return MultiChannelIO::createIO(path.c_str(), channel, true);
}

bool GeoReferencedDataset::init_io_backends() {
  // The back end of channel 0 also tells how many channels the container has, so failing to open
  // it fails the whole dataset. It is reused for slot 0 below instead of being opened twice.
  std::shared_ptr<MultiChannelIO> first(createBackEnd(m_filePath, 0));
  if (!first || !first->isInitialized()) {
    LOG_ERROR("Error reading terrain quadtree " << m_filePath);
    return false;
  }
  m_channelCount = first->channels();
  m_openChannels = 0;
  m_io.assign(m_channelCount, nullptr);
  m_skipped.assign(m_channelCount, false);
  for (unsigned i = 0; i < m_channelCount; ++i) {
    std::shared_ptr<MultiChannelIO> io =
        i == 0 ? first : std::shared_ptr<MultiChannelIO>(createBackEnd(m_filePath, i));
    if (io && io->isInitialized()) {
      // The encryption flag is passed on here, so set_encrypted must be called before opening to
      // affect these back ends.
      io->setEncryption(m_encrypted);
      m_io[i] = io;
    } else {
      LOG_WARNING(10, "Error opening channel " << i << " of " << m_filePath
                                               << ". Skipping channel.");
    }
  }
  return true;
}

void GeoReferencedDataset::resetChannelSlots(unsigned count) {
  m_channelCount = count;
  m_openChannels = 0;
  m_io.resize(count);
  m_skipped.assign(count, false);
}

// The open count changes only when a slot goes from empty to filled or back; swapping one back end
// for another leaves it alone. An index beyond the slots is ignored. init_caches later restarts
// the count from the caches it makes.
void GeoReferencedDataset::setChannelBackEnd(unsigned channel, std::shared_ptr<MultiChannelIO> io) {
  if (channel >= m_io.size())
    return;
  if (io && !m_io[channel])
    ++m_openChannels;
  else if (!io && m_io[channel] && m_openChannels)
    --m_openChannels;
  m_io[channel] = std::move(io);
}

bool GeoReferencedDataset::init_headers() {
  // One header per slot, empty slots included, keeps header and back-end positions equal.
  m_headers.assign(m_io.size(), TerrainQuadtreeHeader());
  for (unsigned i = 0; i < m_io.size(); ++i) {
    if (!m_io[i])
      continue;
    if (read_header(*m_io[i], m_headers[i])) {
      init_header(m_headers[i]);
    } else {
      LOG_WARNING(10, "Error reading header for channel " << i << " in " << m_filePath
                                                          << ". Skipping channel.");
      close_channel(i);
    }
  }
  // A single unreadable header does not fail the opening. If it was the main channel's,
  // init_georef_factory fails for want of its name.
  return true;
}

bool GeoReferencedDataset::read_header(QuadtreeIO& io, TerrainQuadtreeHeader& header) {
  return header.readFrom(io);
}

void GeoReferencedDataset::init_header(TerrainQuadtreeHeader& header) {
  header.applyCorrections();
  header_loaded(header);
}

void GeoReferencedDataset::header_loaded(TerrainQuadtreeHeader&) {}

void GeoReferencedDataset::check_headers() {
  for (unsigned i = 0; i < m_io.size(); ++i) {
    if (!m_io[i] || m_skipped[i])
      continue;
    const std::string name = m_headers[i].getChannelName();
    // emplace keeps the existing entry, so of two channels with the same name the one at the lower
    // position wins. Closing the later one leaves that entry alone, because close_channel erases
    // by position and not by name.
    if (m_channelIndex.emplace(name, int(i)).second)
      continue;
    LOG_WARNING(1, "Channel with name " << name << " encountered twice! Skipping!");
    close_channel(i);
  }
}

void GeoReferencedDataset::init_caches() {
  // From here on the count means channels with a working cache, which is what is_open reports.
  m_openChannels = 0;
  m_caches.clear();
  m_caches.resize(m_channelCount);
  m_pending.assign(m_channelCount, false);

  // Made from the settings by the first dataset of the context that needs them.
  const INIFile* ini = &m_context.settings();
  std::shared_ptr<CacheGroup> group = m_context.sharedInstanceCache([ini] {
    const unsigned nodes = ini->get(SETTING_INSTANCE_CACHE_NODES);
    const unsigned bytes = cacheByteLimit(ini->get(SETTING_INSTANCE_CACHE_SIZE_MB));
    LOG_INFO(1, "Shared instance cache initialized with size: " << bytes / kMiB << "MB and max "
                                                                << nodes << "nodes.");
    return std::make_shared<CacheGroup>(LRU, nodes, bytes);
  });
  quadcache::CacheKeeper* keeper = m_context.sharedCompressedCache([ini] {
    const unsigned nodes = ini->get(SETTING_COMPRESSED_CACHE_NODES);
    const unsigned cost = cacheByteLimit(ini->get(SETTING_COMPRESSED_CACHE_SIZE_MB));
    LOG_INFO(1, "Shared compressed cache initialized with size: " << cost / kMiB << "MB and max "
                                                                  << nodes << "nodes.");
    return std::make_unique<quadcache::CacheKeeper>(nodes, cost);
  });

  for (unsigned i = 0; i < m_channelCount; ++i) {
    m_pending[i] = false;
    if (i >= m_io.size() || !m_io[i] || m_skipped[i])
      continue;
    std::unique_ptr<QuadtreeCache> cache(new QuadtreeCache(m_io[i]->trunk_levels(),
                                                           QuadtreeCache::DEFAULT_CACHING,
                                                           m_io[i]->crown_levels(), &m_context));
    const std::string name = m_headers[i].getChannelName();
    StreamInstantiator* prototype = get_instantiator(m_headers[i]);
    if (!prototype) {
      LOG_WARNING(1, "Error initialising instantiator for channel " << i << "(" << name
                                                                    << ")! Skipping!");
      continue;
    }
    // The cache receives a bare back-end pointer while m_io holds the ownership, so a back end has
    // to stay in m_io as long as its cache is in use.
    if (!cache->initChannel(prototype, m_io[i].get(), true, group, keeper)) {
      LOG_WARNING(1, "Error initialising cache for channel " << name << "! Skipping!");
      continue;
    }
    LOG_INFO(10, "Opened channel " << name);
    // Stored only after initChannel succeeded. On the earlier exits the slot stays null and
    // cacheAt reports the channel as unusable, though its name remains in the index.
    m_caches[i] = std::move(cache);
    ++m_openChannels;
  }
}

StreamInstantiator* GeoReferencedDataset::get_instantiator(const std::string& name) {
  if (!m_factories.hasFactory(name))
    return nullptr;
  std::shared_ptr<StreamInstantiatorFactory> factory = m_factories.getFactory(name);
  return factory ? factory->createInstantiator() : nullptr;
}

StreamInstantiator* GeoReferencedDataset::get_instantiator(const TerrainQuadtreeHeader& header) {
  return get_instantiator(header.getChannelName());
}

unsigned GeoReferencedDataset::get_georeferenced_channel_selection_weight(
    const std::string& name) const {
  return name == get_georeferenced_channel_name() ? 1 : 0;
}

// Ignored here; a derived dataset whose main channel can be chosen overrides it.
void GeoReferencedDataset::set_georeferenced_channel_name(const std::string&) {}

bool GeoReferencedDataset::init_georef_factory() {
  const std::string main = get_georeferenced_channel_name();
  const int index = get_channel_idx(main);
  if (index < 0) {
    LOG_WARNING(1, "The main channel (" << main
                                        << "), required for georeferencing, has not been found.");
    return false;
  }
  m_geoRefFactory.reset();
  // A composed projection's reference file lies beside the dataset.
  const std::string folder = boost::filesystem::path(m_filePath).parent_path().string();
  // Indexing m_io is valid because check_headers gives an index entry only to a channel with a
  // back end. For "maps/area.wb" the folder is "maps"; for a bare "area.wb" it is empty and
  // becomes ".".
  m_geoRefFactory.reset(GeoRefFactory::createInstance(
      m_headers[index], m_io[index]->crown_levels(), folder.empty() ? "." : folder));
  if (!m_geoRefFactory) {
    LOG_ERROR("Unhandled projection.");
    return false;
  }
  return true;
}

bool GeoReferencedDataset::init_raster_georeference() {
  m_rasterGeoReference.reset();
  const std::string main = get_georeferenced_channel_name();
  for (const TerrainQuadtreeHeader& header : m_headers) {
    if (header.getChannelName() != main)
      continue;
    const trGeoTransform& t = header.geoTransform;
    // Turns extent divided by scale into a sample count, dropping the fraction. An extent of 1000
    // at scale 0.5 gives 2000, and -1000 at -0.5 gives 2000 too. Opposite signs give a negative
    // quotient and therefore 0.
    auto truncated = [](double value) -> unsigned {
      // Out of range (or not a number) gives an empty raster, not undefined
      // behaviour.
      return value >= 0 && value < 4294967296.0 ? unsigned(value) : 0u;
    };
    m_rasterGeoReference.reset(new RasterGeoReference(
        Vector2<float>(float(t.originX), float(t.originY)),
        Vector2<float>(float(t.unitScaleX), float(t.unitScaleY)),
        truncated(t.extentX / t.unitScaleX), truncated(t.extentY / t.unitScaleY)));
    return true;
  }
  return false;
}

bool GeoReferencedDataset::init_coordinate_transform() {
  m_coordinateTransform.reset();
  const std::string main = get_georeferenced_channel_name();
  for (const TerrainQuadtreeHeader& header : m_headers) {
    if (header.getChannelName() != main)
      continue;
    m_coordinateTransform = CoordinateTransform::factory()->createInstance(header.projection);
    break;
  }
  // A main channel that is absent and a projection the factory cannot handle both end here as
  // null, and so as false.
  return m_coordinateTransform != nullptr;
}

// ------------------------------------------------------------------ closing

void GeoReferencedDataset::close_channels() {
  finishSync();
  for (auto& cache : m_caches)
    if (cache)
      cache->closeChannel();
  m_caches.clear();
  m_io.clear();
  m_headers.clear();
  m_skipped.clear();
  m_pending.clear();
  m_channelCount = 0;
  m_openChannels = 0;
  m_instanceCount = 0;
  m_channelIndex.clear();
}

// Erases the name and sets the skip flag but keeps the slot's back end and header in place.
// check_headers and init_caches pass over flagged slots.
void GeoReferencedDataset::close_channel(unsigned channel) {
  if (channel < m_caches.size() && m_caches[channel]) {
    m_caches[channel]->closeChannel();
    m_caches[channel].reset();
    if (m_openChannels)
      --m_openChannels;
  }
  for (auto it = m_channelIndex.begin(); it != m_channelIndex.end(); ++it)
    if (it->second == int(channel)) {
      m_channelIndex.erase(it);
      break;
    }
  if (channel < m_skipped.size())
    m_skipped[channel] = true;
}

// --------------------------------------------------------------- reordering

std::vector<std::string> GeoReferencedDataset::get_channel_order() const {
  std::vector<std::string> order;
  for (unsigned i = 0; i < m_channelCount; ++i)
    order.push_back(cacheAt(i) && i < m_headers.size() ? m_headers[i].getChannelName()
                                                       : std::string());
  return order;
}

bool GeoReferencedDataset::reorder_channels(std::vector<std::string> order) {
  if (!is_open() || n_instances() != 0)
    return false;
  std::map<std::string, unsigned> listed;
  for (unsigned i = 0; i < order.size(); ++i)
    listed[order[i]] = i;
  std::map<unsigned, unsigned> moves; // old position -> new position
  unsigned next = unsigned(order.size());
  // The index is walked in name order, so unlisted channels follow alphabetically, not by old
  // position. With geometry at 0, normalmap at 1 and texturemap at 2, listing only texturemap
  // moves it to 0, geometry to 1 and normalmap to 2.
  for (const auto& entry : m_channelIndex) {
    auto found = listed.find(entry.first);
    moves[unsigned(entry.second)] = found != listed.end() ? found->second : next++;
  }
  std::vector<std::unique_ptr<QuadtreeCache>> caches(next);
  std::vector<std::shared_ptr<MultiChannelIO>> io(next);
  std::vector<TerrainQuadtreeHeader> headers(next);
  for (const auto& move : moves) {
    const unsigned from = move.first, to = move.second;
    if (from < m_caches.size())
      caches[to] = std::move(m_caches[from]);
    if (from < m_io.size())
      io[to] = m_io[from];
    if (from < m_headers.size())
      headers[to] = m_headers[from];
  }
  m_caches = std::move(caches);
  m_io = std::move(io);
  m_headers = std::move(headers);
  return true;
}
