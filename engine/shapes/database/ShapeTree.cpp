#include "engine/shapes/database/ShapeTree.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/shapes/render/ShapeRenderableHandle.h"

#include <algorithm>
#include <cstdint>
#include <new>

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

static_assert(sizeof(ShapeTreeEntry) == 64, "a tree entry is one cache line");

struct ShapeTreeEntry::Text {
  explicit Text(const std::string& entryName) : name(entryName) {}
  std::string name;
  // Null while the entry has no icon of its own: few have.
  std::unique_ptr<std::string> iconFilename;
};

// Raw room for a run of entries, made in order of filing, so that siblings
// lie side by side, and for their texts after them. An entry finds its
// block, and so its text and the tree's lock, from its own address and its
// place in the block.
struct ShapeTree::Block {
  static constexpr std::size_t kEntries = 128;
  explicit Block(std::mutex& mutex) : treeMutex(&mutex) {}
  alignas(ShapeTreeEntry) unsigned char entries[kEntries * sizeof(ShapeTreeEntry)];
  std::mutex* treeMutex;
  alignas(ShapeTreeEntry::Text) unsigned char texts[kEntries * sizeof(ShapeTreeEntry::Text)];
  ShapeTreeEntry* at(std::size_t i) { return reinterpret_cast<ShapeTreeEntry*>(entries) + i; }
  ShapeTreeEntry::Text* textAt(std::size_t i) { return reinterpret_cast<ShapeTreeEntry::Text*>(texts) + i; }
  // The entries come first in the block.
  static Block& of(const ShapeTreeEntry* entry) {
    return *reinterpret_cast<Block*>(const_cast<ShapeTreeEntry*>(entry - entry->m_place));
  }
};

ShapeTreeEntry::Text& ShapeTreeEntry::text() const {
  return *ShapeTree::Block::of(this).textAt(m_place);
}

std::mutex& ShapeTreeEntry::treeMutex() const { return *ShapeTree::Block::of(this).treeMutex; }

const std::string& ShapeTreeEntry::getName() const { return text().name; }

template <typename F> void ShapeTreeEntry::forEachHandle(F f) const {
  if (!m_firstHandle)
    return;
  f(m_firstHandle);
  if (m_moreHandles)
    for (ShapeRenderableHandle* handle : *m_moreHandles)
      f(handle);
}

// The stage's lock always comes before the tree's: a switch holds it across
// the walk (each handle then re-enters it instead of taking it anew), and
// whatever reaches a handle under the tree's lock takes it first too.
void ShapeTreeEntry::addShapeRenderableHandle(ShapeRenderableHandle* handle) {
  std::unique_lock<std::recursive_mutex> stage;
  if (std::recursive_mutex* mutex = handle->operationMutex())
    stage = std::unique_lock<std::recursive_mutex>(*mutex);
  std::lock_guard<std::mutex> lock(treeMutex());
  if (m_renderingEnabled)
    handle->enableRendering();
  else
    handle->disableRendering();
  if (!m_firstHandle) {
    m_firstHandle = handle;
    m_firstSwitchState = handle->switchState();
    return;
  }
  if (!m_moreHandles)
    m_moreHandles = std::make_unique<std::vector<ShapeRenderableHandle*>>();
  m_moreHandles->push_back(handle);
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
    std::lock_guard<std::mutex> lock(treeMutex());
    if (switchRendering(on, recursive, mutex))
      return;
  }
}

std::recursive_mutex* ShapeTreeEntry::findStageMutex() const {
  std::lock_guard<std::mutex> lock(treeMutex());
  return findStageMutexHeld();
}

std::recursive_mutex* ShapeTreeEntry::findStageMutexHeld() const {
  std::recursive_mutex* found = nullptr;
  forEachHandle([&found](const ShapeRenderableHandle* handle) {
    if (!found)
      found = handle->operationMutex();
  });
  if (found)
    return found;
  for (const auto& child : m_children)
    if (std::recursive_mutex* mutex = child->findStageMutexHeld())
      return mutex;
  return nullptr;
}

bool ShapeTreeEntry::switchRendering(bool on, bool recursive, const std::recursive_mutex* stage) {
  if (!stage && hasStagedHandle())
    return false;
  // A handle of the held stage switches without taking its lock again.
  forEachHandle([on, stage](ShapeRenderableHandle* handle) { handle->switchRenderingUnder(on, stage); });
  m_renderingEnabled = on;
  if (!recursive)
    return true;
  // The handles and what each handle switches lie wherever the stage left
  // them: asking for each entry some siblings ahead, and for its first
  // handle and that handle's state once the entry has had time to arrive,
  // lets those waits overlap.
  constexpr std::size_t kEntryAhead = 12, kHandleAhead = 6;
  const std::size_t count = m_children.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kEntryAhead < count)
      __builtin_prefetch(m_children[i + kEntryAhead]);
    if (i + kHandleAhead < count) {
      const ShapeTreeEntry* ahead = m_children[i + kHandleAhead];
      if (ahead->m_firstHandle) {
        __builtin_prefetch(ahead->m_firstHandle);
        __builtin_prefetch(ahead->m_firstSwitchState);
      }
    }
    // Most entries are leaves with one handle: switched here, the walk
    // saves a call for each of them.
    ShapeTreeEntry* child = m_children[i];
    if (stage && child->m_children.empty() && !child->m_moreHandles) {
      if (child->m_firstHandle)
        child->m_firstHandle->switchRenderingUnder(on, stage);
      child->m_renderingEnabled = on;
      continue;
    }
    if (!child->switchRendering(on, true, stage))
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
    std::lock_guard<std::mutex> lock(treeMutex());
    if (readRenderingEnabled(mutex, enabled))
      return enabled;
  }
}

bool ShapeTreeEntry::hasStagedHandle() const {
  bool staged = false;
  forEachHandle([&staged](const ShapeRenderableHandle* handle) { staged = staged || handle->operationMutex(); });
  return staged;
}

bool ShapeTreeEntry::readRenderingEnabled(const std::recursive_mutex* stage, bool& enabled) const {
  if (!stage && hasStagedHandle())
    return false;
  forEachHandle([&enabled](const ShapeRenderableHandle* handle) { enabled = enabled || handle->isRenderingEnabled(); });
  if (enabled)
    return true;
  for (const auto& child : m_children) {
    if (!child->readRenderingEnabled(stage, enabled))
      return false;
    if (enabled)
      return true;
  }
  return true;
}

unsigned int ShapeTreeEntry::getRenderableCount(bool recursive) const {
  unsigned int count = m_firstHandle ? 1u : 0u;
  if (m_moreHandles)
    count += static_cast<unsigned int>(m_moreHandles->size());
  if (recursive)
    for (const auto& child : m_children)
      count += child->getRenderableCount(true);
  return count;
}

std::vector<ShapeRenderableID> ShapeTreeEntry::getRenderableIDs(bool recursive) const {
  std::vector<ShapeRenderableID> ids;
  forEachHandle([&ids](const ShapeRenderableHandle* handle) { ids.push_back(handle->getID()); });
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
  return m_parent->getPath() + "/" + getName();
}

void ShapeTreeEntry::setIconFilename(const std::string& name) {
  std::unique_ptr<std::string>& icon = text().iconFilename;
  if (name.empty())
    icon.reset();
  else if (icon)
    *icon = name;
  else
    icon = std::make_unique<std::string>(name);
}

const std::string& ShapeTreeEntry::getIconFilename() const {
  static const std::string none;
  const ShapeTreeEntry* entry = this;
  while (!entry->text().iconFilename && entry->m_parent)
    entry = entry->m_parent;
  const std::unique_ptr<std::string>& icon = entry->text().iconFilename;
  return icon ? *icon : none;
}

std::vector<std::string> ShapeTreeEntry::listEntries(bool recursive) const {
  std::vector<std::string> out;
  for (const auto& child : m_children)
    child->listEntries(child->getName(), recursive, out);
  return out;
}

void ShapeTreeEntry::listEntries(const std::string& prefix, bool recursive, std::vector<std::string>& out) const {
  out.push_back(prefix);
  if (recursive)
    for (const auto& child : m_children)
      child->listEntries(prefix + "/" + child->getName(), true, out);
}

ShapeTree::ShapeTree(const INIFile& configuration)
    : m_mutex(std::make_unique<std::mutex>()),
      m_aggregationNames(configuration.getGroup<std::string>("NO_ENTRY")) {
  m_root = makeEntry(nullptr, "root");
}

ShapeTree::~ShapeTree() { destroyEntries(); }

ShapeTreeEntry* ShapeTree::makeEntry(ShapeTreeEntry* parent, const std::string& name) {
  static_assert(Block::kEntries <= UINT16_MAX + 1, "an entry's place in its block fits its field");
  if (m_blocks.empty() || m_usedInLastBlock == Block::kEntries) {
    // Left unfilled: entries are made in it one by one.
    m_blocks.push_back(std::make_unique<Block>(*m_mutex));
    m_usedInLastBlock = 0;
  }
  Block& block = *m_blocks.back();
  // Only a made entry counts, so that a throwing copy of the name leaves
  // the place free; the parent learns of it last.
  new (block.textAt(m_usedInLastBlock)) ShapeTreeEntry::Text(name);
  ShapeTreeEntry* entry = new (block.at(m_usedInLastBlock)) ShapeTreeEntry();
  entry->m_place = static_cast<std::uint16_t>(m_usedInLastBlock);
  ++m_usedInLastBlock;
  entry->m_parent = parent;
  if (parent) {
    parent->m_children.push_back(entry);
    const auto index = m_childIndex.find(parent);
    if (index != m_childIndex.end())
      index->second.add(entry);
  }
  return entry;
}

ShapeTreeEntry* ShapeTree::childNamed(ShapeTreeEntry* parent, const std::string& name) {
  const std::vector<ShapeTreeEntry*>& children = parent->m_children;
  auto index = m_childIndex.find(parent);
  if (index == m_childIndex.end()) {
    if (children.size() < kIndexedChildren) {
      for (ShapeTreeEntry* child : children)
        if (child->getName() == name)
          return child;
      return nullptr;
    }
    index = m_childIndex.emplace(parent, ChildIndex()).first;
    for (ShapeTreeEntry* child : children)
      index->second.add(child);
  }
  return index->second.find(name);
}

// Open addressing with linear probing over the children, at most two
// thirds full; a name's place comes from its hash.
ShapeTreeEntry* ShapeTree::ChildIndex::find(std::string_view name) const {
  if (m_children.empty())
    return nullptr;
  const std::size_t mask = m_children.size() - 1;
  for (std::size_t i = std::hash<std::string_view>()(name) & mask;; i = (i + 1) & mask) {
    ShapeTreeEntry* child = m_children[i];
    if (!child || child->getName() == name)
      return child;
  }
}

void ShapeTree::ChildIndex::add(ShapeTreeEntry* child) {
  if (3 * (m_count + 1) > 2 * m_children.size())
    grow();
  const std::size_t mask = m_children.size() - 1;
  const std::string_view name = child->getName();
  for (std::size_t i = std::hash<std::string_view>()(name) & mask;; i = (i + 1) & mask) {
    ShapeTreeEntry*& place = m_children[i];
    if (!place) {
      place = child;
      ++m_count;
      return;
    }
    if (place->getName() == name)
      return;
  }
}

void ShapeTree::ChildIndex::grow() {
  std::vector<ShapeTreeEntry*> old(m_children.empty() ? 64 : 2 * m_children.size(), nullptr);
  old.swap(m_children);
  m_count = 0;
  for (ShapeTreeEntry* child : old)
    if (child)
      add(child);
}

void ShapeTree::destroyEntries() {
  m_lastEntry = nullptr;
  m_lastPath.clear();
  m_childIndex.clear();
  m_root = nullptr;
  while (!m_blocks.empty()) {
    Block& block = *m_blocks.back();
    while (m_usedInLastBlock > 0) {
      --m_usedInLastBlock;
      block.at(m_usedInLastBlock)->~ShapeTreeEntry();
      block.textAt(m_usedInLastBlock)->~Text();
    }
    m_blocks.pop_back();
    m_usedInLastBlock = m_blocks.empty() ? 0 : Block::kEntries;
  }
}

void ShapeTree::clear() {
  destroyEntries();
  m_root = makeEntry(nullptr, "root");
}

bool ShapeTree::isAggregationName(const std::string& component) const {
  return std::find(m_aggregationNames.begin(), m_aggregationNames.end(), component) != m_aggregationNames.end();
}

ShapeTreeEntry* ShapeTree::getShapeTreeEntry(const ShapeTreePath& path, bool& aggregated) {
  if (m_lastEntry && path == m_lastPath) {
    aggregated = m_lastAggregated;
    return m_lastEntry;
  }
  aggregated = false;
  ShapeTreeEntry* current = m_root;
  for (const std::string& component : path) {
    const bool hit = isAggregationName(component);
    if (hit)
      aggregated = true;
    ShapeTreeEntry* next = childNamed(current, component);
    current = next ? next : makeEntry(current, component);
    if (hit)
      break;
  }
  m_lastPath = path;
  m_lastEntry = current;
  m_lastAggregated = aggregated;
  return current;
}

ShapeTreeEntry* ShapeTree::insertIntoHierarchy(const std::string& name, const ShapeTreePath& path) {
  bool aggregated = false;
  ShapeTreeEntry* entry = getShapeTreeEntry(path, aggregated);
  if (aggregated)
    return entry;
  return makeEntry(entry, name);
}

ShapeTreeEntry* ShapeTree::findEntry(const ShapeTreePath& path) const {
  if (!m_root) {
    LOG_ERROR("Failed condition: m_Root");
    return nullptr;
  }
  ShapeTreeEntry* current = m_root;
  for (const std::string& component : path) {
    if (current->getChildren().empty())
      return nullptr;
    ShapeTreeEntry* next = nullptr;
    for (const auto& child : current->getChildren())
      if (child->getName() == component) {
        next = child;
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
