#include "engine/geodata/geo/NodeTransform.h"

#include "engine/render/RenderManager.h"

Transform::~Transform() = default;

void GLTransform::push() const {
  RenderManager::instance()->pushModelViewMatrix();
  activate();
}

void GLTransform::pop() const { RenderManager::instance()->popModelViewMatrix(); }

void MatrixTransform::activate() const {
  RenderManager::instance()->multiplyModelViewMatrix(m_matrix);
}
