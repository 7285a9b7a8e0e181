#pragma once
// What the shape database has loaded: the collections the records come from,
// the category tree the shapes are filed in, and per shape its tree entry,
// its renderable, its object and class, and whether its record was asked for
// and has arrived. An identifier's high 16 bits name its collection's key.
// An object made from the data is kept only while someone holds it (a long
// table of contents lists far more places than anyone reads at once, and an
// object kept per place cost it some 500 bytes a place); one given values of
// its own, or handed in whole, is kept until the objects are forgotten.
// Shapes are found by hash: a load touches every shape several times, and
// ordered maps and sets searched per record were a large share of it.
// Identifiers beyond 32 bits have no place; they are never filed.
//
// Threads: one mutex guards the collections, the tables, the listed
// identifiers and the tree's structure. It is the shape database's innermost
// lock: taken after the database's own mutex, never together with the
// vocabulary's, the ordering's or the open-status tracker's, and nothing is
// called out while it is held (no render stage, no tracker, no shape
// object). Tree entries live until clearShapes(): the database finds, walks
// and switches them under its own mutex, which it also holds when it clears,
// and an entry's switch takes the tree's own lock after the stage's.

#include "engine/shapes/database/ShapeTree.h"
#include "engine/shapes/shp/SHPDeclaredFields.h"
#include "engine/shapes/shptoc/FlatIdTable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class ShapeLibShapeObject;

namespace shp {
class SHPObject;
class SHPShapefile;
} // namespace shp

namespace shptoc {
class TocFile;
class TocShapefile;
} // namespace shptoc

class ShapeCatalogue {
public:
  using ShapeId = std::uint64_t;

  struct Collection {
    std::shared_ptr<shptoc::TocShapefile> shapefile;
    // Never changed once the collection is set up: the shapefile's
    // declared objects point into it.
    std::shared_ptr<const shptoc::TocFile> toc;
    // 0 when the collection is not in UTM, -1 before its TOC was read.
    int utmZone = 0;
    bool utmSouth = false;
  };

  // What filing a shape found.
  struct Filed {
    ShapeTreeEntry* entry = nullptr;
    bool received = false;
    // 0 while the shape has none.
    ShapeRenderableID renderable = 0;
  };

  // Reads the tree's aggregation names.
  explicit ShapeCatalogue(const INIFile& configuration);
  ~ShapeCatalogue();
  ShapeCatalogue(const ShapeCatalogue&) = delete;
  ShapeCatalogue& operator=(const ShapeCatalogue&) = delete;

  // ---- collections ----
  // The collection that loading fills and that queries naming no shape read.
  void setCurrent(const Collection& collection);
  Collection current() const;
  // The collection of the identifier's key, which becomes the current one;
  // a key not known yet is given the current collection.
  Collection select(std::uint32_t id);
  // The identifier's key belongs to the collection from now on.
  void assignKey(std::uint32_t id, const Collection& collection);
  // Every key forgets its collection but the keys of keep's (none when
  // keep is null).
  void forgetCollectionsBut(const shptoc::TocFile* keep);
  // Every key and the current collection.
  void forgetCollections();

  // ---- tree and shapes ----
  // The tree object stays the same for the catalogue's life.
  ShapeTree& tree() const { return *m_tree; }
  // A new entry for the shape below path (or the path's aggregating entry);
  // the shape is listed unless the path aggregates.
  Filed file(std::uint32_t id, const std::string& name, const ShapeTreePath& path);
  // Up to this many more shapes are about to be filed (the entries of a
  // table of contents): their slots are made at once when the table next
  // grows, not by doubling.
  void expectShapes(std::size_t count);
  // Files a shape under an entry made elsewhere.
  void fileUnder(ShapeId id, ShapeTreeEntry* entry, bool listed);
  // The entry of the shape's last filing, null when it has none.
  ShapeTreeEntry* entryOf(ShapeId id) const;
  // How often the shape was filed since its last unlisting.
  std::size_t filingsOf(ShapeId id) const;
  // The listed shapes in their filing order, once per filing.
  std::vector<ShapeId> listed() const;
  // Takes the shape off the list and out of the tree (a group's other
  // members): it keeps its record and renderable.
  void unlist(std::uint32_t id);

  // False when it was asked for already.
  bool markRequested(std::uint32_t id);
  bool wasRequested(std::uint32_t id) const;
  void markReceived(std::uint32_t id);
  bool wasReceived(std::uint32_t id) const;
  std::set<std::uint32_t> requestedIds() const;
  std::set<std::uint32_t> receivedIds() const;

  // ---- renderables ----
  // The renderable stands for the shape when picked.
  void linkRenderable(ShapeRenderableID renderable, ShapeId id);
  void unlinkRenderables(const std::vector<ShapeRenderableID>& renderables);
  ShapeId shapeOfRenderable(ShapeRenderableID renderable, ShapeId none) const;
  ShapeRenderableID renderableOf(ShapeId id) const;
  void setRenderable(ShapeId id, ShapeRenderableID renderable);
  // The owner's renderable when it has one; otherwise the renderable
  // becomes the owner's and 0 is given.
  ShapeRenderableID adoptRenderable(ShapeId owner, ShapeRenderableID renderable);
  // The representative of a group value; the first shape to ask becomes it.
  ShapeId representative(std::uint32_t value, std::uint32_t id);

  // ---- objects and classes ----
  // What making a shape's object needs, found under one lock: a scan asks
  // for it for every shape, and a lock per part was a good share of a scan.
  struct ObjectLookup {
    // The shape's object while it lives; the other parts are filled only
    // without one.
    std::shared_ptr<ShapeLibShapeObject> object;
    // The stored shape in the selected collection, null for none. It lives
    // as long as its collection, which the caller's database lock keeps.
    shp::SHPObject* shape = nullptr;
    // Asked to read only: what a shape declared and not made yet would
    // hold, in place of shape. Valid under the caller's database lock.
    std::optional<shp::SHPDeclaredFields> declared;
    // The shapefile declared reads from: the same for every place of its
    // template.
    const shp::SHPShapefile* declaredShapefile = nullptr;
    bool classKnown = false;
    std::string className;
    // The entry of the shape's last filing (null for none), filled only
    // without a living object: a reader of every shape's class finds it
    // here, not with another look-up.
    ShapeTreeEntry* entry = nullptr;
  };
  // select(id) with the object and class of shape. A reader that only
  // reads texts asks with make false: a shape declared and not made yet
  // is then given as its declared fields, not made.
  ObjectLookup lookUpObject(std::uint32_t id, ShapeId shape, bool make = true);
  // The shape's object while it lives, else null.
  std::shared_ptr<ShapeLibShapeObject> object(ShapeId id) const;
  // The stored shapes the objects of these shapes would be made from, for
  // the shapes without a living object, in their order; changes nothing.
  std::size_t unmadeShapes(const ShapeId* ids, std::size_t count, shp::SHPObject** out) const;
  // Kept until forgetObjects(), whoever else holds it.
  void keepObject(ShapeId id, std::shared_ptr<ShapeLibShapeObject> object);
  // Found again while someone holds it, and gone with its last holder.
  void noteObject(ShapeId id, const std::shared_ptr<ShapeLibShapeObject>& object);
  // Keeps the shape's living object as keepObject does, if it is this one.
  void keepNotedObject(ShapeId id, const ShapeLibShapeObject& object);
  void forgetObjects();
  // False when the shape's class is not known yet.
  bool className(ShapeId id, std::string& name) const;
  void keepClassName(ShapeId id, const std::string& name);

  // The shapes something is kept for, filed or not; for tests and
  // diagnostics.
  std::size_t slotCount() const;
  // The objects alive or kept; for tests and diagnostics.
  std::size_t objectCount() const;

  // Forgets every shape, the tree's entries and the groups; the
  // collections stay. Gives the renderables the shapes had, in the order
  // of the shapes' identifiers, for the caller to take off the stage
  // (outside this lock).
  std::vector<ShapeRenderableID> clearShapes();

private:
  // One per identifier used, sixteen bytes in one flat table: a long table
  // of contents files one for each of its places. What few shapes have (a
  // renderable, a known class) is kept apart, by identifier.
  struct Slot {
    ShapeTreeEntry* entry = nullptr;
    std::uint32_t id = 0;
    std::uint16_t filings = 0;
    // Bits in one byte: three bools made the slot 24 bytes.
    bool used : 1;
    bool requested : 1;
    bool received : 1;
    // The shape's class, as in m_classes, when its number fits here; 0
    // for none or one kept in m_classes. A reader of every place's class
    // (the category listing) kept a table entry for each.
    std::uint8_t classNumber = 0;
    Slot() : used(false), requested(false), received(false) {}
    bool isFree() const { return !used; }
  };
  static_assert(sizeof(Slot) == 16, "a slot is sixteen bytes");
  struct RenderableOf {
    ShapeRenderableID renderable = 0;
    std::uint32_t id = 0;
    bool isFree() const { return renderable == 0; }
  };
  // The class's number in m_classNames, plus one, for the shapes whose
  // slot cannot hold it.
  struct ClassOf {
    std::uint32_t id = 0;
    std::uint32_t classNumber = 0;
    bool isFree() const { return classNumber == 0; }
  };
  struct Page {
    Collection collection;
    bool hasCollection = false;
  };

  // Null when the shape has no place or none was made.
  const Slot* find(ShapeId id) const;
  // Null for an identifier beyond 32 bits.
  Slot* place(ShapeId id);
  Page& page(std::uint32_t key);
  // select() under the held lock.
  void selectHeld(std::uint32_t id);
  // The living or kept object under the held lock.
  std::shared_ptr<ShapeLibShapeObject> objectHeld(std::uint32_t id) const;
  bool hasObjectHeld(std::uint32_t id) const;
  // The identifiers whose slot the test holds for.
  std::set<std::uint32_t> idsWhere(bool (*test)(const Slot&)) const;
  // The shape's class number (index plus one), 0 when none is kept.
  std::uint32_t classNumberHeld(std::uint32_t id) const;
  ShapeRenderableID renderableHeld(std::uint32_t id) const;
  // 0 takes the renderable away.
  void setRenderableHeld(std::uint32_t id, ShapeRenderableID renderable);

  mutable std::mutex m_mutex;
  std::unique_ptr<ShapeTree> m_tree;
  // By key; made when a key is first used.
  std::vector<std::unique_ptr<Page>> m_pages;
  // By identifier, only those used: a table whose identifiers each open a
  // key of their own at its highest place made a dense table per key of
  // 65,536 slots for one shape, megabytes an entry.
  shptoc::FlatIdTable<Slot> m_slots;
  shptoc::FlatIdTable<RenderableOf> m_renderables;
  shptoc::FlatIdTable<ClassOf> m_classes;
  Collection m_current;
  // Only identifiers of 32 bits are filed: four bytes a filing.
  std::vector<std::uint32_t> m_listed;
  std::unordered_map<ShapeRenderableID, ShapeId> m_shapeOfRenderable;
  std::unordered_map<std::uint32_t, ShapeId> m_groupRepresentatives;
  // The classes the slots name; a handful of distinct names.
  std::vector<std::string> m_classNames;
  std::unordered_map<std::string, std::uint32_t> m_classIndices;
  // Objects by identifier, apart from the slots: few shapes have one at a
  // time. A noted object is made with a control block of its own, so that
  // an expired entry holds no more than that block until it is swept.
  std::unordered_map<std::uint32_t, std::weak_ptr<ShapeLibShapeObject>> m_noted;
  std::unordered_map<std::uint32_t, std::shared_ptr<ShapeLibShapeObject>> m_kept;
  // m_noted's size at which its expired entries are swept next.
  std::size_t m_sweepAt = 64;
};
