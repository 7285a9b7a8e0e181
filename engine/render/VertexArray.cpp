/*
 * Moves vertex and index data to OpenGL, either through a buffer object or straight from the
 * caller's memory. VertexArray holds the one description (count, components, type, buffer name)
 * that sizes uploads and sets up attribute pointers; IndexArray wraps one with a single component
 * per element and adds range drawing through the render manager. An attribute array is activated
 * for a shader location before the draw and deactivated after it, which needs the location
 * remembered in between. The calls work on the current context's bindings, so the order of bind,
 * upload and pointer set-up matters.
 */
#include "engine/render/VertexArray.h"

#include "engine/foundation/util/Log.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"

using korvaneGL::gl;

// An unlisted type gives 0, which makes byteSize() 0 as well, so an upload then carries no data.
unsigned int elementSize(unsigned int componentType) {
  switch (componentType) {
  case GL_BYTE:
  case GL_UNSIGNED_BYTE: return 1;
  case GL_SHORT:
  case GL_UNSIGNED_SHORT: return 2;
  case GL_INT:
  case GL_UNSIGNED_INT:
  case GL_FLOAT: return 4;
  default: return 0;
  }
}

// The header defines no general template, so asking for a type other than these four fails at link
// time.
template <> unsigned int getGLComponentType<unsigned char>() { return GL_UNSIGNED_BYTE; }
template <> unsigned int getGLComponentType<unsigned short>() { return GL_UNSIGNED_SHORT; }
template <> unsigned int getGLComponentType<unsigned int>() { return GL_UNSIGNED_INT; }
template <> unsigned int getGLComponentType<float>() { return GL_FLOAT; }

VertexArray::VertexArray(bool bufferMode, unsigned int usage, unsigned int count,
                         unsigned int components, unsigned int componentType, const void* data)
    : m_componentType(componentType), m_count(count), m_components(components),
      m_bufferMode(bufferMode), m_usage(usage) {
  // If no buffer name can be made, nothing is uploaded and m_buffer stays 0.
  if (m_bufferMode) {
    if (createVertexBufferObject())
      upload(GL_ARRAY_BUFFER, data);
  } else {
    m_data = data;
  }
}

// A client-mode array never gets a buffer name, so it makes no GL call here; otherwise the context
// that owns the buffer must be current.
VertexArray::~VertexArray() {
  if (m_buffer != 0)
    gl().DeleteBuffers(1, &m_buffer);
}

// 100 vertices of 3 floats take 100 x 4 x 3 = 1200 bytes.
std::size_t VertexArray::byteSize() const {
  return std::size_t(m_count) * elementSize(m_componentType) * m_components;
}

// BufferData replaces the whole store, so the size may change from one upload to the next. The
// size comes from the members, which must already describe the new data.
void VertexArray::upload(unsigned int target, const void* data) {
  auto& f = gl();
  f.BindBuffer(target, m_buffer);
  f.BufferData(target, static_cast<GLsizeiptr>(byteSize()), data, m_usage);
}

bool VertexArray::update(unsigned int count, unsigned int components,
                         unsigned int componentType, const void* data) {
  m_count = count;
  m_components = components;
  m_componentType = componentType;
  if (!m_bufferMode) {
    m_data = data;
    return true;
  }
  if (!createVertexBufferObject())
    return false;
  upload(GL_ARRAY_BUFFER, data);
  return true;
}

// An existing name is kept, so repeated updates reuse one buffer object.
bool VertexArray::createVertexBufferObject() {
  if (m_buffer == 0)
    gl().GenBuffers(1, &m_buffer);
  return m_buffer != 0;
}

bool VertexArray::activateVertexAttributeArray(int location) {
  // OpenGL reports an attribute the shader does not use as location -1.
  if (location < 0)
    return false;
  auto& f = gl();
  const bool buffered = m_bufferMode && m_buffer != 0;
  // VertexAttribPointer records the buffer bound at this moment, so the bind must come first.
  // Client memory needs binding 0, or its pointer would be taken as an offset into whatever buffer
  // was bound.
  f.BindBuffer(GL_ARRAY_BUFFER, m_bufferMode ? m_buffer : 0);
  f.VertexAttribPointer(static_cast<GLuint>(location), static_cast<GLint>(m_components),
                        m_componentType, GL_FALSE, 0, buffered ? nullptr : m_data);
  m_location = location;
  return true;
}

bool VertexArray::deactivate() {
  auto& f = gl();
  if (m_bufferMode && m_buffer != 0)
    f.BindBuffer(GL_ARRAY_BUFFER, 0);
  // An attribute left enabled would still be read by later draws. Resetting the location to -1
  // makes a second call harmless.
  if (m_location >= 0) {
    f.DisableVertexAttribArray(static_cast<GLuint>(m_location));
    m_location = -1;
  }
  return true;
}

// The initial data goes up through GL_ARRAY_BUFFER, in the VertexArray constructor. OpenGL ES does
// not tie a buffer to its first target, so drawElements() can still bind it for indices.
IndexArray::IndexArray(bool bufferMode, unsigned int usage, unsigned int count,
                       unsigned int indexType, const void* data)
    : m_array(bufferMode, usage, count, 1, indexType, data) {}

// The checks and the buffer creation come before any member changes, so a false result leaves the
// old description in place.
bool IndexArray::update(unsigned int count, unsigned int indexType, const void* data) {
  const void* indexData = data;
  const unsigned int componentType = indexType;
  CHECK_CONDITION_RETURN(indexData, false);
  CHECK_CONDITION_RETURN(componentType == GL_UNSIGNED_INT ||
                             componentType == GL_UNSIGNED_SHORT ||
                             componentType == GL_UNSIGNED_BYTE,
                         false);
  if (m_array.m_bufferMode && !m_array.createVertexBufferObject())
    return false;
  m_array.m_componentType = componentType;
  m_array.m_count = count;
  m_array.m_components = 1;
  if (m_array.m_bufferMode)
    m_array.upload(GL_ELEMENT_ARRAY_BUFFER, indexData);
  else
    m_array.m_data = indexData;
  return true;
}

void IndexArray::drawElements(RenderManager* manager, unsigned int mode, unsigned int first,
                              unsigned int count) {
  const bool buffered = m_array.m_bufferMode && m_array.m_buffer != 0;
  gl().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_array.m_bufferMode ? m_array.m_buffer : 0);
  // Starting at index 6 of GL_UNSIGNED_SHORT data gives 6 x 2 = 12 bytes.
  const std::size_t offset = std::size_t(first) * elementSize(m_array.m_componentType);
  // A buffer is addressed by offset, client memory by pointer.
  const void* indices = nullptr;
  if (buffered)
    indices = reinterpret_cast<const void*>(offset);
  else if (m_array.m_data)
    indices = static_cast<const char*>(m_array.m_data) + offset;
  manager->drawElementsImpl(mode, count, m_array.m_componentType, indices);
}

bool OcclusionQuery::initialised = false;
unsigned int OcclusionQuery::instances = 0;
unsigned int* OcclusionQuery::occlusion_index = nullptr;
unsigned int OcclusionQuery::occlusion_index_cnt = 0;
unsigned int OcclusionQuery::allocated_index_cnt = 0;

OcclusionQuery* OcclusionQuery::allocate() {
  if (!initialised) {
    initialised = false;
    return nullptr;
  }
  if (allocated_index_cnt >= occlusion_index_cnt || !occlusion_index)
    return nullptr;
  auto* query = new OcclusionQuery(occlusion_index[allocated_index_cnt]);
  ++allocated_index_cnt;
  ++instances;
  return query;
}

// The name goes back into the last slot taken, so names may return in any order. The object
// deletes itself, and the pointer must not be used afterwards.
void OcclusionQuery::release() {
  if (allocated_index_cnt > 0 && occlusion_index)
    occlusion_index[--allocated_index_cnt] = m_name;
  if (instances > 0)
    --instances;
  delete this;
}
