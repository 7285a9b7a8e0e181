#pragma once
// The GL-side buffers of one animated-model mesh: its vertex attributes
// (AttributeData) and its indices (IndexData). Both remember the render
// manager their buffers were made with and rebuild them when drawn through
// another. Render thread only.

#include "engine/render/RenderManager.h"

#include <cstdint>
#include <memory>
#include <vector>

class AttributeData {
public:
  struct Attribute {
    RenderManager::ArrayType slot;
    unsigned int components;
    unsigned int componentType;
    std::vector<std::uint8_t> data;
    std::shared_ptr<VertexArray> buffer;
  };

  explicit AttributeData(unsigned int vertexCount = 0) : m_vertexCount(vertexCount) {}

  // False (and nothing added) when the bytes do not cover vertex count x
  // components x element size, so an upload never reads past them.
  bool addAttribute(RenderManager::ArrayType slot, unsigned int components,
                    unsigned int componentType, std::vector<std::uint8_t> data);

  // Creates missing buffers with the manager and binds every attribute to
  // its slot.
  void bind(RenderManager* manager);
  void releaseBuffers();

  unsigned int vertexCount() const { return m_vertexCount; }
  RenderManager* owner() const { return m_owner; }
  const std::vector<Attribute>& attributes() const { return m_attributes; }

private:
  unsigned int m_vertexCount;
  RenderManager* m_owner = nullptr;
  std::vector<Attribute> m_attributes;
};

class IndexData {
public:
  IndexData() = default;

  // False (and nothing changed) for an index type other than GL_UNSIGNED_BYTE,
  // GL_UNSIGNED_SHORT or GL_UNSIGNED_INT, or bytes that do not cover count
  // indices.
  bool setIndices(unsigned int indexType, unsigned int count, std::vector<std::uint8_t> data);

  bool update(RenderManager* manager);
  bool render(RenderManager* manager, unsigned int mode, unsigned int first, unsigned int count);
  bool render(RenderManager* manager, unsigned int mode);
  void releaseBuffer();

  bool uploadNeeded() const { return m_uploadNeeded; }
  RenderManager* owner() const { return m_owner; }
  unsigned int indexCount() const { return m_indexCount; }
  const std::shared_ptr<IndexArray>& indexArray() const { return m_indexArray; }

private:
  bool m_uploadNeeded = true;
  RenderManager* m_owner = nullptr;
  unsigned int m_indexType = 0;
  unsigned int m_indexCount = 0;
  std::vector<std::uint8_t> m_data;
  std::shared_ptr<IndexArray> m_indexArray;
};
