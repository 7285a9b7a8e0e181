/*
 * Gives decoders their default behaviour, binds clones to their source's context, and keeps the
 * shared factories by channel name.
 */
#include "engine/geodata/pipeline/StreamInstantiator.h"

#include "engine/geodata/pipeline/PipelineContext.h"

#include <stdexcept>

StreamInstantiator::~StreamInstantiator() = default;

bool StreamInstantiator::prepare_instance(std::uint32_t, std::uint32_t, std::uint32_t,
                                          const unsigned char*, std::uint32_t, float) {
  return true;
}

unsigned StreamInstantiator::reportMemoryConsumption() const { return 0; }

PipelineContext& StreamInstantiator::pipelineContext() const {
  return PipelineContext::orShared(m_context);
}

StreamInstantiator* StreamInstantiator::boundClone() const {
  StreamInstantiator* copy = clone();
  // The copy constructor leaves m_context null, so without this the clone's render-thread work
  // would go to the process-wide context.
  if (copy)
    copy->m_context = m_context;
  return copy;
}

StreamInstantiatorFactory::~StreamInstantiatorFactory() = default;

void StreamInstantiatorFactories::registerFactory(const std::string& name,
                                                  StreamInstantiatorFactory* factory) {
  // Replacing an entry drops only the map's reference; a caller still holding the earlier factory
  // keeps it alive.
  m_factories[name] = std::shared_ptr<StreamInstantiatorFactory>(factory);
}

std::shared_ptr<StreamInstantiatorFactory>
StreamInstantiatorFactories::getFactory(const std::string& name) const {
  auto found = m_factories.find(name);
  // Tests the name, not the pointer: a name registered with null passes and yields an empty
  // shared_ptr.
  if (found == m_factories.end())
    throw std::runtime_error("no StreamInstantiatorFactories registered for name '" + name + "'");
  return found->second;
}
