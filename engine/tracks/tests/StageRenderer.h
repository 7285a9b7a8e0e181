#pragma once
// A renderer service whose shape operations the track lines use go
// straight onto a real shape stage, and every other does nothing: the
// stage's own bookkeeping (parents, switches, deletion) without a GL
// context, which the stage needs only when it draws.
//
// Threads: as the stage; one test or benchmark at a time.

#include "engine/geodata/geo/Datum.h"
#include "engine/shapes/render/LineStringRenderSettings.h"
#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/shapes/render/ShapeRenderableHandle.h"

#include "tests/support/NullRenderer.h"

#include <memory>

namespace tracktest {

class StageRenderer : public testsupport::NullRenderer {
public:
  StageRenderer() {
    const trDatum datum = trDatum::wgs84();
    const GeodCoordT<double> middle(47.0, 11.0);
    const Vector3<double> e = datum.getEastVector(middle), n = datum.getNorthVector(middle),
                          u = datum.getNormalVector(middle);
    stage = std::make_unique<ShapeRenderStage>(datum.toCartesian(middle, 0.0),
                                               Matrix3x3T<double>(e.x, e.y, e.z, n.x, n.y, n.z, u.x, u.y, u.z), datum);
  }

  std::unique_ptr<ShapeRenderStage> stage;

  ShapeRenderableID createLineStringRenderable(std::shared_ptr<LineString3<float>> line,
                                               std::shared_ptr<LineStringRenderSettings> s) override {
    return stage->addLinestring(std::move(line), s->getColor(), s->getHighlightColor(), s->getExtrusionOpacity(),
                                s->getExtrusionHeight(), s->getExtrusionWidth(), s->getCullDistance(),
                                s->getFadeDistance(), s->enableSimplification(), s->isDisconnected());
  }
  void updateLineStringRenderable(ShapeRenderableID id, std::shared_ptr<LineString3<float>> line) override {
    stage->updateLinestring(id, std::move(line));
  }
  void addToParent(ShapeRenderableID parent, ShapeRenderableID child) override { stage->addToParent(parent, child); }
  bool enableShapeRenderable(ShapeRenderableID id) override {
    if (!stage->getShapeRenderableHandle(id)) return false;
    stage->enableRendering(id);
    return true;
  }
  void disableShapeRenderable(ShapeRenderableID id) override { stage->disableRendering(id); }
  bool isShapeRenderableEnabled(ShapeRenderableID id) const override { return stage->isRenderingEnabled(id); }
  void deleteShapeRenderable(ShapeRenderableID id) override { stage->deleteShapeRenderable(id); }
};

} // namespace tracktest
