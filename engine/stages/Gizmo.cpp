/*
 * Runs the fixed sequence behind a gizmo's frame and leaves the drawing itself to virtual hooks.
 * An update clears the visibility and lets onUpdate decide it again; a render then makes missing
 * GPU data, rebuilds dirty data and either fills the batch or draws directly. Update has to come
 * first in a frame, because render skips whatever is not marked visible. The georeferenced part
 * tests a transformed box against the camera and stores the depth range it finds.
 */
#include "engine/stages/Gizmo.h"

#include "engine/render/BVHex.h"
#include "engine/render/Camera.h"
#include "engine/stages/GizmoBatch.h"

#include <cfloat>

void Gizmo::markVisible() {
  m_visible = true;
  // Near above far is an inverted range, so the m_near < m_far test in getNearFarPlaneDistances
  // fails: the gizmo is drawn but reports no depth range.
  m_near = FLT_MAX;
  m_far = -FLT_MAX;
}

void Gizmo::markVisible(float nearDistance, float farDistance) {
  m_visible = true;
  m_near = nearDistance;
  m_far = farDistance;
}

void Gizmo::initializeGLContext(RenderManager* manager) {
  if (m_manager) {
    // The old GPU data is dropped while m_manager still names the manager it was made for.
    // Clearing m_initialized makes the next draw run onInitialize for the new one.
    onDeinitialize();
    m_initialized = false;
  }
  m_manager = manager;
}

void Gizmo::deinitializeGLContext() {
  onDeinitialize();
  m_initialized = false;
  m_manager = nullptr;
}

void Gizmo::update(const Camera& camera, const RenderingOptions& options) {
  if (!m_enabled)
    return;
  m_visible = false;
  onUpdate(camera, options);
}

void Gizmo::render(const Camera& camera, unsigned pass) { render(camera, pass, nullptr); }

void Gizmo::render(const Camera& camera, unsigned pass, GizmoBatch* batch) {
  if (!m_enabled || !m_visible)
    return;
  // Initialization precedes the refresh, and both precede the batch branch, so onBatch and
  // onRender alike find current data. A culled gizmo has already returned and keeps its dirty flag
  // until it is seen.
  if (!m_initialized) {
    onInitialize();
    m_initialized = true;
  }
  if (m_dirty) {
    onRefresh();
    m_dirty = false;
  }
  if (batch) {
    if (m_manager && onBatch(camera, *batch))
      return;
    // What was gathered before is drawn before this gizmo.
    batch->flush();
  }
  onRender(camera, pass);
}

bool Gizmo::getNearFarPlaneDistances(float& nearDistance, float& farDistance) const {
  if (!m_visible || !(m_near < m_far))
    return false;
  nearDistance = m_near;
  farDistance = m_far;
  return true;
}

void Gizmo::onUpdate(const Camera&, const RenderingOptions&) { markVisible(); }

void Gizmo::onRender(const Camera&, unsigned) {}

// ---------------------------------------------------------------- GeoReferencedGizmo

Matrix4x4T<float> GeoReferencedGizmo::getMvpMatrix(const Camera& camera) const {
  return m_frame.getMvpMatrix(camera);
}

Matrix4x4T<float> GeoReferencedGizmo::getBillboardMvpMatrix(const Camera& camera, float size,
                                                            float minPixels,
                                                            const Vector3<float>& offset,
                                                            float pixelScale) const {
  return m_frame.getBillboardMvpMatrix(camera, size, minPixels, offset, pixelScale);
}

bool GeoReferencedGizmo::getVisibility(const Camera& camera, const AABB<float>& box,
                                       const Matrix4x4T<float>& transform, float& nearDistance,
                                       float& farDistance) const {
  Vector3<float> corners[8];
  const float* m = transform.m;
  for (int i = 0; i < 8; ++i) {
    // The bits of i choose the side on each axis: i = 5 (binary 101) takes maximum x, minimum y
    // and maximum z.
    const float x = (i & 1) ? box.maximum.x : box.minimum.x;
    const float y = (i & 2) ? box.maximum.y : box.minimum.y;
    const float z = (i & 4) ? box.maximum.z : box.minimum.z;
    corners[i] = Vector3<float>(m[0] * x + m[4] * y + m[8] * z + m[12],
                                m[1] * x + m[5] * y + m[9] * z + m[13],
                                m[2] * x + m[6] * y + m[10] * z + m[14]);
  }
  const BVHex hex(corners);
  // The corners are offsets from the frame's origin, so the camera has to be expressed relative to
  // that origin too.
  const Camera relative = m_frame.getRelativeCamera(camera);
  float n = 0, f = 0;
  if (!hex.getVisibleDistanceRange(relative, n, f) || !(f > n))
    return false;
  nearDistance = n;
  farDistance = f;
  return true;
}

bool GeoReferencedGizmo::checkVisibility(const Camera& camera, const AABB<float>& box,
                                         const Matrix4x4T<float>& transform) {
  float n = 0, f = 0;
  if (getVisibility(camera, box, transform, n, f)) {
    markVisible(n, f);
    return true;
  }
  markCulled();
  return false;
}
