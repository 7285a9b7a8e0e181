#include "bridge/shapes/ShapeLayer.h"

#include "bridge/shapes/ShapeDatabase.h"

namespace qmlbridge {

ShapeLayer::ShapeLayer(const std::string& name, ShapeDatabase* database)
    : QObject(database), m_name(name), m_database(database),
      m_iconFile(QString::fromStdString(database->getShapeLayerIcon(name))),
      m_buttonIconFile(QString::fromStdString(database->getShapeLayerButtonIcon(name))),
      m_switchable(database->canSwitchShapeLayer(name)), m_rendering(database->isShapeLayerEnabled(name)) {}

void ShapeLayer::setRendering(bool rendering) {
  if (rendering == m_rendering)
    return;
  m_database->enableShapeLayer(m_name, rendering);
  m_rendering = rendering;
  emit renderingChanged();
}

void ShapeLayer::toggleRendering() {
  m_database->enableShapeLayer(m_name, !m_rendering);
  m_rendering = !m_rendering;
  emit renderingChanged();
}

} // namespace qmlbridge
