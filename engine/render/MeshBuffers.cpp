/*
 * Holds a mesh's vertex and index bytes in ordinary memory and uploads them to OpenGL lazily, at
 * the first bind or draw. The bytes stay after the upload, so a released buffer or a change of
 * render manager needs nothing new from the caller. AttributeData tests each attribute's buffer by
 * itself, while IndexData relies on a flag that setIndices and releaseBuffer raise and update
 * lowers. IndexData::render runs update first, so no separate upload call is needed.
 */
#include "engine/render/MeshBuffers.h"

#include "engine/render/gl/GL.h"

#include <utility>

bool AttributeData::addAttribute(RenderManager::ArrayType slot, unsigned int components,
                                 unsigned int componentType, std::vector<std::uint8_t> data) {
  // Widened before the first multiplication, so the product is not formed in unsigned int. 100
  // vertices of 3 four-byte components need 100 * 3 * 4 = 1200 bytes.
  const std::size_t needed =
      std::size_t(m_vertexCount) * components * elementSize(componentType);
  if (data.size() < needed)
    return false;
  m_attributes.push_back({slot, components, componentType, std::move(data), nullptr});
  return true;
}

void AttributeData::bind(RenderManager* manager) {
  if (!manager)
    return;
  if (manager != m_owner) {
    for (Attribute& attribute : m_attributes)
      attribute.buffer.reset();
    m_owner = manager;
  }
  for (Attribute& attribute : m_attributes) {
    // An attribute added after an earlier bind still has a null buffer, so only that one is
    // uploaded here.
    if (!attribute.buffer)
      attribute.buffer = manager->createStaticArray(m_vertexCount, attribute.components,
                                                    attribute.componentType,
                                                    attribute.data.data());
    manager->enableVertexArray(attribute.buffer, attribute.slot);
  }
}

void AttributeData::releaseBuffers() {
  for (Attribute& attribute : m_attributes)
    attribute.buffer.reset();
  m_owner = nullptr;
}

bool IndexData::setIndices(unsigned int indexType, unsigned int count,
                           std::vector<std::uint8_t> data) {
  if (indexType != GL_UNSIGNED_BYTE && indexType != GL_UNSIGNED_SHORT &&
      indexType != GL_UNSIGNED_INT)
    return false;
  if (data.size() < std::size_t(count) * elementSize(indexType))
    return false;
  m_indexType = indexType;
  m_indexCount = count;
  m_data = std::move(data);
  m_indexArray.reset();
  m_uploadNeeded = true;
  return true;
}

bool IndexData::update(RenderManager* manager) {
  if (m_data.empty() || m_indexCount == 0 || !manager)
    return false;
  if (manager != m_owner) {
    m_indexArray.reset();
    m_uploadNeeded = true;
    m_owner = manager;
  } else if (!m_uploadNeeded) {
    return m_indexArray != nullptr;
  }
  m_indexArray = manager->createStaticIndexArray(m_indexCount, m_indexType, m_data.data());
  m_uploadNeeded = false;
  return m_indexArray != nullptr;
}

bool IndexData::render(RenderManager* manager, unsigned int mode, unsigned int first,
                       unsigned int count) {
  if (!update(manager))
    return false;
  return manager->drawIndexedArrays(m_indexArray, mode, first, count);
}

bool IndexData::render(RenderManager* manager, unsigned int mode) {
  return render(manager, mode, 0, m_indexCount);
}

// The owner stays as it was; the raised flag alone makes the next update upload again.
void IndexData::releaseBuffer() {
  m_indexArray.reset();
  m_uploadNeeded = true;
}
