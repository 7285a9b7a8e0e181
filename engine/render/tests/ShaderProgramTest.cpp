// GLSL shaders, linked programs and render-state snapshots.

#include "engine/render/GLSLRenderProgram.h"
#include "engine/render/tests/RenderFixture.h"

using namespace rendertest;
using korvaneGL::CallLog;
using korvaneGL::Fn;

namespace {

class ShaderProgram : public RenderFixture {};

const char* const VertexSource = "attribute vec3 vertex_pos;\n"
                                 "void main() { gl_Position = vec4(vertex_pos, 1.0); }\n";
// MEDIUMP_FLOAT is no GLSL keyword; it compiles only because the prelude sent ahead of the source
// defines it as nothing.
const char* const FragmentSource = "MEDIUMP_FLOAT\n"
                                   "uniform highp vec4 solidColor;\n"
                                   "void main() { gl_FragColor = solidColor; }\n";

} // namespace

TEST_F(ShaderProgram, AShaderNeverCompiledSaysSo) {
  // Construction only stores the source and id. The handle stays 0 until compile makes a shader
  // object.
  GLSLVertexShader shader(VertexSource, "Fresh");
  EXPECT_EQ(shader.getLastError(), "No compilation attempted.");
  EXPECT_EQ(shader.getShaderHandle(), 0u);
  EXPECT_EQ(shader.getId(), "Fresh");
  EXPECT_EQ(shader.getShaderType(), static_cast<unsigned int>(GL_VERTEX_SHADER));
}

TEST_F(ShaderProgram, CompileSendsThePreludeFirstAndCompilesOnce) {
  GLSLFragmentShader shader(FragmentSource, "Plain");
  CallLog log;
  ASSERT_TRUE(shader.compile());
  EXPECT_NE(shader.getShaderHandle(), 0u);
  EXPECT_EQ(log.count(Fn::ShaderSource), 1u);
  // Call 0 creates the shader and call 1 is glShaderSource, whose second argument is the number of
  // strings.
  EXPECT_EQ(log.calls()[1].args[1], 2); // two strings: prelude and source
  EXPECT_STREQ(GLSLShader::Prelude,
               "#define lowp\n#define mediump\n#define highp\n#define MEDIUMP_FLOAT\n"
               "#define HIGHP_FLOAT\n");
  log.clear();
  // A shader that already has a handle reports success without a single OpenGL call.
  EXPECT_TRUE(shader.compile());
  EXPECT_EQ(log.total(), 0u);
}

TEST_F(ShaderProgram, AFailedCompileKeepsTheLogAndTriesAgainNextTime) {
  GLSLFragmentShader shader("void main() { broken }", "Broken");
  EXPECT_FALSE(shader.compile());
  EXPECT_EQ(shader.getShaderHandle(), 0u);
  EXPECT_NE(shader.getLastError(), "No compilation attempted.");
  EXPECT_FALSE(shader.getLastError().empty());
  // The log starts after the first failure, so the counts cover the second attempt alone: it
  // compiles again because the handle is still 0, and deletes the failed shader object instead of
  // keeping it.
  CallLog log;
  EXPECT_FALSE(shader.compile());
  EXPECT_EQ(log.count(Fn::CompileShader), 1u);
  EXPECT_EQ(log.count(Fn::DeleteShader), 1u);
}

TEST_F(ShaderProgram, ReleaseGLKeepsTheSourceForALaterCompile) {
  GLSLVertexShader shader(VertexSource, "Kept");
  ASSERT_TRUE(shader.compile());
  // Only the OpenGL object goes; the source string stays in the shader, which lets the next
  // compile start over.
  shader.releaseGL();
  EXPECT_EQ(shader.getShaderHandle(), 0u);
  EXPECT_EQ(shader.getSource(), VertexSource);
  EXPECT_TRUE(shader.compile());
  EXPECT_NE(shader.getShaderHandle(), 0u);
}

TEST_F(ShaderProgram, AProgramTakesTheLogOfTheShaderThatFailed) {
  auto vertex = std::make_shared<GLSLVertexShader>(VertexSource, "V");
  auto fragment = std::make_shared<GLSLFragmentShader>("void main() { broken }", "F");
  GLSLRenderProgram program(vertex, fragment, *manager);
  // Compiling the program compiles its shaders first. The vertex shader succeeds and the fragment
  // shader fails, so the program stays without a handle and takes over the fragment shader's
  // message.
  EXPECT_FALSE(program.compile());
  EXPECT_EQ(program.getProgramHandle(), 0u);
  EXPECT_EQ(program.getLastError(), fragment->getLastError());
  EXPECT_EQ(program.getId(), "...");
}

TEST_F(ShaderProgram, ValidateNeedsALinkedProgram) {
  auto vertex = std::make_shared<GLSLVertexShader>(VertexSource, "V");
  auto fragment = std::make_shared<GLSLFragmentShader>(FragmentSource, "F");
  GLSLRenderProgram program(vertex, fragment, *manager);
  // validate does not link on demand: before compile it fails with a fixed text. A later success
  // replaces that text with an empty result.
  EXPECT_FALSE(program.validate());
  EXPECT_EQ(program.getValidationResult(), "not compiled");
  ASSERT_TRUE(program.compile());
  EXPECT_TRUE(program.validate());
  EXPECT_EQ(program.getValidationResult(), "");
}

TEST_F(ShaderProgram, AfterReleaseGLActivateRelinksAndUsesTheProgram) {
  auto vertex = std::make_shared<GLSLVertexShader>(VertexSource, "V");
  auto fragment = std::make_shared<GLSLFragmentShader>(FragmentSource, "F");
  GLSLRenderProgram program(vertex, fragment, *manager);
  ASSERT_TRUE(program.compile());
  // Releasing the program releases both shaders too, although the test still shares their
  // ownership. That is why activate has to run two compiles and one link before it can use the
  // program.
  program.releaseGL();
  EXPECT_EQ(program.getProgramHandle(), 0u);
  EXPECT_EQ(vertex->getShaderHandle(), 0u);
  EXPECT_EQ(fragment->getShaderHandle(), 0u);
  CallLog log;
  ASSERT_TRUE(program.activate());
  EXPECT_EQ(log.count(Fn::CompileShader), 2u);
  EXPECT_EQ(log.count(Fn::LinkProgram), 1u);
  EXPECT_EQ(log.count(Fn::UseProgram, program.getProgramHandle()), 1u);
  EXPECT_TRUE(program.deactivate());
  // Deactivating goes back to program 0 and leaves no program in use.
  EXPECT_EQ(log.count(Fn::UseProgram, 0), 1u);
}

TEST_F(ShaderProgram, InitialStateMatchesAFreshContext) {
  // This side is built without asking OpenGL, while the other is read back from the context. They
  // agree only as long as initialState lists the defaults of a fresh context.
  RenderState expected;
  expected.initialState();
  RenderState read;
  read.getFromOpenGL();
  EXPECT_TRUE(read == expected);
  EXPECT_TRUE(read.get(glstates::Dither));
  EXPECT_TRUE(read.get(glstates::DepthMask));
  EXPECT_FALSE(read.get(glstates::Blend));
  EXPECT_EQ(read.get(glstates::DepthFunc), static_cast<std::uint32_t>(GL_LESS));
  EXPECT_EQ(read.get(glstates::ActiveTexture), static_cast<std::uint32_t>(GL_TEXTURE0));
}

TEST_F(ShaderProgram, ApplyingASnapshotOverItselfMakesNoCall) {
  RenderState state;
  // Blend and FrontFace differ from the context's real state here. Still nothing is sent, because
  // the comparison is between the two snapshots and not with OpenGL.
  state.initialState()(glstates::Blend, true)(glstates::FrontFace, GL_CW);
  CallLog log;
  state.applyToOpenGL(state);
  EXPECT_EQ(log.total(), 0u);
}

TEST_F(ShaderProgram, ApplyingADifferenceSendsOnlyTheChanges) {
  RenderState before;
  before.initialState();
  RenderState after = before;
  // One change of each kind: a capability, the depth mask and a value. Each costs one call, and
  // the expectations below also fix their order.
  after(glstates::Blend, true)(glstates::DepthMask, false)(glstates::CullFaceMode, GL_FRONT);
  CallLog log;
  // The argument must describe what the context holds now, since states equal in both snapshots
  // are not sent. Here it does, as the context is still fresh.
  after.applyToOpenGL(before);
  ASSERT_EQ(log.calls().size(), 3u);
  EXPECT_EQ(log.calls()[0].fn, Fn::Enable);
  EXPECT_EQ(log.calls()[0].args[0], GL_BLEND);
  EXPECT_EQ(log.calls()[1].fn, Fn::DepthMask);
  EXPECT_EQ(log.calls()[1].args[0], GL_FALSE);
  EXPECT_EQ(log.calls()[2].fn, Fn::CullFace);
  EXPECT_EQ(log.calls()[2].args[0], GL_FRONT);
  log.clear();
  before.applyToOpenGL();
  // Every state and value, whatever OpenGL holds: nine capabilities, the
  // depth mask and four values.
  EXPECT_EQ(log.total(), 14u);
  // The context held the changed state until the full apply, so reading it back shows that all
  // three changes were undone.
  RenderState read;
  read.getFromOpenGL();
  EXPECT_TRUE(read == before);
}
