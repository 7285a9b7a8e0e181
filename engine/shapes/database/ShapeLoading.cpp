/*
 * Keeps the shape positions and decides which loader delivers records at the moment. The active
 * pointer refers to the local loader, the network loader or nothing: useLocalLoader points it at
 * the local one, dropLocalLoader returns it to the network one, and activateNetworkLoader leaves
 * it alone while a local load runs. A local load is bracketed by beginLocalLoad and endLocalLoad,
 * whose flag admits one at a time. What clearPoints, dropLocalLoader and release give up is
 * swapped into locals declared before the lock, so it is destroyed after the mutex is released.
 */
#include "engine/shapes/database/ShapeLoading.h"

#include "engine/shapes/database/PointShapeOctree.h"
#include "engine/shapes/shptoc/LocalShapeDataLoader.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "engine/shapes/shptoc/TocShapefile.h"

#include <algorithm>
#include <limits>

ShapeLoading::ShapeLoading() : m_octree(std::make_unique<PointShapeOctree>()) {}

ShapeLoading::~ShapeLoading() = default;

void ShapeLoading::insertPoint(const Vector3<double>& position, ShapeId id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_octree->insert(position, id);
}

std::size_t ShapeLoading::pointCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_octree->size();
}

void ShapeLoading::clearPoints() {
  // Built before the lock is taken, so that other threads wait for the swap alone.
  auto empty = std::make_unique<PointShapeOctree>();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_octree.swap(empty);
}

std::vector<std::pair<ShapeLoading::ShapeId, float>> ShapeLoading::byDistance(const Vector3<double>& position) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Both limits are at their type's maximum, so that neither the count nor the distance shortens
  // the list.
  return m_octree->sortKNearest(position, std::numeric_limits<std::uint32_t>::max(),
                                std::numeric_limits<float>::max());
}

bool ShapeLoading::beginLocalLoad(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The prefix is remembered even when the load is then refused, and without duplicates: beginning
  // "a", "b" and "a" leaves two entries.
  if (std::find(m_localPrefixes.begin(), m_localPrefixes.end(), prefix) == m_localPrefixes.end())
    m_localPrefixes.push_back(prefix);
  if (m_loadingLocal)
    return false;
  m_loadingLocal = true;
  return true;
}

void ShapeLoading::endLocalLoad() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_loadingLocal = false;
}

std::vector<std::string> ShapeLoading::localPrefixes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_localPrefixes;
}

void ShapeLoading::forgetLocalPrefixes() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_localPrefixes.clear();
}

void ShapeLoading::useLocalLoader(std::shared_ptr<shptoc::LocalShapeDataLoader> loader) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_localLoader = std::move(loader);
  // A null loader leaves nothing active, even when a network loader is set.
  m_active = m_localLoader.get();
}

void ShapeLoading::dropLocalLoader() {
  std::shared_ptr<shptoc::LocalShapeDataLoader> dropped;
  std::lock_guard<std::mutex> lock(m_mutex);
  dropped.swap(m_localLoader);
  m_active = m_networkLoader;
}

bool ShapeLoading::setNetworkLoader(shptoc::ShapeDataLoader& loader) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_networkLoader)
    return false;
  m_networkLoader = &loader;
  // An active local loader is not displaced; dropLocalLoader switches to the network loader later.
  if (!m_active)
    m_active = m_networkLoader;
  return true;
}

void ShapeLoading::forgetNetworkLoader() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A local loader that is active stays active.
  if (m_active == m_networkLoader)
    m_active = nullptr;
  m_networkLoader = nullptr;
}

void ShapeLoading::setNetworkCollection(const Collection& collection) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_networkCollection = collection;
}

shptoc::ShapeDataLoader* ShapeLoading::networkLoader() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_networkLoader;
}

ShapeLoading::Collection ShapeLoading::networkCollection() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_networkCollection;
}

void ShapeLoading::activateNetworkLoader() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_loadingLocal)
    m_active = m_networkLoader;
}

std::shared_ptr<shptoc::ShapeDataLoader> ShapeLoading::activeLoader() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_localLoader && m_active == m_localLoader.get())
    return m_localLoader;
  // The network loader is not ours: a reference that owns nothing.
  return std::shared_ptr<shptoc::ShapeDataLoader>(std::shared_ptr<void>(), m_active);
}

shptoc::ShapeDataLoader* ShapeLoading::release() {
  std::shared_ptr<shptoc::LocalShapeDataLoader> local;
  Collection network;
  std::lock_guard<std::mutex> lock(m_mutex);
  local.swap(m_localLoader);
  std::swap(network, m_networkCollection);
  // The octree, the remembered prefixes and the loading flag are left as they are.
  m_active = nullptr;
  shptoc::ShapeDataLoader* loader = m_networkLoader;
  m_networkLoader = nullptr;
  return loader;
}
