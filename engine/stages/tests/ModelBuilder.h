#pragma once
// Small animated models built in code for the model and gizmo tests: a
// root node with one child "arm" that carries a quad mesh (a box of the
// given extent, flat in z) and an animation driving the arm.

#include "engine/foundation/math/Matrix4x4.h"
#include "engine/render/gl/GL.h"
#include "engine/stages/AnimatedModel.h"

#include <cstring>
#include <memory>
#include <vector>

namespace stagetest {

// A matrix that moves by (x, y, z).
inline Matrix4x4T<float> translation(float x, float y, float z) {
  Matrix4x4T<float> m = Matrix4x4T<float>::identity();
  m.m[12] = x, m.m[13] = y, m.m[14] = z;
  return m;
}

template <class T> std::vector<std::uint8_t> bytesOf(const std::vector<T>& values) {
  std::vector<std::uint8_t> out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

// A square of side `size` centred on the origin in the z = 0 plane, with
// texture coordinates, as two triangles facing +z.
inline std::shared_ptr<AnimatedModel::Mesh> quadMesh(float size) {
  auto mesh = std::make_shared<AnimatedModel::Mesh>();
  const float h = size / 2;
  mesh->attributes = AttributeData(4);
  mesh->attributes.addAttribute(RenderManager::PositionArray, 3, GL_FLOAT,
                                bytesOf(std::vector<float>{-h, -h, 0, h, -h, 0, h, h, 0, -h, h, 0}));
  mesh->attributes.addAttribute(RenderManager::TexCoordArray, 2, GL_FLOAT,
                                bytesOf(std::vector<float>{0, 0, 1, 0, 1, 1, 0, 1}));
  mesh->indices.setIndices(GL_UNSIGNED_SHORT, 6,
                           bytesOf(std::vector<unsigned short>{0, 1, 2, 0, 2, 3}));
  const float lo[3] = {-h, -h, 0}, hi[3] = {h, h, 0};
  std::memcpy(mesh->boxMin, lo, sizeof lo);
  std::memcpy(mesh->boxMax, hi, sizeof hi);
  return mesh;
}

// duration in animation units; the arm moves from x 0 at time 0 to x 10
// at the duration. Without keys the arm stays at its base matrix.
inline std::unique_ptr<AnimatedModel> armModel(double duration, float size = 1,
                                               bool animated = true) {
  auto model = std::make_unique<AnimatedModel>();
  model->rootNode().name = "root";
  AnimatedModel::Node arm;
  arm.name = "arm";
  model->meshes().push_back(quadMesh(size));
  arm.meshes.push_back(model->meshes().back().get());
  model->rootNode().children.push_back(arm);
  if (animated) {
    AnimatedModel::Animation animation;
    animation.name = "swing";
    animation.duration = duration;
    AnimatedModel::NodeAnimation channel;
    channel.targetName = "arm";
    channel.positionKeys = {{0.0, Vector3<float>(0, 0, 0)}, {duration, Vector3<float>(10, 0, 0)}};
    channel.rotationKeys = {{0.0, QuaternionT<float>()}};
    channel.scalingKeys = {{0.0, Vector3<float>(1, 1, 1)}};
    animation.nodeAnimations.push_back(channel);
    model->animations().push_back(animation);
  }
  model->prepare();
  return model;
}

} // namespace stagetest
