#pragma once
// The decoder of one channel's cell blobs into live instances (terrain
// patches, textures, LOD meshes), and the per-dataset registry that picks a
// decoder by channel name.
//
// Threads: create_instance runs on an instantiation stage thread; clone on
// the thread that creates the cache entry (the render thread); the cache
// calls delete_instance, serialize_instance and reportMemoryConsumption on
// whichever thread evicts or accounts the entry.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class PipelineContext;

class StreamInstantiator {
public:
  StreamInstantiator() = default;
  virtual ~StreamInstantiator(); // does not free a held instance

  // Decodes the payload of cell (x, y, level) and stores the object with
  // setInstance (null when it made none). Only called while instance() is
  // null. The pipeline delivers instance(), not the result.
  virtual bool create_instance(std::uint32_t x, std::uint32_t y, std::uint32_t level,
                               const unsigned char* blob, std::uint32_t length) = 0;
  virtual bool prepare_instance(std::uint32_t x, std::uint32_t y, std::uint32_t level,
                                const unsigned char* blob, std::uint32_t length, float priority);
  // Bytes that re-create the instance (written back for modified cells
  // whose blob is gone), or null.
  virtual const unsigned char* serialize_instance(std::uint32_t& size) = 0;
  // Frees the instance; the caller nulls the pointer afterwards.
  virtual void delete_instance() = 0;
  // Main-memory bytes of the instance: its cost in the instance cache.
  virtual unsigned reportMemoryConsumption() const;
  // Same kind and configuration, holding no instance.
  virtual StreamInstantiator* clone() const = 0;

  void* instance() const { return m_instance; }
  void setInstance(void* instance) { m_instance = instance; }
  // How often the cache has handed the instance out; decoders leave it alone.
  std::uint32_t referenceCount() const { return m_refCount; }
  void setReferenceCount(std::uint32_t count) { m_refCount = count; }

  // The context whose render-thread queue takes the GL work of the
  // instances (the process-wide one until a cache binds its own). The
  // cache binds its prototype and every clone it makes of it.
  PipelineContext& pipelineContext() const;
  void setPipelineContext(PipelineContext* context) { m_context = context; }
  // A clone bound to this instantiator's context.
  StreamInstantiator* boundClone() const;

protected:
  // Clones start empty whatever the source holds.
  StreamInstantiator(const StreamInstantiator&) : m_instance(nullptr), m_refCount(0) {}
  StreamInstantiator& operator=(const StreamInstantiator&) = delete;

private:
  void* m_instance = nullptr;
  std::uint32_t m_refCount = 0;
  PipelineContext* m_context = nullptr;
};

class StreamInstantiatorFactory {
public:
  virtual ~StreamInstantiatorFactory();
  // A new instantiator, owned by the caller.
  virtual StreamInstantiator* createInstantiator() = 0;
};

template <typename Instantiator>
class TemplatedStreamInstantiatorFactory : public StreamInstantiatorFactory {
public:
  StreamInstantiator* createInstantiator() override { return new Instantiator(); }
};

// Channel name to factory. One per dataset, filled while it initialises and
// only read afterwards, hence no lock. A name may stand for an empty factory:
// it then counts as registered although nothing creates instantiators.
class StreamInstantiatorFactories {
public:
  StreamInstantiatorFactories() = default;
  StreamInstantiatorFactories(const StreamInstantiatorFactories&) = delete;
  StreamInstantiatorFactories& operator=(const StreamInstantiatorFactories&) = delete;

  // Takes ownership of factory (may be null); replaces an earlier one.
  void registerFactory(const std::string& name, StreamInstantiatorFactory* factory);
  // Throws std::runtime_error for a name never registered.
  std::shared_ptr<StreamInstantiatorFactory> getFactory(const std::string& name) const;
  bool hasFactory(const std::string& name) const { return m_factories.count(name) != 0; }

private:
  std::map<std::string, std::shared_ptr<StreamInstantiatorFactory>> m_factories;
};
