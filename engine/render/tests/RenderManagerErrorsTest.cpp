// Bad input to the render manager: refused draws, broken shaders, bad
// arrays; each with its error line and no GL draw.

#include "engine/foundation/util/Log.h"
#include "engine/render/tests/RenderFixture.h"
#include "tests/support/LogCapture.h"

#include <algorithm>

using namespace rendertest;
using korvaneGL::CallLog;
using korvaneGL::Fn;
using testsupport::LogCapture;

namespace {

class RenderManagerErrors : public RenderFixture {};

// The dangling + is a syntax error, so the source fails at compile time and never gets as far as
// linking.
const char* const BrokenSource = "void main() { gl_FragColor = vec4(1.0) +; }\n";

} // namespace

TEST_F(RenderManagerErrors, ADrawWithoutShadersIsRefused) {
  struct Case {
    bool vertex, fragment;
    const char* which;
  } cases[] = {{false, false, "no GLSL shader"},
               {true, false, "only GLSL vertex shader"},
               {false, true, "only GLSL fragment shader"}};
  for (const Case& test : cases) {
    // Drops the selection left by the previous case; otherwise its shader would fill the gap that
    // this case wants to test.
    manager->invalidateState();
    std::shared_ptr<GLSLVertexShader> vertex;
    std::shared_ptr<GLSLFragmentShader> fragment;
    if (test.vertex)
      manager->findGLSLVertexShader("WorldTransform", vertex);
    if (test.fragment)
      manager->findGLSLFragmentShader("SolidColor", fragment);
    // An empty pointer stands for "no shader selected", so each case passes both halves and leaves
    // the missing one empty.
    manager->enableGLSLVertexShader(vertex);
    manager->enableGLSLFragmentShader(fragment);
    // The level is a global. It is raised just around the draw, for the message naming the missing
    // shader, and put back before the checks so later tests log as usual.
    const int infoLevel = DEBUG_INFO_LEVEL;
    DEBUG_INFO_LEVEL = 50;
    LogCapture capture;
    CallLog log;
    EXPECT_FALSE(drawQuad());
    DEBUG_INFO_LEVEL = infoLevel;
    EXPECT_EQ(capture.count("[e] No rendering program available."), 1u);
    EXPECT_EQ(capture.count(std::string("No rendering program selected, and ") + test.which +
                            " was set."),
              1u);
    // One refused draw is reported at several steps: no program, no state update, no draw. Each
    // step logs once, and nothing reaches OpenGL.
    EXPECT_EQ(capture.count("[e] Failed to update program state."), 1u);
    EXPECT_EQ(capture.count("[e] drawArrays failed."), 1u);
    EXPECT_EQ(log.count(Fn::DrawArrays), 0u);
    EXPECT_EQ(log.count(Fn::UseProgram), 0u);
  }
}

TEST_F(RenderManagerErrors, AfterInvalidateStateDrawsFailUntilBothShadersAreSelected) {
  selectPair("WorldTransform", "SolidColor");
  ASSERT_TRUE(drawQuad());
  // Forgets the selected pair as well as the program in use, so selecting the same two shaders
  // again is what makes drawing possible.
  manager->invalidateState();
  {
    LogCapture capture;
    EXPECT_FALSE(drawQuad());
  }
  selectPair("WorldTransform", "SolidColor");
  CallLog log;
  EXPECT_TRUE(drawQuad());
  // The handle in use was forgotten, so the program is made current again.
  EXPECT_EQ(log.count(Fn::UseProgram), 1u);
}

TEST_F(RenderManagerErrors, ABrokenFragmentShaderLogsTwoErrorsAndRegistersNothing) {
  LogCapture capture;
  EXPECT_FALSE(manager->createGLSLFragmentShader("Broken", BrokenSource));
  // Two error messages; the compiler log and the source continue them, each
  // of their lines an error line of its own.
  EXPECT_EQ(capture.count("[e] Failed to compile GLSL fragment shader 'Broken': "), 1u);
  EXPECT_EQ(capture.count("[e] Shader source:"), 1u);
  const auto lines = capture.errLines();
  const std::string source = " [e] void main() { gl_FragColor = vec4(1.0) +; }";
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&source](const std::string& line) {
                            // Only the end of the line is compared, since the logger puts its own
                            // text in front. The size check comes first because the subtraction is
                            // unsigned and would wrap on a shorter line.
                            return line.size() >= source.size() &&
                                   line.compare(line.size() - source.size(), source.size(), source) == 0;
                          }),
            1);
  // Holds for the compiler's own lines too: a message of several lines must carry the level tag on
  // each one.
  for (const auto& line : lines)
    EXPECT_NE(line.find(" [e] "), std::string::npos) << line;
  std::shared_ptr<GLSLFragmentShader> none;
  // A shader that fails to compile does not take up its name.
  EXPECT_FALSE(manager->findGLSLFragmentShader("Broken", none));
}

TEST_F(RenderManagerErrors, ABrokenVertexShaderLogsOneErrorAndRegistersNothing) {
  LogCapture capture;
  // A bare word without a semicolon does not parse, so this fails in the compiler like the
  // fragment case.
  EXPECT_FALSE(manager->createGLSLVertexShader("BrokenVertex", "void main() { nonsense }"));
  EXPECT_EQ(capture.count("[e] Failed to compile GLSL vertex shader: "), 1u);
  std::shared_ptr<GLSLVertexShader> none;
  EXPECT_FALSE(manager->findGLSLVertexShader("BrokenVertex", none));
}

TEST_F(RenderManagerErrors, ADuplicateShaderNameGivesAnEmptyPointerAndKeepsTheFirst) {
  std::shared_ptr<GLSLVertexShader> registered;
  ASSERT_TRUE(manager->findGLSLVertexShader("WorldTransform", registered));
  // This source compiles by itself, so the refusal comes from the name being taken.
  EXPECT_FALSE(manager->createGLSLVertexShader("WorldTransform", "void main() {}"));
  std::shared_ptr<GLSLVertexShader> after;
  ASSERT_TRUE(manager->findGLSLVertexShader("WorldTransform", after));
  // Compares pointers: the lookup must still return the very object registered first, not a
  // replacement of the same name.
  EXPECT_EQ(after, registered);
  std::shared_ptr<GLSLFragmentShader> fragment;
  ASSERT_TRUE(manager->findGLSLFragmentShader("SolidColor", fragment));
  EXPECT_FALSE(manager->createGLSLFragmentShader("SolidColor", "void main() {}"));
}

TEST_F(RenderManagerErrors, APairThatFailsToLinkIsRetriedAtEveryDraw) {
  auto fragment = manager->createGLSLFragmentShader(
      "NeedsMissingVarying", "varying vec3 notWritten;\n"
                             "void main() { gl_FragColor = vec4(notWritten, 1.0); }\n");
  // Compiling succeeds because one shader cannot tell whether the other writes its varying. The
  // mismatch with WorldTransform shows up only when the two are linked.
  ASSERT_TRUE(fragment);
  std::shared_ptr<GLSLVertexShader> vertex;
  ASSERT_TRUE(manager->findGLSLVertexShader("WorldTransform", vertex));
  manager->enableGLSLVertexShader(vertex);
  manager->enableGLSLFragmentShader(fragment);
  LogCapture capture;
  CallLog log;
  EXPECT_FALSE(drawQuad());
  EXPECT_FALSE(drawQuad());
  // Two draws give two errors and two link calls: a failed program is not stored, so each draw
  // starts the link over and repeats the message.
  EXPECT_EQ(capture.count("[e] Error compiling glsl_WorldTransform_NeedsMissingVarying: "), 2u);
  EXPECT_EQ(log.count(Fn::LinkProgram), 2u);
  EXPECT_EQ(log.count(Fn::DrawArrays), 0u);
  EXPECT_EQ(manager->programs().count("glsl_WorldTransform_NeedsMissingVarying"), 0u);
}

TEST_F(RenderManagerErrors, AnArrayWithoutAttributeBindingIsSkippedAndTheDrawGoesOn) {
  selectPair("WorldTransform", "SolidColor");
  manager->setUniform("solidColor", Vector4<float>(0, 1, 0, 1));
  // The values do not matter. The array has no attribute name bound to its slot, so it is passed
  // over before the shader could read it.
  const float normals[18] = {};
  manager->enableVertexArray(6, 3, GL_FLOAT, normals, RenderManager::NormalArray);
  LogCapture capture;
  CallLog log;
  EXPECT_TRUE(drawQuad());
  // The missing binding is logged as an error, yet the draw returns true and the quad appears,
  // because positions still resolve.
  EXPECT_EQ(capture.count("[e] Array is active but not resolvable by RenderProgram."), 1u);
  EXPECT_EQ(log.count(Fn::DrawArrays), 1u);
  EXPECT_EQ(context->pixel(16, 16), (Pixel{0, 255, 0, 255}));
}

TEST_F(RenderManagerErrors, AnUnsupportedTextureUnitLogsAndMakesNoCall) {
  LogCapture capture;
  CallLog log;
  // Units count from 0, so the count itself is the first number out of range.
  const int units = manager->getTextureUnitCount();
  manager->activateTextureUnit(static_cast<unsigned int>(units));
  EXPECT_EQ(capture.count("[e] Tried to enable unsupported texture unit " +
                          std::to_string(units)),
            1u);
  // The unit is checked before any GL call, so not even a failing ActiveTexture goes out.
  EXPECT_EQ(log.total(), 0u);
}

TEST_F(RenderManagerErrors, IndexedDrawsNeedAnIndexArrayThatCoversTheRange) {
  selectPair("WorldTransform", "SolidColor");
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  manager->enableVertexArray(6, 3, GL_FLOAT, QuadPositions, RenderManager::PositionArray);
  manager->setUniform("mvp", RenderManager::Matrix::identity());
  LogCapture capture;
  CallLog log;
  // An empty pointer is refused with its own message instead of being dereferenced.
  EXPECT_FALSE(manager->drawIndexedArrays(std::shared_ptr<IndexArray>(), GL_TRIANGLES, 0, 3));
  EXPECT_EQ(capture.count("[e] No index array active!"), 1u);
  const std::vector<unsigned short> indices = {0, 1, 2};
  // Starting at index 1, three indices would end at 1 + 3 = 4, one past the three there are. The
  // buffer below fails the same way with 0 + 4.
  EXPECT_FALSE(manager->drawIndexedArrays(indices, GL_TRIANGLES, 1, 3));
  auto buffer = manager->createStaticIndexArray(3, GL_UNSIGNED_SHORT, indices.data());
  EXPECT_FALSE(manager->drawIndexedArrays(buffer, GL_TRIANGLES, 0, 4));
  EXPECT_EQ(log.count(Fn::DrawElements), 0u);
  // The same two sources pass once the range is 0 to 3, so the refusals above come from the range
  // alone.
  EXPECT_TRUE(manager->drawIndexedArrays(indices, GL_TRIANGLES, 0, 3));
  EXPECT_TRUE(manager->drawIndexedArrays(buffer, GL_TRIANGLES, 0, 3));
  EXPECT_EQ(log.count(Fn::DrawElements), 2u);
  manager->disableVertexArrays();
}

TEST_F(RenderManagerErrors, ADrawPastTheEndOfAClientArrayIsRefused) {
  selectPair("WorldTransform", "SolidColor");
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  manager->enableVertexArray(6, 3, GL_FLOAT, QuadPositions, RenderManager::PositionArray);
  LogCapture capture;
  CallLog log;
  // First 3 plus count 6 asks for vertices up to 9 while the array has 6. The negative start is
  // refused as well.
  EXPECT_FALSE(manager->drawArrays(GL_TRIANGLES, 3, 6));
  EXPECT_FALSE(manager->drawArrays(GL_TRIANGLES, -1, 3));
  EXPECT_EQ(log.count(Fn::DrawArrays), 0u);
  EXPECT_EQ(capture.count("[e] drawArrays failed."), 2u);
  // 3 + 3 = 6 ends exactly at the last vertex, which is still allowed.
  EXPECT_TRUE(manager->drawArrays(GL_TRIANGLES, 3, 3));
  manager->disableVertexArrays();
}

TEST_F(RenderManagerErrors, PoppingAnEmptyModelViewStackIsRefused) {
  // A copy, not a reference, so a pop that altered the matrix would show up below.
  const auto before = manager->modelViewMatrix();
  LogCapture capture;
  manager->popModelViewMatrix();
  EXPECT_EQ(capture.count("Failed condition: "), 1u);
  EXPECT_EQ(manager->modelViewMatrix(), before);
}

TEST_F(RenderManagerErrors, CapabilityCodesOutsideTheTableAreRefused) {
  LogCapture capture;
  // 0x10000 is the first code that no longer fits in 16 bits. It is logged and dropped, so nothing
  // waits for the next commit.
  manager->enableState(0x10000);
  EXPECT_EQ(manager->pendingStateChanges(), 0u);
  EXPECT_EQ(capture.count("Failed condition: "), 1u);
}
