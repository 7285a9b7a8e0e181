#pragma once
// A snapshot of the OpenGL ES 2.0 capabilities and four state values that the
// render manager reads and writes around each frame. A plain value.

#include <cstdint>

namespace glstates {

// Bit numbers of the boolean states.
enum State {
  Blend = 0,
  CullFace = 1,
  DepthTest = 2,
  Dither = 3,
  PolygonOffsetFill = 4,
  SampleAlphaToCoverage = 5,
  SampleCoverage = 6,
  ScissorTest = 7,
  StencilTest = 8,
  DepthMask = 9,
  StateCount = 10
};

enum Value { DepthFunc = 0, CullFaceMode = 1, FrontFace = 2, ActiveTexture = 3, ValueCount = 4 };

// The GL capability (or, for DepthMask, the query) of each state bit.
unsigned int glName(State state);
// The GL query of each value.
unsigned int glQuery(Value value);

} // namespace glstates

class RenderState {
public:
  RenderState& operator()(glstates::State state, bool on);
  RenderState& operator()(glstates::Value value, std::uint32_t v);

  bool get(glstates::State state) const { return (m_states >> state) & 1u; }
  std::uint32_t get(glstates::Value value) const { return m_values[value]; }

  // The state OpenGL starts with.
  RenderState& initialState();
  void getFromOpenGL();
  // Every call is made, whatever OpenGL holds.
  void applyToOpenGL() const;
  // Only what differs from previous.
  void applyToOpenGL(const RenderState& previous) const;

  bool operator==(const RenderState& o) const;
  bool operator!=(const RenderState& o) const { return !(*this == o); }

private:
  std::uint64_t m_states = 0;
  std::uint32_t m_values[glstates::ValueCount] = {};
};
