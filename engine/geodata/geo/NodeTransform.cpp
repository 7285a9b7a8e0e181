/*
 * Stacks a matrix on the render manager's model-view: push saves before it activates, so each push
 * needs a matching pop.
 */
#include "engine/geodata/geo/NodeTransform.h"

#include "engine/render/RenderManager.h"

Transform::~Transform() = default;

void GLTransform::push(RenderManager* manager) const {
  manager->pushModelViewMatrix();
  activate(manager);
}

void GLTransform::pop(RenderManager* manager) const { manager->popModelViewMatrix(); }

void MatrixTransform::activate(RenderManager* manager) const {
  manager->multiplyModelViewMatrix(m_matrix);
}
