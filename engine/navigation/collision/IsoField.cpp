/*
 * Keeps a stack of height surfaces sorted by rising iso height and answers heights for any iso
 * height by interpolating between the two levels around it. Queries share m_lock, while adding and
 * removing surfaces take it exclusively and advance m_revision. Point heights and normals both go
 * through heightAtLocked, which relies on its caller holding the lock.
 */
#include "engine/navigation/collision/IsoField.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/navigation/collision/CollisionSettings.h"

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

IsoField::IsoField(const trDatum& datum, const INIFile& settings)
    : m_datum(datum), m_groundSmoothingHeight(settings.get(SETTING_GROUNDPOS_SMOOTHING_HEIGHT)) {}

IsoField::IsoField(const trDatum& datum)
    : m_datum(datum), m_groundSmoothingHeight(SETTING_GROUNDPOS_SMOOTHING_HEIGHT.getDefault()) {}

// The stack owns its surfaces through raw pointers, so they are freed here. The lock waits for
// queries under way, but no new one may start.
IsoField::~IsoField() {
  std::unique_lock<StackLock> lock(m_lock);
  for (stack_entry_t& e : m_stack)
    delete e.surface;
}

bool IsoField::addSurface(const char* path, float isoHeight, bool encrypted, int regionId) {
  // Loading happens outside the lock: a file may take long to read and
  // queries go on meanwhile. Only the insertion is exclusive.
  std::unique_ptr<MultiResolutionSurface> loaded(new MultiResolutionSurface());
  if (!loaded->add(path, encrypted, regionId))
    return false;
  std::unique_lock<StackLock> lock(m_lock);
  auto it = m_stack.begin();
  while (it != m_stack.end() && it->isoHeight < isoHeight)
    ++it;
  ++m_revision;
  // Equal iso heights merge into one level. This keeps the stack strictly rising, and
  // heightAtLocked divides by the difference of neighbouring levels.
  if (it != m_stack.end() && it->isoHeight == isoHeight)
    return it->surface->adopt(*loaded);
  m_stack.insert(it, stack_entry_t{loaded.release(), isoHeight});
  return true;
}

// Levels stay in the stack even when their last raster goes, so levelCount and isoHeights do not
// shrink.
bool IsoField::removeSurfaces(int regionId) {
  std::unique_lock<StackLock> lock(m_lock);
  std::size_t removed = 0;
  for (stack_entry_t& e : m_stack)
    removed += e.surface->removeRegion(regionId);
  if (removed > 0)
    ++m_revision;
  return removed > 0;
}

std::size_t IsoField::levelCount() const {
  std::shared_lock<StackLock> lock(m_lock);
  return m_stack.size();
}

std::vector<float> IsoField::isoHeights() const {
  std::shared_lock<StackLock> lock(m_lock);
  std::vector<float> heights;
  for (const stack_entry_t& e : m_stack)
    heights.push_back(e.isoHeight);
  return heights;
}

std::size_t IsoField::rasterCount() const {
  std::shared_lock<StackLock> lock(m_lock);
  std::size_t n = 0;
  for (const stack_entry_t& e : m_stack)
    n += e.surface->size();
  return n;
}

bool IsoField::isInMap(const GeodCoordT<float>& point) const {
  std::shared_lock<StackLock> lock(m_lock);
  // The level with the greatest iso height alone decides what counts as inside the map.
  return !m_stack.empty() && m_stack.back().surface->isInMap(point);
}

float IsoField::getHeightAt(const GeodCoordT<float>& point, float isoHeight,
                            isoInterpolationMode mode, bool skipMapCheck) const {
  std::shared_lock<StackLock> lock(m_lock);
  return heightAtLocked(point, isoHeight, mode, skipMapCheck);
}

// Takes no lock, so that getNormal can make four lookups on one unchanged stack. An empty stack
// gives 0 or, with the map check, 1000, as does a point outside the map; a failed surface query
// gives minus infinity.
float IsoField::heightAtLocked(const GeodCoordT<float>& point, float isoHeight,
                               isoInterpolationMode mode, bool skipMapCheck) const {
  constexpr float kFailed = -std::numeric_limits<float>::infinity();
  if (m_stack.empty())
    return skipMapCheck ? 0.0f : 1000.0f;
  if (!skipMapCheck && !m_stack.back().surface->isInMap(point))
    return 1000.0f;
  std::size_t i = 0;
  while (i < m_stack.size() && m_stack[i].isoHeight < isoHeight)
    ++i;
  float h = 0.0f;
  if (i == m_stack.size()) {
    if (!m_stack.back().surface->queryHeightAt(point, mode, h))
      return kFailed;
    // Beyond the top level the surface is shifted by the difference: a top level of 50 at height
    // 300, asked for 80, gives 330.
    return h + (isoHeight - m_stack.back().isoHeight);
  }
  // An exact match needs only its own level, so a failing neighbour does not matter. Below the
  // lowest level the shift is negative: level 10 at height 200, asked for 4, gives 194.
  if (i == 0 || m_stack[i].isoHeight == isoHeight) {
    if (!m_stack[i].surface->queryHeightAt(point, mode, h))
      return kFailed;
    return h + (isoHeight - m_stack[i].isoHeight);
  }
  float below = 0.0f;
  if (!m_stack[i - 1].surface->queryHeightAt(point, mode, below) ||
      !m_stack[i].surface->queryHeightAt(point, mode, h))
    return kFailed;
  // Levels 10 and 50 with heights 200 and 260, asked for 20, give t = 0.25 and 0.75 * 200 + 0.25 *
  // 260 = 215.
  const float t = (isoHeight - m_stack[i - 1].isoHeight) /
                  (m_stack[i].isoHeight - m_stack[i - 1].isoHeight);
  return (1.0f - t) * below + t * h;
}

Vector3<double> IsoField::getNormal(const GeodCoordT<double>& point) const {
  // The datum converts Cartesian positions back only as a sphere; an
  // ellipsoid (the geography service's WGS84) takes the sphere of its
  // semi-major axis, which moves the 64 m probes by far less than a sample.
  const double radius = m_datum.getRadius();
  const trDatum datum = m_datum.kind == trDatum::SPHERE || radius <= 0.0
                            ? m_datum
                            : trDatum::sphere(radius);
  const Vector3<double> west = datum.getWestVector(point);
  const Vector3<double> south = datum.getSouthVector(point);
  const Vector3<double> p = datum.toCartesian(point, 0.0);
  const Vector3<double> offsets[4] = {west * 64.0, west * -64.0, south * 64.0, south * -64.0};
  Vector3<double> placed[4];
  std::shared_lock<StackLock> lock(m_lock);
  for (int k = 0; k < 4; ++k) {
    const GeodCoordT<double> g = datum.toGeodetic(Vector3<double>(p + offsets[k]));
    const float h = heightAtLocked(GeodCoordT<float>(g), float(m_groundSmoothingHeight),
                                   ISO_BILINEAR, false);
    placed[k] = datum.toCartesian(g, double(h));
  }
  // West-to-east crossed with south-to-north points up; swapping either pair would turn the normal
  // into the ground. Ground rising 12.8 m over the 128 m eastward gives a normal of about 0.0995
  // west and 0.995 up.
  const Vector3<double> n = (placed[1] - placed[0]).cross(placed[3] - placed[2]);
  const double length = n.length();
  // The negated comparison also catches a NaN length, so callers get the zero vector instead of
  // NaN components.
  if (!(length > 2.220446049250313e-16))
    return Vector3<double>(0.0, 0.0, 0.0);
  return n / length;
}
