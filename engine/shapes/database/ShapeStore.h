#pragma once
// What the parts of the shape database share: the database mutex and the
// load epoch it guards, the catalogue of loaded shapes, the loading state,
// the vocabulary of classes and attributes, and the generation of the
// shapes. The database owns one; its TOC loader, its record ingestion and
// its queries are each given it, so each is built and tested apart from the
// service.
//
// Threads: the mutex serialises loading, ingestion, reloads and the queries
// that walk the tree; it is taken before the catalogue's, the loading
// state's and the vocabulary's own locks. It is recursive because the
// queries nest (a filter's predicate asks the shape's class, a new object
// its class, the colour queries the object). Loading and ingestion call the
// render stage, the geography service, the loaders and the open-status
// tracker only after releasing it; the one stage lock still taken under it
// is a tree entry's, when a handle is hung in or switched.

#include "engine/shapes/database/ShapeVocabulary.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class INIFile;
class ShapeCatalogue;
class ShapeLoading;

class ShapeStore {
public:
  using ShapeId = std::uint64_t;

  // The catalogue reads the tree's aggregation names.
  explicit ShapeStore(const INIFile& configuration);
  ~ShapeStore();
  ShapeStore(const ShapeStore&) = delete;
  ShapeStore& operator=(const ShapeStore&) = delete;

  std::recursive_mutex& mutex() const { return m_mutex; }

  // Moves on when a reload empties the shapes, under the mutex: what an
  // ingestion drew for an older load is taken back, not filed.
  std::uint64_t epoch() const { return m_epoch; }
  void advanceEpoch() { ++m_epoch; }

  // A change to the shapes, their names or attributes moves it on, which
  // drops the search orders kept.
  void shapesModified() { ++m_generation; }
  std::uint64_t generation() const { return m_generation.load(); }

  // Collections, tree, shapes and their objects; the innermost lock.
  ShapeCatalogue& catalogue() const { return *m_catalogue; }
  // The octree, the loaders and the local collections remembered.
  ShapeLoading& loading() const { return *m_loading; }
  // Classes, attribute names and values, search categories.
  ShapeVocabulary& vocabulary() const { return m_vocabulary; }

  // The first class, in byte order of the names, whose path pattern occurs
  // in the shape's tree path, remembered per shape; empty (logged) for a
  // shape without an entry. Takes the mutex.
  std::string classOf(ShapeId id) const;

private:
  mutable std::recursive_mutex m_mutex;
  std::uint64_t m_epoch = 0;
  std::atomic<std::uint64_t> m_generation{1};
  mutable ShapeVocabulary m_vocabulary;
  std::unique_ptr<ShapeCatalogue> m_catalogue;
  std::unique_ptr<ShapeLoading> m_loading;
};
