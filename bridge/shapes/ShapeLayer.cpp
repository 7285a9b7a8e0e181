#include "bridge/shapes/ShapeLayer.h"

namespace qmlbridge {

ShapeLayer::ShapeLayer(const std::string& name, ShapeLayerSwitches& switches, QObject* parent)
    : QObject(parent), m_name(name), m_switches(switches),
      m_iconFile(QString::fromStdString(switches.getShapeLayerIcon(name))),
      m_buttonIconFile(QString::fromStdString(switches.getShapeLayerButtonIcon(name))),
      m_switchable(switches.canSwitchShapeLayer(name)), m_rendering(switches.isShapeLayerEnabled(name)) {}

void ShapeLayer::setRendering(bool rendering) {
  if (rendering == m_rendering)
    return;
  m_switches.enableShapeLayer(m_name, rendering);
  m_rendering = rendering;
  emit renderingChanged();
}

void ShapeLayer::toggleRendering() {
  m_switches.enableShapeLayer(m_name, !m_rendering);
  m_rendering = !m_rendering;
  emit renderingChanged();
}

} // namespace qmlbridge
