// Texture maps, texture instantiators, face sets and drawn patches on a real
// OpenGL context (Mesa under Xvfb): uploads counted through the GL table,
// pixels read back, and GL deletions held back until the render thread
// drains the callback queue.

#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "engine/image/ImageBuffer.h"
#include "engine/terrain/patch/PatchEncoder.h"
#include "engine/terrain/patch/PatchInstantiator.h"
#include "engine/terrain/patch/TerrainPatch.h"
#include "engine/terrain/texture/IStringStream.h"
#include "engine/terrain/texture/ReferencedFaceSet.h"
#include "engine/terrain/texture/TextureCellEncoder.h"
#include "engine/terrain/tests/TerrainTestSupport.h"
#include "engine/terrain/texture/TextureMapInstantiator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

using korvaneGL::CallLog;
using korvaneGL::Fn;
using korvaneGL::gl;

namespace {

using Bytes = std::vector<unsigned char>;

// Gives each test its own 8 by 8 offscreen context and the RenderManager instance, and takes both
// down again. Maps and instantiators that are locals of a test body are destroyed before TearDown
// runs, so their destructors still find a live context.
class Texture : public ::testing::Test {
protected:
  void SetUp() override {
    m_context = std::make_unique<korvaneGL::OffscreenGLContext>(8, 8);
    ASSERT_TRUE(m_context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
    m_manager = RenderManager::instance();
    ASSERT_TRUE(m_manager);
    // GetError hands back one error flag per call, so the loop runs until none is left. Without it
    // an error from the setup would fail the first GL_NO_ERROR check of a test.
    while (gl().GetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override {
    // The order matters: queued deletions need a live context, and the render manager may hold GL
    // arrays of its own, so the context goes last.
    m_pipeline.glCallbacks().executeAll();
    RenderManager::destroyInstance();
    m_context.reset();
  }

  // Draws a textured full-view quad with the texture on unit 0.
  void drawTexturedQuad(unsigned texture) {
    // Two triangles of three corners each. With the identity matrix set below, -1 to 1 spans the
    // whole view, so any pixel can be read back afterwards.
    static const float positions[18] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, 1, 0};
    static const float uv[12] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
    std::shared_ptr<GLSLVertexShader> vertex;
    std::shared_ptr<GLSLFragmentShader> fragment;
    // A failed ASSERT here leaves only this helper; the calling test goes on and then normally
    // fails at its pixel check too.
    ASSERT_TRUE(m_manager->findGLSLVertexShader("WorldTransformTexcoord", vertex));
    ASSERT_TRUE(m_manager->findGLSLFragmentShader("SingleTexture", fragment));
    m_manager->enableGLSLVertexShader(vertex);
    m_manager->enableGLSLFragmentShader(fragment);
    m_manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
    m_manager->bindAttributeArray("uv", RenderManager::TexCoordArray);
    m_manager->enableVertexArray(6, 3, GL_FLOAT, positions, RenderManager::PositionArray);
    m_manager->enableVertexArray(6, 2, GL_FLOAT, uv, RenderManager::TexCoordArray);
    m_manager->setUniform("mvp", RenderManager::Matrix::identity());
    m_manager->setUniform("far", 1.0f);
    // The sampler takes the number of the texture unit, not the texture name; the name is bound to
    // that unit just below.
    m_manager->setUniform("texture", 0);
    m_manager->activateTextureUnit(0);
    gl().BindTexture(GL_TEXTURE_2D, texture);
    ASSERT_TRUE(m_manager->drawArrays(GL_TRIANGLES, 0, 6));
    m_manager->disableVertexArrays();
  }

  std::unique_ptr<korvaneGL::OffscreenGLContext> m_context;
  RenderManager* m_manager = nullptr;
  // Takes the GL work the instantiators of a test queue.
  PipelineContext m_pipeline;
};

// An image that says when it is deleted.
class TrackedImage : public ImageBuffer {
public:
  // The flag is held by reference and written in the destructor, so it has to outlive the image.
  explicit TrackedImage(bool& deleted) : m_deleted(deleted) { init(2, 2, STORAGE_I888); }
  ~TrackedImage() override { m_deleted = true; }

private:
  bool& m_deleted;
};

std::unique_ptr<ImageBuffer> solid(unsigned w, unsigned h, unsigned char r, unsigned char g,
                                   unsigned char b) {
  auto image = std::make_unique<ImageBuffer>();
  image->init(w, h, STORAGE_I888);
  // Three bytes per pixel: a 4 x 2 image has 24 bytes and takes 8 steps.
  for (std::size_t i = 0; i < image->byteSize(); i += 3) {
    image->pixels()[i] = r;
    image->pixels()[i + 1] = g;
    image->pixels()[i + 2] = b;
  }
  return image;
}

} // namespace

// The first bind makes the name and uploads, a second bind reuses it, and only a release makes the
// next bind upload again.
TEST_F(Texture, ImageMapUploadsOnceAndAgainAfterRelease) {
  auto image = solid(4, 2, 10, 200, 30);
  TextureMapImage map(image.get(), TextureMapInstantiator::MODE);
  map.setRepeat(true, false);
  EXPECT_EQ(map.getFormat(), unsigned(GL_RGB));
  EXPECT_EQ(map.getInternalFormat(), 3u);
  // 4 x 2 pixels at 3 bytes each are 24 bytes.
  EXPECT_EQ(map.main_memory_size(), 24u);

  // The log opens after setRepeat, so the wrap modes looked up below must have been sent by bind.
  CallLog log;
  const unsigned name = map.bind();
  EXPECT_NE(name, 0u);
  EXPECT_EQ(map.bind(), name);
  EXPECT_EQ(log.count(Fn::GenTextures), 1u);
  EXPECT_EQ(log.count(Fn::TexImage2D), 1u);
  EXPECT_EQ(gl().GetError(), unsigned(GL_NO_ERROR));
  // Zero stands for a parameter that was not seen. In a TexParameteri call args[1] is the
  // parameter and args[2] its value, and the last call for each axis wins.
  std::size_t wrapS = 0, wrapT = 0;
  for (const auto& call : log.calls())
    if (call.fn == Fn::TexParameteri && call.args[1] == GL_TEXTURE_WRAP_S)
      wrapS = static_cast<std::size_t>(call.args[2]);
    else if (call.fn == Fn::TexParameteri && call.args[1] == GL_TEXTURE_WRAP_T)
      wrapT = static_cast<std::size_t>(call.args[2]);
  EXPECT_EQ(wrapS, std::size_t(GL_REPEAT));
  EXPECT_EQ(wrapT, std::size_t(GL_CLAMP_TO_EDGE));

  drawTexturedQuad(name);
  // The image has no alpha channel; GL reads alpha as 1.0 from an RGB texture, hence the 255.
  EXPECT_EQ(m_context->pixel(4, 4), (std::array<int, 4>{10, 200, 30, 255}));

  EXPECT_TRUE(map.releaseTexture());
  EXPECT_EQ(map.textureName(), 0u);
  EXPECT_EQ(log.count(Fn::DeleteTextures), 1u);
  // The image is still held by this test, so the map can upload from it a second time.
  map.bind();
  EXPECT_EQ(log.count(Fn::TexImage2D), 2u);
}

TEST_F(Texture, ModeDecidesWhoFreesTheInput) {
  bool deleted = false;
  // The same image goes through both maps, mode 2 first: once the map with mode 3 is destroyed at
  // its closing brace, the pointer must not be used again.
  auto* kept = new TrackedImage(deleted);
  { TextureMapImage map(kept, 2); }
  EXPECT_FALSE(deleted) << "mode 2 leaves the image to its owner";
  { TextureMapImage map(kept, 3); }
  EXPECT_TRUE(deleted) << "mode 3 owns the image";

  // One 4 x 4 block of 16 bytes. Mode 1 has the low ownership bit set, as mode 3 does, so the map
  // frees the array and the test must not.
  auto* blocks = new unsigned char[16]();
  TextureMapS3TC owning(7, 4, 4, blocks, 1);
  owning.bind();
  EXPECT_EQ(owning.data(), nullptr) << "owned blocks go right after the upload";
  EXPECT_EQ(gl().GetError(), unsigned(GL_NO_ERROR));
}

TEST_F(Texture, CompressedUploadSendsTheBlocksUnchanged) {
  // DXT5 blocks of one colour: alpha 255, colour endpoints red (0xF800).
  const unsigned char block[16] = {255, 255, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
  // Blocks cover 4 x 4 pixels, so 5 x 3 rounds up to 2 x 1 blocks, or 32 bytes. In each block the
  // bytes 0x00, 0xF8 read as the little-endian 0xF800, full red, and the zero index bits pick the
  // first colour and the first alpha, 255.
  Bytes blocks;
  for (int i = 0; i < 2; ++i)
    blocks.insert(blocks.end(), block, block + 16);
  TextureMapS3TC map(9, 5, 3, blocks.data(), TextureMapInstantiator::MODE);
  EXPECT_EQ(map.main_memory_size(), 32u);
  CallLog log;
  const unsigned name = map.bind();
  EXPECT_EQ(log.count(Fn::CompressedTexImage2D, GL_TEXTURE_2D), 1u);
  // GL raises an error when the byte count does not fit the format and size, so a clean flag
  // confirms the 32 bytes.
  ASSERT_EQ(gl().GetError(), unsigned(GL_NO_ERROR)) << "32 bytes is what 5 x 3 DXT5 takes";
  for (const auto& call : log.calls())
    if (call.fn == Fn::CompressedTexImage2D) {
      // After target and level come the format, width and height. The size sent is the real 5 x 3,
      // not the 8 x 4 that the blocks cover.
      EXPECT_EQ(call.args[2], GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
      EXPECT_EQ(call.args[3], 5);
      EXPECT_EQ(call.args[4], 3);
    }
  drawTexturedQuad(name);
  EXPECT_EQ(m_context->pixel(4, 4), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(map.data(), blocks.data()) << "mode 2 keeps the caller's blocks";
}

TEST_F(Texture, InstantiatorDefersDeletionToTheRenderThread) {
  Bytes blob;
  ASSERT_TRUE(TextureCellEncoder::encodeImage(*solid(2, 2, 0, 0, 255), ImageCodec::IMAGE_RAW, blob));
  TextureMapInstantiator t;
  t.setPipelineContext(&m_pipeline);
  t.create_instance(0, 0, 0, blob.data(), static_cast<unsigned>(blob.size()));
  // The log opens after create_instance, so the single upload counted below belongs to the two
  // binds.
  CallLog log;
  const unsigned name = t.bind();
  EXPECT_NE(name, 0u);
  EXPECT_EQ(t.bind(), name);
  EXPECT_EQ(log.count(Fn::TexImage2D), 1u);
  // Callers have to use the name that bind returns, since textureName of the instantiator does not
  // give it.
  EXPECT_EQ(t.textureName(), 0u) << "the instantiator's own name stays 0";
  drawTexturedQuad(name);
  EXPECT_EQ(m_context->pixel(1, 1), (std::array<int, 4>{0, 0, 255, 255}));

  // An explicit release deletes the GL texture at once, without the queue; the second call finds
  // nothing to release and says so.
  EXPECT_TRUE(t.releaseTexture());
  EXPECT_FALSE(t.releaseTexture());
  EXPECT_EQ(log.count(Fn::DeleteTextures), 1u);
  // Binding again gives delete_instance a live texture to hand over.
  t.bind();
  EXPECT_EQ(log.count(Fn::TexImage2D), 2u);

  // Forgets the deletion made by releaseTexture, so the counts 0 and 1 below speak for
  // delete_instance alone.
  log.clear();
  t.delete_instance();
  EXPECT_EQ(log.count(Fn::DeleteTextures), 0u) << "not before the render thread drains the queue";
  EXPECT_EQ(m_pipeline.glCallbacks().size(), 1u);
  m_pipeline.glCallbacks().executeAll();
  EXPECT_EQ(log.count(Fn::DeleteTextures), 1u);
}

TEST_F(Texture, FaceSetTakesPositionsFromThePatch) {
  PatchDescription p = terraintest::squarePatch();
  p.exponentQ = 1; // scale 1
  // Reference 2 of the face set picks this corner, which is why 42 comes back as its z below.
  p.cornerHeights[2] = 42;
  Bytes patchBlob;
  ASSERT_TRUE(PatchEncoder::encode(p, patchBlob));
  PatchInstantiator patches(nullptr);
  patches.setPipelineContext(&m_pipeline);
  ASSERT_TRUE(patches.create_instance(0, 0, 0, patchBlob.data(), static_cast<unsigned>(patchBlob.size())));
  TerrainPatch* patch = patches.patch();

  Bytes faceSet;
  // References 2, 9 and 100 point into the patch, whereas the indices 0, 1, 2 point at the face
  // set's own three vertices. Only reference 2 lies within the patch's 8 vertices.
  ASSERT_TRUE(TextureCellEncoder::encodeFaceSet({2, 9, 100}, {{0, 0}, {65535, 0}, {0, 65535}},
                                                {0, 1, 2}, faceSet));
  binarystream::IStringStream in(std::string(faceSet.begin(), faceSet.end()));
  ReferencedFaceSetTexCoords16 f;
  f.load(in);
  CallLog log;
  // Called directly instead of through render, so no shaders have to be enabled.
  f.upload(patch, *m_manager);
  EXPECT_EQ(f.vertices()[0].x, 1.0f);
  EXPECT_EQ(f.vertices()[0].y, -1.0f);
  EXPECT_EQ(f.vertices()[0].z, 42.0f);
  EXPECT_EQ(f.vertices()[1].x, 0.0f) << "reference 9 is past the patch's 8 vertices";
  EXPECT_EQ(f.vertices()[1].z, 0.0f);
  EXPECT_TRUE(f.hasGLArrays());
  CallbackList callbacks = f.createDeleteCallbacks();
  // The arrays have moved into the callback: the face set is empty at once, while the GL buffers
  // live on until execute.
  EXPECT_FALSE(f.hasGLArrays());
  ASSERT_EQ(callbacks.size(), 1u);
  EXPECT_EQ(log.count(Fn::DeleteBuffers), 0u);
  callbacks.front()->execute();
  // One buffer each for positions, texture coordinates and indices.
  EXPECT_EQ(log.count(Fn::DeleteBuffers), 3u);
  patches.delete_instance();
}

TEST_F(Texture, DrawnPatchesAreDeletedOnTheRenderThread) {
  const PatchDescription p = terraintest::squarePatch();
  Bytes blob;
  ASSERT_TRUE(PatchEncoder::encode(p, blob));
  PatchInstantiator patches(nullptr);
  patches.setPipelineContext(&m_pipeline);
  ASSERT_TRUE(patches.create_instance(0, 0, 0, blob.data(), static_cast<unsigned>(blob.size())));
  std::shared_ptr<GLSLVertexShader> vertex;
  std::shared_ptr<GLSLFragmentShader> fragment;
  ASSERT_TRUE(m_manager->findGLSLVertexShader("WorldTransform", vertex));
  ASSERT_TRUE(m_manager->findGLSLFragmentShader("SolidColor", fragment));
  m_manager->enableGLSLVertexShader(vertex);
  m_manager->enableGLSLFragmentShader(fragment);
  m_manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  m_manager->setUniform("mvp", RenderManager::Matrix::identity());
  CallLog log;
  // Drawing makes the patch upload its buffers, so delete_instance has GL objects to hand over.
  patches.patch()->render(m_manager);
  EXPECT_GE(log.count(Fn::BufferData), 2u);
  EXPECT_TRUE(patches.patch()->mayHoldGLObjects());
  patches.delete_instance();
  // delete_instance itself must not touch GL; its work waits in the queue as a single callback.
  EXPECT_EQ(log.count(Fn::DeleteBuffers), 0u);
  EXPECT_EQ(m_pipeline.glCallbacks().size(), 1u);
  m_pipeline.glCallbacks().executeAll();
  // The render manager may still hold the last bound array itself.
  EXPECT_GE(log.count(Fn::DeleteBuffers), 1u);
  EXPECT_EQ(m_pipeline.glCallbacks().size(), 0u);
}
