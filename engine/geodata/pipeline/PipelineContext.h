#pragma once
// What the quadtree caches of one back-end family share: the stage threads
// (one IO stage per kind of back end, one instantiation stage, each alive
// while a cache holds it), the instance cache and compressed cache that
// their datasets share, the queue of work for the render thread (GL objects
// of evicted instances), the counters of stage threads and refused
// requests, and the settings store their datasets read. Datasets and caches are given a context when they are made;
// those given none use the process-wide one, so the local datasets and a
// streaming client can share one context or keep to their own.
//
// A context outlives the caches, datasets and instantiators that use it.
// Its queue is drained on the render thread (the datasets' synchronisation
// does it); one destroyed with work queued deletes that work unexecuted.
//
// Threads: any thread. The context's lock guards the pools and shared
// caches while they are looked up or made; it is taken before any lock of
// the pipeline and held only for that.

#include "engine/render/GLCallbacks.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class CacheGroup;
class INIFile;
class PipelineThreadPool;
namespace quadcache {
class CacheKeeper;
}

class PipelineContext {
public:
  // Its datasets read an empty store of its own.
  PipelineContext();
  // Its datasets read `settings`, which outlives the context.
  explicit PipelineContext(INIFile& settings);
  ~PipelineContext();
  PipelineContext(const PipelineContext&) = delete;
  PipelineContext& operator=(const PipelineContext&) = delete;

  // The process-wide context, made on first use and never destroyed: work
  // left in its queue at exit would touch GL without a GL context. Its
  // datasets read the process-wide settings store.
  static PipelineContext& shared();
  // `context`, or the process-wide one when it is null.
  static PipelineContext& orShared(PipelineContext* context) {
    return context ? *context : shared();
  }

  // The IO stage for back ends that read asynchronously or synchronously,
  // and the instantiation stage: the running pool when a cache holds one,
  // else the one `launch` makes (it may have no thread when none could be
  // made). The caches make the stages, so the context needs none of them.
  using PoolLauncher = std::function<std::shared_ptr<PipelineThreadPool>()>;
  std::shared_ptr<PipelineThreadPool> ioPool(bool async, const PoolLauncher& launch);
  std::shared_ptr<PipelineThreadPool> instantiationPool(const PoolLauncher& launch);
  // Decoding threads of instantiation stages made from now on (1, as the
  // system runs; benchmarks compare more). IO stages keep one thread: the
  // local files are read one cell at a time anyway.
  void setInstantiationThreads(unsigned n);
  unsigned instantiationThreads() const { return m_decodeThreads.load(); }

  // The instance cache of the context's datasets: the living one, or what
  // `make` returns when none is alive. Lives as long as a cache holds it.
  std::shared_ptr<CacheGroup>
  sharedInstanceCache(const std::function<std::shared_ptr<CacheGroup>()>& make);
  // The compressed cache of the context's datasets: made by `make` the first
  // time, then kept as long as the context.
  quadcache::CacheKeeper*
  sharedCompressedCache(const std::function<std::shared_ptr<quadcache::CacheKeeper>()>& make);

  // The settings of the context's datasets (cache sizes, vertex pools, the
  // bounding-box files a collection names before its datasets open).
  INIFile& settings() const { return *m_settings; }

  // Work for the render thread queued by the pipeline's threads.
  GLCallbackQueue& glCallbacks() const { return *m_glCallbacks; }

  // Stage threads of this context running now.
  int liveThreads() const { return m_liveThreads.load(); }
  // Requests the asynchronous back ends refused so far.
  int refusedRequests() const { return m_refused.load(); }

  // Stage threads report their start and end.
  void threadStarted() { ++m_liveThreads; }
  void threadEnded() { --m_liveThreads; }
  // Counts a refused request; the count so far.
  int countRefusal() { return ++m_refused; }

private:
  std::unique_ptr<INIFile> m_ownSettings;
  INIFile* m_settings;
  std::mutex m_mutex;
  std::weak_ptr<PipelineThreadPool> m_asyncPool;
  std::weak_ptr<PipelineThreadPool> m_syncPool;
  std::weak_ptr<PipelineThreadPool> m_instantiationPool;
  std::atomic<unsigned> m_decodeThreads{1};
  std::weak_ptr<CacheGroup> m_instanceCache;
  std::shared_ptr<quadcache::CacheKeeper> m_compressedCache;
  std::unique_ptr<GLCallbackQueue> m_glCallbacks;
  std::atomic<int> m_liveThreads{0};
  std::atomic<std::int32_t> m_refused{0};
};
