// Meshes: lazy upload, bound slots, memory figures, released GL state, and
// the buffers of animated-model meshes.

#include "engine/render/Mesh.h"
#include "engine/render/MeshBuffers.h"
#include "engine/render/tests/RenderFixture.h"
#include "tests/support/LogCapture.h"

#include <cstring>

using namespace rendertest;
using korvaneGL::CallLog;
using korvaneGL::Fn;

namespace {

// Leaves a pair selected with an identity matrix and solid green, so a test only has to render its
// mesh: a covered pixel reads {0, 255, 0, 255}, an untouched one keeps the clear value {0, 0, 0,
// 0}.
class MeshTest : public RenderFixture {
protected:
  void SetUp() override {
    RenderFixture::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only. Without this check the
    // setup would go on with a null manager.
    if (HasFatalFailure())
      return;
    selectPair("WorldTransform", "SolidColor");
    manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
    manager->setUniform("mvp", RenderManager::Matrix::identity());
    manager->setUniform("solidColor", Vector4<float>(0, 1, 0, 1));
  }

  // The lower-right triangle of the view.
  static void fillTriangle(Mesh<4>& mesh) {
    mesh.setPosition(0, {-1, -1, 0});
    mesh.setPosition(1, {1, -1, 0});
    mesh.setPosition(2, {1, 1, 0});
  }

  // Slots bound by the last draw, from the VertexAttribPointer calls.
  static std::size_t attributePointers(const CallLog& log) {
    return log.count(Fn::VertexAttribPointer);
  }
};

// Copies the bytes, so the vector passed on does not depend on the lifetime of the source array.
std::vector<std::uint8_t> bytesOf(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(p, p + size);
}

} // namespace

TEST_F(MeshTest, APlainMeshUploadsOnceAndDrawsItsTriangles) {
  Mesh<4> mesh;
  mesh.initVertices(3, false, false, false);
  fillTriangle(mesh);
  CallLog log;
  mesh.render(manager);
  EXPECT_EQ(log.count(Fn::BufferData), 1u);
  EXPECT_EQ(log.count(Fn::DrawArrays, GL_TRIANGLES), 1u);
  // In the 32 x 32 framebuffer pixel (28, 4) has its centre at about (0.78, -0.72) in clip space;
  // x > y puts it inside the lower-right triangle. Pixel (4, 28) mirrors it, at about (-0.72,
  // 0.78), and stays outside.
  EXPECT_EQ(context->pixel(28, 4), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(context->pixel(4, 28), (Pixel{0, 0, 0, 0}));
  log.clear();
  mesh.render(manager);
  EXPECT_EQ(log.count(Fn::BufferData), 0u);
  // A changed vertex is uploaded again, the whole array.
  mesh.setPosition(2, {-1, 1, 0});
  // Cleared after the change, so the count below belongs to the render and shows the upload
  // happening there.
  log.clear();
  mesh.render(manager);
  EXPECT_EQ(log.count(Fn::BufferData), 1u);
}

TEST_F(MeshTest, OnlyTheArraysAMeshHasAreBound) {
  // The slot count is one for positions plus one for each array switched on, so {true, true} gives
  // 3. The fourth flag of initVertices is on in each case and must not raise it.
  struct Case {
    bool normals, texcoords;
    std::size_t slots;
  } cases[] = {{false, false, 1}, {true, false, 2}, {false, true, 2}, {true, true, 3}};
  // Bindings for every slot, so each bound array resolves.
  std::shared_ptr<GLSLVertexShader> vertex = manager->createGLSLVertexShader(
      "AllSlots", "uniform highp mat4 mvp;\n"
                  "attribute vec3 vertex_pos;\n"
                  "attribute vec3 normal;\n"
                  "attribute vec2 uv;\n"
                  "void main() { gl_Position = mvp * vec4(vertex_pos + 1e-6 * normal, 1.0)"
                  " + vec4(1e-6 * uv, 0.0, 0.0); }\n");
  // The 1e-6 factors keep normal and uv in use, so the linker cannot drop them as inactive
  // attributes, while they move the corners by far less than a pixel.
  ASSERT_TRUE(vertex);
  // Only the vertex half is replaced; the SolidColor fragment shader selected in SetUp stays.
  manager->enableGLSLVertexShader(vertex);
  manager->bindAttributeArray("normal", RenderManager::NormalArray);
  manager->bindAttributeArray("uv", RenderManager::TexCoordArray);
  for (const Case& test : cases) {
    Mesh<4> mesh;
    mesh.initVertices(3, test.normals, test.texcoords, true);
    fillTriangle(mesh);
    if (test.normals)
      for (unsigned i = 0; i < 3; ++i)
        mesh.setNormal(i, {0, 0, 1});
    if (test.texcoords)
      for (unsigned i = 0; i < 3; ++i)
        mesh.setTexCoord(i, {0, 0});
    CallLog log;
    mesh.render(manager);
    EXPECT_EQ(attributePointers(log), test.slots) << test.normals << test.texcoords;
    // The fourth array is never uploaded.
    EXPECT_EQ(log.count(Fn::BufferData), test.slots);
  }
}

TEST_F(MeshTest, MemorySizeFollowsTheArraysAndCapacities) {
  Mesh<4> mesh;
  EXPECT_EQ(mesh.main_memory_size(), 0u);
  mesh.initVertices(10, true, true, true);
  // Three floats each for position and normal, two for the texture coordinate and 4 bytes for the
  // last array make 36 bytes a vertex, 360 in all.
  EXPECT_EQ(mesh.main_memory_size(), 10u * (12 + 12 + 8 + 4));
  // A second init replaces the arrays of the first. Normals and the fourth array stop counting,
  // which leaves 10 * 20 = 200 bytes.
  mesh.initVertices(10, false, true, false);
  EXPECT_EQ(mesh.main_memory_size(), 10u * (12 + 8));
  // Nothing has been rendered, so no buffer exists yet.
  EXPECT_EQ(mesh.video_memory_size(), 0u);
  IndexedTriangleMesh<unsigned short> indexed;
  indexed.initVertices(7, false, false, false);
  indexed.initIndices(9);
  // 84 bytes of positions and 18 of two-byte indices give 102.
  EXPECT_EQ(indexed.main_memory_size(), 7u * 12 + 9u * 2);
}

TEST_F(MeshTest, WritesBeyondTheCapacityAreDroppedAndUsedCountsGrow) {
  Mesh<4> mesh;
  mesh.initVertices(3, false, false, false);
  // Index 5 lies outside the capacity of 3. The write neither grows the array nor counts as a used
  // vertex.
  mesh.setPosition(5, {1, 1, 1});
  EXPECT_EQ(mesh.positionCount(), 0u);
  mesh.setPosition(1, {1, 1, 1});
  // The used count is the highest written index plus one, so writing vertex 1 alone gives 2,
  // although vertex 0 was never set.
  EXPECT_EQ(mesh.positionCount(), 2u);
  mesh.setNormal(0, {1, 0, 0}); // no normal array: ignored
  EXPECT_FALSE(mesh.hasNormals());
}

TEST_F(MeshTest, AnIndexedMeshWithoutIndicesDrawsNothing) {
  IndexedTriangleMesh<unsigned short> mesh;
  mesh.initVertices(3, false, false, false);
  fillTriangle(mesh);
  CallLog log;
  mesh.render(manager);
  // Both counts matter: a mesh without indices must not fall back to drawing its vertices in order
  // either.
  EXPECT_EQ(log.count(Fn::DrawElements), 0u);
  EXPECT_EQ(log.count(Fn::DrawArrays), 0u);
  EXPECT_EQ(context->pixel(28, 4), (Pixel{0, 0, 0, 0}));
}

TEST_F(MeshTest, AnIndexedMeshDrawsItsIndexedTriangles) {
  const std::vector<Vector3<float>> corners = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  // Indices 0, 2, 3 pick the upper-left half of the square, so the covered and the empty pixel
  // swap places compared with fillTriangle.
  IndexedTriangleMesh<unsigned short> mesh(corners, {0, 2, 3});
  EXPECT_EQ(mesh.indexCount(), 3u);
  CallLog log;
  mesh.render(manager);
  EXPECT_EQ(log.count(Fn::DrawElements, GL_TRIANGLES), 1u);
  EXPECT_EQ(context->pixel(4, 28), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(context->pixel(28, 4), (Pixel{0, 0, 0, 0}));
}

TEST_F(MeshTest, IndicesPastTheVerticesAreNotDrawn) {
  const std::vector<Vector3<float>> corners = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}};
  // With three vertices the largest usable index is 2. A single 7 stops the whole draw instead of
  // dropping one triangle.
  IndexedTriangleMesh<unsigned short> mesh(corners, {0, 1, 7});
  testsupport::LogCapture capture;
  CallLog log;
  mesh.render(manager);
  EXPECT_EQ(log.count(Fn::DrawElements), 0u);
  EXPECT_EQ(capture.count("exceeds its 3 vertices"), 1u);
}

TEST_F(MeshTest, AfterReleaseGLTheNextRenderUploadsAgain) {
  const std::vector<Vector3<float>> corners = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}};
  IndexedTriangleMesh<unsigned short> mesh(corners, {0, 1, 2});
  mesh.render(manager);
  ASSERT_TRUE(mesh.indexArray());
  // Releases only the GL side. The vertices and indices stay in the mesh, so the next render can
  // fill new buffers without setting them again.
  mesh.releaseGL();
  EXPECT_FALSE(mesh.indexArray());
  CallLog log;
  mesh.render(manager);
  EXPECT_EQ(log.count(Fn::GenBuffers), 2u); // vertices and indices
  EXPECT_EQ(log.count(Fn::DrawElements), 1u);
  EXPECT_EQ(context->pixel(28, 4), (Pixel{0, 255, 0, 255}));
}

TEST_F(MeshTest, AMeshSurvivesANewContext) {
  Mesh<4> mesh;
  mesh.initVertices(3, false, false, false);
  fillTriangle(mesh);
  mesh.render(manager);
  // Comes before the context is dropped, while the mesh's buffers still belong to the current one.
  // Buffer names from the old context mean nothing in the next.
  mesh.releaseGL();
  manager->deinitializeGLContext();
  context->recreate();
  ASSERT_TRUE(context->valid());
  context->clear(0, 0, 0, 0);
  // Uniform values are lost with the context, so both are set again; the shader selection and the
  // attribute binding from SetUp are kept. Red instead of green shows that the new value reached
  // the rebuilt program.
  manager->setUniform("mvp", RenderManager::Matrix::identity());
  manager->setUniform("solidColor", Vector4<float>(1, 0, 0, 1));
  mesh.render(manager);
  EXPECT_EQ(context->pixel(28, 4), (Pixel{255, 0, 0, 255}));
}

TEST_F(MeshTest, AttributeDataBindsItsArraysAndKeepsItsBuffers) {
  const float positions[9] = {-1, -1, 0, 1, -1, 0, 1, 1, 0};
  AttributeData attributes(3);
  // Three vertices of three floats need 36 bytes and only 32 are given, so the attribute is
  // refused.
  EXPECT_FALSE(attributes.addAttribute(RenderManager::PositionArray, 3, GL_FLOAT,
                                       bytesOf(positions, 8 * sizeof(float))));
  ASSERT_TRUE(attributes.addAttribute(RenderManager::PositionArray, 3, GL_FLOAT,
                                      bytesOf(positions, sizeof positions)));
  CallLog log;
  attributes.bind(manager);
  EXPECT_EQ(attributes.owner(), manager);
  EXPECT_EQ(log.count(Fn::BufferData), 1u);
  ASSERT_TRUE(manager->drawArrays(GL_TRIANGLES, 0, 3));
  manager->disableVertexArrays();
  EXPECT_EQ(context->pixel(28, 4), (Pixel{0, 255, 0, 255}));
  attributes.bind(manager);
  EXPECT_EQ(log.count(Fn::BufferData), 1u); // the same manager: reused
  manager->disableVertexArrays();
  attributes.releaseBuffers();
  EXPECT_EQ(attributes.owner(), nullptr);
  // The entry itself outlives the release, so index 0 is still valid; just its buffer is gone.
  EXPECT_FALSE(attributes.attributes()[0].buffer);
}

TEST_F(MeshTest, IndexDataUploadsOncePerManagerAndAfterRelease) {
  const float positions[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
  manager->enableVertexArray(4, 3, GL_FLOAT, positions, RenderManager::PositionArray);
  const std::uint16_t indices[3] = {0, 2, 3};
  IndexData data;
  EXPECT_FALSE(data.update(manager)); // nothing to draw yet
  // GL_FLOAT is no index type. The next call fails on size: four 16-bit indices need 8 bytes and
  // the data holds 6.
  EXPECT_FALSE(data.setIndices(GL_FLOAT, 3, bytesOf(indices, sizeof indices)));
  EXPECT_FALSE(data.setIndices(GL_UNSIGNED_SHORT, 4, bytesOf(indices, sizeof indices)));
  ASSERT_TRUE(data.setIndices(GL_UNSIGNED_SHORT, 3, bytesOf(indices, sizeof indices)));
  CallLog log;
  EXPECT_TRUE(data.render(manager, GL_TRIANGLES));
  const auto first = data.indexArray();
  EXPECT_TRUE(data.render(manager, GL_TRIANGLES));
  // Both draws use the same index array, hence two DrawElements calls for a single upload.
  EXPECT_EQ(data.indexArray(), first);
  EXPECT_EQ(log.count(Fn::BufferData), 1u);
  EXPECT_EQ(log.count(Fn::DrawElements), 2u);
  EXPECT_EQ(context->pixel(4, 28), (Pixel{0, 255, 0, 255}));
  data.releaseBuffer();
  EXPECT_TRUE(data.uploadNeeded());
  EXPECT_TRUE(data.render(manager, GL_TRIANGLES, 0, 3));
  EXPECT_NE(data.indexArray(), first);
  EXPECT_EQ(log.count(Fn::BufferData), 2u);
  manager->disableVertexArrays();
}
