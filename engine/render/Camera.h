#pragma once
// The one description of a view that the whole engine passes around: position
// and orientation in render space (double precision), field of view, distance
// range, viewport, stereo separation, device rotation and a sub-window of the
// full view. The matrices and frustum planes are derived lazily, on first use
// after a change. A plain value: copies carry every cache and dirty flag.
//
// Matrices hold their elements in OpenGL order (column-major for column
// vectors, translation in 12..14). Planes keep the inside where
// normal . p - d >= 0; the camera looks along -z in eye space.
//
// Used by one thread at a time; the const queries write the caches.

#include "engine/foundation/math/Matrix3x3.h"
#include "engine/foundation/math/Matrix4x4.h"
#include "engine/foundation/math/Plane.h"
#include "engine/foundation/math/Vector.h"

class RenderManager;

class Camera {
public:
  // Frustum planes; the index also numbers the bits of culling plane masks.
  enum eClipPlane {
    CLIP_LEFT = 0,
    CLIP_RIGHT = 1,
    CLIP_BOTTOM = 2,
    CLIP_TOP = 3,
    CLIP_NEAR = 4,
    CLIP_FAR = 5,
    CLIP_PLANE_COUNT = 6
  };

  Camera();
  Camera(const Camera&) = default;
  Camera& operator=(const Camera&) = default;

  // Lazy computations; they change only caches and flags.
  virtual void update_frustum() const;
  virtual void update_modelview() const;
  virtual void update() const;
  virtual ~Camera() = default;
  // Makes this camera current in the render manager: viewport, projection
  // and model-view matrices.
  virtual void activate(RenderManager& manager) const;

  // Setters store and mark what must be recomputed.
  void setPosition(const Vector3<double>& position);
  void setLookAt(const Vector3<double>& eye, const Vector3<double>& target,
                 const Vector3<double>& up);
  // Rows: right, up and backward axes in render space.
  void setOrientation(const Matrix3x3T<double>& orientation);
  void setFoV(double degrees);
  void setDistanceRange(double nearDistance, double farDistance);
  void setResolution(int width, int height, int x, int y, double pixelAspect);
  void setSeparation(double separation);
  void setFocalLength(double focalLength);
  void setDeviceRotation(double radians);
  // Vertical extent of an orthographic view; 0 (the default) is perspective.
  void setOrthogonal(double width);

  const Vector3<double>& getPosition() const { return m_position; }
  double getFoV() const { return m_fov; }
  double getOrthogonal() const { return m_orthogonal; }
  double getDeviceRotation() const { return m_deviceRotation; }
  double getSeparation() const { return m_separation; }
  double getFocalLength() const { return m_focalLength; }
  double getAspect() const { return m_aspect; }
  void getResolution(int& width, int& height) const;
  void getViewport(int& x, int& y, int& width, int& height) const;
  void getDistanceRange(float& nearDistance, float& farDistance) const;
  // Fractions of the full view that this camera shows.
  void getWindow(double& left, double& right, double& top, double& bottom) const;

  Matrix3x3T<double> getOrientation() const;
  Vector3<double> getRightVector() const;
  Vector3<double> getUpVector() const;
  Vector3<double> getForwardVector() const;
  // The position of this eye: position + separation x right axis.
  Vector3<double> getEyePosition() const;
  // The world-space plane; an index above 5 gives the left plane.
  const PlaneT<double>& getClipPlane(eClipPlane plane) const;
  const PlaneT<double>& getClipPlane(int plane) const {
    return getClipPlane(static_cast<eClipPlane>(plane));
  }
  // The eye-space plane; an index above 5 gives the left plane.
  const PlaneT<double>& getEyeClipPlane(int plane) const;

  // Render space to eye space, eye space to clip space, and their product.
  const Matrix4x4T<double>& getModelViewMatrix() const;
  const Matrix4x4T<double>& getProjectionMatrix() const;
  const Matrix4x4T<double>& getViewProjectionMatrix() const;
  // Frustum extents (at the near plane for a perspective camera).
  void getFrustum(double& left, double& right, double& bottom, double& top) const;

  // Pixels per metre horizontally and vertically at a distance.
  void getPixelProjection(double& x, double& y, double distance) const;
  void getPixelProjection(float& x, float& y, float distance) const;
  // A copy that shows only a pixel rectangle of this view (pixels from the
  // top-left corner); the corners are written back clamped and ordered.
  Camera getClippedCamera(unsigned& x0, unsigned& y0, unsigned& x1, unsigned& y1) const;
  // Corner 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right; the
  // forward component is 1, so a parameter along it is a depth. Corners
  // above 3 give the zero vector.
  Vector3<float> getRayDirection(unsigned corner) const;
  // The direction through a pixel, forward component about 1.
  Vector3<double> getViewRay(int px, int py) const;
  // The fraction along a -> b at which the segment first leaves one of the
  // eye planes in planeMask; 1 when it does not.
  double clipEdge(const Vector3<double>& a, const Vector3<double>& b, int planeMask) const;

  // Dirty flags, for diagnostics and tests.
  bool frustumNeedsUpdate() const { return m_frustumDirty; }
  bool modelViewNeedsUpdate() const { return m_modelViewDirty; }
  bool derivedNeedsUpdate() const { return m_derivedDirty; }
  bool isInOrientationMode() const { return m_orientationMode; }

private:
  mutable PlaneT<double> m_eyePlanes[CLIP_PLANE_COUNT];
  mutable PlaneT<double> m_worldPlanes[CLIP_PLANE_COUNT];
  Vector3<double> m_position;
  mutable Matrix3x3T<double> m_orientation = Matrix3x3T<double>::identity();
  mutable bool m_orientationMode = true;
  Vector3<double> m_target;
  Vector3<double> m_up;
  mutable Matrix4x4T<double> m_viewProjection;
  mutable Matrix4x4T<double> m_modelView;
  mutable Matrix4x4T<double> m_projection;
  int m_width = 1, m_height = 1;
  int m_offsetX = 0, m_offsetY = 0;
  double m_fov = 120;
  double m_aspect = 4.0 / 3.0;
  double m_near = 100;
  double m_far = 4000000;
  double m_separation = 0;
  double m_focalLength = 2000;
  double m_orthogonal = 0;
  double m_deviceRotation = 0;
  mutable double m_left = 0, m_right = 0, m_bottom = 0, m_top = 0;
  double m_windowLeft = 0, m_windowRight = 1;
  double m_windowTop = 1, m_windowBottom = 0;
  mutable bool m_frustumDirty = true;
  mutable bool m_modelViewDirty = true;
  mutable bool m_derivedDirty = true;
};
