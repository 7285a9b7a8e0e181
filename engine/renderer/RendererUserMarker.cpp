// The user's own marker: its gizmo, its colour, shown or not, and the
// position its last redraw was asked for.

#include "engine/renderer/RendererUserMarker.h"

#include "engine/interfaces/AssetLoaderAPI.h"
#include "engine/stages/GizmoRenderStage.h"
#include "engine/stages/UserPositionGizmos.h"

#include <algorithm>
#include <utility>

// Keeps the user's marker gizmo together with the state that outlives it: the colour, whether it
// is shown, and the position of the last redraw. make swaps in a new gizmo, follow moves it, and
// takeMove decides whether a new position is worth a redraw. The members are shared between
// callers under m_mutex.
RendererUserMarker::RendererUserMarker(const Vector4<float>& color) : m_color(color) {}

RendererUserMarker::~RendererUserMarker() = default;

// Only the colour is carried over to the new gizmo. If its icon does not load, it still replaces
// the old one but is not put on the stage.
void RendererUserMarker::make(GizmoRenderStage& stage, const std::shared_ptr<AssetLoaderAPI>& loader,
                              const Look& look) {
  auto made = std::make_shared<UserPosDirGizmo>(4, look.size, 4.0f, look.minimumSize);
  std::shared_ptr<UserPosDirGizmo> old;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    made->setColor(m_color);
    old = std::exchange(m_gizmo, made);
  }
  if (old)
    stage.remove(old);
  // The icon is read outside the lock: the loader may wait on files.
  if (loader && made->init(loader, look.icon))
    stage.add(made);
}

void RendererUserMarker::setColor(const Vector4<float>& color) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_color = color;
}

std::shared_ptr<UserPosDirGizmo> RendererUserMarker::gizmo() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_gizmo;
}

void RendererUserMarker::enable(bool on) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (on == m_enabled)
    return;
  m_enabled = on;
  // Forgets the last redraw, so the first real position after switching on counts as a move.
  m_lastPosition = Vector3<double>(0, 0, 0);
}

bool RendererUserMarker::enabled() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_enabled;
}

bool RendererUserMarker::takeMove(const Vector3<double>& position, double pixelsPerMetre) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_enabled)
    return false;
  // Moves under half a pixel are ignored: at 2 pixels per metre the limit is 0.25. The last
  // position is kept then, so two steps of 0.2 the same way add up to 0.4 and pass.
  if ((position - m_lastPosition).length() < 0.5 / pixelsPerMetre)
    return false;
  m_lastPosition = position;
  return true;
}

void RendererUserMarker::follow(const GeodCoordT<double>& position, float heading, double height) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_gizmo)
    return;
  // A position out of range hides the gizmo but leaves m_enabled alone, so the next valid one
  // shows it again.
  if (position.lat < -90 || position.lat > 90 || position.lon < -180 || position.lon > 180) {
    m_gizmo->setEnabled(false);
    return;
  }
  m_gizmo->setEnabled(m_enabled);
  // A negative heading, such as -1, becomes 0.
  m_gizmo->setBearing(std::max(heading, 0.0f));
  m_gizmo->setOrigin(position, height);
}

void RendererUserMarker::setPixelScale(float scale) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_gizmo)
    m_gizmo->setPixelScale(scale);
}

void RendererUserMarker::setDisplayOrientation(unsigned code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_gizmo)
    m_gizmo->setDisplayOrientation(code);
}
