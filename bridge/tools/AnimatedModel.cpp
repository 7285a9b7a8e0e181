/*
 * Shows one model in the viewer's renderer and keeps it at m_position. The first update() that
 * finds an application builds the gizmo and its glue; later calls only move it and reapply
 * rotation and visibility. A viewer or dataset change drops the glue, so that update() builds
 * anew.
 */
#include "bridge/tools/AnimatedModel.h"

#include "bridge/tools/ModelLoader.h"
#include "bridge/tools/ModelTransforms.h"
#include "engine/stages/AnimatedModelGizmo.h"

namespace qmlbridge {

AnimatedModel::AnimatedModel(QObject* parent) : QObject(parent) {
  connect(&m_position, &GeoCoordinate::changed, this, &AnimatedModel::update);
}

AnimatedModel::~AnimatedModel() = default;

void AnimatedModel::update() {
  if (!m_viewer.viewer())
    return;
  if (!m_glue) {
    const std::shared_ptr<KorvaneApplication> application = m_viewer.application();
    if (!application)
      return;
    // No file reader: the loader seam decides what shows.
    std::shared_ptr<::AnimatedModel> model = loadModel(DefaultModelFile);
    auto gizmo = model ? std::make_shared<AnimatedModelGizmo>(model) : std::make_shared<AnimatedModelGizmo>();
    m_glue = GizmoGlue<AnimatedModelGizmo>(application, gizmo);
  }
  // The glue stays empty when the engine has no renderer; the next position change then tries
  // again.
  if (!m_glue)
    return;
  m_glue->setOrigin(GeodCoordT<double>(m_position.lat(), m_position.lon()), m_position.height());
  applyLook();
}

// Needs a non-empty glue, whose arrow operator returns null otherwise. Settings are read, changed
// and written back so that fields other than drawModel survive.
void AnimatedModel::applyLook() {
  m_glue->setTransform(rotationAboutZ(m_rotateZ));
  ::AnimatedModel::Settings settings = m_glue->settings();
  settings.drawModel = m_active;
  m_glue->setSettings(settings);
}

void AnimatedModel::setViewer(QObject* viewer) {
  QObject* old = m_viewer.object();
  if (!m_viewer.set(viewer))
    return;
  if (old)
    disconnect(old, nullptr, this, nullptr);
  // The engine a gizmo lives in goes with its dataset: follow the viewer's
  // dataset so that the model reappears in the next one.
  if (m_viewer.viewer())
    connect(viewer, SIGNAL(datasetReadyChanged()), this, SLOT(datasetChanged()));
  m_glue.reset();
  emit viewerChanged();
  update();
}

void AnimatedModel::datasetChanged() {
  // update() keeps a glue it finds, so without this reset the model would stay tied to the former
  // engine.
  m_glue.reset();
  update();
}

void AnimatedModel::setActive(bool active) {
  if (active == m_active)
    return;
  m_active = active;
  emit activeChanged();
  if (m_glue)
    applyLook();
}

void AnimatedModel::setRotateZ(double degrees) {
  if (degrees == m_rotateZ)
    return;
  m_rotateZ = degrees;
  emit rotateZChanged();
  if (m_glue)
    applyLook();
}

double AnimatedModel::duration() const { return m_glue ? m_glue->duration() : 0.0; }

double AnimatedModel::currentTime() const { return m_glue ? m_glue->currentTime() : 0.0; }

void AnimatedModel::setCurrentTime(double seconds) {
  if (m_glue)
    m_glue->setCurrentTime(seconds);
  m_viewer.requestRepaint();
}

} // namespace qmlbridge
