#include "engine/shapes/database/ShapeTree.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/shapes/render/ShapeRenderableHandle.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>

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

// Raw room for a run of entries, made in order of filing, so that siblings
// lie side by side. An entry finds its block, and so the tree and its lock,
// from its own address and its place in the block.
struct ShapeTree::Block {
  static constexpr std::size_t kEntries = 128;
  Block(ShapeTree& owner, std::mutex& mutex) : tree(&owner), treeMutex(&mutex) {}
  alignas(ShapeTreeEntry) unsigned char entries[kEntries * sizeof(ShapeTreeEntry)];
  ShapeTree* tree;
  std::mutex* treeMutex;
  ShapeTreeEntry* at(std::size_t i) { return reinterpret_cast<ShapeTreeEntry*>(entries) + i; }
  // The entries come first in the block.
  static Block& of(const ShapeTreeEntry* entry) {
    return *reinterpret_cast<Block*>(const_cast<ShapeTreeEntry*>(entry - entry->m_place));
  }
};

namespace {

// Names are packed in pages of this many bytes; a longer name than a
// sixteenth of that gets a page of its own, so that a page wastes little.
constexpr std::size_t kNamePage = 16384;

} // namespace

std::mutex& ShapeTreeEntry::treeMutex() const { return *ShapeTree::Block::of(this).treeMutex; }

std::string_view ShapeTreeEntry::getName() const { return std::string_view(m_name, m_nameSize); }

struct ShapeTreeEntry::ChildList {
  std::uint32_t count;
  std::uint32_t room;
  ShapeTreeEntry** items() { return reinterpret_cast<ShapeTreeEntry**>(this + 1); }

  static ChildList* make(std::uint32_t room) {
    static_assert(sizeof(ChildList) % alignof(ShapeTreeEntry*) == 0, "the children follow the counts");
    auto* list = static_cast<ChildList*>(::operator new(sizeof(ChildList) + room * sizeof(ShapeTreeEntry*)));
    list->count = 0;
    list->room = room;
    return list;
  }
};

ShapeTreeEntry::~ShapeTreeEntry() { ::operator delete(m_children); }

ShapeTreeChildren ShapeTreeEntry::getChildren() const {
  return m_children ? ShapeTreeChildren(m_children->items(), m_children->count) : ShapeTreeChildren();
}

void ShapeTreeEntry::addChild(ShapeTreeEntry* child) {
  if (!m_children || m_children->count == m_children->room) {
    // Two first: the counts and two pointers fill malloc's smallest block.
    if (m_children && m_children->room > UINT32_MAX / 2)
      throw std::length_error("a shape tree entry has too many children");
    ChildList* grown = ChildList::make(m_children ? 2 * m_children->room : 2);
    if (m_children) {
      std::copy(m_children->items(), m_children->items() + m_children->count, grown->items());
      grown->count = m_children->count;
    }
    ::operator delete(m_children);
    m_children = grown;
  }
  m_children->items()[m_children->count++] = child;
}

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
  for (const auto& child : getChildren())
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
  if (!m_children)
    return true;
  ShapeTreeEntry* const* children = m_children->items();
  const std::size_t count = m_children->count;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kEntryAhead < count)
      __builtin_prefetch(children[i + kEntryAhead]);
    if (i + kHandleAhead < count) {
      const ShapeTreeEntry* ahead = children[i + kHandleAhead];
      if (ahead->m_firstHandle) {
        __builtin_prefetch(ahead->m_firstHandle);
        __builtin_prefetch(ahead->m_firstSwitchState);
      }
    }
    // Most entries are leaves with one handle: switched here, the walk
    // saves a call for each of them.
    ShapeTreeEntry* child = children[i];
    if (stage && !child->m_children && !child->m_moreHandles) {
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
  for (const auto& child : getChildren()) {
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
    for (const auto& child : getChildren())
      count += child->getRenderableCount(true);
  return count;
}

std::vector<ShapeRenderableID> ShapeTreeEntry::getRenderableIDs(bool recursive) const {
  std::vector<ShapeRenderableID> ids;
  forEachHandle([&ids](const ShapeRenderableHandle* handle) { ids.push_back(handle->getID()); });
  if (recursive)
    for (const auto& child : getChildren()) {
      const std::vector<ShapeRenderableID> below = child->getRenderableIDs(true);
      ids.insert(ids.end(), below.begin(), below.end());
    }
  return ids;
}

std::string ShapeTreeEntry::getPath() const {
  if (!m_parent)
    return std::string();
  std::string path = m_parent->getPath();
  path += '/';
  path += getName();
  return path;
}

void ShapeTreeEntry::setIconFilename(const std::string& name) {
  std::unordered_map<const ShapeTreeEntry*, std::string>& icons = ShapeTree::Block::of(this).tree->m_icons;
  if (name.empty()) {
    if (m_hasIcon)
      icons.erase(this);
    m_hasIcon = false;
    return;
  }
  icons[this] = name;
  m_hasIcon = true;
}

const std::string& ShapeTreeEntry::getIconFilename() const {
  static const std::string none;
  const ShapeTreeEntry* entry = this;
  while (!entry->m_hasIcon && entry->m_parent)
    entry = entry->m_parent;
  if (!entry->m_hasIcon)
    return none;
  const auto& icons = ShapeTree::Block::of(entry).tree->m_icons;
  const auto found = icons.find(entry);
  return found == icons.end() ? none : found->second;
}

namespace {

// Pre-order below entry, its children's paths built onto path in place;
// the first level's paths are their names alone, however short.
void visitBelow(const ShapeTreeEntry& entry, std::string& path, bool firstLevel, bool recursive,
                const std::function<void(const std::string&)>& visit) {
  for (const auto& child : entry.getChildren()) {
    const std::size_t length = path.size();
    if (!firstLevel)
      path += '/';
    path += child->getName();
    visit(path);
    if (recursive)
      visitBelow(*child, path, false, true, visit);
    path.resize(length);
  }
}

} // namespace

void ShapeTreeEntry::visitEntries(bool recursive, const std::function<void(const std::string&)>& visit) const {
  std::string path;
  visitBelow(*this, path, true, recursive, visit);
}

std::vector<std::string> ShapeTreeEntry::listEntries(bool recursive) const {
  std::vector<std::string> out;
  visitEntries(recursive, [&out](const std::string& path) { out.push_back(path); });
  return out;
}

ShapeTree::ShapeTree(const INIFile& configuration)
    : m_mutex(std::make_unique<std::mutex>()),
      m_aggregationNames(configuration.getGroup<std::string>("NO_ENTRY")) {
  m_root = makeEntry(nullptr, "root");
}

ShapeTree::~ShapeTree() { destroyEntries(); }

const char* ShapeTree::keepName(const std::string& name) {
  if (name.empty())
    return nullptr;
  if (name.size() > kNamePage / 16) {
    // A page of its own, before the page that keeps filling.
    auto own = std::make_unique<char[]>(name.size());
    std::copy(name.begin(), name.end(), own.get());
    const char* bytes = own.get();
    if (m_namePages.empty())
      m_usedInLastNamePage = kNamePage; // full: the next short name opens a page
    m_namePages.insert(m_namePages.empty() ? m_namePages.end() : m_namePages.end() - 1, std::move(own));
    return bytes;
  }
  if (m_namePages.empty() || kNamePage - m_usedInLastNamePage < name.size()) {
    m_namePages.push_back(std::make_unique<char[]>(kNamePage));
    m_usedInLastNamePage = 0;
  }
  char* bytes = m_namePages.back().get() + m_usedInLastNamePage;
  std::copy(name.begin(), name.end(), bytes);
  m_usedInLastNamePage += name.size();
  return bytes;
}

ShapeTreeEntry* ShapeTree::makeEntry(ShapeTreeEntry* parent, const std::string& name) {
  static_assert(Block::kEntries <= UINT16_MAX + 1, "an entry's place in its block fits its field");
  if (name.size() > UINT32_MAX)
    throw std::length_error("a shape tree entry's name is too long");
  if (m_blocks.empty() || m_usedInLastBlock == Block::kEntries) {
    // Left unfilled: entries are made in it one by one.
    m_blocks.push_back(std::make_unique<Block>(*this, *m_mutex));
    m_usedInLastBlock = 0;
  }
  Block& block = *m_blocks.back();
  // The parent learns of the entry last, so that a throw leaves it unseen.
  const char* bytes = keepName(name);
  ShapeTreeEntry* entry = new (block.at(m_usedInLastBlock)) ShapeTreeEntry();
  entry->m_name = bytes;
  entry->m_nameSize = static_cast<std::uint32_t>(name.size());
  entry->m_place = static_cast<std::uint16_t>(m_usedInLastBlock);
  ++m_usedInLastBlock;
  entry->m_parent = parent;
  if (parent) {
    parent->addChild(entry);
    const auto index = m_childIndex.find(parent);
    if (index != m_childIndex.end())
      index->second.add(entry);
  }
  return entry;
}

ShapeTreeEntry* ShapeTree::childNamed(ShapeTreeEntry* parent, const std::string& name) {
  const ShapeTreeChildren children = parent->getChildren();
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
  m_icons.clear();
  m_root = nullptr;
  while (!m_blocks.empty()) {
    Block& block = *m_blocks.back();
    while (m_usedInLastBlock > 0) {
      --m_usedInLastBlock;
      block.at(m_usedInLastBlock)->~ShapeTreeEntry();
    }
    m_blocks.pop_back();
    m_usedInLastBlock = m_blocks.empty() ? 0 : Block::kEntries;
  }
  m_namePages.clear();
  m_usedInLastNamePage = 0;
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
