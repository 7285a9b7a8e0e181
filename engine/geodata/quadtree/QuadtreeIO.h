#pragma once
// The back end that holds the cells of one channel of a quadtree dataset.
// The order of the virtual operations is shared with the streaming client's
// network back end, which derives from MultiChannelIO and replaces the
// asynchronous ones.

#include "engine/foundation/util/ByteBuffer.h"

#include <atomic>
#include <memory>
#include <mutex>

// Completion of one asynchronous cell read. At most one of the three calls
// is made per request; whoever holds the request destroys the callback
// afterwards, also when none was made.
class ASyncCallback {
public:
  enum ErrorCode {
    // The delivered offset lies beyond the received data (network back end).
    DATA_OUT_OF_RANGE = 1,
    // The back end has no readable bytes for the cell.
    NO_CELL_DATA = 2,
  };

  virtual ~ASyncCallback() = default;
  // The cell's bytes start at `offset` in `data` and run to its end.
  virtual void io_completed(utils::ByteBuffer data, unsigned offset) = 0;
  virtual void io_error(ErrorCode code) = 0;
  virtual void io_canceled() = 0;
};

class QuadtreeIO {
public:
  struct ASyncRequest {
    unsigned x = 0, y = 0, level = 0;
    std::unique_ptr<ASyncCallback> callback;
  };
  class AsyncIOThread;

  QuadtreeIO();
  QuadtreeIO(const QuadtreeIO&) = delete;
  QuadtreeIO& operator=(const QuadtreeIO&) = delete;
  virtual ~QuadtreeIO();

  virtual bool isInitialized() const = 0;
  // The cell's bytes, valid until releaseCellData; null with size 0 when the
  // cell has none or cannot be read.
  virtual char* readCellData(unsigned x, unsigned y, unsigned level, unsigned& size) = 0;
  virtual bool supportsAsyncRequests() { return is_io_threadsafe(); }
  // Queues a read on the back end's worker thread, which is started by the
  // first request. The back end owns the callback from this call on.
  virtual bool requestCellData(unsigned x, unsigned y, unsigned level, ASyncCallback* callback);
  virtual bool hasAsyncRequestsPending() const;
  // Drops every queued request without calling its callback.
  virtual void clearAsyncRequests();
  virtual void flushAsyncRequests() {}
  virtual void releaseCellData(unsigned x, unsigned y, unsigned level, char* data) = 0;
  virtual bool hasCellData(unsigned x, unsigned y, unsigned level) = 0;
  virtual void writeCellData(unsigned x, unsigned y, unsigned level, char* data, unsigned size) = 0;
  virtual unsigned levels() const = 0;
  virtual unsigned trunk_levels() const = 0;
  virtual unsigned crown_levels() const = 0;
  virtual unsigned getAuxHeaderSize() const = 0;
  virtual bool writeAuxHeader(void* block) = 0;
  virtual bool readAuxHeader(void* block) = 0;
  virtual bool is_io_threadsafe() const { return false; }

protected:
  // Ends the worker thread; requests still queued are cancelled. Every back
  // end calls this first in its destructor, since the worker calls
  // readCellData and must not meet a half-destroyed object.
  void stopAsyncThread();

private:
  std::mutex m_mutex;
  std::atomic<AsyncIOThread*> m_asyncThread{nullptr};
};

// The QuadtreeIO of one channel of a file that holds several channels.
class MultiChannelIO : public QuadtreeIO {
public:
  virtual bool open(const char* path, unsigned channel, bool readOnly) = 0;
  virtual unsigned channels() const = 0;
  // Whether cell data is scrambled on storage; ignored unless a container
  // supports it.
  virtual void setEncryption(bool) {}

  // Opens a channel of a dataset file in whichever local container format
  // it holds; null when neither opens it. Owned by the caller.
  static MultiChannelIO* createIO(const char* path, unsigned channel, bool readOnly);
};
