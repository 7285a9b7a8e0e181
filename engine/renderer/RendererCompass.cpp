#include "engine/renderer/RendererCompass.h"

#include "engine/interfaces/AssetLoaderAPI.h"
#include "engine/render/RenderStageList.h"
#include "engine/stages/CompassRenderStage.h"

RendererCompass::RendererCompass() = default;
RendererCompass::~RendererCompass() = default;

bool RendererCompass::makeStage(const std::shared_ptr<AssetLoaderAPI>& loader, RenderStageList& list) {
  if (m_stage) {
    list.removeStage(m_stage.get());
    m_stage.reset();
  }
  auto compass = std::make_unique<CompassRenderStage>();
  if (!loader || !compass->init(loader, "compass.png"))
    return false;
  m_stage = std::move(compass);
  list.addStage(StageOrder, m_stage.get(), 0);
  return true;
}

void RendererCompass::dropStage() { m_stage.reset(); }

void RendererCompass::setPosition(unsigned x, unsigned y, unsigned width, unsigned height) {
  m_rectangle[0] = x;
  m_rectangle[1] = y;
  m_rectangle[2] = width;
  m_rectangle[3] = height;
}

void RendererCompass::apply(float heading) {
  if (!m_stage)
    return;
  m_stage->enabled = m_enabled;
  m_stage->setHeading(heading);
  m_stage->setPosition(m_rectangle[0], m_rectangle[1], m_rectangle[2], m_rectangle[3]);
}

void RendererCompass::setDisplayOrientation(unsigned code) {
  if (m_stage)
    m_stage->setDisplayOrientation(code);
}

void RendererCompass::initializeGLContext(RenderManager* manager) {
  if (m_stage)
    m_stage->initializeGLContext(manager);
}

void RendererCompass::deinitializeGLContext() {
  if (m_stage)
    m_stage->deinitializeGLContext();
}
