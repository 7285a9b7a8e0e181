#pragma once
// The loading side of the shape database: one position per loaded shape in
// a point octree, the loaders that deliver the shapes' records (the network
// collection's and, while a local collection loads, its own), and the local
// collections remembered for reloads.
//
// Threads: one mutex guards all of it. The database takes it alone or after
// its own mutex, never before; nothing is called out while it is held: a
// loader is asked for records, and reads its files, outside it. The active
// loader is handed out with a reference that keeps a local loader alive
// while a request runs, though the load that made it drops it meanwhile.

#include "engine/foundation/math/Vector.h"
#include "engine/shapes/database/ShapeCatalogue.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class PointShapeOctree;

namespace shptoc {
class LocalShapeDataLoader;
class ShapeDataLoader;
} // namespace shptoc

class ShapeLoading {
public:
  using ShapeId = std::uint64_t;
  using Collection = ShapeCatalogue::Collection;

  ShapeLoading();
  ~ShapeLoading();
  ShapeLoading(const ShapeLoading&) = delete;
  ShapeLoading& operator=(const ShapeLoading&) = delete;

  // ---- octree ----
  void insertPoint(const Vector3<double>& position, ShapeId id);
  std::size_t pointCount() const;
  // A new, empty octree.
  void clearPoints();
  // (shape, squared distance) of every point, nearest first.
  std::vector<std::pair<ShapeId, float>> byDistance(const Vector3<double>& position) const;

  // ---- local collections ----
  // Remembers the prefix for reloads; false when another local load runs.
  bool beginLocalLoad(const std::string& prefix);
  void endLocalLoad();
  std::vector<std::string> localPrefixes() const;
  void forgetLocalPrefixes();
  // Records of the collection being walked are asked of this loader (null:
  // of none) until dropLocalLoader.
  void useLocalLoader(std::shared_ptr<shptoc::LocalShapeDataLoader> loader);
  // Back to the network loader.
  void dropLocalLoader();

  // ---- the network collection ----
  // False when a network loader is set already.
  bool setNetworkLoader(shptoc::ShapeDataLoader& loader);
  // Undoes setNetworkLoader when the collection could not be set up.
  void forgetNetworkLoader();
  void setNetworkCollection(const Collection& collection);
  shptoc::ShapeDataLoader* networkLoader() const;
  Collection networkCollection() const;
  // Before a walk of the network collection: its loader becomes the active
  // one unless a local load runs.
  void activateNetworkLoader();

  // The loader of the walk in progress; null when there is none.
  std::shared_ptr<shptoc::ShapeDataLoader> activeLoader() const;

  // The database's destruction: forgets every loader and collection and
  // gives the network loader, whose callback the caller switches off.
  shptoc::ShapeDataLoader* release();

private:
  friend class ShapeLoadingInspection;

  mutable std::mutex m_mutex;
  std::unique_ptr<PointShapeOctree> m_octree;
  // The local loader, the network loader or none.
  shptoc::ShapeDataLoader* m_active = nullptr;
  std::shared_ptr<shptoc::LocalShapeDataLoader> m_localLoader;
  shptoc::ShapeDataLoader* m_networkLoader = nullptr;
  Collection m_networkCollection;
  bool m_loadingLocal = false;
  std::vector<std::string> m_localPrefixes;
};
