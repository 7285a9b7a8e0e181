#include "engine/shapes/database/ShapeTree.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/shapes/render/ShapeRenderableHandle.h"

#include <algorithm>

ShapeTreePath splitShapeTreePath(const std::string& text) {
  ShapeTreePath components;
  std::string::size_type start = text.find_first_not_of('/');
  while (start != std::string::npos) {
    const std::string::size_type end = text.find('/', start);
    components.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos)
      break;
    start = text.find_first_not_of('/', end);
  }
  return components;
}

ShapeTreeEntry::ShapeTreeEntry(ShapeTreeEntry* parent, const std::string& name)
    : m_parent(parent), m_treeMutex(parent ? parent->m_treeMutex : std::make_shared<std::mutex>()), m_name(name) {
  if (parent)
    parent->m_children.emplace_back(this);
}

ShapeTreeEntry::~ShapeTreeEntry() {
  // Children first, in order; the handles belong to the render stage.
  for (auto& child : m_children)
    child.reset();
}

// The stage's lock always comes before the tree's: a switch holds it across
// the walk (each handle then re-enters it instead of taking it anew), and
// whatever reaches a handle under the tree's lock takes it first too.
void ShapeTreeEntry::addShapeRenderableHandle(ShapeRenderableHandle* handle) {
  std::unique_lock<std::recursive_mutex> stage;
  if (std::recursive_mutex* mutex = handle->operationMutex())
    stage = std::unique_lock<std::recursive_mutex>(*mutex);
  std::lock_guard<std::mutex> lock(*m_treeMutex);
  if (m_renderingEnabled)
    handle->enableRendering();
  else
    handle->disableRendering();
  m_handles.push_back(handle);
}

void ShapeTreeEntry::enableRendering(bool recursive) { switchUnderStage(true, recursive); }

void ShapeTreeEntry::disableRendering(bool recursive) { switchUnderStage(false, recursive); }

void ShapeTreeEntry::switchUnderStage(bool on, bool recursive) {
  // A subtree without handles of a stage has no stage to lock; should one be
  // filed meanwhile, the walk stops there and goes again under its lock (a
  // second pass always finds it: entries never lose handles).
  for (;;) {
    std::unique_lock<std::recursive_mutex> stage;
    std::recursive_mutex* mutex = findStageMutex();
    if (mutex)
      stage = std::unique_lock<std::recursive_mutex>(*mutex);
    std::lock_guard<std::mutex> lock(*m_treeMutex);
    if (switchRendering(on, recursive, mutex))
      return;
  }
}

std::recursive_mutex* ShapeTreeEntry::findStageMutex() const {
  std::lock_guard<std::mutex> lock(*m_treeMutex);
  return findStageMutexHeld();
}

std::recursive_mutex* ShapeTreeEntry::findStageMutexHeld() const {
  for (const ShapeRenderableHandle* handle : m_handles)
    if (std::recursive_mutex* mutex = handle->operationMutex())
      return mutex;
  for (const auto& child : m_children)
    if (std::recursive_mutex* mutex = child->findStageMutexHeld())
      return mutex;
  return nullptr;
}

bool ShapeTreeEntry::switchRendering(bool on, bool recursive, const std::recursive_mutex* stage) {
  if (!stage && hasStagedHandle())
    return false;
  // A handle of the held stage switches without taking its lock again.
  for (ShapeRenderableHandle* handle : m_handles) {
    if (stage && handle->operationMutex() == stage)
      handle->switchRenderingHeld(on);
    else
      handle->ShapeRenderableHandle::switchRenderingHeld(on);
  }
  m_renderingEnabled = on;
  if (!recursive)
    return true;
  // The entries, their handle lists, the handles and what each handle
  // switches lie wherever loading left them: a switch of a large category
  // spent most of its time waiting for each in turn. Asking for them some
  // siblings ahead, each step of the chain once the one before has had time
  // to arrive, lets those waits overlap.
  const std::size_t count = m_children.size();
  const auto firstHandle = [this, count](std::size_t i) -> ShapeRenderableHandle* {
    if (i >= count)
      return nullptr;
    const std::vector<ShapeRenderableHandle*>& handles = m_children[i]->m_handles;
    return handles.empty() ? nullptr : handles.front();
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 16 < count)
      __builtin_prefetch(m_children[i + 16].get());
    if (i + 12 < count) {
      const std::vector<ShapeRenderableHandle*>& handles = m_children[i + 12]->m_handles;
      if (!handles.empty())
        __builtin_prefetch(handles.data());
    }
    if (const ShapeRenderableHandle* handle = firstHandle(i + 8))
      __builtin_prefetch(handle);
    if (const ShapeRenderableHandle* handle = firstHandle(i + 4))
      handle->prefetchSwitchState();
    if (!m_children[i]->switchRendering(on, true, stage))
      return false;
  }
  return true;
}

bool ShapeTreeEntry::isRenderingEnabled() const {
  for (;;) {
    std::unique_lock<std::recursive_mutex> stage;
    std::recursive_mutex* mutex = findStageMutex();
    if (mutex)
      stage = std::unique_lock<std::recursive_mutex>(*mutex);
    bool enabled = false;
    std::lock_guard<std::mutex> lock(*m_treeMutex);
    if (readRenderingEnabled(mutex, enabled))
      return enabled;
  }
}

bool ShapeTreeEntry::hasStagedHandle() const {
  for (const ShapeRenderableHandle* handle : m_handles)
    if (handle->operationMutex())
      return true;
  return false;
}

bool ShapeTreeEntry::readRenderingEnabled(const std::recursive_mutex* stage, bool& enabled) const {
  if (!stage && hasStagedHandle())
    return false;
  for (const ShapeRenderableHandle* handle : m_handles)
    if (handle->isRenderingEnabled()) {
      enabled = true;
      return true;
    }
  for (const auto& child : m_children) {
    if (!child->readRenderingEnabled(stage, enabled))
      return false;
    if (enabled)
      return true;
  }
  return true;
}

unsigned int ShapeTreeEntry::getRenderableCount(bool recursive) const {
  unsigned int count = static_cast<unsigned int>(m_handles.size());
  if (recursive)
    for (const auto& child : m_children)
      count += child->getRenderableCount(true);
  return count;
}

std::vector<ShapeRenderableID> ShapeTreeEntry::getRenderableIDs(bool recursive) const {
  std::vector<ShapeRenderableID> ids;
  for (const ShapeRenderableHandle* handle : m_handles)
    ids.push_back(handle->getID());
  if (recursive)
    for (const auto& child : m_children) {
      const std::vector<ShapeRenderableID> below = child->getRenderableIDs(true);
      ids.insert(ids.end(), below.begin(), below.end());
    }
  return ids;
}

std::string ShapeTreeEntry::getPath() const {
  if (!m_parent)
    return std::string();
  return m_parent->getPath() + "/" + m_name;
}

const std::string& ShapeTreeEntry::getIconFilename() const {
  const ShapeTreeEntry* entry = this;
  while (entry->m_iconFilename.empty() && entry->m_parent)
    entry = entry->m_parent;
  return entry->m_iconFilename;
}

std::vector<std::string> ShapeTreeEntry::listEntries(bool recursive) const {
  std::vector<std::string> out;
  for (const auto& child : m_children)
    child->listEntries(child->m_name, recursive, out);
  return out;
}

void ShapeTreeEntry::listEntries(const std::string& prefix, bool recursive, std::vector<std::string>& out) const {
  out.push_back(prefix);
  if (recursive)
    for (const auto& child : m_children)
      child->listEntries(prefix + "/" + child->m_name, true, out);
}

ShapeTree::ShapeTree(const INIFile& configuration)
    : m_root(std::make_unique<ShapeTreeEntry>(nullptr, "root")),
      m_aggregationNames(configuration.getGroup<std::string>("NO_ENTRY")) {}

void ShapeTree::clear() {
  m_root.reset();
  m_root = std::make_unique<ShapeTreeEntry>(nullptr, "root");
}

bool ShapeTree::isAggregationName(const std::string& component) const {
  return std::find(m_aggregationNames.begin(), m_aggregationNames.end(), component) != m_aggregationNames.end();
}

ShapeTreeEntry* ShapeTree::getShapeTreeEntry(const ShapeTreePath& path, bool& aggregated) {
  aggregated = false;
  ShapeTreeEntry* current = m_root.get();
  for (const std::string& component : path) {
    const bool hit = isAggregationName(component);
    if (hit)
      aggregated = true;
    ShapeTreeEntry* next = nullptr;
    for (const auto& child : current->getChildren())
      if (child->getName() == component) {
        next = child.get();
        break;
      }
    current = next ? next : new ShapeTreeEntry(current, component);
    if (hit)
      break;
  }
  return current;
}

ShapeTreeEntry* ShapeTree::insertIntoHierarchy(const std::string& name, const ShapeTreePath& path) {
  bool aggregated = false;
  ShapeTreeEntry* entry = getShapeTreeEntry(path, aggregated);
  if (aggregated)
    return entry;
  return new ShapeTreeEntry(entry, name);
}

ShapeTreeEntry* ShapeTree::findEntry(const ShapeTreePath& path) const {
  if (!m_root) {
    LOG_ERROR("Failed condition: m_Root");
    return nullptr;
  }
  ShapeTreeEntry* current = m_root.get();
  for (const std::string& component : path) {
    if (current->getChildren().empty())
      return nullptr;
    ShapeTreeEntry* next = nullptr;
    for (const auto& child : current->getChildren())
      if (child->getName() == component) {
        next = child.get();
        break;
      }
    if (!next)
      return nullptr;
    current = next;
  }
  return current;
}

bool ShapeTree::isAggregatedEntry(const ShapeTreePath& path) const {
  return std::any_of(path.begin(), path.end(), [this](const std::string& c) { return isAggregationName(c); });
}
