// The render manager keeps redundant calls out of OpenGL: counted through the
// GL dispatch table.

#include "engine/render/tests/RenderFixture.h"

using namespace rendertest;
using korvaneGL::CallLog;
using korvaneGL::Fn;

namespace {

// Starts each test with a pair selected and solidColor set, but before any draw. No program has
// received the value yet, which the tests on first uploads depend on.
class RenderManagerState : public RenderFixture {
protected:
  void SetUp() override {
    RenderFixture::SetUp();
    if (HasFatalFailure())
      return;
    selectPair("WorldTransform", "SolidColor");
    manager->setUniform("solidColor", Vector4<float>(1, 1, 1, 1));
  }
};

} // namespace

TEST_F(RenderManagerState, RepeatedEnableQueuesTheCapabilityOnce) {
  manager->enableState(GL_BLEND);
  manager->enableState(GL_BLEND);
  // The queue holds a capability code once, however often it is requested; committing sends the
  // codes and empties it.
  EXPECT_EQ(manager->pendingStateChanges(), 1u);
  CallLog log;
  manager->commitChanges();
  EXPECT_EQ(log.count(Fn::Enable, GL_BLEND), 1u);
  EXPECT_EQ(manager->pendingStateChanges(), 0u);
}

TEST_F(RenderManagerState, EnableThenDisableBeforeADrawSendsOneDisable) {
  manager->enableState(GL_DEPTH_TEST);
  // The later request replaces the queued one, so only the final value is sent. The disable goes
  // out although a fresh context has depth testing off: the manager goes by what it has sent
  // itself, not by OpenGL's defaults.
  manager->disableState(GL_DEPTH_TEST);
  CallLog log;
  ASSERT_TRUE(drawQuad());
  EXPECT_EQ(log.count(Fn::Enable, GL_DEPTH_TEST), 0u);
  EXPECT_EQ(log.count(Fn::Disable, GL_DEPTH_TEST), 1u);
}

TEST_F(RenderManagerState, AnAppliedCapabilityIsNotSentAgain) {
  manager->enableState(GL_CULL_FACE);
  // Committing records the value as applied, and later requests are compared with that record.
  manager->commitChanges();
  CallLog log;
  manager->enableState(GL_CULL_FACE);
  manager->commitChanges();
  EXPECT_EQ(log.count(Fn::Enable), 0u);
  // With force the call goes out even though OpenGL already holds it.
  manager->enableState(GL_CULL_FACE, true);
  manager->commitChanges();
  EXPECT_EQ(log.count(Fn::Enable, GL_CULL_FACE), 1u);
}

TEST_F(RenderManagerState, QueuedCodesAreSentInAscendingOrder) {
  manager->enableState(GL_STENCIL_TEST);
  manager->enableState(GL_BLEND);
  manager->disableState(GL_CULL_FACE);
  CallLog log;
  manager->commitChanges();
  ASSERT_EQ(log.calls().size(), 3u);
  // Sorted by the numeric GL codes, 0x0B44, 0x0B90 and 0x0BE2, not by the order of the requests.
  // Enables and disables share the one sequence.
  EXPECT_EQ(log.calls()[0].args[0], GL_CULL_FACE);
  EXPECT_EQ(log.calls()[1].args[0], GL_STENCIL_TEST);
  EXPECT_EQ(log.calls()[2].args[0], GL_BLEND);
}

TEST_F(RenderManagerState, ViewportIsSentOnlyWhenItChangesOrIsForced) {
  manager->setViewport(0, 0, 32, 32);
  {
    CallLog log;
    manager->commitChanges();
    // The first viewport differs from the all-zero one of a new manager, so it is sent without
    // force.
    EXPECT_EQ(log.count(Fn::Viewport), 1u);
  }
  CallLog log;
  manager->setViewport(0, 0, 32, 32);
  manager->commitChanges();
  EXPECT_EQ(log.count(Fn::Viewport), 0u);
  manager->setViewport(0, 0, 32, 32, true);
  manager->commitChanges();
  EXPECT_EQ(log.count(Fn::Viewport), 1u);
  // A forced all-zero viewport equals the reset applied one: nothing to send.
  manager->setViewport(0, 0, 0, 0, true);
  manager->commitChanges();
  EXPECT_EQ(log.count(Fn::Viewport), 1u);
}

TEST_F(RenderManagerState, TheSameProgramIsUsedOnceAndTheSameUniformUploadedOnce) {
  ASSERT_TRUE(drawQuad());
  // Counting starts after the first draw, which takes the link, the location lookups and the first
  // uploads with it.
  CallLog log;
  ASSERT_TRUE(drawQuad());
  manager->setUniform("solidColor", Vector4<float>(1, 1, 1, 1));
  ASSERT_TRUE(drawQuad());
  EXPECT_EQ(log.count(Fn::UseProgram), 0u);
  EXPECT_EQ(log.count(Fn::Uniform4fv), 0u);
  // drawQuad sets mvp again each time; the unchanged value is recognised and stays out of OpenGL.
  EXPECT_EQ(log.count(Fn::UniformMatrix4fv), 0u);
  EXPECT_EQ(log.count(Fn::GetUniformLocation), 0u);
  EXPECT_EQ(log.count(Fn::DrawArrays), 2u);
  // A changed value goes out at once while the program is bound.
  manager->setUniform("solidColor", Vector4<float>(0, 1, 1, 1));
  // No draw or commit lies between the set and this count.
  EXPECT_EQ(log.count(Fn::Uniform4fv), 1u);
}

TEST_F(RenderManagerState, AUniformSetBeforeAnyProgramReachesEachProgramAtItsFirstDraw) {
  // Set in SetUp before any draw: no program has been indexed yet.
  CallLog log;
  ASSERT_TRUE(drawQuad());
  EXPECT_EQ(log.count(Fn::Uniform4fv), 1u);
  // A second program that also declares "solidColor" gets it at its first draw.
  std::vector<float> positions;
  // Widens each corner to four floats with 0 as the last. With that 0 the pixel below comes out as
  // pure white solidColor, with none of the black otherColor.
  for (int v = 0; v < 6; ++v) {
    positions.insert(positions.end(), QuadPositions + 3 * v, QuadPositions + 3 * v + 3);
    positions.push_back(0.0f);
  }
  selectPair("WorldTransformGradient", "ColorGradient");
  manager->setUniform("otherColor", Vector4<float>(0, 0, 0, 1));
  // drawQuad passes three components per vertex, so the four-component array is enabled and drawn
  // directly.
  manager->enableVertexArray(6, 4, GL_FLOAT, positions.data(), RenderManager::PositionArray);
  ASSERT_TRUE(manager->drawArrays(GL_TRIANGLES, 0, 6));
  manager->disableVertexArrays();
  EXPECT_EQ(log.count(Fn::Uniform4fv), 3u); // solidColor and otherColor
  // One call for each program's first draw, since the log has been running from before both.
  EXPECT_EQ(log.count(Fn::UseProgram), 2u);
  EXPECT_EQ(context->pixel(16, 16), (Pixel{255, 255, 255, 255}));
  // Back to the first program: it already holds every value.
  selectPair("WorldTransform", "SolidColor");
  // Cleared so that the counts cover just the switch back. Uniform values belong to the program
  // object, so the first program kept its own while the other was in use.
  log.clear();
  ASSERT_TRUE(drawQuad());
  EXPECT_EQ(log.count(Fn::Uniform4fv), 0u);
  EXPECT_EQ(log.count(Fn::UseProgram), 1u);
}

TEST_F(RenderManagerState, AUniformTheProgramLacksIsNeverUploaded) {
  // Setting a name that the program does not declare is accepted; it simply never turns into a GL
  // call.
  manager->setUniform("notInThisProgram", 3.0f);
  CallLog log;
  ASSERT_TRUE(drawQuad());
  ASSERT_TRUE(drawQuad());
  // "far" is optimised away with SolidColor (camDistance is unused), so only
  // "mvp" and "solidColor" are live.
  EXPECT_EQ(log.count(Fn::Uniform1f), 0u);
  // Two draws, but one upload each: the second draw finds both values unchanged.
  EXPECT_EQ(log.count(Fn::UniformMatrix4fv), 1u);
  EXPECT_EQ(log.count(Fn::Uniform4fv), 1u);
}

TEST_F(RenderManagerState, AttributeLocationsAreResolvedPerArrayBinding) {
  ASSERT_TRUE(drawQuad());
  CallLog log;
  manager->enableVertexArray(6, 3, GL_FLOAT, QuadPositions, RenderManager::PositionArray);
  ASSERT_TRUE(manager->drawArrays(GL_TRIANGLES, 0, 6));
  ASSERT_TRUE(manager->drawArrays(GL_TRIANGLES, 0, 6));
  // A new array in the slot is resolved once, then the location is kept;
  // the program asked OpenGL for it at its first draw and never again.
  EXPECT_EQ(log.count(Fn::GetAttribLocation), 0u);
  // Once per draw: the attribute is enabled and its pointer set again for both draws, even though
  // the location is already known.
  EXPECT_EQ(log.count(Fn::EnableVertexAttribArray), 2u);
  EXPECT_EQ(log.count(Fn::VertexAttribPointer), 2u);
  manager->disableVertexArrays();
}

TEST_F(RenderManagerState, StateCallsAreDeduplicatedOverManyDraws) {
  ASSERT_TRUE(drawQuad());
  CallLog log;
  // Each round repeats the same requests, so twenty rounds cost as many state calls as one: a
  // single enable, disable and viewport. Only DrawArrays grows with the rounds.
  for (int i = 0; i < 20; ++i) {
    manager->enableState(GL_DEPTH_TEST);
    manager->disableState(GL_BLEND);
    manager->setViewport(0, 0, 32, 32);
    manager->setUniform("solidColor", Vector4<float>(1, 1, 1, 1));
    ASSERT_TRUE(drawQuad());
  }
  EXPECT_EQ(log.count(Fn::Enable), 1u);
  EXPECT_EQ(log.count(Fn::Disable), 1u);
  EXPECT_EQ(log.count(Fn::Viewport), 1u);
  EXPECT_EQ(log.count(Fn::UseProgram), 0u);
  EXPECT_EQ(log.count(Fn::Uniform4fv), 0u);
  EXPECT_EQ(log.count(Fn::DrawArrays), 20u);
}

TEST_F(RenderManagerState, SelectProgramSwitchesByIdAndRefusesUnknownIds) {
  EXPECT_FALSE(manager->selectProgram("glsl_Nothing_Here"));
  // The id is "glsl_" followed by the vertex and fragment names, joined by an underscore. The
  // program can be selected although this test has not drawn with it.
  ASSERT_TRUE(manager->selectProgram("glsl_WorldTransformTexcoord_SolidColor"));
  std::shared_ptr<RenderProgram> program;
  ASSERT_TRUE(manager->findProgram("glsl_WorldTransformTexcoord_SolidColor", program));
  EXPECT_EQ(manager->activeProgram(), program);
  CallLog log;
  EXPECT_TRUE(manager->selectProgram("glsl_WorldTransformTexcoord_SolidColor"));
  // The program is already the active one, so selecting it again must not touch OpenGL.
  EXPECT_EQ(log.total(), 0u);
}

TEST_F(RenderManagerState, ProgramValidationRunsOnlyWhenSwitchedOn) {
  CallLog log;
  ASSERT_TRUE(drawQuad());
  EXPECT_EQ(log.count(Fn::ValidateProgram), 0u);
  // Takes effect on a program that is already linked and in use, at its next draw.
  manager->setProgramValidation(true);
  ASSERT_TRUE(drawQuad());
  EXPECT_EQ(log.count(Fn::ValidateProgram), 1u);
}

TEST_F(RenderManagerState, TextureUnitsBelowTheCountAreActivated) {
  // The test needs unit 1 to exist, so it stops here if there is only one.
  ASSERT_GT(manager->getTextureUnitCount(), 1);
  CallLog log;
  manager->activateTextureUnit(1);
  EXPECT_EQ(log.count(Fn::ActiveTexture, GL_TEXTURE0 + 1), 1u);
  manager->activateTextureUnit(0);
}

TEST_F(RenderManagerState, FrameBracketAppliesTheEngineStateAndRestoresTheOutsideOne) {
  auto& f = korvaneGL::gl();
  // These calls go to OpenGL directly, past the manager, and play the part of outside code. Both
  // values are the opposite of what a frame uses, so applying and restoring are each visible in
  // both directions.
  f.Enable(GL_BLEND);
  f.Disable(GL_DEPTH_TEST);
  manager->beginFrame();
  EXPECT_EQ(f.IsEnabled(GL_BLEND), GL_FALSE);
  EXPECT_EQ(f.IsEnabled(GL_DEPTH_TEST), GL_TRUE);
  EXPECT_EQ(f.IsEnabled(GL_STENCIL_TEST), GL_TRUE);
  EXPECT_EQ(f.IsEnabled(GL_CULL_FACE), GL_TRUE);
  GLint value = 0;
  f.GetIntegerv(GL_DEPTH_FUNC, &value);
  EXPECT_EQ(value, GL_LEQUAL);
  f.GetIntegerv(GL_FRONT_FACE, &value);
  // OpenGL starts with GL_CCW, so GL_CW can only come from beginFrame; after endFrame the default
  // has to be back.
  EXPECT_EQ(value, GL_CW);
  manager->endFrame();
  EXPECT_EQ(f.IsEnabled(GL_BLEND), GL_TRUE);
  EXPECT_EQ(f.IsEnabled(GL_DEPTH_TEST), GL_FALSE);
  // The test never set stencil testing itself: endFrame also brings back values the outside code
  // left at their default.
  EXPECT_EQ(f.IsEnabled(GL_STENCIL_TEST), GL_FALSE);
  f.GetIntegerv(GL_FRONT_FACE, &value);
  EXPECT_EQ(value, GL_CCW);
  f.Disable(GL_BLEND);
}

TEST_F(RenderManagerState, ModelViewStackAndProducts) {
  using M = RenderManager::Matrix;
  const M a = M::translation(1, 2, 3);
  const M b = M::scale(2, 2, 2);
  manager->setModelViewMatrix(a);
  manager->pushModelViewMatrix();
  manager->multiplyModelViewMatrix(b);
  // b applies first, in model space.
  EXPECT_EQ(manager->modelViewMatrix(), b * a);
  // Scaling first gives (2, 0, 0), and the translation then gives (3, 2, 3). The other order would
  // give (4, 4, 6).
  EXPECT_EQ(manager->modelViewMatrix().transformPoint({1, 0, 0}), Vector3<float>(3, 2, 3));
  manager->setProjectionMatrix(b);
  // The projection is the right-hand factor, so it applies after the model view matrix.
  EXPECT_EQ(manager->modelViewProjectionMatrix(), (b * a) * b);
  manager->popModelViewMatrix();
  EXPECT_EQ(manager->modelViewMatrix(), a);
}
