/*
 * Default behaviour for loaders without a queue: a batch becomes single requests in order, and
 * dropping does nothing.
 */
#include "engine/shapes/shptoc/ShapeDataLoader.h"

namespace shptoc {

void ShapeDataLoader::NoOpCallback(unsigned int, std::string) {}

void ShapeDataLoader::enqueueRequests(const std::vector<std::uint32_t>& ids, float priority) {
  for (const std::uint32_t id : ids)
    enqueueRequest(id, priority);
}

void ShapeDataLoader::dropQueuedRequests() {}

} // namespace shptoc
