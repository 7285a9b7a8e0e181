#pragma once
// Node transforms that place a terrain patch in the vertex shader instead of
// through the model-view matrix. The curved one bends the patch onto the
// sphere by blending its four corner normals; the planar one maps it with one
// affine matrix relative to a nearby origin. Render thread only.

#include "engine/foundation/math/Matrix4x4.h"
#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/NodeTransform.h"

#include <string>

class CurvedGLSLTransform : public GLTransform {
public:
  // Corner normals at local (0, 0), (extent x, 0), (0, extent y),
  // (extent x, extent y); z scale in metres per local height unit.
  CurvedGLSLTransform(const Vector3<float>& c0, const Vector3<float>& c1, const Vector3<float>& c2,
                      const Vector3<float>& c3, float elevationOffset, float zScale,
                      float extentX, float extentY);

  // Sets up and enables "curved_transform_shader", creating it on first use.
  void activate(RenderManager* manager) const override;
  // No model-view matrix to save: push only activates, pop does nothing.
  void push(RenderManager* manager) const override { activate(manager); }
  void pop(RenderManager*) const override {}
  // The mapping on the CPU; x and y are taken as they are, without the
  // extent scaling of the shader.
  Vector3<float> applyTo(const Vector3<float>& p) const override;
  bool isRelative() const override { return false; }

  // The sphere radius of every curved transform.
  static void setRadius(float radius) { s_Radius = radius; }
  static float getRadius() { return s_Radius; }
  void setElevationOffset(float offset) { m_elevationOffset = offset; }
  float getElevationOffset() const { return m_elevationOffset; }

  static const std::string s_CurvedTransformSource;
  static const char* const ShaderName;

private:
  static float s_Radius;

  float m_extentX, m_extentY;
  Vector3<float> m_c0, m_c1, m_c2, m_c3;
  float m_zScale;
  float m_elevationOffset;
};

class PlanarGLSLTransform : public GLTransform {
public:
  // The relative matrix has the columns (x axis, 0), (y axis, 0),
  // (normal x z scale, 0) and (offset, 1).
  PlanarGLSLTransform(const Vector3<float>& origin, const Vector3<float>& offset,
                      const Vector3<float>& xAxis, const Vector3<float>& yAxis,
                      const Vector3<float>& normal, float elevationOffset, float zScale,
                      float extentX, float extentY);

  void activate(RenderManager* manager) const override;
  void push(RenderManager* manager) const override { activate(manager); }
  void pop(RenderManager*) const override {}
  Vector3<float> applyTo(const Vector3<float>& p) const override {
    return m_relative.transformPoint(p);
  }
  bool isRelative() const override { return true; }
  Vector3<float> getOrigin() const override { return m_origin; }

  const Matrix4x4T<float>& getRelativeMatrix() const { return m_relative; }
  // Kept with the transform; the planar shader has no elevation input.
  float getElevationOffset() const { return m_elevationOffset; }

  static const std::string s_PlanarTransformSource;
  static const char* const ShaderName;

private:
  Matrix4x4T<float> m_relative;
  Vector3<float> m_origin;
  float m_elevationOffset;
};
