#pragma once
// The category hierarchy of the shape database. Every shape is filed under a
// "/"-separated path; each component is an entry, and the shape normally
// gets a leaf entry of its own below it. Entries hold the handles of the
// renderables that draw their shapes; switching an entry switches its whole
// subtree. Components listed under "NO_ENTRY" aggregate: a path stops there
// and every shape filed below shares that entry.
//
// Components compare byte for byte. Children and aggregation names are
// searched linearly.
//
// The tree makes and owns its entries, side by side in blocks, and most
// entries hold one handle, kept in the entry itself: a category switch
// walks thousands of entries, and entries, handle lists and handles spread
// over the heap made it wait for memory at every step. An entry is one
// cache line, what a switch reads; its name's bytes lie packed in pages of
// the tree, the few icons in a table of the tree, and the tree's lock is
// found from the entry's block: a long table of contents has an entry for
// each of millions of places, and a name string, an icon pointer and a
// list of children in every leaf cost it some 70 bytes a place.
//
// Threads: one lock per tree, shared by all its entries, guards every
// entry's handles and enabled flag, so a handle added by ingestion gets the
// state a concurrent switch sets; a switch takes it once for its whole walk.
// It comes after the render stage's lock. The structure itself (creating
// entries, clear, walks and listings) is not locked: the owner serialises it.

#include "engine/shapes/render/ShapeStyle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class INIFile;
class ShapeRenderableHandle;

using ShapeTreePath = std::vector<std::string>;

// The non-empty runs between "/" characters; no escapes, no trimming.
ShapeTreePath splitShapeTreePath(const std::string& text);

class ShapeTree;
class ShapeTreeEntry;

// An entry's children in the order they were made: a view that lives as
// long as the entry and sees children made later only when asked again.
class ShapeTreeChildren {
public:
  ShapeTreeChildren() = default;
  ShapeTreeChildren(ShapeTreeEntry* const* items, std::size_t count) : m_items(items), m_count(count) {}
  ShapeTreeEntry* const* begin() const { return m_items; }
  ShapeTreeEntry* const* end() const { return m_items + m_count; }
  std::size_t size() const { return m_count; }
  bool empty() const { return m_count == 0; }
  ShapeTreeEntry* operator[](std::size_t i) const { return m_items[i]; }
  ShapeTreeEntry* back() const { return m_items[m_count - 1]; }

private:
  ShapeTreeEntry* const* m_items = nullptr;
  std::size_t m_count = 0;
};

// Entries start on cache lines of their own, so that what a category
// switch reads of each lies in one line.
class alignas(64) ShapeTreeEntry {
public:
  ShapeTreeEntry(const ShapeTreeEntry&) = delete;
  ShapeTreeEntry& operator=(const ShapeTreeEntry&) = delete;

  void setSortOrder(int order) { m_sortOrder = order; }
  int getSortOrder() const { return m_sortOrder; }

  // The handle takes the entry's current state at once. Not owned.
  void addShapeRenderableHandle(ShapeRenderableHandle* handle);
  void enableRendering(bool recursive);
  // Also removes highlights.
  void disableRendering(bool recursive);
  // True when any renderable of the subtree is on.
  bool isRenderingEnabled() const;
  bool isRenderingSwitchable() const { return true; }
  unsigned int getRenderableCount(bool recursive) const;
  // Own handles first, then each child's, pre-order.
  std::vector<ShapeRenderableID> getRenderableIDs(bool recursive) const;

  // "" for the root, else the parent's path, "/" and the name.
  std::string getPath() const;
  // The bytes live as long as the entry.
  std::string_view getName() const;
  ShapeTreeEntry* getParent() const { return m_parent; }
  // Owned by the tree.
  ShapeTreeChildren getChildren() const;

  void setIconFilename(const std::string& name);
  // The entry's own icon, else the nearest ancestor's, else "".
  const std::string& getIconFilename() const;

  // Without recursive the children's names; with it the relative paths of
  // the whole subtree in pre-order.
  std::vector<std::string> listEntries(bool recursive) const;
  // The same paths in the same order, each handed over while it is made: a
  // tree of millions of places is not listed whole.
  void visitEntries(bool recursive, const std::function<void(const std::string&)>& visit) const;

private:
  friend class ShapeTree;
  // Made by the tree in a block, with its name's bytes kept by the tree;
  // the tree links it to its parent.
  ShapeTreeEntry() = default;
  ~ShapeTreeEntry();

  // The children, counted and their room, in one allocation: a group of
  // one place (a table may have a million) costs one small block.
  struct ChildList;
  void addChild(ShapeTreeEntry* child);

  // The tree's lock, shared by every entry.
  std::mutex& treeMutex() const;

  // Calls f with every handle, in the order they were added.
  template <typename F> void forEachHandle(F f) const;

  // The lock of the first handle's stage in this subtree, null without one.
  std::recursive_mutex* findStageMutex() const;
  void switchUnderStage(bool on, bool recursive);
  // Under the tree's lock. The caller holds the stage's lock, or passes null
  // when it found none; then these stop, false, at the first entry with a
  // handle of a stage.
  std::recursive_mutex* findStageMutexHeld() const;
  bool switchRendering(bool on, bool recursive, const std::recursive_mutex* stage);
  bool readRenderingEnabled(const std::recursive_mutex* stage, bool& enabled) const;
  bool hasStagedHandle() const;

  // What a switch reads and writes, and the name: all of the entry's 64
  // bytes. Leaves, most of the entries, have no list of children.
  ChildList* m_children = nullptr;
  ShapeRenderableHandle* m_firstHandle = nullptr;
  // The first handle's switchState(), kept here so that a walk can ask for
  // it without reading the handle first.
  const void* m_firstSwitchState = nullptr;
  // The handles after the first; null while there are none.
  std::unique_ptr<std::vector<ShapeRenderableHandle*>> m_moreHandles;
  ShapeTreeEntry* m_parent = nullptr;
  const char* m_name = nullptr;
  std::uint32_t m_nameSize = 0;
  int m_sortOrder = 0;
  bool m_renderingEnabled = false;
  // The tree keeps an icon of the entry's own.
  bool m_hasIcon = false;
  // The entry's place in its block.
  std::uint16_t m_place = 0;
};

class ShapeTree {
public:
  // Reads the aggregation names once.
  explicit ShapeTree(const INIFile& configuration);
  ~ShapeTree();
  ShapeTree(const ShapeTree&) = delete;
  ShapeTree& operator=(const ShapeTree&) = delete;

  // A new empty root; the aggregation names stay.
  void clear();
  // A new leaf named name below path, or the aggregating entry of the path.
  ShapeTreeEntry* insertIntoHierarchy(const std::string& name, const ShapeTreePath& path);
  // Creates what is missing; stops at the first aggregating component.
  ShapeTreeEntry* getShapeTreeEntry(const ShapeTreePath& path, bool& aggregated);
  // Null for an unknown path; never creates.
  ShapeTreeEntry* findEntry(const ShapeTreePath& path) const;
  bool isAggregatedEntry(const ShapeTreePath& path) const;

  ShapeTreeEntry* getRoot() const { return m_root; }
  const std::vector<std::string>& getAggregationNames() const { return m_aggregationNames; }

private:
  friend class ShapeTreeEntry;
  struct Block;
  bool isAggregationName(const std::string& component) const;
  // A new entry in the current block, appended to the parent's children.
  ShapeTreeEntry* makeEntry(ShapeTreeEntry* parent, const std::string& name);
  // Every entry, in reverse order of making.
  void destroyEntries();
  // The name's bytes, kept until clear().
  const char* keepName(const std::string& name);

  // The child of `parent` named `name` that was made first, else null.
  ShapeTreeEntry* childNamed(ShapeTreeEntry* parent, const std::string& name);

  // Children by name, for the parents with many: a table of contents of a
  // million groups side by side took a scan of all siblings for every entry
  // filed. Only the first child made with a name is kept, as a scan would
  // find it. One pointer a place in a flat table: a hash node per child
  // cost some 50 bytes.
  class ChildIndex {
  public:
    ShapeTreeEntry* find(std::string_view name) const;
    // Keeps the child unless one of its name is kept already.
    void add(ShapeTreeEntry* child);

  private:
    void grow();
    std::vector<ShapeTreeEntry*> m_children;
    std::size_t m_count = 0;
  };
  static constexpr std::size_t kIndexedChildren = 32;
  std::unordered_map<const ShapeTreeEntry*, ChildIndex> m_childIndex;
  // Blocks fill in order; every entry lives until clear().
  std::vector<std::unique_ptr<Block>> m_blocks;
  std::size_t m_usedInLastBlock = 0;
  // The entries' names, packed in pages without terminators; a long name
  // gets a page of its own.
  std::vector<std::unique_ptr<char[]>> m_namePages;
  std::size_t m_usedInLastNamePage = 0;
  // Icons of the entries that have one of their own: few have.
  std::unordered_map<const ShapeTreeEntry*, std::string> m_icons;
  std::unique_ptr<std::mutex> m_mutex;
  ShapeTreeEntry* m_root = nullptr;
  // The last path looked up and what it found: places of one group are
  // filed in a row, and a path once found finds the same entry until
  // clear() (entries are never removed, and the first child of a name
  // stays the first).
  ShapeTreePath m_lastPath;
  ShapeTreeEntry* m_lastEntry = nullptr;
  bool m_lastAggregated = false;
  std::vector<std::string> m_aggregationNames;
};
