#pragma once
// What the engine sees of every quadtree dataset: channels by name, decoded
// cell instances on request, and the per-frame synchronisation. Local files,
// streamed collections and dispatch datasets implement it.
//
// Render thread: beginNextRequestFrame(), then getInstance/releaseInstance
// during the frame's traversal, then syncChannels() and finishSync() once
// per frame. An asynchronous getInstance returns at once; a pipeline thread
// writes the instance into the destination slot: by the next
// syncChannels(), or, when that ran out of time, possibly later while the
// frame lasts. The slot publishes it, so the caller may look at any time.

#include "engine/geodata/pipeline/InstanceSlot.h"

#include <string>

class CoordinateTransform;
class GeoRefFactory;
class PipelineContext;
class RasterGeoReference;
struct trDatum;

class GeoReferencedDatasetInterface {
public:
  virtual ~GeoReferencedDatasetInterface() = default;

  virtual void setSharedIO(GeoReferencedDatasetInterface* other) = 0;
  virtual void set_encrypted(bool encrypted) = 0;
  virtual bool is_open() const = 0;
  virtual unsigned n_channels() const = 0;
  virtual bool hasChannel(const std::string& name) const = 0;
  // -1 when absent.
  virtual int getChannelIndex(const std::string& name) const = 0;
  // Requests cell (x, y, level + crown) of a channel. True when the request
  // was accepted, not that the instance is there.
  virtual bool getInstance(unsigned channel, unsigned x, unsigned y, unsigned level,
                           unsigned crown, InstanceSlot* destination, float priority,
                           bool asynchronous) = 0;
  virtual bool releaseInstance(unsigned channel, unsigned x, unsigned y, unsigned level,
                               void* instance) = 0;
  virtual void beginNextRequestFrame() = 0;
  virtual bool syncChannels() = 0;
  // Waits at most `budget` seconds; true when every pending channel
  // completed in time.
  virtual bool syncChannels(float budget) = 0;
  virtual void finishSync() = 0;
  virtual bool hasNode(unsigned channel, unsigned x, unsigned y, unsigned level) const = 0;
  virtual bool hasChildren(unsigned channel, unsigned x, unsigned y, unsigned level) const = 0;
  virtual bool needsStreaming() const = 0;
  virtual unsigned crown_levels(unsigned x, unsigned y, unsigned level,
                                const std::string& channel) const = 0;
  virtual unsigned n_instances() const = 0;
  virtual GeoRefFactory* getGeoRefFactory() = 0;
  virtual const GeoRefFactory* getGeoRefFactory() const = 0;
  virtual const trDatum* getDatum() const = 0;
  virtual const CoordinateTransform* getCoordinateTransform() const = 0;
  virtual const RasterGeoReference* getRasterGeoReference() const = 0;
  // The pipeline context that decodes the dataset's cells; the render
  // thread drains its queue of GL work. The process-wide one unless the
  // dataset was given another.
  virtual PipelineContext& pipelineContext() const;

  // By channel name; false for a name the dataset does not have.
  bool hasNode(const std::string& channel, unsigned x, unsigned y, unsigned level) const {
    const int index = getChannelIndex(channel);
    return index != -1 && hasNode(unsigned(index), x, y, level);
  }
  bool hasChildren(const std::string& channel, unsigned x, unsigned y, unsigned level) const {
    const int index = getChannelIndex(channel);
    return index != -1 && hasChildren(unsigned(index), x, y, level);
  }
};
