/*
 * Builds an east-north-up frame on the default sphere and the matrices for drawing in it. Setting
 * the frame computes the origin in double and the axes in float, then refreshes the transform, so
 * these members always change together. The matrix methods expect a view matrix from a camera
 * already moved relative to the origin, which keeps the numbers small enough for float.
 */
#include "engine/geodata/geo/GeoReferencedFrame.h"

#include <algorithm>

namespace {

template <typename To, typename From> Matrix4x4T<To> narrow(const Matrix4x4T<From>& m) {
  Matrix4x4T<To> r;
  for (int i = 0; i < 16; ++i) r.m[i] = static_cast<To>(m.m[i]);
  return r;
}

} // namespace

// Going through set gives usable axes from the start: origin (6378137, 0, 0), east (0, 1, 0),
// north (0, 0, 1) and up (1, 0, 0).
GeoReferencedFrame::GeoReferencedFrame() { set(GeodCoordT<double>(0.0, 0.0), 0.0); }

void GeoReferencedFrame::set(const GeodCoordT<double>& g, double height) {
  const trDatum& datum = trDatum::defaultDatum();
  m_origin = datum.toCartesian(g, height);
  m_east = Vector3<float>(datum.getEastVector(g));
  m_north = Vector3<float>(datum.getNorthVector(g));
  m_up = Vector3<float>(datum.getNormalVector(g));
  // Columns east, north, up: local offsets to earth-centred axes.
  m_transform.setMatrix(Matrix4x4T<float>(m_east.x, m_east.y, m_east.z, 0, m_north.x, m_north.y,
                                          m_north.z, 0, m_up.x, m_up.y, m_up.z, 0, 0, 0, 0, 1));
  // The transform is given the origin rounded to float, where values near 6378137 are 0.5 m apart;
  // toLocal keeps using the double one.
  m_transform.setOrigin(Vector3<float>(m_origin));
}

void GeoReferencedFrame::set(const Vector3<double>& cartesian) {
  double height = 0.0;
  // Works because the default datum is a sphere; toGeodetic answers (0, 0) for other kinds.
  const GeodCoordT<double> g = trDatum::defaultDatum().toGeodetic(cartesian, height);
  set(g, height);
}

Vector3<float> GeoReferencedFrame::toLocal(const GeodCoordT<double>& g, double height) const {
  // Subtract in double and narrow afterwards: rounding two earth-sized positions first would lose
  // anything below about half a metre.
  const Vector3<float> d(trDatum::defaultDatum().toCartesian(g, height) - m_origin);
  return {m_east.dot(d), m_north.dot(d), m_up.dot(d)};
}

// Products below use the engine's operator*, where A * B applies A first.

Matrix4x4T<float> GeoReferencedFrame::mvpMatrix(const Matrix4x4T<double>& modelView,
                                                const Matrix4x4T<double>& projection) const {
  const Matrix4x4T<float> local = m_transform.getMatrix() * narrow<float>(modelView);
  return local * narrow<float>(projection);
}

float GeoReferencedFrame::billboardSize(double pixelsX, double pixelsY, float size,
                                        float minPixels, float pixelScale) {
  // Pixels per metre along the larger axis, in scaled pixels. With 2 and 1 pixels per metre, scale
  // 1, size 10 and a minimum of 32, the square would cover 20 pixels, so it grows to 32 / 2 = 16
  // m.
  const float k = static_cast<float>(std::max(pixelsX, pixelsY)) / pixelScale;
  return minPixels > k * size ? minPixels / k : size;
}

Matrix4x4T<float> GeoReferencedFrame::billboardMvpMatrix(const Matrix4x4T<double>& modelView,
                                                         const Matrix4x4T<double>& projection,
                                                         double pixelsX, double pixelsY,
                                                         float size, float minPixels,
                                                         const Vector3<float>& offset,
                                                         float pixelScale) const {
  const float s = billboardSize(pixelsX, pixelsY, size, minPixels, pixelScale);
  // The frame matrix has no translation, so this only turns the offset into earth-centred axes.
  const Vector3<float> p = m_transform.getMatrix().transformPoint(offset);
  const Matrix4x4T<float> scale = Matrix4x4T<float>::scale(s / 2, s / 2, s / 2);

  // The inverse of the view rotation turns the square to face the camera.
  const Matrix4x4T<float> mv = narrow<float>(modelView);
  // The inverse is taken as the transpose of the upper 3x3 part, which holds only while the view
  // matrix has no scale. Its translation is left out.
  Matrix4x4T<float> facing = Matrix4x4T<float>::identity();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) facing.m[4 * c + r] = mv.m[4 * r + c];

  // Scaling and turning come before the translation; otherwise they would move the billboard away
  // from its place.
  const Matrix4x4T<float> placed = scale * facing * Matrix4x4T<float>::translation(p.x, p.y, p.z);
  // Pulled towards the viewer by half the nominal size, not the enlarged one.
  const Matrix4x4T<float> eye = placed * mv * Matrix4x4T<float>::translation(0, 0, size / 2);
  return eye * narrow<float>(projection);
}
