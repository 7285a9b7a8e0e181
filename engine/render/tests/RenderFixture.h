#pragma once
// Test fixture: a fresh GL context and a fresh render manager per test case,
// and a quad covering the whole framebuffer for pixel checks.

#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/render/tests/GLTestContext.h"

#include <gtest/gtest.h>

#include <memory>

namespace rendertest {

// Two counter-clockwise triangles over clip space, with texture coordinates.
extern const float QuadPositions[18];
extern const float QuadTexCoords[12];

class RenderFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Selects the named built-in pair (asserting both exist).
  void selectPair(const char* vertexName, const char* fragmentName);
  // Binds the quad to "vertex_pos" (and "uv"), sets "mvp" to identity and
  // "far" to 1, and draws it.
  bool drawQuad(bool withTexCoords = false);

  std::unique_ptr<GLTestContext> context;
  RenderManager* manager = nullptr;
};

} // namespace rendertest
