/*
 * Turns position, orientation, lens and window settings into the matrices and clip planes used for
 * drawing and culling. Setters store values and raise dirty flags; getters of derived data rebuild
 * what is stale before they answer, so several changes cost one rebuild. update_frustum makes the
 * projection and the eye-space planes, update_modelview the view matrix, and update combines them
 * into world planes and the view-projection matrix. The caches are rewritten inside const methods,
 * so a camera shared between threads needs a lock outside the class even for reading.
 */
#include "engine/render/Camera.h"

#include "engine/foundation/util/Log.h"
#include "engine/render/RenderManager.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double Pi = 3.14159265358979323846;

// Column-vector reading of the OpenGL-ordered elements: row r, column c.
inline double at(const Matrix4x4T<double>& m, int row, int column) {
  // Columns lie one after another: row 0, column 3 is m[12], the x translation.
  return m.m[4 * column + row];
}

Matrix4x4T<float> narrow(const Matrix4x4T<double>& m) {
  Matrix4x4T<float> r;
  for (int k = 0; k < 16; ++k)
    r.m[k] = static_cast<float>(m.m[k]);
  return r;
}

// M . (x, y, z, w) with column vectors.
void transform4(const Matrix4x4T<double>& m, const double in[4], double out[4]) {
  for (int r = 0; r < 4; ++r)
    out[r] = at(m, r, 0) * in[0] + at(m, r, 1) * in[1] + at(m, r, 2) * in[2] + at(m, r, 3) * in[3];
}

// The tangent of half the field of view, evaluated in single precision as the
// level-of-detail decisions have always been tuned with it.
double halfFovTangent(double degrees) {
  // Pi / 360 halves the angle and converts it to radians in one step: 90 degrees become pi / 4,
  // with a tangent of about 1.
  const float angle = static_cast<float>(degrees * Pi / 360.0);
  return static_cast<double>(std::tan(angle));
}

} // namespace

Camera::Camera() = default;

// ---------------------------------------------------------------- setters

void Camera::setPosition(const Vector3<double>& position) {
  // A pending look-at is resolved with the old position first.
  if (!m_orientationMode)
    update();
  // The orientation is settled by now, so the camera moves without turning back towards the old
  // target.
  m_position = position;
  m_modelViewDirty = true;
}

void Camera::setLookAt(const Vector3<double>& eye, const Vector3<double>& target,
                       const Vector3<double>& up) {
  // Marks target and up vector as pending; update_modelview turns them into an orientation on the
  // next read.
  m_orientationMode = false;
  m_position = eye;
  m_target = target;
  m_up = up;
  m_modelViewDirty = true;
}

void Camera::setOrientation(const Matrix3x3T<double>& orientation) {
  // Also cancels a look-at that hasn't been resolved yet. The rows of the matrix are right, up and
  // backward.
  m_orientationMode = true;
  m_orientation = orientation;
  m_modelViewDirty = true;
}

void Camera::setFoV(double degrees) {
  m_fov = degrees;
  m_frustumDirty = true;
}

void Camera::setDistanceRange(double nearDistance, double farDistance) {
  // The two distances must differ, since the projection divides by far minus near.
  m_near = nearDistance;
  m_far = farDistance;
  m_frustumDirty = true;
}

void Camera::setResolution(int width, int height, int x, int y, double pixelAspect) {
  m_width = width;
  m_height = height;
  m_offsetX = x;
  m_offsetY = y;
  // A zero height has no aspect; keep the last one rather than divide by 0.
  if (height <= 0)
    return;
  const double aspect = width * pixelAspect / height;
  // A resize that keeps the proportions, such as 1920 x 1080 to 1280 x 720, changes only the
  // viewport and leaves the frustum as it is.
  if (aspect != m_aspect) {
    m_aspect = aspect;
    m_frustumDirty = true;
  }
}

void Camera::setSeparation(double separation) {
  // A NaN on either side counts as no change.
  if (std::isnan(separation) || std::isnan(m_separation) || separation == m_separation)
    return;
  // Touches both halves: the eye moves sideways in the view matrix, and the frustum is skewed to
  // make up for it.
  m_separation = separation;
  m_frustumDirty = true;
  m_modelViewDirty = true;
}

void Camera::setFocalLength(double focalLength) {
  if (focalLength == m_focalLength)
    return; // a NaN never compares equal, so it is stored
  m_focalLength = focalLength;
  // Without a separation the focal length cancels out of the frustum, so nothing needs rebuilding;
  // setting a separation later raises the flag itself.
  if (m_separation != 0)
    m_frustumDirty = true;
}

void Camera::setDeviceRotation(double radians) {
  m_deviceRotation = radians;
  m_frustumDirty = true;
}

void Camera::setOrthogonal(double width) {
  // A value above 0 switches to parallel projection. Despite the parameter's name, update_frustum
  // takes half of it as half the view's height and derives the horizontal extent from the aspect.
  m_orthogonal = width;
  m_frustumDirty = true;
}

// ---------------------------------------------------------------- getters

void Camera::getResolution(int& width, int& height) const {
  width = m_width;
  height = m_height;
}

void Camera::getViewport(int& x, int& y, int& width, int& height) const {
  x = m_offsetX;
  y = m_offsetY;
  width = m_width;
  height = m_height;
}

void Camera::getDistanceRange(float& nearDistance, float& farDistance) const {
  nearDistance = static_cast<float>(m_near);
  farDistance = static_cast<float>(m_far);
}

void Camera::getWindow(double& left, double& right, double& top, double& bottom) const {
  left = m_windowLeft;
  right = m_windowRight;
  top = m_windowTop;
  bottom = m_windowBottom;
}

Matrix3x3T<double> Camera::getOrientation() const {
  update();
  // Reads the rotation out of the view matrix row by row, in the layout setOrientation accepts.
  return Matrix3x3T<double>(m_modelView.m[0], m_modelView.m[4], m_modelView.m[8],
                            m_modelView.m[1], m_modelView.m[5], m_modelView.m[9],
                            m_modelView.m[2], m_modelView.m[6], m_modelView.m[10]);
}

Vector3<double> Camera::getRightVector() const {
  // The view matrix is enough here, so a stale frustum is left for a later call.
  update_modelview();
  return {m_modelView.m[0], m_modelView.m[4], m_modelView.m[8]};
}

Vector3<double> Camera::getUpVector() const {
  update_modelview();
  return {m_modelView.m[1], m_modelView.m[5], m_modelView.m[9]};
}

Vector3<double> Camera::getForwardVector() const {
  update_modelview();
  // The eye looks along its negative z axis, hence the minus signs.
  return {-m_modelView.m[2], -m_modelView.m[6], -m_modelView.m[10]};
}

Vector3<double> Camera::getEyePosition() const {
  update_modelview();
  // The update above also settles a pending look-at, without which this row would still belong to
  // the old orientation.
  const Vector3<double> right(m_orientation.s[0], m_orientation.s[1], m_orientation.s[2]);
  return m_position + right * m_separation;
}

const PlaneT<double>& Camera::getClipPlane(eClipPlane plane) const {
  update();
  // An index out of range falls back to plane 0 instead of reading past the array.
  const int index = (plane >= 0 && plane < CLIP_PLANE_COUNT) ? plane : 0;
  return m_worldPlanes[index];
}

const PlaneT<double>& Camera::getEyeClipPlane(int plane) const {
  update();
  const int index = (plane >= 0 && plane < CLIP_PLANE_COUNT) ? plane : 0;
  return m_eyePlanes[index];
}

const Matrix4x4T<double>& Camera::getModelViewMatrix() const {
  update();
  // The reference points into the cache: its contents change with the first read after a setter
  // call, so copy the matrix if the old one is still needed.
  return m_modelView;
}

const Matrix4x4T<double>& Camera::getProjectionMatrix() const {
  update();
  return m_projection;
}

const Matrix4x4T<double>& Camera::getViewProjectionMatrix() const {
  update();
  return m_viewProjection;
}

void Camera::getFrustum(double& left, double& right, double& bottom, double& top) const {
  update_frustum();
  left = m_left;
  right = m_right;
  bottom = m_bottom;
  top = m_top;
}

// ---------------------------------------------------------------- derived data

void Camera::update_frustum() const {
  if (!m_frustumDirty)
    return;
  const double n = m_near, f = m_far, F = m_focalLength, s = m_separation, A = m_aspect;
  const double wl = m_windowLeft, wr = m_windowRight, wt = m_windowTop, wb = m_windowBottom;
  m_projection = Matrix4x4T<double>();
  Matrix4x4T<double>& P = m_projection;

  if (m_orthogonal <= 0) {
    const double T = halfFovTangent(m_fov);
    const double Hf = T * F;
    // The aspect belongs to the window, not to the full view, and is scaled back by the window's
    // shares. For the left half of an 800 x 600 view, 400 / 600 * 1 / 0.5 gives 1.333 again.
    const double Wf = Hf * A * (wt - wb) / (wr - wl);
    m_bottom = Hf * (2 * wb - 1) * n / F;
    m_top = Hf * (2 * wt - 1) * n / F;
    // With a full window the edges at focal distance are -(Wf + s) and Wf - s. The eye stands s to
    // the right, so views with different separations cover the same rectangle there; n / F then
    // brings the edges to the near plane.
    m_left = (-Wf - s) * (1 - 2 * wl) * n / F;
    m_right = (s - Wf) * (1 - 2 * wr) * n / F;

    // At 90 degrees, aspect 2, near 1 and no separation the edges are -2, 2, -1 and 1, so the
    // scales are 0.5 and 1. Element 11 makes clip-space w the depth in front of the eye.
    P.m[0] = 2 * n / (m_right - m_left);
    P.m[5] = 2 * n / (m_top - m_bottom);
    P.m[8] = (m_right + m_left) / (m_right - m_left);
    P.m[9] = (m_top + m_bottom) / (m_top - m_bottom);
    P.m[10] = -(f + n) / (f - n);
    P.m[11] = -1;
    P.m[14] = -2 * f * n / (f - n);

    // Side planes through the eye.
    m_eyePlanes[CLIP_LEFT] = {0, Vector3<double>(n, 0, m_left).normalized()};
    // Normals point into the view. With near 1 and right 2 this one runs along (-1, 0, -2): the
    // edge point (2, 0, -1) gives 0, and (0, 0, -1) on the axis gives 2, which is inside.
    m_eyePlanes[CLIP_RIGHT] = {0, Vector3<double>(-n, 0, -m_right).normalized()};
    m_eyePlanes[CLIP_BOTTOM] = {0, Vector3<double>(0, n, m_bottom).normalized()};
    m_eyePlanes[CLIP_TOP] = {0, Vector3<double>(0, -n, -m_top).normalized()};
  } else {
    // Parallel projection: the edges are the same at any depth, so near and focal distance don't
    // enter them, and the side planes need a distance of their own.
    const double h = m_orthogonal / 2;
    m_bottom = h * (2 * wb - 1);
    m_top = h * (2 * wt - 1);
    const double E = (wt - wb) / (wr - wl) * A * h;
    m_left = (-E - s) * (1 - 2 * wl);
    m_right = (s - E) * (1 - 2 * wr);

    P.m[0] = 2 / (m_right - m_left);
    P.m[5] = 2 / (m_top - m_bottom);
    P.m[10] = -2 / (f - n);
    P.m[12] = -(m_left + m_right) / (m_right - m_left);
    P.m[13] = -(m_bottom + m_top) / (m_top - m_bottom);
    P.m[14] = -(f + n) / (f - n);
    P.m[15] = 1;

    m_eyePlanes[CLIP_LEFT] = {m_left, Vector3<double>(1, 0, 0)};
    m_eyePlanes[CLIP_RIGHT] = {-m_right, Vector3<double>(-1, 0, 0)};
    m_eyePlanes[CLIP_BOTTOM] = {m_bottom, Vector3<double>(0, 1, 0)};
    m_eyePlanes[CLIP_TOP] = {-m_top, Vector3<double>(0, -1, 0)};
  }
  // Depth is -z: the near plane keeps -z >= n, the far plane z >= -f.
  m_eyePlanes[CLIP_NEAR] = {n, Vector3<double>(0, 0, -1)};
  m_eyePlanes[CLIP_FAR] = {-f, Vector3<double>(0, 0, 1)};

  const double theta = m_deviceRotation;
  if (theta != 0) {
    const double c = std::cos(theta), sn = std::sin(theta);
    // P . Rz(theta): the eye coordinates turn about the viewing axis first.
    Matrix4x4T<double> rz = Matrix4x4T<double>::identity();
    rz.m[0] = c;
    rz.m[1] = sn;
    rz.m[4] = -sn;
    rz.m[5] = c;
    // In this matrix product the left factor is applied to a vector first, so the order of the
    // operands matters.
    m_projection = rz * m_projection;
    // The side planes turn the other way.
    for (int i = CLIP_LEFT; i <= CLIP_TOP; ++i) {
      PlaneT<double>& plane = m_eyePlanes[i];
      // A point on the plane is turned along with the normal, and the distance is taken from it
      // again. At a quarter turn the normal (1, 0, 0) becomes (0, -1, 0). Near and far planes lie
      // across the axis of rotation and stay as they are.
      const Vector3<double> point = plane.normal * plane.d;
      auto turn = [c, sn](const Vector3<double>& v) {
        return Vector3<double>(v.x * c + v.y * sn, -v.x * sn + v.y * c, v.z);
      };
      const Vector3<double> normal = turn(plane.normal).normalized();
      plane = {normal.dot(turn(point)), normal};
    }
  }
  m_frustumDirty = false;
  // World planes and the view-projection matrix depend on what was just built, so update has to
  // redo them even if the view matrix is current.
  m_derivedDirty = true;
}

void Camera::update_modelview() const {
  if (!m_modelViewDirty)
    return;
  if (!m_orientationMode) {
    // Builds a right-handed frame: forward (0, 0, -1) and up (0, 1, 0) give side (1, 0, 0). The up
    // vector is computed anew because the given one needn't be perpendicular to the view. Eye and
    // target must differ, and up must not be parallel to the line between them.
    const Vector3<double> forward = (m_target - m_position).normalized();
    const Vector3<double> side = forward.cross(m_up).normalized();
    const Vector3<double> up = side.cross(forward).normalized();
    m_orientation = Matrix3x3T<double>(side.x, side.y, side.z, up.x, up.y, up.z, -forward.x,
                                       -forward.y, -forward.z);
  }
  const double* R = m_orientation.s;
  const Vector3<double> right(R[0], R[1], R[2]);
  const Vector3<double> eye = m_position + right * m_separation;

  Matrix4x4T<double>& M = m_modelView;
  M = Matrix4x4T<double>();
  for (int row = 0; row < 3; ++row) {
    const Vector3<double> axis(R[3 * row], R[3 * row + 1], R[3 * row + 2]);
    M.m[row] = axis.x;
    M.m[4 + row] = axis.y;
    M.m[8 + row] = axis.z;
    // Minus the axis times the eye moves the eye to the origin of eye space.
    M.m[12 + row] = -axis.dot(eye);
  }
  M.m[15] = 1;

  m_modelViewDirty = false;
  m_derivedDirty = true;
  // A look-at is resolved once; later position changes keep this orientation.
  m_orientationMode = true;
}

void Camera::update() const {
  // Both halves must run before the flag is tested, because either of them may raise it.
  update_frustum();
  update_modelview();
  if (!m_derivedDirty)
    return;
  const Matrix4x4T<double> inverse = m_modelView.affine_inverse();
  const Vector3<double> row0(m_modelView.m[0], m_modelView.m[4], m_modelView.m[8]);
  const Vector3<double> row1(m_modelView.m[1], m_modelView.m[5], m_modelView.m[9]);
  const Vector3<double> row2(m_modelView.m[2], m_modelView.m[6], m_modelView.m[10]);
  for (int i = 0; i < CLIP_PLANE_COUNT; ++i) {
    const PlaneT<double>& eye = m_eyePlanes[i];
    // R^T . n, then through the point d x n carried back to render space.
    const Vector3<double> normal =
        (row0 * eye.normal.x + row1 * eye.normal.y + row2 * eye.normal.z).normalized();
    // For an unrotated camera at (0, 0, 10) with near 1, the near plane's point becomes (0, 0, 9)
    // and its distance -9: points with z <= 9 are inside.
    const Vector3<double> point = inverse.transformPoint(eye.normal * eye.d);
    m_worldPlanes[i] = {normal.dot(point), normal};
  }
  // P . MV for column vectors: MV applies first.
  m_viewProjection = m_modelView * m_projection;
  m_derivedDirty = false;
}

void Camera::activate(RenderManager& manager) const {
  // The fields are read directly below, so they have to be current. The manager gets them in
  // single precision.
  update();
  manager.setViewport(m_offsetX, m_offsetY, m_width, m_height);
  manager.setProjectionMatrix(narrow(m_projection));
  manager.setModelViewMatrix(narrow(m_modelView));
}

// ---------------------------------------------------------------- queries

void Camera::getPixelProjection(double& x, double& y, double distance) const {
  // Yields pixels per unit of length from the stored settings alone. At 90 degrees and distance
  // 100 the view is 200 high, so 1000 pixels with a full window give 5 per unit. A window that
  // shows half the height doubles the figure for the same pixel count. The distance must not be 0
  // in perspective and plays no part in parallel projection.
  const double window = m_windowTop - m_windowBottom;
  if (m_orthogonal <= 0) {
    const double h = 2 * halfFovTangent(m_fov) * distance;
    y = m_height / (window * h);
    x = m_width / (window * h * m_aspect);
  } else {
    y = m_height / (m_orthogonal * window);
    x = m_width / (window * m_orthogonal * m_aspect);
  }
}

void Camera::getPixelProjection(float& x, float& y, float distance) const {
  double dx = 0, dy = 0;
  getPixelProjection(dx, dy, static_cast<double>(distance));
  x = static_cast<float>(dx);
  y = static_cast<float>(dy);
}

Camera Camera::getClippedCamera(unsigned& x0, unsigned& y0, unsigned& x1, unsigned& y1) const {
  // Works on a copy, so this camera keeps its own window. The caller's four coordinates are
  // changed, though: they come back clamped to the viewport and in ascending order.
  Camera copy(*this);
  const int W = m_width, H = m_height;
  // A viewport without pixels leaves only pixel 0 to clip to.
  const unsigned maxX = W > 0 ? static_cast<unsigned>(W - 1) : 0u;
  const unsigned maxY = H > 0 ? static_cast<unsigned>(H - 1) : 0u;
  x0 = std::min(x0, maxX);
  x1 = std::min(x1, maxX);
  y0 = std::min(y0, maxY);
  y1 = std::min(y1, maxY);
  if (x1 < x0)
    std::swap(x0, x1);
  if (y1 < y0)
    std::swap(y0, y1);

  // Both end pixels belong to the rectangle, hence the + 1: columns 0 to 399 are 400 wide.
  const int width = static_cast<int>(x1 - x0 + 1);
  const int height = static_cast<int>(y1 - y0 + 1);
  copy.m_width = width;
  copy.m_height = height;
  copy.m_offsetX = 0;
  copy.m_offsetY = 0;
  const double aspect = static_cast<double>(width) / height;
  if (aspect != copy.m_aspect) {
    copy.m_aspect = aspect;
    copy.m_frustumDirty = true;
  }

  LOG_INFO(10, "setResolutionStatus: w/h " << W << ", " << H << " coords: " << x0 << "--" << x1
                                           << " " << y0 << "--" << y1);

  // Window edges are fractions of the view, with pixel rows counted from the top and the window
  // from the bottom. In 800 x 600, columns 0 to 399 and rows 0 to 299 give left 0, right 0.5, top
  // 1 and bottom (600 - 1 - 299) / 600 = 0.5. The floor of 1 prevents a division by zero.
  const float fw = static_cast<float>(std::max(W, 1));
  const float fh = static_cast<float>(std::max(H, 1));
  const double left = std::max(static_cast<float>(x0) / fw, 0.0f);
  const double right = std::min(static_cast<float>(x1 + 1) / fw, 1.0f);
  const double top = std::min((fh - static_cast<float>(y0)) / fh, 1.0f);
  const double bottom = std::max((fh - 1.0f - static_cast<float>(y1)) / fh, 0.0f);
  if (left != copy.m_windowLeft || right != copy.m_windowRight || top != copy.m_windowTop ||
      bottom != copy.m_windowBottom) {
    copy.m_windowLeft = left;
    copy.m_windowRight = right;
    copy.m_windowTop = top;
    copy.m_windowBottom = bottom;
    copy.m_frustumDirty = true;
  }
  return copy;
}

Vector3<float> Camera::getRayDirection(unsigned corner) const {
  if (corner > 3)
    return Vector3<float>::null;
  update();
  const Matrix4x4T<double> inverse = m_modelView.affine_inverse();
  const double x = (corner & 1) ? m_right : m_left;
  const double y = (corner & 2) ? m_bottom : m_top;
  const Vector3<double> q = inverse.transformPoint(Vector3<double>(x, y, -m_far));
  // Rounded to float and back so that the ray starts from the same point as callers that hold the
  // position in single precision.
  const Vector3<double> position{Vector3<float>(m_position)};
  // The point lies at depth far, so after the division the vector advances by 1 along the view
  // direction and isn't of unit length.
  return Vector3<float>((q - position) / m_far);
}

Vector3<double> Camera::getViewRay(int px, int py) const {
  // Maps pixels to -1 .. 1 with y turned upwards: column 200 of 800 becomes -0.5. Width and height
  // must not be 0.
  const double ndx = 2.0 * px / m_width - 1.0;
  const double ndy = 1.0 - 2.0 * py / m_height;
  update();
  const Matrix4x4T<double> inverse = m_viewProjection.inverse();
  // Takes the pixel back to the near plane, where z is -1, and divides by w. Dividing the offset
  // by near makes the result advance by 1 along the view direction.
  const double in[4] = {ndx, ndy, -1.0, 1.0};
  double q[4];
  transform4(inverse, in, q);
  const Vector3<double> point(q[0] / q[3], q[1] / q[3], q[2] / q[3]);
  return (point - m_position) / m_near;
}

// Returns how far one can go from a to b before leaving one of the masked planes, as a fraction; 1
// means that none of them is crossed. Point a must be inside those planes, or the fraction can
// turn negative.
double Camera::clipEdge(const Vector3<double>& a, const Vector3<double>& b, int planeMask) const {
  update();
  // Both ends go to eye space because the planes used below are the eye-space ones.
  const Vector3<double> ea = m_modelView.transformPoint(a);
  const Vector3<double> eb = m_modelView.transformPoint(b);
  const Vector3<double> delta = eb - ea;
  double t = 1;
  for (int i = 0; i < CLIP_PLANE_COUNT; ++i) {
    if (!(planeMask & (1 << i)))
      continue;
    const PlaneT<double>& plane = m_eyePlanes[i];
    // The change in distance to the plane along the whole edge. If a is 3 inside and den is -4,
    // the edge leaves at 3 / 4 = 0.75; the smallest such value over the planes wins.
    const double den = plane.normal.dot(delta);
    if (den < 0) // heading out of the half-space
      t = std::min(t, (plane.d - plane.normal.dot(ea)) / den);
  }
  return t;
}
