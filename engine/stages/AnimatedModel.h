#pragma once
// A key-frame animated 3D model: a tree of named nodes carrying meshes,
// textures shared by the meshes, animations that drive the nodes' local
// matrices, named control points through which the application adds its
// own matrices to nodes, a root matrix, a playback speed and a time. Draws
// with the built-in shaders and keeps an axis-aligned box (after the root
// matrix) for culling and picking.
//
// Matrices: A * B applies A first; points are rows (x, y, z, 1).
//
// The model takes no lock: its owner keeps the thread that sets time and
// matrices apart from the render thread that updates and draws it.

#include "engine/foundation/math/Matrix4x4.h"
#include "engine/foundation/math/Quaternion.h"
#include "engine/foundation/math/Vector.h"
#include "engine/render/MeshBuffers.h"
#include "engine/stages/Gizmo.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class Camera;
class RenderManager;
class TextureMapImage;

// Spherical interpolation along the shorter arc; not normalised.
QuaternionT<float> slerp(const QuaternionT<float>& q0, const QuaternionT<float>& q1, float t);

class AnimatedModel {
public:
  struct Mesh {
    AttributeData attributes;
    IndexData indices;
    // 0: none; n: texture n - 1 of the model.
    std::uint32_t texture = 0;
    float boxMin[3] = {0, 0, 0};
    float boxMax[3] = {0, 0, 0};
  };

  struct Node {
    std::string name;
    std::vector<Node> children;
    // Into the model's mesh list.
    std::vector<Mesh*> meshes;
    // Current local matrix (drawing and bounds), the application's matrix,
    // and the rest matrix.
    Matrix4x4T<float> nodeMatrix = Matrix4x4T<float>::identity();
    Matrix4x4T<float> controlMatrix = Matrix4x4T<float>::identity();
    Matrix4x4T<float> baseMatrix = Matrix4x4T<float>::identity();
  };

  struct NodeAnimation {
    Node* target = nullptr;
    std::string targetName;
    std::map<double, Vector3<float>> positionKeys;
    std::map<double, QuaternionT<float>> rotationKeys;
    std::map<double, Vector3<float>> scalingKeys;
  };

  struct Animation {
    std::string name;
    // In animation time units.
    double duration = 0;
    std::vector<NodeAnimation> nodeAnimations;
  };

  struct ControlPoint {
    std::string nodeName;
    Node* node = nullptr;
  };

  struct Settings {
    bool drawModel = true;
    bool drawBoundingBox = false;
  };

  AnimatedModel();
  AnimatedModel(const AnimatedModel&) = delete;
  AnimatedModel& operator=(const AnimatedModel&) = delete;

  // There is no reader of model files yet: always empty.
  static std::unique_ptr<AnimatedModel> load(const std::string& path);
  // Shares meshes and textures; copies nodes, animations, control points
  // and speed. Root matrix, time and settings start afresh.
  std::unique_ptr<AnimatedModel> clone() const;

  // What a model builder fills before prepare().
  Node& rootNode() { return m_root; }
  const Node& rootNode() const { return m_root; }
  std::vector<std::shared_ptr<Mesh>>& meshes() { return m_meshes; }
  std::vector<std::shared_ptr<TextureMapImage>>& textures() { return m_textures; }
  std::vector<Animation>& animations() { return m_animations; }
  // After building: links names, makes the first animation current and
  // computes the box.
  void prepare();

  void connectNodes();
  // Depth-first pre-order from start.
  static Node* findNode(Node& start, const std::string& name);

  bool hasControlPoint(const std::string& name) const;
  bool defineControlPoint(const std::string& name, const std::string& nodeName);
  void setControlPointMatrix(const std::string& name, const Matrix4x4T<float>& matrix);

  // Animation time units per second; 1 for anything not above 0.
  void setAnimationSpeed(double speed);
  double animationSpeed() const { return m_speed; }
  // Seconds.
  double duration() const;
  double currentTime() const;
  // Wraps at the duration; a negative time counts like its magnitude.
  void setCurrentTime(double seconds);
  // Animation time units.
  double animationTime() const { return m_time; }

  void setRootTransform(const Matrix4x4T<float>& matrix) { m_rootMatrix = matrix; }
  const Matrix4x4T<float>& rootTransform() const { return m_rootMatrix; }
  const AABB<float>& boundingBox() const { return m_box; }
  const Settings& settings() const { return m_settings; }

  // Stores the settings and evaluates the current animation at the current
  // time; the time does not advance by itself.
  void update(const Settings& settings, const Camera& camera);
  // matrix: the model-view-projection of the model's placement.
  void render(RenderManager* manager, const Matrix4x4T<float>& matrix);
  void renderNode(const Node& node, RenderManager* manager, const Matrix4x4T<float>& matrix);
  void renderBoundingBox(RenderManager* manager, const Matrix4x4T<float>& matrix);
  void calculateBoundingBox(const Node& node, const Matrix4x4T<float>& matrix,
                            Vector3<float>& minimum, Vector3<float>& maximum) const;
  void evaluateAnimation(NodeAnimation& animation, double time);
  void releaseBuffers();

  const Animation* currentAnimation() const;

private:
  void evaluateCurrentAnimation();
  void recomputeBoundingBox();

  Node m_root;
  std::vector<std::shared_ptr<Mesh>> m_meshes;
  std::vector<std::shared_ptr<TextureMapImage>> m_textures;
  std::vector<Animation> m_animations;
  // Index into m_animations, -1 for none.
  int m_currentAnimation = -1;
  std::map<std::string, ControlPoint> m_controlPoints;
  double m_speed = 1.0;
  double m_time = 0;
  Matrix4x4T<float> m_rootMatrix = Matrix4x4T<float>::identity();
  AABB<float> m_box;
  Settings m_settings;
};
