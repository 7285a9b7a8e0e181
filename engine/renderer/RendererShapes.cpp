// The shape renderables, picking and screenshots of the renderer service.
// They belong to the shape render stage, which this renderer does not build
// yet: each operation says so in the log and answers that nothing is there.

#include "engine/renderer/RenderStageKorvaneRenderer.h"

#include "engine/foundation/util/Log.h"

#include <stdexcept>

#define NO_SHAPE_STAGE() LOG_ERROR("Failed condition: m_ShapeRenderStage")

std::vector<ShapeRenderableID> RenderStageKorvaneRenderer::pickShapeRenderable(unsigned int, unsigned int,
                                                                               unsigned int) {
  return {};
}

ShapeRenderableID RenderStageKorvaneRenderer::createLineStringRenderable(std::shared_ptr<LineString3<float>>) {
  NO_SHAPE_STAGE();
  return 0;
}

ShapeRenderableID RenderStageKorvaneRenderer::createLineStringRenderable(std::shared_ptr<LineString3<float>>,
                                                                         std::shared_ptr<LineStringRenderSettings>) {
  NO_SHAPE_STAGE();
  return 0;
}

ShapeRenderableID RenderStageKorvaneRenderer::createShapeIcon(float, float, const std::string&, const std::string&,
                                                              const std::string&, const std::string&,
                                                              const std::string&, float, float, float, float, int,
                                                              const Vector4<float>&, bool, bool) {
  NO_SHAPE_STAGE();
  return 0;
}

void RenderStageKorvaneRenderer::updateLineStringRenderable(ShapeRenderableID, std::shared_ptr<LineString3<float>>) {
  NO_SHAPE_STAGE();
}
void RenderStageKorvaneRenderer::addToParent(ShapeRenderableID, ShapeRenderableID) { NO_SHAPE_STAGE(); }
bool RenderStageKorvaneRenderer::enableShapeRenderable(ShapeRenderableID) {
  NO_SHAPE_STAGE();
  return false;
}
void RenderStageKorvaneRenderer::disableShapeRenderable(ShapeRenderableID) { NO_SHAPE_STAGE(); }
bool RenderStageKorvaneRenderer::isShapeRenderableEnabled(ShapeRenderableID) const { return false; }
void RenderStageKorvaneRenderer::deleteShapeRenderable(ShapeRenderableID) { NO_SHAPE_STAGE(); }
void RenderStageKorvaneRenderer::highlightShapeRenderable(ShapeRenderableID) { NO_SHAPE_STAGE(); }
std::vector<ShapeRenderableID> RenderStageKorvaneRenderer::getHighlightedShapeRenderables() const { return {}; }
void RenderStageKorvaneRenderer::unhighlightShapeRenderables() {}
void RenderStageKorvaneRenderer::unhighlightShapeRenderable(ShapeRenderableID) {}
void RenderStageKorvaneRenderer::enableShapeFade(ShapeRenderableID) { NO_SHAPE_STAGE(); }
void RenderStageKorvaneRenderer::disableShapeFade(ShapeRenderableID) { NO_SHAPE_STAGE(); }
bool RenderStageKorvaneRenderer::isShapeFadeEnabled(ShapeRenderableID) const { return false; }
void RenderStageKorvaneRenderer::enableShapeBold(ShapeRenderableID) { NO_SHAPE_STAGE(); }
void RenderStageKorvaneRenderer::disableShapeBold(ShapeRenderableID) { NO_SHAPE_STAGE(); }
bool RenderStageKorvaneRenderer::isShapeBoldEnabled(ShapeRenderableID) const { return false; }

const ShapeStyle& RenderStageKorvaneRenderer::getShapeStyle(ShapeRenderableID) const {
  throw std::runtime_error("no shape render stage");
}

void RenderStageKorvaneRenderer::setShapeStyle(ShapeRenderableID, const ShapeStyle&) { NO_SHAPE_STAGE(); }
bool RenderStageKorvaneRenderer::isShapeVisible(ShapeRenderableID) const { return false; }
float RenderStageKorvaneRenderer::getEstimatedDistance(ShapeRenderableID, const Vector3<double>&) const { return -1; }
bool RenderStageKorvaneRenderer::suggestShapeRenderableMarkerPosition(ShapeRenderableID, float&, float&) const {
  return false;
}
bool RenderStageKorvaneRenderer::suggestShapeRenderableMarkerPosition(ShapeRenderableID, float, float, float&,
                                                                      float&) const {
  return false;
}
float RenderStageKorvaneRenderer::getShapeZScale() const { return 1.0f; }
bool RenderStageKorvaneRenderer::hasMapData(const GeodCoordT<float>&) const { return false; }
bool RenderStageKorvaneRenderer::hasOfflineMapData(const GeodCoordT<float>&) const { return false; }

std::string RenderStageKorvaneRenderer::renderScreenshot() {
  LOG_ERROR("Screenshots are not available");
  return std::string();
}
