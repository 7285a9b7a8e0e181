/*
 * Gives renderables their common base behaviour and passes their requests for coordinates,
 * textures and display orientation on to the stage that owns them. A renderable starts without a
 * handle; once setHandle has linked one, the handle supplies the children and applies the
 * highlight and rendering flags. The default marker search asks the stage about each child, and
 * the stage calls the child's own version, so nested groups are searched recursively.
 */
#include "engine/shapes/render/ShapeRenderable.h"

#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/shapes/render/ShapeRenderableHandle.h"

#include <limits>

ShapeRenderable::ShapeRenderable(ShapeRenderableID id, ShapeRenderStage& stage)
    : m_id(id), m_stage(stage) {}

// Depends on the parent links having no cycle, or the recursion would not end. On false, position
// is left untouched.
bool ShapeRenderable::suggestMarkerPosition(const Camera& camera, const Vector2<float>& reference,
                                            Vector2<float>& position) {
  if (!m_handle)
    return false;
  bool found = false;
  float best = std::numeric_limits<float>::max();
  for (ShapeRenderableID child : m_handle->getChildren()) {
    Vector2<float> candidate;
    if (!m_stage.suggestMarkerPositionLocalCam(camera, reference, child, candidate))
      continue;
    const float dx = candidate.x - reference.x, dy = candidate.y - reference.y;
    // The squared distance is enough for ranking: from reference (100, 100), candidate (103, 104)
    // scores 25 and beats (106, 100) with 36. On a tie the earlier child stays.
    const float distance = dx * dx + dy * dy;
    // The first position found always wins over the initial bound.
    if (!found || distance < best) {
      best = distance;
      position = candidate;
      found = true;
    }
  }
  return found;
}

float ShapeRenderable::getEstimatedDistance(const Vector3<double>&) { return 0.0f; }

// Null only drops the link. Otherwise both flags are replayed through the handle, even when
// unchanged, because flags set before it existed have not passed through it yet.
void ShapeRenderable::setHandle(ShapeRenderableHandle* handle) {
  m_handle = handle;
  if (!handle)
    return;
  if (m_highlighted)
    handle->enableHighlighting();
  else
    handle->disableHighlighting();
  if (m_renderingEnabled)
    handle->enableRendering();
  else
    handle->disableRendering();
}

Matrix3x3T<float> ShapeRenderable::getLocalRenderSpaceOrientation() const {
  return m_stage.getLocalRenderSpaceOrientation();
}

bool ShapeRenderable::transformProjectedToLocalRenderSpace(const std::vector<Vector3<float>>& in,
                                                           std::vector<Vector3<float>>& out,
                                                           const std::string& srs) const {
  return m_stage.transformProjectedToLocalRenderSpace(in, out, srs);
}

bool ShapeRenderable::transformProjectedToLocalRenderSpace(const Vector3<float>& in,
                                                           Vector3<float>& out,
                                                           const std::string& srs) const {
  return m_stage.transformProjectedToLocalRenderSpace(in, out, srs);
}

Vector3<float> ShapeRenderable::getLocalRenderSpaceNormal(const Vector3<float>& p) const {
  return m_stage.getLocalRenderSpaceNormal(p);
}

TextureMapImage* ShapeRenderable::loadIconTexture(const std::vector<std::string>& names,
                                                  Vector4<float>& textureRect) const {
  return m_stage.loadIconTexture(names, textureRect);
}

int ShapeRenderable::getDisplayOrientation() const { return m_stage.getDisplayOrientation(); }
