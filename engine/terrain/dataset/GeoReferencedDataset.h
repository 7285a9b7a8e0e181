#pragma once
// A quadtree dataset in local files: the container "<path>.wb" with one
// header block, back end and cell cache per channel, and the georeference
// made from the header of the main channel. Derived datasets name the main
// channel and register the decoders of their channels.
//
// The caches of every channel take their stages, and the instance and
// compressed caches they share with the other datasets, from the dataset's
// pipeline context.
//
// Threads: every operation runs on one thread at a time, in practice the
// render thread (opening on the thread that makes the dataset). The caches
// lock themselves; decoded instances arrive from pipeline threads.

#include "engine/geodata/georef/TerrainQuadtreeHeader.h"
#include "engine/geodata/datasets/GeoReferencedDatasetInterface.h"
#include "engine/geodata/pipeline/StreamInstantiator.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class MultiChannelIO;
class QuadtreeCache;
class QuadtreeIO;

class GeoReferencedDataset : public virtual GeoReferencedDatasetInterface {
public:
  // The caches use `context`, the process-wide one when null; it outlives
  // the dataset.
  explicit GeoReferencedDataset(PipelineContext* context = nullptr);
  ~GeoReferencedDataset() override;
  GeoReferencedDataset(const GeoReferencedDataset&) = delete;
  GeoReferencedDataset& operator=(const GeoReferencedDataset&) = delete;

  // GeoReferencedDatasetInterface
  void setSharedIO(GeoReferencedDatasetInterface* other) override;
  void set_encrypted(bool encrypted) override { m_encrypted = encrypted; }
  bool is_open() const override { return m_openChannels != 0; }
  unsigned n_channels() const override { return m_channelCount; }
  bool hasChannel(const std::string& name) const override;
  int getChannelIndex(const std::string& name) const override { return get_channel_idx(name); }
  bool getInstance(unsigned channel, unsigned x, unsigned y, unsigned level, unsigned crown,
                   InstanceSlot* destination, float priority, bool asynchronous) override;
  bool releaseInstance(unsigned channel, unsigned x, unsigned y, unsigned level,
                       void* instance) override;
  void beginNextRequestFrame() override;
  bool syncChannels() override;
  bool syncChannels(float budget) override;
  void finishSync() override;
  bool hasNode(unsigned channel, unsigned x, unsigned y, unsigned level) const override;
  bool hasChildren(unsigned channel, unsigned x, unsigned y, unsigned level) const override;
  using GeoReferencedDatasetInterface::hasChildren;
  using GeoReferencedDatasetInterface::hasNode;
  bool needsStreaming() const override { return false; }
  unsigned crown_levels(unsigned x, unsigned y, unsigned level,
                        const std::string& channel) const override;
  unsigned n_instances() const override { return m_instanceCount; }
  GeoRefFactory* getGeoRefFactory() override { return m_geoRefFactory.get(); }
  const GeoRefFactory* getGeoRefFactory() const override { return m_geoRefFactory.get(); }
  // Inside the main channel's header; meaningful while the dataset is open.
  const trDatum* getDatum() const override;
  const CoordinateTransform* getCoordinateTransform() const override;
  const RasterGeoReference* getRasterGeoReference() const override;
  PipelineContext& pipelineContext() const override { return m_context; }

  // Opens "<path>.wb".
  virtual bool open(const std::string& path);
  virtual void close();
  // The channel name at every position; "" for a channel without cache.
  virtual std::vector<std::string> get_channel_order() const;
  // Moves caches, back ends and headers to the listed order (names listed
  // twice take their last place; unlisted channels follow). Only while open
  // and no instance is out.
  virtual bool reorder_channels(std::vector<std::string> order);
  // The corrections every header read gets, then header_loaded.
  virtual void init_header(TerrainQuadtreeHeader& header);
  virtual void header_loaded(TerrainQuadtreeHeader& header);
  // Null for a name without a registered decoder.
  virtual StreamInstantiator* get_instantiator(const std::string& name);
  virtual StreamInstantiator* get_instantiator(const TerrainQuadtreeHeader& header);
  virtual unsigned get_georeferenced_channel_selection_weight(const std::string& name) const;
  // The channel whose header georeferences the dataset.
  virtual std::string get_georeferenced_channel_name() const = 0;
  virtual void set_georeferenced_channel_name(const std::string& name);
  virtual bool init();
  virtual bool init_io_backends();
  virtual bool init_headers();
  virtual void init_stream_instantiators() = 0;

  // One channel's header block; false, with an error line, when the back
  // end's block is not 16384 bytes or cannot be read.
  static bool read_header(QuadtreeIO& io, TerrainQuadtreeHeader& header);

  int get_channel_idx(const std::string& name) const;
  QuadtreeCache* get_cache(const std::string& name) const;
  bool get_header(const std::string& name, TerrainQuadtreeHeader& out) const;
  GeoRefFactory* get_georef_factory() const { return m_geoRefFactory.get(); }
  // The container's path: the path given to open followed by ".wb".
  const std::string& filePath() const { return m_filePath; }
  bool isEncrypted() const { return m_encrypted; }

  // The byte limits of the shared caches from their settings in MiB: in
  // 64-bit arithmetic, at least 1 MiB and at most 4 GiB - 1, so no setting
  // wraps to a zero limit.
  static unsigned cacheByteLimit(long long megabytes);

protected:
  // The back end of one channel of the container, owned by the caller;
  // null when it cannot be opened. Tests put their own in between.
  virtual MultiChannelIO* createBackEnd(const std::string& path, unsigned channel);
  StreamInstantiatorFactories& factories() { return m_factories; }
  // The main channel's header; null when it is absent.
  const TerrainQuadtreeHeader* mainHeader() const;

  // For datasets whose back ends and headers come from elsewhere than a
  // container (streamed collections), in their own init_io_backends and
  // init_headers: `count` channel slots, none open yet (surplus back ends
  // are released); a back end put into a slot and counted as open; and the
  // header blocks, which init_headers makes one per slot.
  void resetChannelSlots(unsigned count);
  void setChannelBackEnd(unsigned channel, std::shared_ptr<MultiChannelIO> io);
  const std::vector<std::shared_ptr<MultiChannelIO>>& channelBackEnds() const { return m_io; }
  std::vector<TerrainQuadtreeHeader>& headerBlocks() { return m_headers; }

private:
  void close_channels();
  // Takes a channel out of use while the dataset opens.
  void close_channel(unsigned channel);
  void check_headers();
  void init_caches();
  bool init_georef_factory();
  bool init_raster_georeference();
  bool init_coordinate_transform();
  // The cache of a usable channel position, or null.
  QuadtreeCache* cacheAt(unsigned channel) const;

  PipelineContext& m_context;
  unsigned m_instanceCount = 0;
  std::vector<std::shared_ptr<MultiChannelIO>> m_io;
  std::vector<TerrainQuadtreeHeader> m_headers;
  std::vector<bool> m_skipped;
  bool m_encrypted = false;
  unsigned m_channelCount = 0;
  unsigned m_openChannels = 0;
  StreamInstantiatorFactories m_factories;
  std::vector<std::unique_ptr<QuadtreeCache>> m_caches;
  std::vector<bool> m_pending;
  std::map<std::string, int> m_channelIndex;
  void* m_sharedIO = nullptr;
  std::string m_filePath;
  std::unique_ptr<GeoRefFactory> m_geoRefFactory;
  std::unique_ptr<RasterGeoReference> m_rasterGeoReference;
  std::unique_ptr<CoordinateTransform> m_coordinateTransform;
};
