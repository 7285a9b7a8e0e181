/*
 * Serves a shared model to two threads: setters store or forward values under m_mutex, onUpdate
 * records the camera, poses the model and tests its box, and onRender draws it. Picking answers
 * from the camera that onUpdate last recorded, so it follows a view change only after the next
 * update. The mutex is not recursive, so a method holding it uses m_model directly instead of
 * calling model().
 */
#include "engine/stages/AnimatedModelGizmo.h"

#include "engine/render/RenderManager.h"

#include <algorithm>

AnimatedModelGizmo::AnimatedModelGizmo(const std::shared_ptr<AnimatedModel>& model) {
  if (model) {
    m_model = model;
    markDirty();
  }
}

bool AnimatedModelGizmo::load(const std::filesystem::path& path) {
  // Runs before the lock is taken, so a slow load does not hold up the render thread.
  std::shared_ptr<AnimatedModel> loaded = AnimatedModel::load(path.string());
  if (!loaded)
    return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (loaded != m_model) {
    markDirty();
    m_model = std::move(loaded);
  }
  return true;
}

double AnimatedModelGizmo::duration() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_model ? m_model->duration() : 0.0;
}

double AnimatedModelGizmo::currentTime() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_model ? m_model->currentTime() : 0.0;
}

void AnimatedModelGizmo::setCurrentTime(double seconds) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_model)
    m_model->setCurrentTime(seconds);
}

void AnimatedModelGizmo::setTransform(const Matrix4x4T<float>& matrix) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_model)
    m_model->setRootTransform(matrix);
}

void AnimatedModelGizmo::setControlPointMatrix(const std::string& name,
                                               const Matrix4x4T<float>& matrix) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_model && m_model->hasControlPoint(name))
    m_model->setControlPointMatrix(name, matrix);
}

AnimatedModel::Settings AnimatedModelGizmo::settings() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_settings;
}

void AnimatedModelGizmo::setSettings(const AnimatedModel::Settings& settings) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Reaches the model at the next onUpdate, which passes it on.
  m_settings = settings;
}

// The lock covers copying the pointer, not the calls made through it.
std::shared_ptr<AnimatedModel> AnimatedModelGizmo::model() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_model;
}

bool AnimatedModelGizmo::isPicked(int x, int y, float& distance) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_model)
    return false;
  // Clamped before the cast, as a negative value would wrap to a huge unsigned one: x = 0 gives
  // columns 0 to 1, x = 10 gives 9 to 11.
  unsigned x0 = static_cast<unsigned>(std::max(x - 1, 0));
  unsigned y0 = static_cast<unsigned>(std::max(y - 1, 0));
  unsigned x1 = static_cast<unsigned>(std::max(x + 1, 0));
  unsigned y1 = static_cast<unsigned>(std::max(y + 1, 0));
  const Camera clipped = m_lastCamera.getClippedCamera(x0, y0, x1, y1);
  float farDistance = 0;
  // The identity matrix is used because the box already includes the model's root transform.
  return getVisibility(clipped, m_model->boundingBox(), Matrix4x4T<float>::identity(), distance,
                       farDistance);
}

void AnimatedModelGizmo::onDeinitialize() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_model)
    m_model->releaseBuffers();
}

void AnimatedModelGizmo::onUpdate(const Camera& camera, const RenderingOptions&) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lastCamera = camera;
  if (!m_model)
    return;
  m_model->update(m_settings, camera);
  checkVisibility(camera, m_model->boundingBox(), Matrix4x4T<float>::identity());
}

void AnimatedModelGizmo::onRender(const Camera& camera, unsigned) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_model && getRenderManager())
    m_model->render(getRenderManager(), getMvpMatrix(camera));
}
