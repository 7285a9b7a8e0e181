#include "engine/stages/ShapeGizmo.h"

#include "engine/foundation/util/Log.h"

#include <exception>

ShapeGizmo::~ShapeGizmo() {
  // Gizmos die wherever their last holder lets go, often while a stage or
  // a bridge object unwinds: a renderer error must not end the process.
  try {
    m_withRenderer([this](KorvaneRendererAPI& renderer) { renderer.deleteShapeRenderable(m_id); });
  } catch (const std::exception& e) {
    LOG_ERROR("Failed to delete shape renderable " << m_id << ": " << e.what());
  } catch (...) {
    LOG_ERROR("Failed to delete shape renderable " << m_id << ": unknown error");
  }
}

void ShapeGizmo::onUpdate(const Camera&, const RenderingOptions&) {
  const bool enabled = isEnabled();
  m_withRenderer([this, enabled](KorvaneRendererAPI& renderer) {
    if (enabled)
      renderer.enableShapeRenderable(m_id);
    else
      renderer.disableShapeRenderable(m_id);
  });
}
