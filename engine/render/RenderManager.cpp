/*
 * Collects what a draw needs (shader pair or program, arrays by slot, capabilities, viewport,
 * uniforms) and sends most of it to OpenGL only at draw time. prepareDraw activates the program,
 * resolves and enables the arrays, commits capabilities and viewport, then uploads uniforms; the
 * program comes first because attribute and uniform locations belong to it. Capability, viewport
 * and uniform values already sent are remembered and not sent again. beginFrame and endFrame
 * bracket a frame inside a host's context and put the host's framebuffer and viewport back.
 */
#include "engine/render/RenderManager.h"

#include "engine/foundation/util/Log.h"
#include "engine/render/GLSLRenderProgram.h"
#include "engine/render/gl/GLFunctions.h"

#include <algorithm>
#include <cstring>

using korvaneGL::gl;

namespace {

// Both capability tables are indexed directly by the GL enum value, so a capability must lie
// between 0 and 65535.
constexpr std::size_t CapabilityCount = 0x10000;
// Differs from the 0 and 1 that recordState stores, so a commit cannot take it for a known on or
// off.
constexpr unsigned char Undetermined = 255;

const float* matrixData(const RenderManager::Matrix& m) { return m.m; }

} // namespace

RenderManager* RenderManager::s_instance = nullptr;

RenderManager* RenderManager::instance() {
  if (!s_instance) {
    // Stored only once construction has succeeded.
    s_instance = new RenderManager();
  }
  return s_instance;
}

// The GL side is released before the delete because the destructor does not do it. A later
// instance() call builds a new manager.
void RenderManager::destroyInstance() {
  if (!s_instance)
    return;
  s_instance->deinitializeGLContext();
  delete s_instance;
  s_instance = nullptr;
}

// A manager made here is not recorded in s_instance, so destroyInstance leaves it alone. Its owner
// has to call deinitializeGLContext before dropping it, since the destructor does not.
std::unique_ptr<RenderManager> RenderManager::create() { return std::unique_ptr<RenderManager>(new RenderManager()); }

// Queries OpenGL straight away, so a context must be current. Both capability tables start
// undetermined, which means the first enableState or disableState for a capability is recorded
// whatever its value.
RenderManager::RenderManager()
    : m_modelView(Matrix::identity()), m_projection(Matrix::identity()),
      m_wanted(CapabilityCount, Undetermined), m_applied(CapabilityCount, Undetermined) {
  GLint units = 0;
  gl().GetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
  m_textureUnits = units;

  createDefaultPrograms();

  // Starts from the initial state and then overrides single entries, so this call has to stay
  // first. With GL_CW as the front face and GL_BACK culled, triangles that wind clockwise on
  // screen are kept and counterclockwise ones are dropped. GL_LEQUAL lets a fragment at exactly
  // the stored depth pass.
  m_defaultState.initialState();
  m_defaultState(glstates::DepthTest, true)(glstates::DepthFunc, GL_LEQUAL)(
      glstates::StencilTest, true)(glstates::DepthMask, true)(glstates::CullFace, true)(
      glstates::CullFaceMode, GL_BACK)(glstates::FrontFace, GL_CW);
}

RenderManager::~RenderManager() = default;

// ---------------------------------------------------------------- matrices

void RenderManager::popModelViewMatrix() {
  CHECK_CONDITION(!m_modelViewStack.empty());
  m_modelView = m_modelViewStack.back();
  m_modelViewStack.pop_back();
}

// The new matrix goes on the left, just as model-view stands left of projection in
// modelViewProjectionMatrix. Matrix products do not commute, so swapping the operands in either
// place changes the order in which the transforms apply.
void RenderManager::multiplyModelViewMatrix(const Matrix& m) { m_modelView = m * m_modelView; }

RenderManager::Matrix RenderManager::modelViewProjectionMatrix() const {
  return m_modelView * m_projection;
}

// ---------------------------------------------------------------- shaders and programs

std::shared_ptr<GLSLVertexShader> RenderManager::createGLSLVertexShader(
    const std::string& name, const std::string& source) {
  // A name already in use is refused with an empty pointer, not replaced. To load new source under
  // the same name, the old entry has to be removed first.
  if (m_vertexShaders.count(name))
    return {};
  auto shader = std::make_shared<GLSLVertexShader>(source, name);
  if (!shader->compile()) {
    LOG_ERROR("Failed to compile GLSL vertex shader: " << shader->getLastError());
    return {};
  }
  // Stored only after a successful compile, so a failed source leaves its name free for another
  // attempt.
  m_vertexShaders[name] = shader;
  return shader;
}

std::shared_ptr<GLSLFragmentShader> RenderManager::createGLSLFragmentShader(
    const std::string& name, const std::string& source) {
  if (m_fragmentShaders.count(name))
    return {};
  auto shader = std::make_shared<GLSLFragmentShader>(source, name);
  if (!shader->compile()) {
    LOG_ERROR("Failed to compile GLSL fragment shader '" << name
                                                         << "': " << shader->getLastError());
    LOG_ERROR("Shader source:\n" << source);
    return {};
  }
  m_fragmentShaders[name] = shader;
  return shader;
}

// Drops only the table's reference. A shader that is enabled, or held by a caller, lives on
// through its other shared pointers.
bool RenderManager::removeGLSLVertexShader(const std::string& name) {
  return m_vertexShaders.erase(name) > 0;
}

bool RenderManager::removeGLSLFragmentShader(const std::string& name) {
  return m_fragmentShaders.erase(name) > 0;
}

bool RenderManager::findGLSLVertexShader(const std::string& name,
                                         std::shared_ptr<GLSLVertexShader>& out) const {
  auto it = m_vertexShaders.find(name);
  // A miss clears out, so a pointer from an earlier lookup cannot survive in it.
  out = it == m_vertexShaders.end() ? nullptr : it->second;
  return out != nullptr;
}

bool RenderManager::findGLSLFragmentShader(const std::string& name,
                                           std::shared_ptr<GLSLFragmentShader>& out) const {
  auto it = m_fragmentShaders.find(name);
  out = it == m_fragmentShaders.end() ? nullptr : it->second;
  return out != nullptr;
}

// Only records the choice; the matching program is looked up or built at the next draw. Clearing
// m_programBound makes setUniform hold its values back until then, because an upload now would go
// to the previous program.
void RenderManager::enableGLSLVertexShader(const std::shared_ptr<GLSLVertexShader>& shader) {
  if (shader == m_vertexShader)
    return;
  m_vertexShader = shader;
  m_programBound = false;
}

void RenderManager::enableGLSLFragmentShader(const std::shared_ptr<GLSLFragmentShader>& shader) {
  if (shader == m_fragmentShader)
    return;
  m_fragmentShader = shader;
  m_programBound = false;
}

std::shared_ptr<RenderProgram> RenderManager::retrieveGLSLProgram(
    const std::shared_ptr<GLSLVertexShader>& vertexShader,
    const std::shared_ptr<GLSLFragmentShader>& fragmentShader) {
  CHECK_CONDITION_RETURN(vertexShader && fragmentShader, nullptr);
  // The cache key joins both ids: shaders with ids "a" and "b" give "glsl_a_b". The same string is
  // what findProgram and selectProgram expect for this program.
  const std::string id = "glsl_" + vertexShader->getId() + "_" + fragmentShader->getId();
  auto it = m_programs.find(id);
  if (it != m_programs.end()) {
    LOG_INFO(50, "FOUND PROGRAM");
    return it->second;
  }
  LOG_INFO(10, "Creating GLSL render program with programID " << id);
  auto program = std::make_shared<GLSLRenderProgram>(vertexShader, fragmentShader, *this);
  // A failed program is not cached, so a pair that does not compile is tried again, and logged
  // again, each time it is asked for.
  if (!program->compile()) {
    LOG_ERROR("Error compiling " << id << ": ");
    LOG_ERROR(program->getLastError());
    return nullptr;
  }
  m_programs[id] = program;
  return program;
}

bool RenderManager::findProgram(const std::string& id, std::shared_ptr<RenderProgram>& out) const {
  auto it = m_programs.find(id);
  out = it == m_programs.end() ? nullptr : it->second;
  return out != nullptr;
}

// Makes an already cached program the active one; an unknown id changes nothing and returns false.
// If a complete shader pair is also enabled and differs from this program's pair,
// updateProgramState switches to the pair at the next draw.
bool RenderManager::selectProgram(const std::string& id) {
  std::shared_ptr<RenderProgram> program;
  if (!findProgram(id, program))
    return false;
  if (program == m_activeProgram)
    return true;
  if (m_activeProgram)
    m_activeProgram->deactivate();
  // The old program was just deactivated, so the remembered handle no longer describes what OpenGL
  // uses. Zero forces updateProgramState to call activate.
  m_handleInUse = 0;
  m_programBound = false;
  setActiveProgram(program);
  resetSlotLocations();
  return true;
}

// Gives each program a small number on first use, which indexes the per-program slots in every
// uniform. With two programs known, a third gets index 2 and all slot lists grow to 3 entries. A
// null program sets the index to -1, which keeps storeUniform from uploading. Callers must reset
// the slot locations afterwards.
void RenderManager::setActiveProgram(const std::shared_ptr<RenderProgram>& program) {
  m_activeProgram = program;
  m_activeGLSLProgram = dynamic_cast<GLSLRenderProgram*>(program.get());
  if (!program) {
    m_activeIndex = -1;
    return;
  }
  auto it = m_programIndices.find(program.get());
  if (it == m_programIndices.end()) {
    // Taken before the emplace, so the first program gets 0 and the numbers stay without gaps.
    const auto index = static_cast<unsigned int>(m_programIndices.size());
    it = m_programIndices.emplace(program.get(), index).first;
    for (auto& entry : m_uniforms)
      entry.second.programs.resize(m_programIndices.size());
  }
  m_activeIndex = static_cast<int>(it->second);
}

// Runs after the state and uniforms are in place, because OpenGL validates a program against the
// current state. A failure is only logged; the draw still goes ahead.
void RenderManager::validateProgram() {
  if (!m_activeProgram)
    return;
  if (!m_activeProgram->validate())
    LOG_ERROR("validate program failed: " << m_activeProgram->getValidationResult());
}

// ---------------------------------------------------------------- arrays

void RenderManager::bindAttributeArray(const std::string& name, ArrayType slot) {
  // The new name is read only when the slot's location is next resolved. Call this before enabling
  // the array: a location already cached for the slot stays until the array is enabled again, the
  // arrays are disabled or the program changes.
  m_attributes[slot] = name;
}

void RenderManager::enableVertexArray(const std::shared_ptr<VertexArray>& array, ArrayType slot) {
  ArrayBinding& binding = m_arrays[slot];
  binding.array = array;
  // Marks the location as unresolved, so the next draw looks it up from the slot's attribute name.
  binding.location = -1;
}

void RenderManager::enableVertexArray(unsigned int count, unsigned int components,
                                      unsigned int componentType, const void* data,
                                      ArrayType slot) {
  enableVertexArray(std::make_shared<VertexArray>(false, GL_STATIC_DRAW, count, components,
                                                  componentType, data),
                    slot);
}

void RenderManager::disableVertexArrays() {
  // The slots stay, emptied: a mesh binds the same ones again at its next
  // draw, and an empty slot takes no part in one.
  for (auto& entry : m_arrays) {
    ArrayBinding& binding = entry.second;
    if (binding.array) {
      binding.array->deactivate();
      binding.array.reset();
    }
    binding.location = -1;
  }
}

std::shared_ptr<VertexArray> RenderManager::createStaticArray(unsigned int count,
                                                              unsigned int components,
                                                              unsigned int componentType,
                                                              const void* data) {
  return std::make_shared<VertexArray>(true, GL_STATIC_DRAW, count, components, componentType,
                                       data);
}

std::shared_ptr<IndexArray> RenderManager::createStaticIndexArray(unsigned int count,
                                                                  unsigned int indexType,
                                                                  const void* data) {
  return std::make_shared<IndexArray>(true, GL_STATIC_DRAW, count, indexType, data);
}

// Attribute locations differ from program to program, so a change of program has to drop the
// cached ones. Otherwise arrays would be fed to the old program's locations.
void RenderManager::resetSlotLocations() {
  for (auto& entry : m_arrays)
    entry.second.location = -1;
}

// ---------------------------------------------------------------- capabilities

void RenderManager::recordState(unsigned int capability, unsigned char on, bool force) {
  CHECK_CONDITION(capability < CapabilityCount);
  if (m_wanted[capability] == on && !force)
    return;
  m_wanted[capability] = on;
  m_changeQueue.push_back(capability);
  // The commit then issues the call even when OpenGL already holds the state.
  m_applied[capability] = Undetermined;
}

void RenderManager::enableState(unsigned int capability, bool force) {
  recordState(capability, 1, force);
}

void RenderManager::disableState(unsigned int capability, bool force) {
  recordState(capability, 0, force);
}

// Only records the rectangle; commitChanges sends it if it differs from the one last applied.
// Force zeroes the applied copy, so asking again for 0, 0, 800, 600 reaches OpenGL although
// nothing changed here.
void RenderManager::setViewport(int x, int y, int width, int height, bool force) {
  m_wantedViewport[0] = x;
  m_wantedViewport[1] = y;
  m_wantedViewport[2] = width;
  m_wantedViewport[3] = height;
  if (force)
    std::fill(std::begin(m_appliedViewport), std::end(m_appliedViewport), 0);
}

void RenderManager::commitChanges() {
  if (!m_changeQueue.empty()) {
    auto& f = gl();
    // The sort puts repeats side by side, which std::unique needs to remove them. Enabling and
    // then disabling GL_BLEND before a commit queues the code twice; one entry remains, the wanted
    // value is 0, and a single Disable is issued.
    std::sort(m_changeQueue.begin(), m_changeQueue.end());
    m_changeQueue.erase(std::unique(m_changeQueue.begin(), m_changeQueue.end()),
                        m_changeQueue.end());
    for (unsigned int code : m_changeQueue) {
      if (m_wanted[code] == m_applied[code])
        continue;
      if (m_wanted[code] != 0)
        f.Enable(code);
      else
        f.Disable(code);
      m_applied[code] = m_wanted[code];
    }
    m_changeQueue.clear();
  }
  if (!std::equal(std::begin(m_wantedViewport), std::end(m_wantedViewport),
                  std::begin(m_appliedViewport))) {
    gl().Viewport(m_wantedViewport[0], m_wantedViewport[1], m_wantedViewport[2],
                  m_wantedViewport[3]);
    // Records what was sent, so later commits with the same rectangle issue nothing.
    std::copy(std::begin(m_wantedViewport), std::end(m_wantedViewport),
              std::begin(m_appliedViewport));
  }
}

// Wanted values are forgotten along with the applied ones. If they stayed, recordState would see
// an unchanged value after the reset and skip the request.
void RenderManager::clearCapabilityTables() {
  std::fill(m_wanted.begin(), m_wanted.end(), Undetermined);
  std::fill(m_applied.begin(), m_applied.end(), Undetermined);
  m_changeQueue.clear();
  std::fill(std::begin(m_wantedViewport), std::end(m_wantedViewport), 0);
  std::fill(std::begin(m_appliedViewport), std::end(m_appliedViewport), 0);
}

// An out-of-range code gives the same answer as a capability that was never recorded.
unsigned char RenderManager::wantedState(unsigned int capability) const {
  return capability < CapabilityCount ? m_wanted[capability] : Undetermined;
}

unsigned char RenderManager::appliedState(unsigned int capability) const {
  return capability < CapabilityCount ? m_applied[capability] : Undetermined;
}

// Drops the program and shader selection and what is believed about the current OpenGL state, but
// keeps the cached shaders, programs and stored uniforms. Callers must enable a shader pair or
// select a program again before drawing. The next beginFrame also reads the saved state anew.
void RenderManager::invalidateState() {
  m_savedStateKnown = false;
  std::fill(m_applied.begin(), m_applied.end(), Undetermined);
  resetSlotLocations();
  m_activeProgram.reset();
  m_activeGLSLProgram = nullptr;
  m_vertexShader.reset();
  m_fragmentShader.reset();
  m_handleInUse = 0;
  m_activeIndex = -1;
  m_reselect = true;
  m_programBound = false;
}

void RenderManager::activateTextureUnit(unsigned int unit) {
  // The clamp matters because a negative count cast to unsigned would become huge and let every
  // unit through. With 16 units, 15 is accepted and 16 refused; with a count of 0 all are refused.
  if (unit >= static_cast<unsigned int>(std::max(m_textureUnits, 0))) {
    LOG_ERROR("Tried to enable unsupported texture unit " << unit);
    return;
  }
  gl().ActiveTexture(GL_TEXTURE0 + unit);
}

// ---------------------------------------------------------------- uniforms

int RenderManager::UniformVariant::valueCount() const {
  // A matrix dimension is its side length, so dimension 4 means 16 values, while a float vector of
  // dimension 4 has 4.
  return type == FloatMatrix ? dimension * dimension : dimension;
}

// Type and dimension are compared first, so both sides have the same value count when the bytes
// are compared. The comparison is bitwise: 0.0 and -0.0 count as different, and an unchanged NaN
// as equal.
bool RenderManager::UniformVariant::sameValue(const UniformVariant& other) const {
  return type == other.type && dimension == other.dimension &&
         std::memcmp(values.i, other.values.i, sizeof(std::int32_t) * valueCount()) == 0;
}

// Called on the entry that holds the wanted value; each element of programs holds the location and
// the value last sent to one program. The program with this index must be the one in use, since
// OpenGL applies uniform calls to the current program.
void RenderManager::UniformVariant::upload(int activeIndex) {
  if (activeIndex < 0 || static_cast<std::size_t>(activeIndex) >= programs.size())
    return;
  UniformVariant& slot = programs[static_cast<std::size_t>(activeIndex)];
  // A negative location means unresolved (-2) or not found in this program (-1), so there is
  // nowhere to send the value. An equal value is already in the program, which keeps its uniforms
  // between draws.
  if (slot.location < 0 || slot.sameValue(*this))
    return;
  slot.type = type;
  slot.dimension = dimension;
  slot.values = values;
  auto& f = gl();
  const GLint at = slot.location;
  switch (type) {
  case Integer:
    switch (dimension) {
    case 1: f.Uniform1i(at, values.i[0]); break;
    case 2: f.Uniform2i(at, values.i[0], values.i[1]); break;
    case 3: f.Uniform3iv(at, 1, values.i); break;
    case 4: f.Uniform4iv(at, 1, values.i); break;
    default: break;
    }
    break;
  case Float:
    switch (dimension) {
    case 1: f.Uniform1f(at, values.f[0]); break;
    case 2: f.Uniform2f(at, values.f[0], values.f[1]); break;
    case 3: f.Uniform3fv(at, 1, values.f); break;
    case 4: f.Uniform4fv(at, 1, values.f); break;
    default: break;
    }
    break;
  case FloatMatrix:
    switch (dimension) {
    // GL_FALSE passes the values as they are stored, with no transpose.
    case 2: f.UniformMatrix2fv(at, 1, GL_FALSE, values.f); break;
    case 3: f.UniformMatrix3fv(at, 1, GL_FALSE, values.f); break;
    case 4: f.UniformMatrix4fv(at, 1, GL_FALSE, values.f); break;
    default: break;
    }
    break;
  default: break;
  }
}

RenderManager::UniformVariant& RenderManager::uniformEntry(const std::string& name) {
  auto it = m_uniforms.find(name);
  if (it == m_uniforms.end()) {
    it = m_uniforms.emplace(name, UniformVariant()).first;
    // Gives a new uniform one slot for each program numbered so far, so it can be indexed with the
    // active program at once.
    it->second.programs.resize(m_programIndices.size());
  }
  return it->second;
}

// Keeps the value by name for all programs, and uploads it now only if the selected program is
// really in use. Otherwise prepareDraw delivers it, so uniforms may be set before any shader is
// enabled.
void RenderManager::storeUniform(const std::string& name, std::int32_t type,
                                 std::int32_t dimension, const void* values) {
  UniformVariant& entry = uniformEntry(name);
  entry.type = type;
  entry.dimension = dimension;
  // Type and dimension are set first because valueCount depends on them. Copying raw 32-bit values
  // serves integers and floats alike; a 4x4 matrix copies 16 * 4 = 64 bytes.
  std::memcpy(entry.values.i, values, sizeof(std::int32_t) * entry.valueCount());
  if (!m_programBound || m_activeIndex < 0 ||
      static_cast<std::size_t>(m_activeIndex) >= entry.programs.size())
    return; // waits for the next draw
  UniformVariant& slot = entry.programs[static_cast<std::size_t>(m_activeIndex)];
  // -2 means not looked up yet. A name the program lacks becomes -1 and is not looked up again for
  // that program.
  if (slot.location == -2)
    slot.location = resolveUniformSlot(name);
  entry.upload(m_activeIndex);
}

void RenderManager::setUniform(const std::string& name, int value) {
  const std::int32_t v = value;
  storeUniform(name, UniformVariant::Integer, 1, &v);
}

void RenderManager::setUniform(const std::string& name, float value) {
  storeUniform(name, UniformVariant::Float, 1, &value);
}

void RenderManager::setUniform(const std::string& name, const Vector3<float>& value) {
  // Copied member by member, so the upload does not depend on how the vector type is laid out in
  // memory.
  const float v[3] = {value.x, value.y, value.z};
  storeUniform(name, UniformVariant::Float, 3, v);
}

void RenderManager::setUniform(const std::string& name, const Vector4<float>& value) {
  const float v[4] = {value.x, value.y, value.z, value.w};
  storeUniform(name, UniformVariant::Float, 4, v);
}

void RenderManager::setUniform(const std::string& name, const Matrix& value) {
  storeUniform(name, UniformVariant::FloatMatrix, 4, matrixData(value));
}

int RenderManager::resolveUniformSlot(const std::string& name) {
  if (!m_activeProgram)
    return -1;
  return gl().GetUniformLocation(m_activeProgram->getProgramHandle(), name.c_str());
}

// ---------------------------------------------------------------- frame and context

void RenderManager::beginFrame() {
  if (!m_savedStateKnown) {
    m_savedState.getFromOpenGL();
    m_savedStateKnown = true;
  }
  auto& f = gl();
  f.GetIntegerv(GL_FRAMEBUFFER_BINDING, &m_hostFramebuffer);
  f.GetIntegerv(GL_VIEWPORT, m_hostViewport);
  // What OpenGL holds now, so that the frame's first commit sets the
  // viewport it wants whatever the host left.
  std::copy(std::begin(m_hostViewport), std::end(m_hostViewport), std::begin(m_appliedViewport));
  m_defaultState.applyToOpenGL();
}

// Restores values that beginFrame read, so each call must follow a beginFrame.
void RenderManager::endFrame() {
  m_savedState.applyToOpenGL();
  auto& f = gl();
  // Set, not compared: a stage may have bound or sized by itself.
  f.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_hostFramebuffer));
  f.Viewport(m_hostViewport[0], m_hostViewport[1], m_hostViewport[2], m_hostViewport[3]);
  // Keeps the applied copy in step with the direct Viewport call above. Without it a later commit
  // could wrongly find its rectangle already set.
  std::copy(std::begin(m_hostViewport), std::end(m_hostViewport), std::begin(m_appliedViewport));
  f.DisableVertexAttribArray(0);
  f.DisableVertexAttribArray(1);
}

// Releases the GL objects of cached shaders and programs but keeps the cache entries themselves.
// Everything that refers to the old context, such as locations, bindings and capability values, is
// forgotten, so none of it is reused with a new one.
void RenderManager::deinitializeGLContext() {
  m_savedStateKnown = false;
  for (auto& entry : m_vertexShaders)
    entry.second->releaseGL();
  for (auto& entry : m_fragmentShaders)
    entry.second->releaseGL();
  for (auto& entry : m_programs)
    entry.second->releaseGL();
  m_activeProgram.reset();
  m_activeGLSLProgram = nullptr;
  m_activeIndex = -1;
  m_indexArray.reset();
  m_programBound = false;
  m_arrays.clear();
  // Uniform slots are addressed by the program numbers cleared below, so the two tables must be
  // emptied together. Programs are numbered from 0 again as they become active.
  m_uniforms.clear();
  clearCapabilityTables();
  m_handleInUse = 0;
  m_programIndices.clear();
  // The next context may hand out other entry points.
  korvaneGL::functionTable().invalidate();
}

// ---------------------------------------------------------------- draws

bool RenderManager::updateProgramState() {
  // Both shaders are needed to form a program. With only one enabled, an already active program
  // stays in use; without an active program the draw fails.
  const bool pairSelected = m_vertexShader && m_fragmentShader;
  if (pairSelected &&
      (m_reselect || !m_activeProgram || !m_activeGLSLProgram ||
       m_activeGLSLProgram->getVertexShader() != m_vertexShader ||
       m_activeGLSLProgram->getFragmentShader() != m_fragmentShader)) {
    LOG_INFO(100, "Creating new render program from vertex shader with id "
                      << m_vertexShader->getId() << " and fragment shader "
                      << m_fragmentShader->getId());
    // The result may be null when the pair does not compile. That clears the active program, and
    // the code below then reports that none is available.
    setActiveProgram(retrieveGLSLProgram(m_vertexShader, m_fragmentShader));
    resetSlotLocations();
    m_reselect = false;
  }

  if (m_activeProgram) {
    const unsigned int handle = m_activeProgram->getProgramHandle();
    // Skips activation when this program is already in use. Switching from pair A to B and back to
    // A between two draws ends here: the active program is still A's, so only m_programBound has
    // to be raised again.
    if (handle != 0 && handle == m_handleInUse) {
      m_programBound = true;
      return true;
    }
    if (!m_activeProgram->activate()) {
      LOG_ERROR("Rendering program " << m_activeProgram->getId() << " could not be activated: "
                                     << m_activeProgram->getLastError());
      return false;
    }
    // Read again after activate, since the handle fetched before it may have been 0.
    m_handleInUse = m_activeProgram->getProgramHandle();
    m_programBound = true;
    return true;
  }

  if (!pairSelected) {
    const char* which = m_vertexShader     ? "only GLSL vertex shader"
                        : m_fragmentShader ? "only GLSL fragment shader"
                                           : "no GLSL shader";
    LOG_INFO(50, "No rendering program selected, and " << which << " was set.");
  }
  LOG_ERROR("No rendering program available.");
  return false;
}

bool RenderManager::updateArrayState() {
  if (!m_activeProgram)
    return false;
  auto& f = gl();
  for (auto& entry : m_arrays) {
    ArrayBinding& binding = entry.second;
    if (!binding.array)
      continue;
    // Resolved once per program and slot, then reused. A slot with no attribute name, or a name
    // the program does not know, is logged and left out; its location stays -1, so the next draw
    // tries again, while the other arrays are still set up.
    if (binding.location < 0) {
      int location = -1;
      auto attribute = m_attributes.find(entry.first);
      if (m_activeGLSLProgram && attribute != m_attributes.end())
        location = m_activeGLSLProgram->attributeLocation(attribute->second);
      binding.location = location;
      if (location < 0) {
        LOG_ERROR("Array is active but not resolvable by RenderProgram.");
        continue;
      }
    }
    f.EnableVertexAttribArray(static_cast<GLuint>(binding.location));
    binding.array->activateVertexAttributeArray(binding.location);
  }
  return true;
}

// Shared first step of the draw calls. The program must be in use before locations can be resolved
// and uniforms sent, so the order of the calls below matters.
bool RenderManager::prepareDraw() {
  if (!updateProgramState()) {
    LOG_ERROR("Failed to update program state.");
    return false;
  }
  if (!updateArrayState()) {
    LOG_ERROR("Failed to update vertex array state.");
    return false;
  }
  commitChanges();
  if (m_activeIndex < 0)
    return true;
  const auto index = static_cast<std::size_t>(m_activeIndex);
  for (auto& entry : m_uniforms) {
    UniformVariant& uniform = entry.second;
    // A list may be shorter than the number of programs, so it is grown before the slot is taken
    // by reference. Growing it afterwards could move the slots and leave that reference dangling.
    if (uniform.programs.size() <= index)
      uniform.programs.resize(m_programIndices.size());
    UniformVariant& slot = uniform.programs[index];
    if (slot.location == -2)
      slot.location = resolveUniformSlot(entry.first);
    // Sends the value only if this program holds a different one, so a uniform set once also
    // reaches programs that become active later.
    uniform.upload(m_activeIndex);
  }
  return true;
}

bool RenderManager::drawArrays(unsigned int mode, int first, int count) {
  if (!prepareDraw()) {
    LOG_ERROR("drawArrays failed.");
    return false;
  }
  // Client memory behind a slot must cover the range, or the driver reads
  // past its end.
  for (const auto& entry : m_arrays) {
    const ArrayBinding& binding = entry.second;
    // Tested after prepareDraw because that is where locations are resolved; slots without one
    // take no part in the draw. The sum is formed in 64 bits so it cannot overflow int. For 10
    // elements, first 4 and count 6 pass, while count 7 is refused.
    if (binding.array && binding.location >= 0 &&
        (first < 0 || count < 0 ||
         static_cast<long long>(first) + count > static_cast<long long>(binding.array->size()))) {
      LOG_ERROR("Draw range " << first << "+" << count << " exceeds the array of slot "
                              << entry.first << " (" << binding.array->size() << " elements).");
      LOG_ERROR("drawArrays failed.");
      return false;
    }
  }
  commitChanges();
  if (m_validatePrograms)
    validateProgram();
  auto& f = gl();
  f.DrawArrays(mode, first, count);
#ifndef NDEBUG
  // GetError can also report an error left over from an earlier call, so false does not prove that
  // this draw caused it.
  return f.GetError() == GL_NO_ERROR;
#else
  // An error query per draw stalls a threaded driver: debug builds only.
  return true;
#endif
}

bool RenderManager::drawIndexedArrays(const std::shared_ptr<IndexArray>& indices,
                                      unsigned int mode, unsigned int first, unsigned int count) {
  if (!prepareDraw()) {
    LOG_ERROR("drawIndexedArrays failed.");
    return false;
  }
  m_indexArray = indices;
  if (!m_indexArray) {
    LOG_ERROR("No index array active!");
    return false;
  }
  // Added in 64 bits: first 4294967295 with count 2 would wrap to 1 in 32 bits and pass. With 9
  // indices, first 6 and count 3 is the last full triangle allowed.
  if (static_cast<unsigned long long>(first) + count > m_indexArray->size()) {
    LOG_ERROR("Index range " << first << "+" << count << " exceeds the index array ("
                             << m_indexArray->size() << " indices).");
    return false;
  }
  commitChanges();
  if (m_validatePrograms)
    validateProgram();
  // Passes the manager along with the range. True from here means that the draw was handed on;
  // unlike drawArrays, no OpenGL error is queried.
  m_indexArray->drawElements(this, mode, first, count);
  return true;
}

template <typename T>
bool RenderManager::drawIndexedArrays(const std::vector<T>& indices, unsigned int mode,
                                      unsigned int first, unsigned int count) {
  if (!prepareDraw()) {
    LOG_ERROR("drawIndexedArrays failed.");
    return false;
  }
  m_indexArray = std::make_shared<IndexArray>(false, GL_STATIC_DRAW,
                                              static_cast<unsigned int>(indices.size()),
                                              getGLComponentType<T>(), indices.data());
  // An empty vector has size 0, so a request for even one index is refused here.
  if (static_cast<unsigned long long>(first) + count > indices.size()) {
    LOG_ERROR("Index range " << first << "+" << count << " exceeds the index array ("
                             << indices.size() << " indices).");
    return false;
  }
  commitChanges();
  m_indexArray->drawElements(this, mode, first, count);
  return true;
}

// The template body is in this source file, so other sources can link only against the element
// types instantiated here. A new index type needs its own line.
template bool RenderManager::drawIndexedArrays<unsigned char>(const std::vector<unsigned char>&,
                                                              unsigned int, unsigned int,
                                                              unsigned int);
template bool RenderManager::drawIndexedArrays<unsigned short>(
    const std::vector<unsigned short>&, unsigned int, unsigned int, unsigned int);
template bool RenderManager::drawIndexedArrays<unsigned int>(const std::vector<unsigned int>&,
                                                             unsigned int, unsigned int,
                                                             unsigned int);

// Commits first, so state recorded since the last commit applies to this draw. In OpenGL, indices
// is a byte offset while an element buffer is bound and a memory pointer otherwise.
void RenderManager::drawElementsImpl(unsigned int mode, unsigned int count, unsigned int indexType,
                                     const void* indices) {
  commitChanges();
  gl().DrawElements(mode, static_cast<GLsizei>(count), indexType, indices);
}

bool RenderManager::renderLines(const std::vector<Vector3<float>>& points,
                                const Vector3<float>& colour) {
  std::shared_ptr<GLSLVertexShader> vertexShader;
  std::shared_ptr<GLSLFragmentShader> fragmentShader;
  // Tested before anything is changed, so an empty list or a missing shader returns with the
  // caller's state as it was.
  if (points.empty() || !findGLSLVertexShader("WorldTransform", vertexShader) ||
      !findGLSLFragmentShader("SolidColor", fragmentShader))
    return false;
  // Debug outlines must not disturb the caller's selection and bindings.
  const auto savedVertex = m_vertexShader;
  const auto savedFragment = m_fragmentShader;
  const auto savedBinding = m_attributes.find(PositionArray);
  const bool hadBinding = savedBinding != m_attributes.end();
  // Copied now because bindAttributeArray overwrites this same map entry; reading it through the
  // iterator later would give "vertex_pos".
  const std::string savedName = hadBinding ? savedBinding->second : std::string();

  enableGLSLVertexShader(vertexShader);
  enableGLSLFragmentShader(fragmentShader);
  bindAttributeArray("vertex_pos", PositionArray);
  setUniform("mvp", modelViewProjectionMatrix());
  setUniform("solidColor", Vector4<float>(colour, 1.0f));
  disableVertexArrays();
  // Hands the points over as three floats each, which relies on Vector3<float> being tightly
  // packed.
  enableVertexArray(static_cast<unsigned int>(points.size()), 3, GL_FLOAT, points.data(),
                    PositionArray);
  // GL_LINES joins points in separate pairs: 8 points give 4 lines, and an odd last point is
  // ignored.
  const bool drawn = drawArrays(GL_LINES, 0, static_cast<int>(points.size()));
  // Empties the slot before returning, so it does not keep an array built on the caller's points.
  disableVertexArrays();

  // If the slot had no name before, bindAttributeArray created the entry, so it is erased and not
  // left with an empty name.
  if (hadBinding)
    m_attributes[PositionArray] = savedName;
  else
    m_attributes.erase(PositionArray);
  // If the restored shaders differ from the line shaders, this clears m_programBound, and a
  // caller's complete pair gets its program back at the next draw.
  enableGLSLVertexShader(savedVertex);
  enableGLSLFragmentShader(savedFragment);
  return drawn;
}
