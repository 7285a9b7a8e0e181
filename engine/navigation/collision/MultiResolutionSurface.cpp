/*
 * Keeps one level's rasters sorted by pixel width and owns them through raw pointers. Every
 * insertion goes through insertSorted, because queries rely on the order: the first raster that
 * covers a point answers, and the last one serves as the fallback.
 */
#include "engine/navigation/collision/MultiResolutionSurface.h"

#include "engine/navigation/collision/TiledInterpolatingSurface.h"

#include <algorithm>
#include <memory>

MultiResolutionSurface::~MultiResolutionSurface() {
  for (InterpolatingSurface* s : m_surfaces)
    delete s;
}

void MultiResolutionSurface::insertSorted(InterpolatingSurface* surface) {
  const float width = surface->getPixelWidth();
  // upper_bound places a raster after those of equal width, so among equals the one added first is
  // asked first.
  auto it = std::upper_bound(m_surfaces.begin(), m_surfaces.end(), width,
                             [](float w, const InterpolatingSurface* s) {
                               return w < s->getPixelWidth();
                             });
  m_surfaces.insert(it, surface);
}

bool MultiResolutionSurface::add(const char* path, bool encrypted, int regionId) {
  std::unique_ptr<InterpolatingSurface> tiled(new TiledInterpolatingSurface(4));
  tiled->setRegionId(regionId);
  if (tiled->load(path, encrypted)) {
    insertSorted(tiled.release());
    return true;
  }
  // A failed tiled attempt is followed by a fresh object, so no half-loaded state carries over.
  std::unique_ptr<InterpolatingSurface> plain(new InterpolatingSurface());
  plain->setRegionId(regionId);
  if (!plain->load(path, encrypted))
    return false;
  insertSorted(plain.release());
  return true;
}

bool MultiResolutionSurface::adopt(MultiResolutionSurface& other) {
  const bool any = !other.m_surfaces.empty();
  for (InterpolatingSurface* s : other.m_surfaces)
    insertSorted(s);
  // The pointers now belong to this level; left in other, they would be deleted twice.
  other.m_surfaces.clear();
  return any;
}

std::size_t MultiResolutionSurface::removeRegion(int regionId) {
  std::size_t removed = 0;
  for (auto it = m_surfaces.begin(); it != m_surfaces.end();) {
    if ((*it)->getRegionId() == regionId) {
      delete *it;
      it = m_surfaces.erase(it);
      ++removed;
    } else {
      ++it;
    }
  }
  return removed;
}

bool MultiResolutionSurface::queryHeightAt(const GeodCoordT<float>& point,
                                           isoInterpolationMode mode, float& height) const {
  // An empty level counts as height 0 and succeeds.
  if (m_surfaces.empty()) {
    height = 0.0f;
    return true;
  }
  // The last raster is not asked whether it covers the point; it gets whatever the finer ones do
  // not cover. A finer raster that covers the point but fails is final, with no retry on a coarser
  // one.
  for (std::size_t i = 0; i + 1 < m_surfaces.size(); ++i)
    if (m_surfaces[i]->isInMap(point))
      return m_surfaces[i]->queryHeightAt(point, mode, height);
  return m_surfaces.back()->queryHeightAt(point, mode, height);
}

bool MultiResolutionSurface::isInMap(const GeodCoordT<float>& point) const {
  for (const InterpolatingSurface* s : m_surfaces)
    if (s->isInMap(point))
      return true;
  return false;
}
