/*
 * Holds a snapshot of a fixed set of OpenGL capabilities, one bit each, plus a few enumerated
 * values, and moves it between memory and the context. The call operators, initialState and
 * getFromOpenGL fill it; setting a field sends nothing until applyToOpenGL passes on the whole
 * state or, given a previous one, just the differences. Reading and applying need a current
 * context.
 */
#include "engine/render/RenderState.h"

#include "engine/render/gl/GLFunctions.h"

using korvaneGL::gl;

namespace glstates {

unsigned int glName(State state) {
  // Indexed by the enum, so the entries must keep the order of its enumerators.
  static const unsigned int names[StateCount] = {
      GL_BLEND,           GL_CULL_FACE,
      GL_DEPTH_TEST,      GL_DITHER,
      GL_POLYGON_OFFSET_FILL, GL_SAMPLE_ALPHA_TO_COVERAGE,
      GL_SAMPLE_COVERAGE, GL_SCISSOR_TEST,
      GL_STENCIL_TEST,    GL_DEPTH_WRITEMASK};
  return state >= 0 && state < StateCount ? names[state] : 0;
}

unsigned int glQuery(Value value) {
  static const unsigned int queries[ValueCount] = {GL_DEPTH_FUNC, GL_CULL_FACE_MODE,
                                                   GL_FRONT_FACE, GL_ACTIVE_TEXTURE};
  return value >= 0 && value < ValueCount ? queries[value] : 0;
}

} // namespace glstates

namespace {

void applyValue(glstates::Value value, std::uint32_t v) {
  auto& f = gl();
  switch (value) {
  case glstates::DepthFunc: f.DepthFunc(v); break;
  case glstates::CullFaceMode: f.CullFace(v); break;
  case glstates::FrontFace: f.FrontFace(v); break;
  case glstates::ActiveTexture: f.ActiveTexture(v); break;
  default: break;
  }
}

void applyState(glstates::State state, bool on) {
  auto& f = gl();
  // Depth writing has its own GL call and is no glEnable capability; its entry in the name table
  // serves queries.
  if (state == glstates::DepthMask)
    f.DepthMask(on ? GL_TRUE : GL_FALSE);
  else if (on)
    f.Enable(glstates::glName(state));
  else
    f.Disable(glstates::glName(state));
}

} // namespace

RenderState& RenderState::operator()(glstates::State state, bool on) {
  // Widened before the shift so that positions past 31 would still work. State 3 gives the mask 8,
  // which is or-ed in for on and cleared for off, leaving the other bits alone.
  const std::uint64_t bit = std::uint64_t(1) << state;
  m_states = on ? (m_states | bit) : (m_states & ~bit);
  return *this;
}

RenderState& RenderState::operator()(glstates::Value value, std::uint32_t v) {
  if (value >= 0 && value < glstates::ValueCount)
    m_values[value] = v;
  return *this;
}

RenderState& RenderState::initialState() {
  // The values set here are the ones a fresh OpenGL context starts with.
  m_states = 0;
  (*this)(glstates::Dither, true)(glstates::DepthMask, true);
  (*this)(glstates::DepthFunc, GL_LESS)(glstates::CullFaceMode, GL_BACK)(
      glstates::FrontFace, GL_CCW)(glstates::ActiveTexture, GL_TEXTURE0);
  return *this;
}

void RenderState::getFromOpenGL() {
  auto& f = gl();
  for (int i = 0; i < glstates::StateCount; ++i) {
    GLint v = 0;
    // An integer query returns booleans as 0 or 1, so one call covers the capabilities and the
    // depth mask alike.
    f.GetIntegerv(glstates::glName(static_cast<glstates::State>(i)), &v);
    (*this)(static_cast<glstates::State>(i), v != 0);
  }
  for (int i = 0; i < glstates::ValueCount; ++i) {
    GLint v = 0;
    f.GetIntegerv(glstates::glQuery(static_cast<glstates::Value>(i)), &v);
    m_values[i] = static_cast<std::uint32_t>(v);
  }
}

void RenderState::applyToOpenGL() const {
  for (int i = 0; i < glstates::StateCount; ++i)
    applyState(static_cast<glstates::State>(i), get(static_cast<glstates::State>(i)));
  for (int i = 0; i < glstates::ValueCount; ++i)
    applyValue(static_cast<glstates::Value>(i), m_values[i]);
}

// The previous state must be what the context really holds: a field equal in both is not sent,
// even if OpenGL has something else.
void RenderState::applyToOpenGL(const RenderState& previous) const {
  for (int i = 0; i < glstates::StateCount; ++i) {
    const auto s = static_cast<glstates::State>(i);
    if (get(s) != previous.get(s))
      applyState(s, get(s));
  }
  for (int i = 0; i < glstates::ValueCount; ++i)
    if (m_values[i] != previous.m_values[i])
      applyValue(static_cast<glstates::Value>(i), m_values[i]);
}

bool RenderState::operator==(const RenderState& o) const {
  if (m_states != o.m_states)
    return false;
  for (int i = 0; i < glstates::ValueCount; ++i)
    if (m_values[i] != o.m_values[i])
      return false;
  return true;
}
