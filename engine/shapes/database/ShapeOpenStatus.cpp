// The database's side of the open status of lifts and slopes: the tracker
// keeps the states and icons; the database draws them on its render stage.

#include "engine/shapes/database/OpenStatusTracker.h"
#include "engine/shapes/database/ShapeLibShapeDatabase.h"
#include "engine/shapes/database/ShapeRenderStageHost.h"
#include "engine/shapes/render/ShapeRenderStage.h"

void ShapeLibShapeDatabase::stopStatusUpdates() { m_openStatus->stop(); }

bool ShapeLibShapeDatabase::applyOpenStatusFeed(const std::string& body) { return m_openStatus->applyFeed(body); }

void ShapeLibShapeDatabase::onLiftOpenStateUpdate(int id, unsigned char state) {
  m_openStatus->onLiftOpenStateUpdate(id, state);
}

void ShapeLibShapeDatabase::onSlopeOpenStateUpdate(int id, unsigned char state) {
  m_openStatus->onSlopeOpenStateUpdate(id, state);
}

void ShapeLibShapeDatabase::updateStatusIcon(ShapeRenderableID icon, unsigned char state) {
  ShapeRenderStage* stage = m_renderer ? m_renderer->getNewShapeRenderStage() : nullptr;
  if (!stage)
    return;
  const StringList names = getBlendIconNameFromRenderable(icon, state);
  if (!names.empty())
    stage->setBlendingIconNamesForShapeIcon(icon, names);
}

ShapeDatabaseAPI::StringList ShapeLibShapeDatabase::getBlendIconNameFromRenderable(ShapeRenderableID icon,
                                                                                 unsigned char state) const {
  return m_openStatus->overlayNames(icon, state);
}
