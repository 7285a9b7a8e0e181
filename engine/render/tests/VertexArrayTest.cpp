// Vertex and index arrays, and the (always empty) occlusion query pool.

#include "engine/render/tests/RenderFixture.h"
#include "tests/support/LogCapture.h"

using namespace rendertest;
using korvaneGL::CallLog;
using korvaneGL::Fn;
using testsupport::LogCapture;

namespace {

class VertexArrays : public RenderFixture {};

} // namespace

TEST(VertexArrayTypes, ElementSizesByComponentType) {
  // Bytes per component. A type outside the list, such as GL_DOUBLE or 0, yields 0 instead of an
  // error, and upload sizes are computed from this number.
  const std::pair<unsigned int, unsigned int> table[] = {
      {GL_BYTE, 1}, {GL_UNSIGNED_BYTE, 1}, {GL_SHORT, 2}, {GL_UNSIGNED_SHORT, 2},
      {GL_INT, 4},  {GL_UNSIGNED_INT, 4},  {GL_FLOAT, 4}, {GL_DOUBLE, 0},
      {0, 0}};
  for (const auto& entry : table)
    EXPECT_EQ(elementSize(entry.first), entry.second) << std::hex << entry.first;
  EXPECT_EQ(getGLComponentType<unsigned short>(), static_cast<unsigned int>(GL_UNSIGNED_SHORT));
}

TEST(VertexArrayTypes, OcclusionQueriesAreNeverHandedOut) {
  // The result is null even on the first request, so a caller has to be ready to go without a
  // query.
  EXPECT_EQ(OcclusionQuery::allocate(), nullptr);
  EXPECT_FALSE(OcclusionQuery::initialised);
  EXPECT_EQ(OcclusionQuery::instances, 0u);
}

TEST_F(VertexArrays, ABufferArrayUploadsItsBytesOnce) {
  const float data[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  CallLog log;
  auto array = manager->createStaticArray(3, 3, GL_FLOAT, data);
  EXPECT_NE(array->getBuffer(), 0u);
  EXPECT_EQ(array->size(), 3u);
  ASSERT_EQ(log.count(Fn::BufferData), 1u);
  const auto& upload = log.calls().back();
  EXPECT_EQ(upload.args[0], GL_ARRAY_BUFFER);
  // 3 elements of 3 components at 4 bytes each make 36 bytes. The arguments follow glBufferData:
  // target, size, data, usage.
  EXPECT_EQ(upload.args[1], 36);
  EXPECT_EQ(upload.args[3], GL_STATIC_DRAW);
}

TEST_F(VertexArrays, AnUnlistedTypeUploadsNothing) {
  const double data[3] = {1, 2, 3};
  CallLog log;
  auto array = manager->createStaticArray(1, 3, GL_DOUBLE, data);
  // The upload call is still made, but its size is 1 * 3 * 0 = 0, because elementSize gives 0 for
  // GL_DOUBLE.
  ASSERT_EQ(log.count(Fn::BufferData), 1u);
  EXPECT_EQ(log.calls().back().args[1], 0);
}

TEST_F(VertexArrays, UpdateReuploadsTheWholeArray) {
  const float data[6] = {0, 0, 0, 1, 1, 1};
  auto array = manager->createStaticArray(1, 3, GL_FLOAT, data);
  const unsigned int buffer = array->getBuffer();
  CallLog log;
  // The array grows from one element to two. The buffer name stays the same while its storage is
  // specified anew with 2 * 3 * 4 = 24 bytes.
  EXPECT_TRUE(array->update(2, 3, GL_FLOAT, data));
  EXPECT_EQ(array->getBuffer(), buffer);
  EXPECT_EQ(log.count(Fn::BindBuffer, GL_ARRAY_BUFFER), 1u);
  EXPECT_EQ(log.calls().back().args[1], 24);
}

TEST_F(VertexArrays, AClientArrayKeepsOnlyThePointer) {
  const float data[3] = {0, 0, 0};
  CallLog log;
  // With false as first argument the array makes no buffer and copies nothing, so the data has to
  // outlive it.
  VertexArray array(false, GL_STATIC_DRAW, 1, 3, GL_FLOAT, data);
  EXPECT_EQ(log.total(), 0u);
  EXPECT_EQ(array.getData(), data);
  // A location of -1 is what OpenGL gives for an attribute the program does not have; it is
  // refused, and the array stays inactive.
  EXPECT_FALSE(array.activateVertexAttributeArray(-1));
  ASSERT_TRUE(array.activateVertexAttributeArray(0));
  EXPECT_EQ(array.getLocation(), 0);
  // OpenGL reads an attribute pointer as an offset while an array buffer is bound, so even a
  // client array has to deal with that binding.
  EXPECT_EQ(log.count(Fn::BindBuffer, GL_ARRAY_BUFFER), 1u);
  EXPECT_TRUE(array.deactivate());
  // -1 also marks an array that is attached to no attribute.
  EXPECT_EQ(array.getLocation(), -1);
  EXPECT_EQ(log.count(Fn::DisableVertexAttribArray, 0), 1u);
}

TEST_F(VertexArrays, IndexUpdatesRefuseBadInput) {
  const unsigned short indices[3] = {0, 1, 2};
  auto array = manager->createStaticIndexArray(3, GL_UNSIGNED_SHORT, indices);
  LogCapture capture;
  // Indices can only be unsigned bytes, shorts or ints. The refusal logs the text of the condition
  // that failed.
  EXPECT_FALSE(array->update(3, GL_FLOAT, indices));
  EXPECT_EQ(capture.count("[e] Failed condition: componentType == GL_UNSIGNED_INT || "
                          "componentType == GL_UNSIGNED_SHORT || "
                          "componentType == GL_UNSIGNED_BYTE"),
            1u);
  EXPECT_FALSE(array->update(3, GL_UNSIGNED_SHORT, nullptr));
  EXPECT_EQ(capture.count("[e] Failed condition: indexData"), 1u);
  // The refused updates came before any change, so the array still has its old type and count.
  EXPECT_EQ(array->getIndexType(), static_cast<unsigned int>(GL_UNSIGNED_SHORT));
  EXPECT_EQ(array->size(), 3u);
  CallLog log;
  const unsigned char bytes[2] = {0, 1};
  // A valid update may change the type as well as the count: 2 indices of 1 byte upload 2 bytes.
  EXPECT_TRUE(array->update(2, GL_UNSIGNED_BYTE, bytes));
  EXPECT_EQ(log.count(Fn::BindBuffer, GL_ELEMENT_ARRAY_BUFFER), 1u);
  EXPECT_EQ(log.calls().back().args[1], 2);
  EXPECT_EQ(array->size(), 2u);
}

TEST_F(VertexArrays, IndexedDrawsFromBufferAndClientMemoryDrawTheSame) {
  selectPair("WorldTransform", "SolidColor");
  manager->setUniform("solidColor", Vector4<float>(1, 0, 1, 1));
  // With the identity matrix the corners are already clip coordinates, so the square from -1 to 1
  // fills the viewport.
  manager->setUniform("mvp", RenderManager::Matrix::identity());
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  const float corners[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
  auto positions = manager->createStaticArray(4, 3, GL_FLOAT, corners);
  // The corners run bottom left, bottom right, top right, top left. Indices 0, 1, 2 thus cover the
  // lower-right half and 0, 2, 3 the upper-left half.
  const std::vector<unsigned short> indices = {0, 1, 2, 0, 2, 3};
  auto buffer = manager->createStaticIndexArray(6, GL_UNSIGNED_SHORT, indices.data());

  manager->enableVertexArray(positions, RenderManager::PositionArray);
  // Only the second triangle (indices 3..5): the upper-left half.
  ASSERT_TRUE(manager->drawIndexedArrays(buffer, GL_TRIANGLES, 3, 3));
  // The two probes lie on opposite sides of the diagonal, so a draw with the wrong index offset
  // would swap their colours.
  EXPECT_EQ(context->pixel(2, 28), (Pixel{255, 0, 255, 255}));
  EXPECT_EQ(context->pixel(28, 2), (Pixel{0, 0, 0, 0}));

  // Without this clear the first triangle would still be there and (2, 28) could not be expected
  // empty.
  context->clear(0, 0, 0, 0);
  // This overload takes the indices from the vector itself. It starts at index 0, so the other
  // half is filled this time.
  ASSERT_TRUE(manager->drawIndexedArrays(indices, GL_TRIANGLES, 0, 3));
  EXPECT_EQ(context->pixel(28, 2), (Pixel{255, 0, 255, 255}));
  EXPECT_EQ(context->pixel(2, 28), (Pixel{0, 0, 0, 0}));
  manager->disableVertexArrays();
}
