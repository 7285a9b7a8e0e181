#pragma once
// Gizmos: small 3D markers drawn over the terrain by the gizmo stage. A
// gizmo has an enabled flag, a per-frame visibility with an optional depth
// range, a dirty flag that asks for its GPU data to be rebuilt before the
// next draw, and GPU data made lazily at its first draw for the render
// manager it was attached to.
//
// Each frame an enabled gizmo starts invisible and becomes visible only
// through its onUpdate; the base onUpdate always makes it visible without a
// depth range. Everything but construction runs on the render thread (the
// gizmo stage hands gizmos over from other threads).

#include "engine/foundation/math/Matrix4x4.h"
#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/GeoReferencedFrame.h"

class Camera;
class GizmoBatch;
class RenderManager;
class RenderingOptions;

template <typename T> struct AABB {
  Vector3<T> minimum;
  Vector3<T> maximum;
};

class Gizmo {
public:
  Gizmo() = default;
  virtual ~Gizmo() = default;
  Gizmo(const Gizmo&) = delete;
  Gizmo& operator=(const Gizmo&) = delete;

  bool isEnabled() const { return m_enabled; }
  void setEnabled(bool on) { m_enabled = on; }
  bool isVisible() const { return m_visible; }
  bool isInitialized() const { return m_initialized; }
  bool isDirty() const { return m_dirty; }

  void markCulled() { m_visible = false; }
  // Visible with an empty depth range.
  void markVisible();
  void markVisible(float nearDistance, float farDistance);
  void markDirty() { m_dirty = true; }

  bool isInitializedGlContext() const { return m_manager != nullptr; }
  RenderManager* getRenderManager() const { return m_manager; }
  // GPU data for the new manager is made at the next draw.
  void initializeGLContext(RenderManager* manager);
  void deinitializeGLContext();

  void update(const Camera& camera, const RenderingOptions& options);
  void render(const Camera& camera, unsigned pass);
  // As render, but a gizmo that can hands its drawing to the batch (the
  // batch draws it later); before any other gizmo draws, the batch is drawn.
  void render(const Camera& camera, unsigned pass, GizmoBatch* batch);
  // False unless visible with near < far.
  bool getNearFarPlaneDistances(float& nearDistance, float& farDistance) const;

protected:
  virtual void onInitialize() {}
  virtual void onDeinitialize() {}
  virtual void onUpdate(const Camera& camera, const RenderingOptions& options);
  virtual void onRender(const Camera& camera, unsigned pass);
  virtual void onRefresh() {}
  // Adds what onRender would draw to the batch; false (nothing added) when
  // the gizmo draws alone.
  virtual bool onBatch(const Camera&, GizmoBatch&) { return false; }

private:
  RenderManager* m_manager = nullptr;
  bool m_enabled = true;
  bool m_visible = false;
  bool m_initialized = false;
  bool m_dirty = false;
  float m_near = 0;
  float m_far = 0;
};

// A gizmo drawn in a local east-north-up frame (metres) placed at a
// geodetic position.
class GeoReferencedGizmo : public Gizmo {
public:
  void setOrigin(const GeodCoordT<double>& position, double height) { m_frame.set(position, height); }
  void setCartesianOrigin(const Vector3<double>& origin) { m_frame.set(origin); }
  const GeoReferencedFrame& getFrame() const { return m_frame; }

  // Local frame to clip space.
  Matrix4x4T<float> getMvpMatrix(const Camera& camera) const;
  // The unit square ±1 as a camera-facing square of `size` metres, at least
  // minPixels on screen, centred at the local offset.
  Matrix4x4T<float> getBillboardMvpMatrix(const Camera& camera, float size, float minPixels,
                                          const Vector3<float>& offset, float pixelScale) const;

  // Whether the box, transformed by `transform` into an offset from the
  // origin, is in view; its depth range when it is.
  bool getVisibility(const Camera& camera, const AABB<float>& box,
                     const Matrix4x4T<float>& transform, float& nearDistance,
                     float& farDistance) const;
  // getVisibility, marking the gizmo visible with the range or culled.
  bool checkVisibility(const Camera& camera, const AABB<float>& box,
                       const Matrix4x4T<float>& transform);

private:
  GeoReferencedFrame m_frame;
};
