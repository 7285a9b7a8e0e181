// Losing the GL context: the manager releases its GL objects and builds them
// again from the kept sources in the next context.

#include "engine/render/tests/RenderFixture.h"

using namespace rendertest;
using korvaneGL::CallLog;
using korvaneGL::Fn;

namespace {

class ContextLoss : public RenderFixture {};

} // namespace

TEST_F(ContextLoss, TheNextDrawRecompilesAndRelinksFromTheSources) {
  selectPair("WorldTransform", "SolidColor");
  manager->setUniform("solidColor", Vector4<float>(1, 0, 0, 1));
  manager->enableState(GL_BLEND);
  ASSERT_TRUE(drawQuad());

  manager->deinitializeGLContext();
  for (const auto& entry : manager->vertexShaders())
    EXPECT_EQ(entry.second->getShaderHandle(), 0u) << entry.first;
  for (const auto& entry : manager->programs())
    EXPECT_EQ(entry.second->getProgramHandle(), 0u) << entry.first;
  EXPECT_EQ(manager->wantedState(GL_BLEND), 255);
  EXPECT_FALSE(manager->activeProgram());

  context->recreate();
  ASSERT_TRUE(context->valid());
  context->clear(0, 0, 0, 0);

  // The selection and bindings stay; the uniform values went with the context.
  CallLog log;
  manager->setUniform("solidColor", Vector4<float>(0, 0, 1, 1));
  ASSERT_TRUE(drawQuad());
  EXPECT_EQ(log.count(Fn::CompileShader), 2u);
  EXPECT_EQ(log.count(Fn::LinkProgram), 1u);
  EXPECT_EQ(log.count(Fn::UseProgram), 1u);
  EXPECT_EQ(log.count(Fn::Enable), 0u);
  EXPECT_EQ(context->pixel(16, 16), (Pixel{0, 0, 255, 255}));

  // Programs not drawn with stay released until they are needed.
  std::shared_ptr<RenderProgram> unused;
  ASSERT_TRUE(manager->findProgram("glsl_WorldTransformTexcoord_SolidColor", unused));
  EXPECT_EQ(unused->getProgramHandle(), 0u);
}

TEST_F(ContextLoss, AReleasedManagerCanBeBuiltAgainInANewContext) {
  RenderManager::destroyInstance();
  context->recreate();
  ASSERT_TRUE(context->valid());
  manager = RenderManager::instance();
  EXPECT_EQ(manager->vertexShaders().size(), 5u);
  selectPair("WorldTransform", "SolidColor");
  manager->setUniform("solidColor", Vector4<float>(1, 1, 0, 1));
  context->clear(0, 0, 0, 0);
  ASSERT_TRUE(drawQuad());
  EXPECT_EQ(context->pixel(1, 1), (Pixel{255, 255, 0, 255}));
}
