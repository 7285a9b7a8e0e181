#pragma once
// The one worker thread of a disk cache: every file operation on cached
// resources runs here as a task, one at a time in the order queued, so the
// threads that request and receive resources never wait for the disk.

#include "engine/foundation/threading/MTQueue.h"
#include "engine/foundation/threading/Thread.h"
#include "engine/foundation/util/ByteBuffer.h"
#include "engine/streaming/ResourceIdentifier.h"
#include "engine/streaming/cache/DiskCacheTypes.h"

#include <atomic>
#include <string>

class QuadtreeIO;

namespace korvaneNet {

class DiskCacheHost;
class DiskCacheManager;

class DiskCacheTask {
public:
  virtual ~DiskCacheTask() = default;
  virtual void process(DiskCacheHost* cache) = 0;

protected:
  static DiskCacheManager& getManager(DiskCacheHost* cache);
  static void noteCacheAccess(DiskCacheHost* cache);
};

class DiskCacheTaskStore : public DiskCacheTask {
public:
  DiskCacheTaskStore(ResourceIdentifier id, ResourceRevision revision, const utils::ByteBuffer& data,
                     unsigned offset)
      : m_id(id), m_revision(revision), m_data(data), m_offset(offset) {}
  void process(DiskCacheHost* cache) override;

private:
  ResourceIdentifier m_id;
  ResourceRevision m_revision;
  utils::ByteBuffer m_data; // shared with the received resource, not copied
  unsigned m_offset;
};

class DiskCacheTaskRequest : public DiskCacheTask {
public:
  DiskCacheTaskRequest(const std::string& type, const std::string& item, ResourceIdentifier id)
      : m_type(type), m_item(item), m_id(id) {}
  void process(DiskCacheHost* cache) override;

private:
  std::string m_type;
  std::string m_item;
  ResourceIdentifier m_id;
};

class DiskCacheTaskQuadtreeIORequest : public DiskCacheTask {
public:
  DiskCacheTaskQuadtreeIORequest(const std::string& type, const std::string& item, unsigned x, unsigned y,
                                 unsigned level, QuadtreeIO* io)
      : m_type(type), m_item(item), m_x(x), m_y(y), m_level(level), m_io(io) {}
  void process(DiskCacheHost* cache) override;

private:
  std::string m_type;
  std::string m_item;
  unsigned m_x, m_y, m_level;
  QuadtreeIO* m_io;
};

class DiskCacheTaskDelete : public DiskCacheTask {
public:
  explicit DiskCacheTaskDelete(ResourceIdentifier id) : m_id(id) {}
  void process(DiskCacheHost* cache) override;

private:
  ResourceIdentifier m_id;
};

class DiskCacheThread : public Thread, public DiskCacheTypes {
public:
  explicit DiskCacheThread(DiskCacheHost* cache) : m_cache(cache) {}
  ~DiskCacheThread() override;

  void enqueueStore(ResourceIdentifier id, ResourceRevision revision, const utils::ByteBuffer& data,
                    unsigned offset);
  void enqueueRequest(const std::string& type, const std::string& item, ResourceIdentifier id);
  void enqueueRemove(ResourceIdentifier id);
  void enqueueLocalQuadtreeRequest(const std::string& type, const std::string& item, unsigned x, unsigned y,
                                   unsigned level, QuadtreeIO* io);
  // For callers (and tests) that need to run a task of their own in order.
  void enqueue(DiskCacheTask* task) { m_queue.append(task); }

  void stop() override { m_stopRequested = true; }
  std::size_t queuedTasks() const { return m_queue.size(); }

protected:
  void thread() override;

private:
  DiskCacheHost* m_cache;
  std::atomic<bool> m_stopRequested{false};
  MTQueue<DiskCacheTask*> m_queue;
};

} // namespace korvaneNet
