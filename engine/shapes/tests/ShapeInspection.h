#pragma once
// What tests and benchmarks read of the shape classes' insides: friends of
// the classes, so that the product's interfaces carry nothing for them.

#include "engine/shapes/database/ShapeLoading.h"
#include "engine/shapes/render/IconRenderable.h"

class PointShapeOctree;

class IconRenderableInspection {
public:
  static bool isProxy(const IconRenderable& icon) { return icon.m_proxy; }
  static const Vector3<float>& position(const IconRenderable& icon) { return icon.m_position; }
  static const Vector3<float>& groundPosition(const IconRenderable& icon) { return icon.m_groundPosition; }
  static TextureMapImage* iconTexture(const IconRenderable& icon) { return icon.m_iconTexture; }
  static TextureMapImage* highlightTexture(const IconRenderable& icon) { return icon.m_highlightTexture; }
};

class ShapeLoadingInspection {
public:
  // While nothing loads or reloads.
  static const PointShapeOctree& octree(const ShapeLoading& loading) { return *loading.m_octree; }
};
