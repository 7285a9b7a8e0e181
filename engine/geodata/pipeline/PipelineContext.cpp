/*
 * Looks up or makes the objects that caches share. Pools and the instance cache are held by weak
 * pointers and end with their last user, while the compressed cache is held strongly and stays.
 * Each lookup runs its factory under m_mutex, so two threads asking at once do not make two
 * objects.
 */
#include "engine/geodata/pipeline/PipelineContext.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"

// m_ownSettings is declared before m_settings, so it is already built when its pointer is taken.
PipelineContext::PipelineContext()
    : m_ownSettings(std::make_unique<INIFile>()), m_settings(m_ownSettings.get()),
      m_glCallbacks(std::make_unique<GLCallbackQueue>()) {}

PipelineContext::PipelineContext(INIFile& settings)
    : m_settings(&settings), m_glCallbacks(std::make_unique<GLCallbackQueue>()) {}

PipelineContext::~PipelineContext() = default;

PipelineContext& PipelineContext::shared() {
  static PipelineContext* context = new PipelineContext(*INIFile::instance());
  return *context;
}

std::shared_ptr<PipelineThreadPool> PipelineContext::ioPool(bool async, const PoolLauncher& launch) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::weak_ptr<PipelineThreadPool>& running = async ? m_asyncPool : m_syncPool;
  std::shared_ptr<PipelineThreadPool> pool = running.lock();
  if (pool) {
    LOG_INFO(1, (async ? "Reuinng async io stage." : "Reusing synchronous io stage."));
    return pool;
  }
  // launch runs with m_mutex held, and std::mutex is not recursive, so it must not call back into
  // these lookups; instantiationThreads can be read there, as it takes no lock.
  pool = launch();
  running = pool;
  LOG_INFO(1, (async ? "Launched new async io stage with one thread."
                     : "Launched synchronous IO stage with one thread."));
  return pool;
}

std::shared_ptr<PipelineThreadPool> PipelineContext::instantiationPool(const PoolLauncher& launch) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::shared_ptr<PipelineThreadPool> pool = m_instantiationPool.lock();
  if (!pool) {
    pool = launch();
    m_instantiationPool = pool;
  }
  return pool;
}

void PipelineContext::setInstantiationThreads(unsigned n) { m_decodeThreads.store(n == 0 ? 1 : n); }

std::shared_ptr<CacheGroup>
PipelineContext::sharedInstanceCache(const std::function<std::shared_ptr<CacheGroup>()>& make) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::shared_ptr<CacheGroup> group = m_instanceCache.lock();
  if (!group) {
    group = make();
    m_instanceCache = group;
  }
  return group;
}

quadcache::CacheKeeper* PipelineContext::sharedCompressedCache(
    const std::function<std::shared_ptr<quadcache::CacheKeeper>()>& make) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Once a keeper exists, later callers get it with the limits it already has, and their own make
  // is not called.
  if (!m_compressedCache)
    m_compressedCache = make();
  return m_compressedCache.get();
}
