#pragma once
// How a drawn patch is placed in render space, through the render manager the
// drawing code hands in. Render thread only.
// isRelative() true means the output is relative to getOrigin(): the drawing
// code moves its camera by minus that origin, so single-precision geometry
// stays precise far from the earth's centre.

#include "engine/foundation/math/Matrix4x4.h"
#include "engine/foundation/math/Vector.h"

class RenderManager;

class Transform {
public:
  virtual ~Transform();
  // Make the transform current in the render manager.
  virtual void activate(RenderManager* manager) const = 0;
  // Save what activate changes, then activate; pop restores it.
  virtual void push(RenderManager* manager) const = 0;
  virtual void pop(RenderManager* manager) const = 0;
  virtual Vector3<float> applyTo(const Vector3<float>& p) const = 0;
  virtual bool isRelative() const = 0;
  virtual Vector3<float> getOrigin() const { return Vector3<float>(0, 0, 0); }
};

// A transform through the render manager's model-view matrix.
class GLTransform : public Transform {
public:
  void push(RenderManager* manager) const override;
  void pop(RenderManager* manager) const override;
};

class MatrixTransform : public GLTransform {
public:
  MatrixTransform() : m_matrix(Matrix4x4T<float>::identity()) {}
  explicit MatrixTransform(const Matrix4x4T<float>& matrix) : m_matrix(matrix) {}

  // model-view = model-view x matrix: the matrix acts first on vertices.
  void activate(RenderManager* manager) const override;
  Vector3<float> applyTo(const Vector3<float>& p) const override {
    return m_matrix.transformPoint(p);
  }

  const Matrix4x4T<float>& getMatrix() const { return m_matrix; }
  void setMatrix(const Matrix4x4T<float>& matrix) { m_matrix = matrix; }

protected:
  Matrix4x4T<float> m_matrix;
};

class RelativeMatrixTransform : public MatrixTransform {
public:
  RelativeMatrixTransform() = default;
  RelativeMatrixTransform(const Matrix4x4T<float>& matrix, const Vector3<float>& origin)
      : MatrixTransform(matrix), m_origin(origin) {}

  bool isRelative() const override { return true; }
  Vector3<float> getOrigin() const override { return m_origin; }
  void setOrigin(const Vector3<float>& origin) { m_origin = origin; }

private:
  Vector3<float> m_origin;
};
