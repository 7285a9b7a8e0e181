// Decoding LOD-mesh node blobs into LODMesh instances: inline vertices and
// vertex pools, texture coordinate flips, textures of every kind, and blobs
// whose indices or texture blocks do not fit.

#include "engine/image/ImageBuffer.h"
#include "engine/terrain/lodmesh/LODMesh.h"
#include "engine/terrain/lodmesh/LODMeshInstantiator.h"
#include "engine/terrain/lodmesh/MeshCellEncoder.h"
#include "engine/terrain/lodmesh/QuadtreeVertexPool.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/terrain/texture/TextureMap.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

using namespace lodmesh;
using testsupport::LogCapture;

namespace {

// The parameter type does the work: a size_t such as blob.size() is narrowed to 32 bits in the
// call.
std::uint32_t u32(std::uint32_t v) { return v; }

// Two stored vertices but three indices. The uneven counts tell a decoder that expands vertices by
// index, giving 3, from one that copies them as stored. No texture is set, so decoding it also
// logs a texture error.
MeshCellMesh degenerateTriangle() {
  MeshCellMesh mesh;
  mesh.positions = {{1, 2, 3}, {4, 5, 6}};
  mesh.texCoords = {{0.25f, 0.25f}, {0.5f, 1.0f}};
  mesh.indices = {0, 1, 1};
  return mesh;
}

// The first pixel belongs to the roof, so a decoded image must start with the red value 250.
MeshCellTexture rgbTexture(ImageCodec::ImageEncoding encoding, unsigned w = 8, unsigned h = 4) {
  ImageBuffer image;
  const unsigned char roof[3] = {250, 10, 10}, wall[3] = {10, 10, 250};
  makeBoxTextureImage(image, w, h, roof, wall);
  return MeshCellTexture::encode(image, encoding);
}

// Keeps a decoded mesh together with what it depends on. The destructor's body runs before the
// members go, so the mesh is deleted while the blob it may point into still exists.
struct Decoded {
  std::unique_ptr<LODMeshInstantiator> instantiator;
  std::vector<unsigned char> blob; // kept: DXT maps point into it
  bool ok = false;

  // Null when the node failed to decode or its instance was already deleted.
  LODMesh* mesh() const { return instantiator->mesh(); }
  ~Decoded() {
    // Tests may have called delete_instance() themselves, so a second call without an instance has
    // to do nothing.
    if (instantiator)
      instantiator->delete_instance();
  }
};

// Encodes the meshes and decodes them again for one cell. The pool, if given, must outlive the
// result, because the instantiator keeps the pointer.
std::unique_ptr<Decoded> decode(const std::vector<MeshCellMesh>& meshes, bool flip = false,
                                const QuadtreeVertexPool* pool = nullptr, unsigned base = 0,
                                unsigned x = 0, unsigned y = 0, unsigned level = 0) {
  MeshCellEncoder encoder;
  for (const MeshCellMesh& mesh : meshes)
    encoder.add(mesh);
  // Returned through a pointer because Decoded cannot be moved or copied: its destructor
  // suppresses the implicit move, and the unique_ptr member forbids the copy.
  std::unique_ptr<Decoded> d(new Decoded);
  // The record layout has to match the one the instantiator expects for this cell: pool indices
  // from the base level down, own vertices above it or without a pool.
  d->blob = encoder.encode(pool && level >= base);
  d->instantiator.reset(new LODMeshInstantiator(pool, base, flip));
  // Decodes from d->blob and not from a local buffer, since compressed textures stay in it.
  d->ok = d->instantiator->create_instance(x, y, level, d->blob.data(),
                                           static_cast<std::uint32_t>(d->blob.size()));
  return d;
}

Vector3<float> position(const Mesh<4>& mesh, unsigned k) {
  const float* p = mesh.positions() + 3 * k;
  return {p[0], p[1], p[2]};
}

Vector2<float> texCoord(const Mesh<4>& mesh, unsigned k) {
  const float* t = mesh.texCoords() + 2 * k;
  return {t[0], t[1]};
}

} // namespace

TEST(LodMeshInstantiator, EmptyBlobGivesAnEmptyMesh) {
  auto d = decode({});
  ASSERT_TRUE(d->ok);
  ASSERT_NE(d->mesh(), nullptr);
  EXPECT_EQ(d->mesh()->count(), 0u);
  EXPECT_EQ(d->instantiator->reportMemoryConsumption(), 0u);
  // The counter covers every LODMesh in the process, so this holds only if earlier tests left none
  // alive.
  EXPECT_EQ(LODMesh::liveCount(), 1);
  d->instantiator->delete_instance();
  EXPECT_EQ(d->instantiator->instance(), nullptr);
  EXPECT_EQ(LODMesh::liveCount(), 0);
}

TEST(LodMeshInstantiator, IndicesPickStoredVertices) {
  LogCapture log; // the untextured record's decode error is expected
  auto d = decode({degenerateTriangle()}, false, nullptr, 0, 3, 4, 5);
  ASSERT_TRUE(d->ok);
  const LODMesh& lodMesh = *d->mesh();
  EXPECT_EQ(lodMesh.x(), 3u);
  EXPECT_EQ(lodMesh.level(), 5u);
  ASSERT_EQ(lodMesh.count(), 1u);
  const Mesh<4>& mesh = *lodMesh.mesh(0);
  // One position per index, not per stored vertex.
  ASSERT_EQ(mesh.positionCount(), 3u);
  EXPECT_FALSE(mesh.hasNormals());
  EXPECT_FALSE(mesh.hasColours());
  EXPECT_EQ(position(mesh, 0), Vector3<float>(1, 2, 3));
  EXPECT_EQ(position(mesh, 1), Vector3<float>(4, 5, 6));
  EXPECT_EQ(position(mesh, 2), Vector3<float>(4, 5, 6)); // the last two coincide
  EXPECT_EQ(texCoord(mesh, 2), Vector2<float>(0.5f, 1.0f));
  EXPECT_EQ(lodMesh.texture(0), nullptr);
  // Three vertices of 12 bytes of position and 8 bytes of texture coordinates, 60 bytes in all.
  EXPECT_EQ(d->instantiator->reportMemoryConsumption(), 3u * (12 + 8));
}

TEST(LodMeshInstantiator, FlipTurnsTIntoOneMinusT) {
  LogCapture log;
  for (bool flip : {false, true}) {
    auto d = decode({degenerateTriangle()}, flip);
    ASSERT_TRUE(d->ok);
    const Mesh<4>& mesh = *d->mesh()->mesh(0);
    // Only the second coordinate changes: 0.25 becomes 0.75 and, in the next line, 1.0 becomes
    // 0.0. The first stays as stored.
    EXPECT_EQ(texCoord(mesh, 0), flip ? Vector2<float>(0.25f, 0.75f) : Vector2<float>(0.25f, 0.25f));
    EXPECT_EQ(texCoord(mesh, 1), flip ? Vector2<float>(0.5f, 0.0f) : Vector2<float>(0.5f, 1.0f));
  }
}

TEST(LodMeshInstantiator, TexturesOfEveryKind) {
  MeshCellMesh dxt = degenerateTriangle(), raw = dxt, png = dxt;
  dxt.texture = rgbTexture(ImageCodec::IMAGE_DXT1, 5, 3);
  raw.texture = rgbTexture(ImageCodec::IMAGE_RAW);
  png.texture = rgbTexture(ImageCodec::IMAGE_PNG);
  // Width and height take 8 bytes. 5 x 3 texels round up to 2 x 1 blocks of 4 x 4, at 8 bytes each
  // for DXT1, so the record has 24 bytes.
  ASSERT_EQ(dxt.texture.bytes.size(), 8u + 8 * 2 * 1);
  auto d = decode({dxt, raw, png});
  ASSERT_TRUE(d->ok);
  ASSERT_EQ(d->mesh()->count(), 3u);

  auto* s3tc = dynamic_cast<TextureMapS3TC*>(d->mesh()->texture(0));
  ASSERT_NE(s3tc, nullptr);
  EXPECT_EQ(s3tc->encoding(), 7u);
  EXPECT_EQ(s3tc->getWidth(), 5u);
  EXPECT_EQ(s3tc->getHeight(), 3u);
  EXPECT_EQ(s3tc->mode(), 2u);
  // The blocks are read in place: the map points into the blob.
  EXPECT_GE(s3tc->data(), d->blob.data());
  EXPECT_LT(s3tc->data(), d->blob.data() + d->blob.size());
  // The width field lies 8 bytes before the blocks, with its low byte first.
  EXPECT_EQ(s3tc->data()[-8], 5);

  // Raw and PNG records both end up as decoded images. PNG is lossless, so the same exact pixel
  // check fits both.
  for (unsigned i : {1u, 2u}) {
    auto* image = dynamic_cast<TextureMapImage*>(d->mesh()->texture(i));
    ASSERT_NE(image, nullptr) << i;
    EXPECT_EQ(image->mode(), 3u);
    EXPECT_EQ(image->getWidth(), 8u);
    EXPECT_EQ(image->getHeight(), 4u);
    ASSERT_NE(image->image(), nullptr);
    EXPECT_EQ(image->image()->pixels()[0], 250);
  }
  // Three meshes of 3 vertices at 20 bytes are 180, the DXT blocks without their size fields are
  // 16, and two RGB images of 8 x 4 are 192: 388 bytes together.
  EXPECT_EQ(d->instantiator->reportMemoryConsumption(), 3u * 3 * 20 + 16 + 2 * 8 * 4 * 3);
}

TEST(LodMeshInstantiator, ZeroSizedTextureLeavesOnlyThatMeshBare) {
  MeshCellMesh zero = degenerateTriangle(), next = degenerateTriangle();
  // Zero width with data behind it: the decoder still has to step over these bytes to find the
  // next record.
  zero.texture = MeshCellTexture::compressed(7, 0, 4, std::vector<unsigned char>(16, 0));
  next.texture = rgbTexture(ImageCodec::IMAGE_RAW);
  // A position of its own shows at the end that the second mesh was read from the right offset and
  // is not a repeat of the first.
  next.positions[0] = Vector3<float>(7, 7, 7);
  LogCapture log;
  auto d = decode({zero, next});
  ASSERT_TRUE(d->ok);
  EXPECT_EQ(log.count("[w 10] texture with zero width/height!"), 1u);
  ASSERT_EQ(d->mesh()->count(), 2u);
  EXPECT_EQ(d->mesh()->texture(0), nullptr);
  ASSERT_NE(d->mesh()->texture(1), nullptr);
  EXPECT_EQ(d->mesh()->texture(1)->getWidth(), 8u);
  EXPECT_EQ(position(*d->mesh()->mesh(1), 0), Vector3<float>(7, 7, 7));
}

TEST(LodMeshInstantiator, DxtBlocksMustBeInTheRecord) {
  // 8 x 8 DXT5 needs 4 blocks of 16 bytes; one byte short must not be
  // uploaded, which would read past the blob.
  struct Case {
    // What is needed is the sides rounded up to whole blocks: 5 x 5 takes 2 x 2 blocks of 16
    // bytes, so 63 is one short. For 0xFFFFFFFF, adding 3 in 32 bits wraps to 2, which makes zero
    // blocks and would let the record pass; the count must be wider. Bytes left over, as with 100
    // for a single block, do no harm.
    std::uint32_t encoding, width, height;
    std::size_t blockBytes;
    bool textured;
  } cases[] = {
      {9, 8, 8, 64, true}, {9, 8, 8, 63, false}, {7, 8, 8, 32, true}, {8, 5, 5, 63, false},
      {5, 0xFFFFFFFFu, 0xFFFFFFFFu, 8, false}, {7, 4, 4, 100, true}};
  for (const Case& c : cases) {
    MeshCellMesh mesh = degenerateTriangle();
    // The filler value is arbitrary, since the decision rests on the sizes alone.
    mesh.texture = MeshCellTexture::compressed(c.encoding, c.width, c.height,
                                               std::vector<unsigned char>(c.blockBytes, 0x55));
    LogCapture log;
    auto d = decode({mesh});
    ASSERT_TRUE(d->ok);
    // The node itself decodes in each case; only the texture is given up.
    EXPECT_EQ(d->mesh()->texture(0) != nullptr, c.textured)
        << c.encoding << " " << c.width << "x" << c.height << " with " << c.blockBytes;
    if (!c.textured) {
      EXPECT_EQ(log.count("[w 10] texture of "), 1u);
    }
  }
  // A compressed record too short for its width and height.
  MeshCellMesh stub = degenerateTriangle();
  // Set field by field, because compressed() would write the full 8 bytes of width and height.
  // Here there are only 3.
  stub.texture.encoding = 7;
  stub.texture.bytes = {4, 0, 0};
  LogCapture log;
  auto d = decode({stub});
  ASSERT_TRUE(d->ok);
  EXPECT_EQ(d->mesh()->texture(0), nullptr);
}

TEST(LodMeshInstantiator, UndecodableTextureIsReportedAndDropped) {
  MeshCellMesh mesh = degenerateTriangle();
  // An encoding the decoder knows, with bytes that are no PNG; the second mesh has an encoding it
  // does not know. Either way the mesh stays and only its texture is null.
  mesh.texture.encoding = 6;
  mesh.texture.bytes = {1, 2, 3, 4, 5};
  MeshCellMesh gif = degenerateTriangle();
  gif.texture.encoding = 10;
  gif.texture.bytes = {1, 2, 3};
  LogCapture log;
  auto d = decode({mesh, gif});
  ASSERT_TRUE(d->ok);
  EXPECT_EQ(d->mesh()->texture(0), nullptr);
  EXPECT_EQ(d->mesh()->texture(1), nullptr);
  EXPECT_EQ(log.count("[e] Error decoding LODMesh texture! (encoding type is PNG)"), 1u);
  EXPECT_EQ(log.count("[e] Error decoding LODMesh texture! (encoding type is Unknown)"), 1u);
}

TEST(LodMeshInstantiator, IndexPastTheVerticesFailsTheNode) {
  MeshCellMesh bad = degenerateTriangle();
  bad.indices = {0, 1, 2}; // v = 2
  LogCapture log;
  // The good mesh comes first, so the failure strikes a node that is already partly built. Unlike
  // a bad texture, a bad index costs the whole node, and the message counts meshes from 0.
  auto d = decode({degenerateTriangle(), bad}, false, nullptr, 0, 6, 7, 8);
  EXPECT_FALSE(d->ok);
  EXPECT_EQ(d->mesh(), nullptr);
  // The part already built was freed too.
  EXPECT_EQ(LODMesh::liveCount(), 0);
  EXPECT_EQ(log.count("[e] Could not instantiate node 6,7@8: mesh 1 indexes past its vertices"),
            1u);
}

TEST(LodMeshInstantiator, TruncatedBlobFailsTheNode) {
  MeshCellEncoder encoder;
  encoder.add(degenerateTriangle());
  std::vector<unsigned char> blob = encoder.encode(false);
  // A single missing byte at the end is enough, so the length must be checked before the record is
  // read. The instantiator is called directly because decode() passes whole blobs only.
  blob.resize(blob.size() - 1);
  LODMeshInstantiator instantiator;
  LogCapture log;
  EXPECT_FALSE(instantiator.create_instance(1, 2, 3, blob.data(), u32(blob.size())));
  EXPECT_EQ(instantiator.instance(), nullptr);
  EXPECT_EQ(log.count("[e] Could not instantiate node 1,2@3: mesh 0 of 1 runs past the end"), 1u);
}

TEST(LodMeshInstantiator, PoolVerticesAtAndBelowTheBaseLevel) {
  testsupport::TempDir dir;
  const std::string prefix = (dir / "set-").string();
  // Base level 1: cell (1, 0, 1) owns pool 1, and so do its descendants.
  ASSERT_TRUE(QuadtreeVertexPool::writePoolFile(prefix + "1.vp", {{10, 0, 0}, {11, 0, 0}, {12, 0, 0}}));
  QuadtreeVertexPool pool;
  // Loading succeeds with one of the four possible files of level 1 present.
  ASSERT_TRUE(pool.loadVertexPool(prefix, 1));

  MeshCellMesh pooled;
  // Out of order on purpose, so that positions copied straight from the pool would not pass: the
  // expected x values are 12, 10, 11.
  pooled.indices = {2, 0, 1};
  // With a pool the record still carries texture coordinates, one for each index and not one for
  // each pool vertex.
  pooled.texCoords = {{0, 0.25f}, {1, 0}, {1, 1}};
  pooled.texture = rgbTexture(ImageCodec::IMAGE_RAW);
  auto d = decode({pooled}, true, &pool, 1, 3, 1, 2); // level 2, cell (3, 1) -> pool 1
  ASSERT_TRUE(d->ok);
  const Mesh<4>& mesh = *d->mesh()->mesh(0);
  EXPECT_EQ(position(mesh, 0), Vector3<float>(12, 0, 0));
  EXPECT_EQ(position(mesh, 2), Vector3<float>(11, 0, 0));
  EXPECT_EQ(texCoord(mesh, 0), Vector2<float>(0, 0.75f)); // one coordinate per mesh vertex
  EXPECT_NE(d->mesh()->texture(0), nullptr);

  // Above the base level the record carries its own vertices.
  LogCapture log;
  // Level 0 is above base level 1, so the pool is passed but must not be used.
  auto above = decode({degenerateTriangle()}, false, &pool, 1, 0, 0, 0);
  ASSERT_TRUE(above->ok);
  EXPECT_EQ(position(*above->mesh()->mesh(0), 0), Vector3<float>(1, 2, 3));
}

TEST(LodMeshInstantiator, PoolProblemsFailTheNode) {
  testsupport::TempDir dir;
  const std::string prefix = (dir / "set-").string();
  ASSERT_TRUE(QuadtreeVertexPool::writePoolFile(prefix + "0.vp", {{1, 1, 1}, {2, 2, 2}}));
  QuadtreeVertexPool pool;
  // Missing files are tolerated while loading; they show only when a node asks for one of those
  // pools.
  ASSERT_TRUE(pool.loadVertexPool(prefix, 2)); // pools 1..15 are missing

  MeshCellMesh pooled;
  pooled.indices = {0, 1, 1};
  pooled.texCoords = {{0, 0}, {0, 0}, {0, 0}};
  {
    LogCapture log;
    auto d = decode({pooled}, false, &pool, 2, 3, 4, 5); // (3 >> 3) + ((4 >> 3) << 2) = 0
    EXPECT_TRUE(d->ok);
  }
  {
    LogCapture log;
    // The shift is 5 - 2 = 3, and 8 >> 3 = 1 selects a pool that was not loaded.
    auto d = decode({pooled}, false, &pool, 2, 8, 0, 5); // pool 1
    EXPECT_FALSE(d->ok);
    EXPECT_EQ(d->mesh(), nullptr);
    EXPECT_EQ(log.count("[e] Could not instantiate node 8,0@5 because of missing vertex pool."),
              1u);
  }
  {
    // Back in cell (3, 4), whose pool does exist, so only the index 2 is at fault.
    pooled.indices = {0, 1, 2}; // the pool holds 2 vertices
    LogCapture log;
    auto d = decode({pooled}, false, &pool, 2, 3, 4, 5);
    EXPECT_FALSE(d->ok);
    EXPECT_EQ(log.count("mesh 0 indexes past its vertex pool (2)"), 1u);
  }
  // Neither the failed nodes nor the successful one, deleted at the end of its block, left a mesh
  // behind.
  EXPECT_EQ(LODMesh::liveCount(), 0);
}

TEST(LodMeshInstantiator, CloneSerializeAndDelete) {
  QuadtreeVertexPool pool;
  LODMeshInstantiator prototype(&pool, 4, true);
  // The clone shares the pool by pointer and takes over the settings, but starts without an
  // instance.
  std::unique_ptr<StreamInstantiator> clone(prototype.clone());
  auto* copy = dynamic_cast<LODMeshInstantiator*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->vertexPool(), &pool);
  EXPECT_EQ(copy->baseLevel(), 4u);
  EXPECT_TRUE(copy->flipV());
  EXPECT_EQ(copy->instance(), nullptr);

  LogCapture log;
  // A value other than zero, so that the reset to 0 can be seen.
  std::uint32_t size = 77;
  EXPECT_EQ(prototype.serialize_instance(size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(log.count("[e] LODMeshInstantiator: should never get here..."), 1u);
  // Preparation accepts even a null blob of size 0.
  EXPECT_TRUE(prototype.prepare_instance(0, 0, 0, nullptr, 0, 1.0f));
}

TEST(LodMeshInstantiator, DrawnMeshIsDeletedOnTheRenderThread) {
  PipelineContext context;
  auto d = decode({});
  ASSERT_TRUE(d->ok);
  // Set before the deletion, which uses this context's callback queue. The context is declared
  // first and so outlives the mesh's holder.
  d->instantiator->setPipelineContext(&context);
  LODMesh* lodMesh = d->mesh();
  // As if drawn: render() marks GL objects (it draws nothing without meshes
  // and needs no GL context for that).
  lodMesh->render(nullptr);
  ASSERT_TRUE(lodMesh->hasGLObjects());
  d->instantiator->delete_instance();
  EXPECT_EQ(d->instantiator->instance(), nullptr);
  // GL objects may only be freed where their context is current, so delete_instance() lets go of
  // the mesh at once but only queues its deletion. It remains alive until the queue runs.
  EXPECT_EQ(context.glCallbacks().size(), 1u);
  // The queue of the instantiator's own context is used, not the shared one.
  EXPECT_EQ(PipelineContext::shared().glCallbacks().size(), 0u);
  EXPECT_EQ(LODMesh::liveCount(), 1);
  // Stands in for the render thread working off its callbacks.
  context.glCallbacks().executeAll();
  EXPECT_EQ(LODMesh::liveCount(), 0);
}
