#pragma once
// A local east-north-up frame at a point on the default datum, with the
// matrices that draw in it: model-view-projection and a camera-facing
// billboard. The frame's matrix is a rotation only; its origin goes to the
// camera instead (relative drawing).
//
// The camera forms take the engine's Camera, or any type with the same
// getPosition(), setPosition(), update(), getModelViewMatrix(),
// getProjectionMatrix() and getPixelProjection(double&, double&, double).
// Render thread only.

#include "engine/foundation/math/Matrix4x4.h"
#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/NodeTransform.h"

class GeoReferencedFrame {
public:
  // At (0, 0), height 0.
  GeoReferencedFrame();

  void set(const GeodCoordT<double>& g, double height);
  void set(const Vector3<double>& cartesian);

  // East, north and up offsets in metres of a point from the origin.
  Vector3<float> toLocal(const GeodCoordT<double>& g, double height) const;

  const Vector3<double>& getCartesianOrigin() const { return m_origin; }
  const trDatum& getDatum() const { return trDatum::defaultDatum(); }
  const Vector3<float>& getEast() const { return m_east; }
  const Vector3<float>& getNorth() const { return m_north; }
  const Vector3<float>& getUp() const { return m_up; }
  const RelativeMatrixTransform& getTransform() const { return m_transform; }

  template <class CameraT> CameraT getRelativeCamera(const CameraT& camera) const {
    CameraT copy(camera);
    copy.setPosition(camera.getPosition() - Vector3<double>(m_transform.getOrigin()));
    return copy;
  }

  template <class CameraT> Matrix4x4T<float> getMvpMatrix(const CameraT& camera) const {
    CameraT copy = getRelativeCamera(camera);
    copy.update();
    const Matrix4x4T<double> modelView = copy.getModelViewMatrix();
    copy.update();
    return mvpMatrix(modelView, copy.getProjectionMatrix());
  }

  // A square of `size` metres at origin + offset (east-north-up metres),
  // facing the camera, never smaller than minPixels on screen.
  template <class CameraT>
  Matrix4x4T<float> getBillboardMvpMatrix(const CameraT& camera, float size, float minPixels,
                                          const Vector3<float>& offset, float pixelScale) const {
    const double distance = (camera.getPosition() - m_origin).length();
    double px = 0, py = 0;
    camera.getPixelProjection(px, py, distance);
    CameraT copy = getRelativeCamera(camera);
    copy.update();
    const Matrix4x4T<double> modelView = copy.getModelViewMatrix();
    copy.update();
    return billboardMvpMatrix(modelView, copy.getProjectionMatrix(), px, py, size, minPixels,
                              offset, pixelScale);
  }

  // The matrix work of the two camera forms, given the relative camera's
  // matrices (and for the billboard its pixels per metre at the origin).
  Matrix4x4T<float> mvpMatrix(const Matrix4x4T<double>& modelView,
                              const Matrix4x4T<double>& projection) const;
  Matrix4x4T<float> billboardMvpMatrix(const Matrix4x4T<double>& modelView,
                                       const Matrix4x4T<double>& projection, double pixelsX,
                                       double pixelsY, float size, float minPixels,
                                       const Vector3<float>& offset, float pixelScale) const;
  // The on-screen size in metres a billboard gets: at least minPixels.
  static float billboardSize(double pixelsX, double pixelsY, float size, float minPixels,
                             float pixelScale);

private:
  Vector3<double> m_origin;
  Vector3<float> m_east;
  Vector3<float> m_north;
  Vector3<float> m_up;
  RelativeMatrixTransform m_transform;
};
