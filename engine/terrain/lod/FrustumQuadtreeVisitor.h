#pragma once
// The culling half of level-of-detail selection: culls nodes against the
// view frustum (one camera, or two eyes in stereo), records each node's
// distance and nearest child, decides refinement by the screen size of one
// sample, and keeps the depth range of the chosen leaves, which becomes the
// terrain's near and far planes.
//
// The owner writes the camera and the tolerances before every traversal.
// Render thread only.

#include "engine/render/Camera.h"
#include "engine/terrain/lod/QuadtreeVisitor.h"

#include <vector>

class FrustumQuadtreeVisitor : public QuadtreeVisitor {
public:
  explicit FrustumQuadtreeVisitor(unsigned maxLevels);
  ~FrustumQuadtreeVisitor() override;

  bool init_descent() override;
  void close_descent() override {}
  void pre_visit(unsigned x, unsigned y, unsigned level, QuadtreeNode* node, unsigned c) override;
  bool needsRefinement(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) override;
  bool considerNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) override;
  bool visitInnerNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) override;
  bool visitLeafNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) override;
  void visitUnconsideredNode(unsigned x, unsigned y, unsigned level, QuadtreeNode* node) override;

  void setCamera(const Camera& camera) { m_camera = camera; }
  const Camera& camera() const { return m_camera; }
  void setPixelError(float pixels) { m_pixelError = pixels; }
  float pixelError() const { return m_pixelError; }
  // Nodes whose samples are this size or finer are never refined.
  void setMinimumResolution(float metresPerSample) { m_minResolution = metresPerSample; }
  void setStereo(bool on) { m_stereo = on; }
  void setEyeSeparation(float separation) { m_eyeSeparation = separation; }
  void setFocalLength(float focalLength) { m_focalLength = focalLength; }

  // Cleared by a derived visitor that stopped refining for lack of data.
  bool isComplete() const { return m_complete; }
  // Depths of the last traversal's leaves along the view direction;
  // +FLT_MAX and -FLT_MAX when none was taken.
  float nearestViewDistance() const { return m_nearestViewDistance; }
  float farthestViewDistance() const { return m_farthestViewDistance; }

  // Pixels per metre, the larger of across and up, on a plane facing the
  // camera at that distance.
  float pixelProjection(float distance) const;

protected:
  float m_pixelError = 2.0f;
  Camera m_camera;
  Camera m_leftEye;
  Camera m_rightEye;
  bool m_stereo = false;
  float m_eyeSeparation = 0;
  float m_focalLength = 1.0f;
  bool m_complete = true;
  float m_minResolution = 0;
  std::vector<unsigned> m_planeMasks;
  float m_nearestViewDistance;
  float m_farthestViewDistance;
};
