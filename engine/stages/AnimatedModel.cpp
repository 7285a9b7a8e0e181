/*
 * Poses a tree of nodes from key frames and draws it. connectNodes resolves names to node
 * pointers; setCurrentTime turns seconds into animation units in m_time, and evaluation blends
 * each channel's keys at that time into its target's nodeMatrix. Drawing and the bounding box both
 * walk the tree from m_root, combining each nodeMatrix with the matrix handed down by the parent.
 * A builder fills the tree and calls prepare before posing, because channels without a target are
 * passed over.
 */
#include "engine/stages/AnimatedModel.h"

#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/terrain/texture/TextureMap.h"

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>

// Weights both ends by the sine of their share of the angle between them. A dot product of 0 means
// 90 degrees, so t = 0.5 gives both the weight sin(45 degrees) / 1 = 0.707.
QuaternionT<float> slerp(const QuaternionT<float>& q0, const QuaternionT<float>& q1In, float t) {
  QuaternionT<float> q1 = q1In;
  const float d = q0.dot(q1);
  const float c = std::fabs(d);
  // q and -q describe the same rotation, so flipping one of them picks the shorter way round.
  if (d < 0)
    q1 = QuaternionT<float>(-q1.w, -q1.x, -q1.y, -q1.z);
  float w0 = 1 - t, w1 = t;
  // The linear weights stay in force for nearly equal inputs: rounding can push c past 1, where
  // acos has no value, and a tiny s would be a divisor near zero.
  if (c < 1) {
    const float theta = std::acos(c);
    const float s = std::sqrt(1 - c * c);
    if (std::fabs(s) >= 1e-5f) {
      w0 = std::sin(theta * (1 - t)) / s;
      w1 = std::sin(theta * t) / s;
    }
  }
  return QuaternionT<float>(w0 * q0.w + w1 * q1.w, w0 * q0.x + w1 * q1.x, w0 * q0.y + w1 * q1.y,
                            w0 * q0.z + w1 * q1.z);
}

namespace {

// The value of a key channel at t: held after the last key, extrapolated
// from the first two before the first.
template <class V, class Blend>
V keyValue(const std::map<double, V>& keys, double t, const V& none, Blend blend) {
  if (keys.empty())
    return none;
  // upper_bound finds the first key later than t, so one step back gives the last key at or before
  // it. With keys at 0, 10 and 20, t = 10 yields the pair 10 and 20 and f = 0.
  auto k0 = keys.upper_bound(t);
  if (k0 != keys.begin())
    --k0;
  const auto k1 = std::next(k0);
  if (k1 == keys.end())
    return k0->second;
  // Before the first key f turns negative: keys at 10 and 20 with t = 5 give -0.5.
  const double f = (t - k0->first) / (k1->first - k0->first);
  return blend(k0->second, k1->second, f);
}

Vector3<float> lerp(const Vector3<float>& a, const Vector3<float>& b, double f) {
  const float g = static_cast<float>(1.0 - f);
  const float h = static_cast<float>(f);
  return Vector3<float>(g * a.x + h * b.x, g * a.y + h * b.y, g * a.z + h * b.z);
}


// Largest finite float. A box starts inverted, minimum at +kHuge and maximum at -kHuge, so the
// first point merged replaces both; without meshes it stays inverted.
constexpr float kHuge = 3.4028235e38f;

} // namespace

AnimatedModel::AnimatedModel() {
  m_box.minimum = Vector3<float>(kHuge, kHuge, kHuge);
  m_box.maximum = Vector3<float>(-kHuge, -kHuge, -kHuge);
}

std::unique_ptr<AnimatedModel> AnimatedModel::load(const std::string&) { return nullptr; }

std::unique_ptr<AnimatedModel> AnimatedModel::clone() const {
  auto copy = std::make_unique<AnimatedModel>();
  copy->m_meshes = m_meshes;
  copy->m_textures = m_textures;
  copy->m_root = m_root;
  copy->m_animations = m_animations;
  copy->m_controlPoints = m_controlPoints;
  copy->m_speed = m_speed;
  // The copied channels and control points point into the source's tree until this call aims them
  // at the copy's own nodes. The nodes' mesh pointers need no such step, as the copied list keeps
  // those meshes alive.
  copy->connectNodes();
  copy->m_currentAnimation = copy->m_animations.empty() ? -1 : 0;
  copy->recomputeBoundingBox();
  return copy;
}

void AnimatedModel::prepare() {
  connectNodes();
  m_currentAnimation = m_animations.empty() ? -1 : 0;
  recomputeBoundingBox();
}

// The pointers lead into vectors of children, so adding or removing nodes can leave them dangling;
// call this again after the tree changes. A name without a match gives null.
void AnimatedModel::connectNodes() {
  for (Animation& animation : m_animations)
    for (NodeAnimation& channel : animation.nodeAnimations)
      channel.target = findNode(m_root, channel.targetName);
  for (auto& entry : m_controlPoints)
    entry.second.node = findNode(m_root, entry.second.nodeName);
}

// With duplicate names the first match in the walk wins.
AnimatedModel::Node* AnimatedModel::findNode(Node& start, const std::string& name) {
  if (start.name == name)
    return &start;
  for (Node& child : start.children)
    if (Node* found = findNode(child, name))
      return found;
  return nullptr;
}

bool AnimatedModel::hasControlPoint(const std::string& name) const {
  const auto it = m_controlPoints.find(name);
  return it != m_controlPoints.end() && it->second.node != nullptr;
}

// An unknown node leaves the table as it was, including an earlier entry under this name.
bool AnimatedModel::defineControlPoint(const std::string& name, const std::string& nodeName) {
  Node* node = findNode(m_root, nodeName);
  if (!node)
    return false;
  m_controlPoints[name] = ControlPoint{nodeName, node};
  return true;
}

void AnimatedModel::setControlPointMatrix(const std::string& name,
                                          const Matrix4x4T<float>& matrix) {
  const auto it = m_controlPoints.find(name);
  if (it == m_controlPoints.end() || !it->second.node)
    return;
  Node& node = *it->second.node;
  // Kept for evaluateAnimation, which multiplies it in again whenever a channel rewrites this
  // node. The direct update of nodeMatrix below serves nodes that no channel drives.
  node.controlMatrix = matrix;
  node.nodeMatrix = node.baseMatrix * matrix;
}

// Keeps the divisor for seconds above zero; NaN becomes 1 too. m_time stays put in animation
// units, so currentTime changes: 50 units are 2 s at speed 25 but 1 s at speed 50.
void AnimatedModel::setAnimationSpeed(double speed) { m_speed = speed > 0 ? speed : 1.0; }

const AnimatedModel::Animation* AnimatedModel::currentAnimation() const {
  // Callers can change the list through animations(), so the index is checked against its present
  // size.
  if (m_currentAnimation < 0 || m_currentAnimation >= static_cast<int>(m_animations.size()))
    return nullptr;
  return &m_animations[static_cast<std::size_t>(m_currentAnimation)];
}

double AnimatedModel::duration() const {
  const Animation* animation = currentAnimation();
  return animation ? animation->duration / m_speed : 0.0;
}

double AnimatedModel::currentTime() const { return m_time / m_speed; }

void AnimatedModel::setCurrentTime(double seconds) {
  const Animation* animation = currentAnimation();
  const double length = animation ? animation->duration / m_speed : 0.0;
  // Negated so that a NaN length also ends here. The nodes keep their last pose.
  if (!(length > 0)) {
    m_time = 0;
    return;
  }
  // With 100 units at speed 25 the length is 4 s: 9 s wraps to 1 s and m_time 25, -1 s gives 25 as
  // well, and 4 s gives 0.
  m_time = std::fabs(std::fmod(seconds, length)) * m_speed;
  evaluateCurrentAnimation();
  recomputeBoundingBox();
}

void AnimatedModel::update(const Settings& settings, const Camera&) {
  m_settings = settings;
  evaluateCurrentAnimation();
}

void AnimatedModel::evaluateCurrentAnimation() {
  if (m_currentAnimation < 0 || m_currentAnimation >= static_cast<int>(m_animations.size()))
    return;
  for (NodeAnimation& channel : m_animations[static_cast<std::size_t>(m_currentAnimation)].nodeAnimations)
    evaluateAnimation(channel, m_time);
}

// A channel without position or scaling keys falls back to no shift or unit scale, not to the
// node's baseMatrix, which plays no part here.
void AnimatedModel::evaluateAnimation(NodeAnimation& animation, double time) {
  const Vector3<float> position =
      keyValue(animation.positionKeys, time, Vector3<float>(0, 0, 0), lerp);
  const Vector3<float> scaling =
      keyValue(animation.scalingKeys, time, Vector3<float>(1, 1, 1), lerp);
  const QuaternionT<float> r = keyValue(
      animation.rotationKeys, time, QuaternionT<float>(),
      [](const QuaternionT<float>& a, const QuaternionT<float>& b, double f) {
        return slerp(a, b, static_cast<float>(f));
      });
  if (!animation.target)
    return;

  // Laid out for row vectors. A quarter turn about z has w = z = 0.7071, which makes the first row
  // (0, 1, 0): the x axis lands on y.
  const float rows[3][3] = {
      {1 - 2 * (r.y * r.y + r.z * r.z), 2 * (r.x * r.y + r.w * r.z), 2 * (r.x * r.z - r.w * r.y)},
      {2 * (r.x * r.y - r.w * r.z), 1 - 2 * (r.x * r.x + r.z * r.z), 2 * (r.y * r.z + r.w * r.x)},
      {2 * (r.x * r.z + r.w * r.y), 2 * (r.y * r.z - r.w * r.x), 1 - 2 * (r.x * r.x + r.y * r.y)}};
  const float scale[3] = {scaling.x, scaling.y, scaling.z};
  Matrix4x4T<float> local = Matrix4x4T<float>::identity();
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      local.m[4 * row + col] = rows[row][col] * scale[col];
  local.m[12] = position.x;
  local.m[13] = position.y;
  local.m[14] = position.z;
  animation.target->nodeMatrix = local * animation.target->controlMatrix;
}

void AnimatedModel::recomputeBoundingBox() {
  m_box.minimum = Vector3<float>(kHuge, kHuge, kHuge);
  m_box.maximum = Vector3<float>(-kHuge, -kHuge, -kHuge);
  calculateBoundingBox(m_root, m_rootMatrix, m_box.minimum, m_box.maximum);
}

void AnimatedModel::calculateBoundingBox(const Node& node, const Matrix4x4T<float>& matrix,
                                         Vector3<float>& minimum, Vector3<float>& maximum) const {
  const Matrix4x4T<float> world = node.nodeMatrix * matrix;
  for (const Mesh* mesh : node.meshes) {
    if (!mesh)
      continue;
    // A rotation can make any corner the extreme one, so all eight are tried. Bits 0, 1 and 2 of i
    // choose maximum over minimum for x, y and z: i = 5 is max x, min y, max z.
    for (int i = 0; i < 8; ++i) {
      const Vector3<float> corner((i & 1) ? mesh->boxMax[0] : mesh->boxMin[0],
                                  (i & 2) ? mesh->boxMax[1] : mesh->boxMin[1],
                                  (i & 4) ? mesh->boxMax[2] : mesh->boxMin[2]);
      const Vector3<float> p = world.transformPoint(corner);
      minimum = Vector3<float>(std::min(minimum.x, p.x), std::min(minimum.y, p.y),
                               std::min(minimum.z, p.z));
      maximum = Vector3<float>(std::max(maximum.x, p.x), std::max(maximum.y, p.y),
                               std::max(maximum.z, p.z));
    }
  }
  for (const Node& child : node.children)
    calculateBoundingBox(child, world, minimum, maximum);
}

void AnimatedModel::render(RenderManager* manager, const Matrix4x4T<float>& matrix) {
  std::shared_ptr<GLSLVertexShader> vertex;
  if (!manager->findGLSLVertexShader("WorldTransformTexcoord", vertex))
    throw std::runtime_error("cannot retrieve WorldTransformTexcoord vertex shader");
  std::shared_ptr<GLSLFragmentShader> fragment;
  if (!manager->findGLSLFragmentShader("SingleTexture", fragment))
    throw std::runtime_error("cannot retrieve SingleTexture fragment shader");
  manager->enableGLSLVertexShader(vertex);
  manager->enableGLSLFragmentShader(fragment);
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  manager->bindAttributeArray("uv", RenderManager::TexCoordArray);
  manager->setUniform("texture", 0);

  korvaneGL::gl().FrontFace(GL_CCW);
  korvaneGL::gl().ActiveTexture(GL_TEXTURE0);
  // The root matrix goes in before the placement here, while the box below gets the placement
  // alone, since its corners already contain a root matrix.
  if (m_settings.drawModel)
    renderNode(m_root, manager, m_rootMatrix * matrix);
  manager->disableVertexArrays();
  if (m_settings.drawBoundingBox)
    renderBoundingBox(manager, matrix);
  korvaneGL::gl().FrontFace(GL_CW);
}

void AnimatedModel::renderNode(const Node& node, RenderManager* manager,
                               const Matrix4x4T<float>& matrix) {
  const Matrix4x4T<float> world = node.nodeMatrix * matrix;
  manager->setUniform("mvp", world);
  for (Mesh* mesh : node.meshes) {
    if (!mesh)
      continue;
    // Texture numbers start at 1, so 3 means m_textures[2]. Zero has to be ruled out first: it
    // would pass the size test, and the unsigned subtraction would wrap to a huge index.
    if (mesh->texture != 0 && mesh->texture <= m_textures.size() && m_textures[mesh->texture - 1])
      m_textures[mesh->texture - 1]->bind();
    mesh->attributes.bind(manager);
    mesh->indices.render(manager, GL_TRIANGLES);
  }
  for (const Node& child : node.children)
    renderNode(child, manager, world);
}

void AnimatedModel::renderBoundingBox(RenderManager* manager, const Matrix4x4T<float>& matrix) {
  std::shared_ptr<GLSLVertexShader> vertex;
  if (!manager->findGLSLVertexShader("WorldTransform", vertex))
    throw std::runtime_error("cannot retrieve WorldTransform vertex shader");
  std::shared_ptr<GLSLFragmentShader> fragment;
  if (!manager->findGLSLFragmentShader("SolidColor", fragment))
    throw std::runtime_error("cannot retrieve SolidColor fragment shader");
  manager->enableGLSLVertexShader(vertex);
  manager->enableGLSLFragmentShader(fragment);
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  manager->setUniform("mvp", matrix);
  manager->setUniform("solidColor", Vector4<float>(1, 0, 0, 1));

  const Vector3<float>& a = m_box.minimum;
  const Vector3<float>& b = m_box.maximum;
  // Twelve edges with two ends each make 24 vertices; GL_LINES shares no points between segments,
  // so corners repeat.
  const float lines[24 * 3] = {
      // the face at minimum z
      a.x, a.y, a.z, b.x, a.y, a.z, b.x, a.y, a.z, b.x, b.y, a.z,
      b.x, b.y, a.z, a.x, b.y, a.z, a.x, b.y, a.z, a.x, a.y, a.z,
      // the edges along z
      a.x, a.y, a.z, a.x, a.y, b.z, b.x, a.y, a.z, b.x, a.y, b.z,
      a.x, b.y, a.z, a.x, b.y, b.z, b.x, b.y, a.z, b.x, b.y, b.z,
      // the face at maximum z
      a.x, a.y, b.z, b.x, a.y, b.z, b.x, a.y, b.z, b.x, b.y, b.z,
      b.x, b.y, b.z, a.x, b.y, b.z, a.x, b.y, b.z, a.x, a.y, b.z};
  manager->enableVertexArray(24, 3, GL_FLOAT, lines, RenderManager::PositionArray);
  manager->drawArrays(GL_LINES, 0, 24);
  manager->disableVertexArrays();
}

// Goes through the mesh list, not the tree, so a mesh used by several nodes is not visited for
// each of them. Clones share these meshes and lose the buffers too.
void AnimatedModel::releaseBuffers() {
  for (const std::shared_ptr<Mesh>& mesh : m_meshes) {
    mesh->indices.releaseBuffer();
    mesh->attributes.releaseBuffers();
  }
}
