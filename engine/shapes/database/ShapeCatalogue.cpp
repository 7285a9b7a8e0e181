/*
 * Holds what is known of each shape under its 32-bit identifier: tree entry, request and receipt
 * flags, renderable, object and class name. One mutex guards all of it and is not recursive, so
 * the helpers whose names end in Held, like page, find and place, expect the caller to hold it.
 * The upper 16 bits of an identifier pick a page, which remembers the collection the shape belongs
 * to. Objects are either kept, which keeps them alive, or only noted through weak pointers. Where
 * objects are dropped in bulk, they are destroyed after the lock is released.
 */
#include "engine/shapes/database/ShapeCatalogue.h"

#include "engine/shapes/database/ShapeLibShapeObject.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "engine/shapes/shptoc/TocShapefile.h"

#include <algorithm>

namespace {

// Identifiers that differ only in their low 16 bits share a page: 0x00030007 and 0x00030009 both
// have key 3.
constexpr unsigned kKeyShift = 16;

} // namespace

ShapeCatalogue::ShapeCatalogue(const INIFile& configuration) : m_tree(std::make_unique<ShapeTree>(configuration)) {}

// The objects read their collections' data: they go first.
ShapeCatalogue::~ShapeCatalogue() {
  m_kept.clear();
  m_noted.clear();
  m_slots.clear();
}

// Creates the page on first use. Keys are 16 bits wide here, so the table stays within 65536
// pointers, and a page keeps its address when the table grows.
ShapeCatalogue::Page& ShapeCatalogue::page(std::uint32_t key) {
  if (key >= m_pages.size())
    m_pages.resize(key + 1);
  if (!m_pages[key])
    m_pages[key] = std::make_unique<Page>();
  return *m_pages[key];
}

const ShapeCatalogue::Slot* ShapeCatalogue::find(ShapeId id) const {
  if (id >> 32)
    return nullptr;
  return m_slots.find(static_cast<std::uint32_t>(id));
}

// Creates the slot if there is none. It returns null only for an identifier wider than 32 bits,
// which is why callers that pass a 32-bit one dereference the result unchecked.
ShapeCatalogue::Slot* ShapeCatalogue::place(ShapeId id) {
  if (id >> 32)
    return nullptr;
  Slot& slot = m_slots.insert(static_cast<std::uint32_t>(id));
  slot.used = true;
  return &slot;
}

ShapeRenderableID ShapeCatalogue::renderableHeld(std::uint32_t id) const {
  const RenderableOf* found = m_renderables.find(id);
  return found ? found->renderable : 0;
}

// Zero means no renderable and removes the record, so the table holds non-zero handles only and
// clearShapes returns no zeros.
void ShapeCatalogue::setRenderableHeld(std::uint32_t id, ShapeRenderableID renderable) {
  if (renderable == 0)
    m_renderables.erase(id);
  else
    m_renderables.insert(id).renderable = renderable;
}

// ---- collections ----

void ShapeCatalogue::setCurrent(const Collection& collection) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_current = collection;
}

ShapeCatalogue::Collection ShapeCatalogue::current() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_current;
}

ShapeCatalogue::Collection ShapeCatalogue::select(std::uint32_t id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  selectHeld(id);
  return m_current;
}

// The first selection on a page ties it to the current collection; later ones make the page's
// collection current again. With A current, selecting 0x00030007 gives page 3 to A; if B is then
// set and 0x00030009 selected, A is current once more.
void ShapeCatalogue::selectHeld(std::uint32_t id) {
  Page& owner = page(id >> kKeyShift);
  if (owner.hasCollection) {
    // Shared pointers are compared first: a scan selects the same
    // collection shape after shape, and copying them costs atomic counts.
    if (m_current.shapefile != owner.collection.shapefile || m_current.toc != owner.collection.toc)
      m_current = owner.collection;
    // Copied even when the pointers match, since the zone can differ between two records of the
    // same files.
    m_current.utmZone = owner.collection.utmZone;
    m_current.utmSouth = owner.collection.utmSouth;
  } else {
    owner.collection = m_current;
    owner.hasCollection = true;
  }
}

// Replaces whatever the page had, unlike a selection, and leaves the current collection as it is.
void ShapeCatalogue::assignKey(std::uint32_t id, const Collection& collection) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Page& owner = page(id >> kKeyShift);
  owner.collection = collection;
  owner.hasCollection = true;
}

void ShapeCatalogue::forgetCollectionsBut(const shptoc::TocFile* keep) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // With a null argument no page is spared. The current collection stays, so the next selection on
  // a forgotten page ties it to that one.
  for (auto& page : m_pages)
    if (page && page->hasCollection && !(keep && page->collection.toc.get() == keep)) {
      page->collection = Collection();
      page->hasCollection = false;
    }
}

void ShapeCatalogue::forgetCollections() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& page : m_pages)
    if (page) {
      page->collection = Collection();
      page->hasCollection = false;
    }
  m_current = Collection();
}

// ---- tree and shapes ----

ShapeCatalogue::Filed ShapeCatalogue::file(std::uint32_t id, const std::string& name, const ShapeTreePath& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Filed filed;
  // Tree, list and slot change under one lock, so no other caller of the catalogue sees a shape
  // listed without its entry. Filing a shape again raises its count and lists it again, and the
  // slot points to the latest entry.
  filed.entry = m_tree->insertIntoHierarchy(name, path);
  if (!m_tree->isAggregatedEntry(path))
    m_listed.push_back(id);
  Slot& slot = *place(id);
  slot.entry = filed.entry;
  ++slot.filings;
  // Read in the same locked step, so the caller learns whether the shape's data or renderable was
  // there already when it was filed.
  filed.received = slot.received;
  filed.renderable = renderableHeld(id);
  return filed;
}

void ShapeCatalogue::expectShapes(std::size_t count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_slots.expect(m_slots.size() + count);
}

// For callers that already have the tree entry: nothing is inserted into the tree here.
void ShapeCatalogue::fileUnder(ShapeId id, ShapeTreeEntry* entry, bool listed) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Slot* slot = place(id);
  if (!slot)
    return;
  if (listed)
    m_listed.push_back(static_cast<std::uint32_t>(id));
  slot->entry = entry;
  ++slot->filings;
}

ShapeTreeEntry* ShapeCatalogue::entryOf(ShapeId id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Slot* slot = find(id);
  return slot ? slot->entry : nullptr;
}

std::size_t ShapeCatalogue::filingsOf(ShapeId id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Slot* slot = find(id);
  return slot ? slot->filings : 0;
}

std::vector<ShapeCatalogue::ShapeId> ShapeCatalogue::listed() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return std::vector<ShapeId>(m_listed.begin(), m_listed.end());
}

void ShapeCatalogue::unlist(std::uint32_t id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Removes every listing of the shape, as it may have been filed several times. Its flags,
  // renderable and object are left alone.
  m_listed.erase(std::remove(m_listed.begin(), m_listed.end(), id), m_listed.end());
  if (Slot* slot = place(id)) {
    slot->entry = nullptr;
    slot->filings = 0;
  }
}

// Test and set happen under one lock, so when several threads ask for the same shape only one gets
// true.
bool ShapeCatalogue::markRequested(std::uint32_t id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Slot& slot = *place(id);
  if (slot.requested)
    return false;
  slot.requested = true;
  return true;
}

bool ShapeCatalogue::wasRequested(std::uint32_t id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Slot* slot = find(id);
  return slot && slot->requested;
}

void ShapeCatalogue::markReceived(std::uint32_t id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  place(id)->received = true;
}

bool ShapeCatalogue::wasReceived(std::uint32_t id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Slot* slot = find(id);
  return slot && slot->received;
}

std::set<std::uint32_t> ShapeCatalogue::idsWhere(bool (*test)(const Slot&)) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::set<std::uint32_t> ids;
  // The test runs with the mutex held and must not call back into the catalogue.
  m_slots.forEach([&ids, test](const Slot& slot) {
    if (test(slot))
      ids.insert(slot.id);
  });
  return ids;
}

std::set<std::uint32_t> ShapeCatalogue::requestedIds() const {
  return idsWhere([](const Slot& slot) { return bool(slot.requested); });
}

std::set<std::uint32_t> ShapeCatalogue::receivedIds() const {
  return idsWhere([](const Slot& slot) { return bool(slot.received); });
}

// ---- renderables ----

void ShapeCatalogue::linkRenderable(ShapeRenderableID renderable, ShapeId id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // This is the way back from a renderable to its shape; setRenderable keeps the other direction,
  // and neither updates the other. Several renderables may lead to one shape.
  m_shapeOfRenderable[renderable] = id;
}

void ShapeCatalogue::unlinkRenderables(const std::vector<ShapeRenderableID>& renderables) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (ShapeRenderableID renderable : renderables)
    m_shapeOfRenderable.erase(renderable);
}

ShapeCatalogue::ShapeId ShapeCatalogue::shapeOfRenderable(ShapeRenderableID renderable, ShapeId none) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_shapeOfRenderable.find(renderable);
  return it == m_shapeOfRenderable.end() ? none : it->second;
}

ShapeRenderableID ShapeCatalogue::renderableOf(ShapeId id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The slot lookup also refuses wide identifiers before the cast; otherwise 0x100000007 would
  // answer for shape 7.
  return find(id) ? renderableHeld(static_cast<std::uint32_t>(id)) : 0;
}

void ShapeCatalogue::setRenderable(ShapeId id, ShapeRenderableID renderable) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (place(id))
    setRenderableHeld(static_cast<std::uint32_t>(id), renderable);
}

ShapeRenderableID ShapeCatalogue::adoptRenderable(ShapeId owner, ShapeRenderableID renderable) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!place(owner))
    return 0;
  const auto id = static_cast<std::uint32_t>(owner);
  // The first renderable stays: if the owner has one, its handle is returned and the offered one
  // is not stored. Checking and storing under one lock keeps two threads from both setting theirs.
  if (const ShapeRenderableID held = renderableHeld(id))
    return held;
  setRenderableHeld(id, renderable);
  return 0;
}

ShapeCatalogue::ShapeId ShapeCatalogue::representative(std::uint32_t value, std::uint32_t id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The first identifier given for a value stands for it until clearShapes: (5, 17) returns 17,
  // and (5, 23) afterwards returns 17 as well.
  return m_groupRepresentatives.emplace(value, id).first->second;
}

// ---- objects and classes ----

ShapeCatalogue::ObjectLookup ShapeCatalogue::lookUpObject(std::uint32_t id, ShapeId shape, bool make) {
  ObjectLookup found;
  std::lock_guard<std::mutex> lock(m_mutex);
  // Looking up also selects, so the current collection may be another one afterwards.
  selectHeld(id);
  if (!(shape >> 32)) {
    found.object = objectHeld(static_cast<std::uint32_t>(shape));
    if (found.object)
      return found;
  }
  // The collection is not copied: counting its shared parts up and down
  // again was a good share of a scan.
  if (m_current.shapefile && make) {
    found.shape = m_current.shapefile->getObject(id);
  } else if (m_current.shapefile) {
    found.shape = m_current.shapefile->findObject(id);
    if (!found.shape)
      found.declared = m_current.shapefile->declaredFields(id, &found.declaredShapefile);
  }
  // Looked up only now: a living object answers without them.
  if (const Slot* slot = m_slots.find(id))
    found.entry = slot->entry;
  // Class numbers start at 1 so that 0 can mean unknown; the name lies one place lower in the
  // list.
  if (const std::uint32_t known = shape >> 32 ? 0 : classNumberHeld(static_cast<std::uint32_t>(shape))) {
    found.classKnown = true;
    found.className = m_classNames[known - 1];
  }
  return found;
}

// Kept objects are looked up first. A noted one is returned only if someone still holds it, and
// the returned pointer then keeps it alive for the caller.
std::shared_ptr<ShapeLibShapeObject> ShapeCatalogue::objectHeld(std::uint32_t id) const {
  if (!m_kept.empty()) {
    const auto kept = m_kept.find(id);
    if (kept != m_kept.end())
      return kept->second;
  }
  const auto noted = m_noted.find(id);
  return noted == m_noted.end() ? nullptr : noted->second.lock();
}

// Answers without taking a shared reference, which objectHeld would have to do.
bool ShapeCatalogue::hasObjectHeld(std::uint32_t id) const {
  if (!m_kept.empty() && m_kept.count(id))
    return true;
  const auto noted = m_noted.find(id);
  return noted != m_noted.end() && !noted->second.expired();
}

std::shared_ptr<ShapeLibShapeObject> ShapeCatalogue::object(ShapeId id) const {
  if (id >> 32)
    return nullptr;
  std::lock_guard<std::mutex> lock(m_mutex);
  return objectHeld(static_cast<std::uint32_t>(id));
}

// Writes the found shapes to the front of out in the order of ids, leaving gaps out, and returns
// how many there are. The caller must provide room for count pointers.
std::size_t ShapeCatalogue::unmadeShapes(const ShapeId* ids, std::size_t count, shp::SHPObject** out) const {
  std::size_t found = 0;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (std::size_t i = 0; i < count; ++i) {
    if (ids[i] >> 32 || hasObjectHeld(static_cast<std::uint32_t>(ids[i])))
      continue;
    // The collection select() would choose, without choosing it; like
    // lookUpObject, by the identifier's low 32 bits.
    const auto low = static_cast<std::uint32_t>(ids[i]);
    const std::uint32_t key = low >> kKeyShift;
    const Page* owner = key < m_pages.size() ? m_pages[key].get() : nullptr;
    const Collection& collection = owner && owner->hasCollection ? owner->collection : m_current;
    if (!collection.shapefile)
      continue;
    // Not made here: an object not made yet has nothing stored to fetch.
    if (shp::SHPObject* shape = collection.shapefile->findObject(low))
      out[found++] = shape;
  }
  return found;
}

void ShapeCatalogue::keepObject(ShapeId id, std::shared_ptr<ShapeLibShapeObject> object) {
  if (id >> 32)
    return;
  const auto low = static_cast<std::uint32_t>(id);
  std::lock_guard<std::mutex> lock(m_mutex);
  place(id);
  if (!object) {
    // The one kept is let go outside the lock.
    const auto kept = m_kept.find(low);
    if (kept != m_kept.end()) {
      object = std::move(kept->second);
      m_kept.erase(kept);
    }
    m_noted.erase(low);
    return;
  }
  // The note comes first because the swap below replaces object with the one kept before. That one
  // is then released with the parameter, after the lock.
  m_noted[low] = object;
  m_kept[low].swap(object);
}

void ShapeCatalogue::noteObject(ShapeId id, const std::shared_ptr<ShapeLibShapeObject>& object) {
  if (id >> 32 || !object)
    return;
  std::lock_guard<std::mutex> lock(m_mutex);
  place(id);
  m_noted[static_cast<std::uint32_t>(id)] = object;
  // The entries of objects gone are swept when the table has doubled
  // since the last sweep: a scan notes every shape it reads, one by one.
  if (m_noted.size() >= m_sweepAt) {
    for (auto it = m_noted.begin(); it != m_noted.end();)
      it = it->second.expired() ? m_noted.erase(it) : std::next(it);
    // The next sweep waits until the table is twice what survived, so its cost spreads over many
    // notes: 100 survivors put it at 200, and 10 leave it at the least value, 64.
    m_sweepAt = std::max<std::size_t>(64, 2 * m_noted.size());
  }
}

void ShapeCatalogue::keepNotedObject(ShapeId id, const ShapeLibShapeObject& object) {
  if (id >> 32)
    return;
  // Declared before the lock and so destroyed after it: should this turn out to be the last
  // reference, the object does not die under the mutex.
  std::shared_ptr<ShapeLibShapeObject> living;
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto noted = m_noted.find(static_cast<std::uint32_t>(id));
  if (noted == m_noted.end())
    return;
  living = noted->second.lock();
  // The caller holds the object: keeping it drops no last reference here.
  if (living.get() == &object)
    m_kept[static_cast<std::uint32_t>(id)] = living;
}

void ShapeCatalogue::forgetObjects() {
  std::unordered_map<std::uint32_t, std::shared_ptr<ShapeLibShapeObject>> dropped;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An object held elsewhere lives on, but the catalogue no longer finds it.
    dropped.swap(m_kept);
    m_noted.clear();
    m_sweepAt = 64;
  }
  // Destroyed outside the lock: an object is not ours to run under it.
}

// Small class numbers lie in the slot itself and larger ones in a side table, so most lookups can
// end at the slot when classes are few. Zero means no class is known.
std::uint32_t ShapeCatalogue::classNumberHeld(std::uint32_t id) const {
  const Slot* slot = m_slots.find(id);
  if (!slot)
    return 0;
  if (slot->classNumber)
    return slot->classNumber;
  const ClassOf* known = m_classes.find(id);
  return known ? known->classNumber : 0;
}

bool ShapeCatalogue::className(ShapeId id, std::string& name) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::uint32_t known = id >> 32 ? 0 : classNumberHeld(static_cast<std::uint32_t>(id));
  if (!known)
    return false;
  name = m_classNames[known - 1];
  return true;
}

void ShapeCatalogue::keepClassName(ShapeId id, const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Slot* slot = place(id);
  if (!slot)
    return;
  // Found before it is added: a reader of every shape's class keeps one of
  // a handful of names each time, and an emplace made a node each time.
  auto known = m_classIndices.find(name);
  if (known == m_classIndices.end()) {
    known = m_classIndices.emplace(name, static_cast<std::uint32_t>(m_classNames.size())).first;
    m_classNames.push_back(name);
  }
  const std::uint32_t number = known->second + 1;
  const auto low = static_cast<std::uint32_t>(id);
  // The first 255 names get numbers that fit the slot's byte; the 256th goes to the side table.
  // Each branch clears the other place, because a number left in the slot would hide the one in
  // the table.
  if (number <= UINT8_MAX) {
    slot->classNumber = static_cast<std::uint8_t>(number);
    m_classes.erase(low);
  } else {
    slot->classNumber = 0;
    m_classes.insert(low).classNumber = number;
  }
}

std::size_t ShapeCatalogue::slotCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_slots.size();
}

std::size_t ShapeCatalogue::objectCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::size_t count = m_kept.size();
  // A kept object is noted as well and must count once: with 3 kept and 5 noted, of which 3 are
  // the kept ones and 1 has expired, the result is 4.
  for (const auto& noted : m_noted)
    if (!noted.second.expired() && !m_kept.count(noted.first))
      ++count;
  return count;
}

// Empties everything held per shape, and the tree, in one locked step and returns the renderables
// that were set. Collections, their pages and the list of class names stay, so class numbers keep
// their meaning for shapes filed later.
std::vector<ShapeRenderableID> ShapeCatalogue::clearShapes() {
  std::vector<ShapeRenderableID> renderables;
  shptoc::FlatIdTable<Slot> dropped;
  shptoc::FlatIdTable<RenderableOf> droppedRenderables;
  shptoc::FlatIdTable<ClassOf> droppedClasses;
  std::unordered_map<std::uint32_t, std::shared_ptr<ShapeLibShapeObject>> droppedObjects;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    droppedObjects.swap(m_kept);
    m_noted.clear();
    m_sweepAt = 64;
    // In the order of their shapes' identifiers, whatever the table's.
    std::vector<std::pair<std::uint32_t, ShapeRenderableID>> byShape;
    byShape.reserve(m_renderables.size());
    m_renderables.forEach([&byShape](const RenderableOf& item) { byShape.emplace_back(item.id, item.renderable); });
    std::sort(byShape.begin(), byShape.end());
    renderables.reserve(byShape.size());
    for (const auto& item : byShape)
      renderables.push_back(item.second);
    // Swapped into locals declared outside the locked block, so the old tables are freed only once
    // the mutex is released.
    std::swap(dropped, m_slots);
    std::swap(droppedRenderables, m_renderables);
    std::swap(droppedClasses, m_classes);
    m_listed.clear();
    m_shapeOfRenderable.clear();
    m_groupRepresentatives.clear();
    m_tree->clear();
  }
  return renderables;
}
