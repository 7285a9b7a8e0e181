#pragma once
// Draws many small gizmos in two draw calls: their lines, then their
// triangles, each vertex with its colour. A gizmo hands over the matrix it
// would draw with and its local vertices; the batch carries them to
// camera-relative render space, where one matrix draws them all. Every draw
// costs a driver far more than a few vertices do, and a frame may carry
// thousands of markers.
//
// Within the lines and within the triangles the gizmos' order is kept;
// a gizmo's lines are drawn before every gizmo's triangles. Render thread
// only.

#include "engine/foundation/math/Matrix4x4.h"
#include "engine/foundation/math/Vector.h"

#include <vector>

class Camera;
class GeoReferencedFrame;
class RenderManager;

class GizmoBatch {
public:
  // Starts a frame's batch for the camera; false when the render manager
  // lacks the shaders the batch draws with (the gizmos then draw alone).
  bool begin(RenderManager* manager, const Camera& camera);
  // Draws what was gathered and empties the batch.
  void flush();
  bool active() const { return m_manager != nullptr; }

  // The frame's getMvpMatrix and getBillboardMvpMatrix for the batch's
  // camera, without the camera copies those make.
  Matrix4x4T<float> mvp(const GeoReferencedFrame& frame) const;
  Matrix4x4T<float> billboardMvp(const GeoReferencedFrame& frame, float size, float minPixels,
                                 const Vector3<float>& offset, float pixelScale) const;

  // Vertices are three floats each, local to the matrix `mvp` would draw
  // them with; `indices` (may be null) pick the vertices to use.
  void addLines(const Matrix4x4T<float>& mvp, const Vector4<float>& colour, const float* xyz,
                int first, int count);
  void addTriangles(const Matrix4x4T<float>& mvp, const Vector4<float>& colour, const float* xyz,
                    int first, int count, const unsigned short* indices = nullptr);
  void addTriangleFan(const Matrix4x4T<float>& mvp, const Vector4<float>& colour,
                      const float* xyz, int first, int count);

  // What a flush draws: camera-relative positions and colours of its lines
  // and triangles, and the matrix they are drawn with.
  struct Drawn {
    std::vector<float> linePositions, lineColours, trianglePositions, triangleColours;
    Matrix4x4T<float> mvp;
  };
  // Copies each flush's geometry into `out` until set to null (benchmarks:
  // a frame's geometry drawn on its own).
  void keepDrawn(Drawn* out) { m_keep = out; }

private:
  struct Stream {
    std::vector<float> positions;
    std::vector<float> colours;
  };
  void put(Stream& stream, const Matrix4x4T<double>& toRelative, const Vector4<float>& colour,
           const float* vertex);
  static void append(Stream& stream, const float* position, const Vector4<float>& colour);
  Matrix4x4T<double> toRelative(const Matrix4x4T<float>& mvp) const;
  void draw(Stream& stream, unsigned mode);

  // The model-view matrix of the camera moved by the frame's origin.
  Matrix4x4T<double> relativeModelView(const GeoReferencedFrame& frame) const;

  RenderManager* m_manager = nullptr;
  const Camera* m_camera = nullptr;
  Matrix4x4T<double> m_modelView;
  Matrix4x4T<double> m_projection;
  Matrix4x4T<float> m_mvp;      // camera-relative render space to clip space
  Matrix4x4T<double> m_inverse; // its inverse
  Stream m_lines;
  Stream m_triangles;
  std::vector<float> m_fan; // a fan's vertices, carried
  Drawn* m_keep = nullptr;
};
