// Texture cells on the pipeline side: decoration trailers, image decoding,
// compressed payloads kept in place, memory reports and the GL callback
// queue. Nothing here needs a GL context: no texture is ever bound.

#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/image/ImageBuffer.h"
#include "engine/terrain/texture/IStringStream.h"
#include "engine/terrain/texture/RefMeshAndTexture.h"
#include "engine/terrain/texture/TextureCellEncoder.h"
#include "engine/terrain/texture/TextureMapInstantiator.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <memory>
#include <stdexcept>

namespace {

using Bytes = std::vector<unsigned char>;

// Bytes count up from seed and wrap at 256, so pixel byte i is seed + i and two blobs can be told
// apart by their first pixel. The blob is 16 bytes of header plus three per pixel: 19 bytes for a
// 1 x 1 image.
Bytes rawBlob(unsigned width, unsigned height, unsigned char seed = 1) {
  ImageBuffer image;
  image.init(width, height, STORAGE_I888);
  for (std::size_t i = 0; i < image.byteSize(); ++i)
    image.pixels()[i] = static_cast<unsigned char>(seed + i);
  Bytes blob;
  EXPECT_TRUE(TextureCellEncoder::encodeImage(image, ImageCodec::IMAGE_RAW, blob));
  return blob;
}

// No image is compressed here: the blocks are one repeated byte, in the amount dataSize asks for,
// which is what encodeBlocks insists on. The tests using it look at sizes and ownership, not at
// colours.
Bytes dxtBlob(unsigned encoding, unsigned width, unsigned height) {
  Bytes blocks(TextureMapS3TC::dataSize(encoding, width, height), 0x5A);
  Bytes blob;
  EXPECT_TRUE(TextureCellEncoder::encodeBlocks(encoding, width, height, blocks, blob));
  return blob;
}

// Vertex i refers to i and has s = 100 * i and t = 65535. Three vertices encode to 36 bytes, four
// to 48.
Bytes faceSet(unsigned vertices) {
  std::vector<std::uint16_t> references(vertices);
  std::vector<std::pair<std::uint16_t, std::uint16_t>> st(vertices);
  for (unsigned i = 0; i < vertices; ++i) {
    references[i] = static_cast<std::uint16_t>(i);
    st[i] = {static_cast<std::uint16_t>(i * 100), 65535};
  }
  std::vector<std::uint16_t> indices;
  // The triangles fan out from vertex 0: four vertices give 0 1 2 and 0 2 3. Writing the bound as
  // i + 2 < vertices avoids an unsigned underflow for fewer than three.
  for (unsigned i = 0; i + 2 < vertices; ++i)
    indices.insert(indices.end(), {0, static_cast<std::uint16_t>(i + 1),
                                   static_cast<std::uint16_t>(i + 2)});
  Bytes out;
  EXPECT_TRUE(TextureCellEncoder::encodeFaceSet(references, st, indices, out));
  return out;
}

Bytes decoration(unsigned vertices, const Bytes& texture) {
  return TextureCellEncoder::refMeshAndTexture(faceSet(vertices), texture);
}

unsigned length(const Bytes& b) { return static_cast<unsigned>(b.size()); }

// A cell texture whose decoration carries a texture with a decoration, and
// so on `depth` times. Laid out directly (images and face sets from the
// outside in, then the trailers from the inside out), as re-encoding every
// level would copy the growing blob each time.
Bytes nestedBlob(unsigned depth) {
  // With an image of 19 bytes and a face set of 36, depth 2 gives image, faces, image, faces,
  // image, trailer, trailer: 161 bytes.
  const Bytes image = rawBlob(1, 1);
  const Bytes faces = faceSet(3);
  Bytes blob;
  for (unsigned d = 0; d < depth; ++d) {
    blob.insert(blob.end(), image.begin(), image.end());
    blob.insert(blob.end(), faces.begin(), faces.end());
  }
  blob.insert(blob.end(), image.begin(), image.end());
  // The innermost texture is a bare image, so the first trailer written has only that inside: 36 +
  // 19 + 16 = 71 bytes.
  std::uint64_t inner = image.size();
  for (unsigned d = 0; d < depth; ++d) {
    // The trailer's size covers its face set, the texture inside and itself.
    const std::uint64_t size = faces.size() + inner + TextureMapInstantiator::TRAILER_SIZE;
    // The two fields of a trailer, size and then type, in the machine's byte order; 3 is the type
    // the other tests give to decorations with a face set and texture.
    const std::uint32_t fields[2] = {static_cast<std::uint32_t>(size), 3};
    const auto* bytes = reinterpret_cast<const unsigned char*>(fields);
    blob.insert(blob.end(), bytes, bytes + 8);
    blob.insert(blob.end(), TextureMapInstantiator::TRAILER_MARK,
                TextureMapInstantiator::TRAILER_MARK + 8);
    // One level further out, the texture is its own image plus the whole decoration just closed:
    // 19 + 71 = 90, which makes the next trailer's size 36 + 90 + 16 = 142.
    inner = image.size() + size;
  }
  return blob;
}

// How deep the decorations of a created instance go.
unsigned decorationDepth(TextureMapInstantiator& t) {
  // Follows the single decorator of each level into its texture and stops at the first level
  // without exactly one. The loop adds to depth after its body, so inside it the texture just
  // reached is at depth + 1, the outermost being 0.
  unsigned depth = 0;
  for (TextureMapInstantiator* level = &t; level->getDecoratorCount() == 1; ++depth) {
    auto* decoration = dynamic_cast<RefMeshAndTexture*>(level->getDecorator(0).get());
    if (!decoration)
      break;
    level = &decoration->texture();
    EXPECT_EQ(level->depth(), depth + 1);
    EXPECT_EQ(decoration->faceSet().vertexCount(), 3u);
    EXPECT_TRUE(level->image() && level->image()->width() == 1) << "level " << depth + 1;
  }
  return depth;
}

// The cast is unchecked: the decorator must exist and be of this type, so callers assert the count
// first. The reference is good only until the instance is deleted.
RefMeshAndTexture& decoratorAt(TextureMapInstantiator& t, unsigned i) {
  return static_cast<RefMeshAndTexture&>(*t.getDecorator(i));
}

} // namespace

// Trailers are found from the blob's end, which meets the last decoration first. The differing
// vertex counts, 3 and 4, show that the decorators still come out in the order they were appended.
TEST(TextureInstantiator, TrailersBecomeDecoratorsInBlobOrder) {
  const Bytes image = rawBlob(3, 2);
  const Bytes inner = rawBlob(1, 1, 9);
  Bytes blob = image;
  TextureCellEncoder::appendDecoration(blob, 3, decoration(3, inner));
  TextureCellEncoder::appendDecoration(blob, 3, decoration(4, dxtBlob(7, 4, 4)));

  TextureMapInstantiator t;
  ASSERT_TRUE(t.create_instance(1, 2, 3, blob.data(), length(blob)));
  // instance() returns an untyped pointer to the TextureMap part. Going through that base before
  // void* matters, since a base need not share the address of the whole object.
  EXPECT_EQ(t.instance(), static_cast<void*>(static_cast<TextureMap*>(&t)));
  ASSERT_EQ(t.getDecoratorCount(), 2u);
  RefMeshAndTexture& first = decoratorAt(t, 0);
  RefMeshAndTexture& second = decoratorAt(t, 1);
  EXPECT_EQ(first.faceSet().vertexCount(), 3u);
  EXPECT_EQ(second.faceSet().vertexCount(), 4u);
  // Each decoration's texture part is exactly its own blob, read in place.
  EXPECT_EQ(first.textureLength(), inner.size());
  // The pointer lies inside the outer blob, past the image and the first face set. Nothing was
  // copied, so the blob must stay alive as long as the instance.
  EXPECT_EQ(first.textureData(), blob.data() + image.size() + faceSet(3).size());
  EXPECT_TRUE(first.texture().isDecoded());
  ASSERT_TRUE(first.texture().image());
  EXPECT_EQ(first.texture().image()->pixels()[0], 9);
  EXPECT_EQ(second.texture().encoding(), 7u);

  ASSERT_TRUE(t.image());
  EXPECT_EQ(t.encoding(), 1u);
  EXPECT_EQ(t.image()->width(), 3u);
  // The last of 3 * 2 * 3 bytes: seed 1 plus index 17.
  EXPECT_EQ(t.image()->pixels()[17], 18);
  // 18 bytes of image, plus for each decoration its texture and face set.
  const unsigned firstBytes = 3 + 3 * 2 + 3 * 2 + 2 * 3 * 16;
  const unsigned secondBytes = 0 + 4 * 2 + 6 * 2 + 2 * 4 * 16;
  EXPECT_EQ(first.reportMemoryConsumption(), firstBytes);
  EXPECT_EQ(second.reportMemoryConsumption(), secondBytes);
  EXPECT_EQ(t.reportMemoryConsumption(), 18 + firstBytes + secondBytes);
  t.delete_instance();
}

TEST(TextureInstantiator, UnknownAndShortTrailers) {
  Bytes blob = rawBlob(2, 2);
  // A decoration of a type no decorator exists for is passed over, and the image in front of it
  // still decodes.
  TextureCellEncoder::appendDecoration(blob, 7, Bytes(5, 0xAA));
  TextureMapInstantiator t;
  t.create_instance(0, 0, 0, blob.data(), length(blob));
  EXPECT_EQ(t.getDecoratorCount(), 0u);
  ASSERT_TRUE(t.image());
  EXPECT_EQ(t.image()->width(), 2u);

  // Fewer than 16 bytes can carry no trailer, even one that ends in the mark.
  const Bytes tiny = {'x', 'x', 'T', 'e', 'x', 'D', 'e', 'c', 'o', 0};
  std::uint32_t n = length(tiny);
  TextureMapInstantiator u;
  EXPECT_FALSE(u.readDecorator(tiny.data(), n));
  EXPECT_EQ(n, tiny.size());
  t.delete_instance();
}

TEST(TextureInstantiator, MalformedTrailersStayInsideTheBlob) {
  // A size of 0 keeps the correct one from appendDecoration; another value overwrites it. stripped
  // tells whether readDecorator takes the decoration off the blob although it cannot use it.
  struct Case {
    const char* name;
    std::uint32_t size;
    Bytes data;
    std::uint32_t type;
    bool stripped;
    const char* message;
  };
  Bytes badTag = faceSet(3);
  badTag[0] ^= 1;
  Bytes lyingCount = faceSet(3);
  // The vertex count follows the four bytes of tag. It now claims far more vertices than the 36
  // bytes hold.
  lyingCount[4] = 0xFF;
  lyingCount[5] = 0xFF;
  Bytes badIndex = faceSet(3);
  // The last index is two bytes long, and this changes its first byte from 2 to 7, past the three
  // vertices.
  badIndex[badIndex.size() - 2] = 7;
  const Case cases[] = {
      {"size below 16", 15, Bytes(20, 0), 3, false, "decoration trailer of 15 bytes"},
      {"size past the blob", 100000, Bytes(20, 0), 3, false, "decoration trailer of 100000 bytes"},
      {"tag", 0, badTag, 3, true, "unexpexted FourCC in ReferencedFaceSetTexCoords16"},
      {"count past the data", 0, lyingCount, 3, true, "IStreamWrapper::read: error during input"},
      {"index past the vertices", 0, badIndex, 3, true, "index 7 past its 3 vertices"},
  };
  for (const Case& c : cases) {
    Bytes blob = rawBlob(2, 2);
    const std::size_t imageBytes = blob.size();
    TextureCellEncoder::appendDecoration(blob, c.type, c.data);
    // The trailer is the last 16 bytes and begins with its size.
    if (c.size)
      std::memcpy(&blob[blob.size() - 16], &c.size, 4);
    TextureMapInstantiator t;
    std::uint32_t n = length(blob);
    testsupport::LogCapture log;
    EXPECT_EQ(t.readDecorator(blob.data(), n), c.stripped) << c.name;
    // A wrong size leaves n alone, as nobody can tell where the decoration starts. If only the
    // content is bad, the size still holds, so n drops to the image's length and reading can go on
    // from there.
    EXPECT_EQ(n, c.stripped ? imageBytes : blob.size()) << c.name;
    EXPECT_EQ(t.getDecoratorCount(), 0u) << c.name;
    EXPECT_EQ(log.count(c.message), 1u) << c.name << ": " << log.err();
  }
}

TEST(TextureInstantiator, CompressedPayloadStaysInTheBlob) {
  const Bytes blob = dxtBlob(7, 256, 256);
  // 64 x 64 blocks of 8 bytes are 32768, after 4 bytes of encoding and 8 of width and height.
  ASSERT_EQ(blob.size(), 4u + 8 + 32768);
  PipelineContext context;
  TextureMapInstantiator t;
  t.setPipelineContext(&context);
  t.create_instance(0, 0, 0, blob.data(), length(blob));
  EXPECT_TRUE(t.isDecoded());
  EXPECT_EQ(t.image(), nullptr) << "no image buffer for compressed data";
  // No pixel memory belongs to the instance; the payload is the caller's blob.
  EXPECT_EQ(t.reportMemoryConsumption(), 0u);
  // The texture map is made on demand: creating the instance leaves it out, and asking for size
  // and format brings it into being.
  EXPECT_FALSE(t.hasTextureMap());
  EXPECT_EQ(t.getWidth(), 256u);
  EXPECT_EQ(t.getHeight(), 256u);
  EXPECT_EQ(t.getFormat(), 0u);
  EXPECT_TRUE(t.hasTextureMap());

  t.delete_instance();
  EXPECT_FALSE(t.hasTextureMap());
  // Deleting drops the map at once but leaves its GL clean-up as one callback in the context's
  // queue, since GL calls need the thread that owns the context. executeAll is what empties the
  // queue.
  EXPECT_EQ(context.glCallbacks().size(), 1u);
  EXPECT_EQ(&t.gl_callbacks(), &context.glCallbacks());
  context.glCallbacks().executeAll();
  EXPECT_EQ(context.glCallbacks().size(), 0u);
}

TEST(TextureInstantiator, ShortCompressedPayloadIsRefused) {
  for (unsigned encoding : {5u, 7u, 8u, 9u}) {
    Bytes blob = dxtBlob(encoding, 5, 3);
    // 5 x 3 pixels take two whole blocks. One byte short is enough for the payload to be refused,
    // with a single message, no map and a width of 0.
    blob.pop_back();
    TextureMapInstantiator t;
    testsupport::LogCapture log;
    t.create_instance(0, 0, 0, blob.data(), length(blob));
    EXPECT_EQ(log.count("5 x 3 texture needs"), 1u) << encoding;
    EXPECT_EQ(t.getWidth(), 0u);
    EXPECT_FALSE(t.hasTextureMap());
    EXPECT_EQ(t.bind(), 0u) << "nothing to bind, no GL touched";
    t.delete_instance();
  }
  // A size whose blocks overflow 32 bits is refused too.
  Bytes huge = dxtBlob(9, 4, 4);
  // Rounding this up to blocks in 32 bits wraps: 0xFFFFFFFF + 3 becomes 2, and 2 / 4 is 0 blocks,
  // which a payload of any length would satisfy. The size has to be worked out in a wider type or
  // checked first.
  const std::uint32_t big = 0xFFFFFFFFu;
  std::memcpy(&huge[4], &big, 4);
  std::memcpy(&huge[8], &big, 4);
  TextureMapInstantiator t;
  testsupport::LogCapture log;
  t.create_instance(0, 0, 0, huge.data(), length(huge));
  EXPECT_FALSE(t.hasTextureMap());
  EXPECT_EQ(t.getWidth(), 0u);
}

TEST(TextureInstantiator, DeleteThenCreateRebuildsTheDecoratorsOnce) {
  Bytes blob = rawBlob(2, 2);
  TextureCellEncoder::appendDecoration(blob, 3, decoration(3, rawBlob(1, 1)));
  TextureCellEncoder::appendDecoration(blob, 3, decoration(3, rawBlob(1, 1)));
  PipelineContext context;
  TextureMapInstantiator t;
  t.setPipelineContext(&context);
  t.create_instance(0, 0, 0, blob.data(), length(blob));
  EXPECT_EQ(t.getDecoratorCount(), 2u);
  t.delete_instance();
  EXPECT_EQ(t.getDecoratorCount(), 0u);
  EXPECT_FALSE(t.isDecoded());
  EXPECT_EQ(t.image(), nullptr);
  EXPECT_EQ(t.instance(), nullptr);
  EXPECT_EQ(t.reportMemoryConsumption(), 0u);
  // The same blob serves again. Had delete_instance left the old decorators in place, the count
  // below would be 4 instead of 2.
  t.create_instance(0, 0, 0, blob.data(), length(blob));
  EXPECT_EQ(t.getDecoratorCount(), 2u);
  EXPECT_TRUE(t.isDecoded());
  t.delete_instance();
  context.glCallbacks().executeAll();
}

TEST(TextureInstantiator, EarlyDecodingByPriority) {
  const Bytes raw = rawBlob(2, 2);
  const Bytes dxt = dxtBlob(8, 4, 4);
  struct Case {
    const Bytes* blob;
    float priority;
    bool decoded;
  };
  // Early decoding starts at 0.5 for raw images and at 0.0 for compressed ones, both limits
  // included. Compressed payloads need no unpacking, so preparing them early costs little.
  const Case cases[] = {{&raw, 0.4f, false}, {&raw, 0.5f, true}, {&dxt, -0.1f, false},
                        {&dxt, 0.0f, true}};
  for (const Case& c : cases) {
    TextureMapInstantiator t;
    t.prepare_instantiation(0, 0, 0, c.blob->data(), length(*c.blob), c.priority);
    EXPECT_EQ(t.isDecoded(), c.decoded) << c.priority;
  }
}

// For these encodings the result is an image of zero size, not a null pointer, so code that reads
// the width needs no special case.
TEST(TextureInstantiator, UndecodableImagesBecomeEmpty) {
  for (std::uint32_t encoding : {2u, 6u, 10u, 77u}) {
    Bytes blob(40, 0x11);
    std::memcpy(blob.data(), &encoding, 4);
    TextureMapInstantiator t;
    t.create_instance(0, 0, 0, blob.data(), length(blob));
    ASSERT_TRUE(t.image()) << encoding;
    EXPECT_EQ(t.image()->width(), 0u);
    EXPECT_EQ(t.reportMemoryConsumption(), 0u);
  }
  TextureMapInstantiator empty;
  // A null blob of length 0 also counts as decoded; otherwise an empty cell would look as if its
  // work were still to be done.
  empty.create_instance(0, 0, 0, nullptr, 0);
  EXPECT_TRUE(empty.isDecoded());
  EXPECT_EQ(empty.getWidth(), 0u);
}

TEST(TextureInstantiator, ClonesAreEmptyAndNothingIsSerialized) {
  const Bytes blob = rawBlob(2, 2);
  TextureMapInstantiator t;
  t.create_instance(0, 0, 0, blob.data(), length(blob));
  std::unique_ptr<StreamInstantiator> clone(t.clone());
  auto* copy = dynamic_cast<TextureMapInstantiator*>(clone.get());
  ASSERT_TRUE(copy);
  // The clone takes over neither the image nor the decoded state of t, and the caller owns it.
  EXPECT_EQ(copy->instance(), nullptr);
  EXPECT_FALSE(copy->isDecoded());
  // Starts at 5 so that the 0 expected afterwards must have been written by serialize_instance.
  std::uint32_t size = 5;
  EXPECT_EQ(t.serialize_instance(size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(t.upload());
  EXPECT_EQ(t.main_memory_size(), 0u);
  EXPECT_TRUE(t.releaseInput());
  t.delete_instance();
}

TEST(TextureInstantiator, FaceSetReading) {
  const Bytes bytes = faceSet(4);
  // The extra bytes stand for whatever follows a face set, as the texture does in a decoration.
  // load must stop after its own 48 bytes, because that position is where the texture begins.
  binarystream::IStringStream in(std::string(bytes.begin(), bytes.end()) + "tail");
  ReferencedFaceSetTexCoords16 f;
  f.load(in);
  EXPECT_EQ(in.getReadBytes(), bytes.size());
  ASSERT_EQ(f.vertexCount(), 4u);
  EXPECT_EQ(f.references()[3], 3);
  EXPECT_EQ(f.vertices()[2].s, 200);
  EXPECT_EQ(f.vertices()[2].t, 65535);
  EXPECT_EQ(f.indices(), (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(f.vertexBytes(), 4u * sizeof(ReferencedFaceSetTexCoords16::Vertex));
  // Loading makes no GL arrays, so there is nothing for delete callbacks to free.
  EXPECT_FALSE(f.hasGLArrays());
  EXPECT_TRUE(f.createDeleteCallbacks().empty());

  // The cuts fall inside the tag, inside the first reference (which starts at byte 8) and inside
  // the last index. Each must throw instead of leaving a partly filled face set that passes for a
  // whole one.
  for (std::size_t cut : {std::size_t(2), std::size_t(9), bytes.size() - 1}) {
    binarystream::IStringStream shortIn(std::string(bytes.begin(), bytes.begin() + cut));
    ReferencedFaceSetTexCoords16 g;
    try {
      g.load(shortIn);
      ADD_FAILURE() << "loaded " << cut << " bytes";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "IStreamWrapper::read: error during input") << cut;
    }
  }
  EXPECT_EQ(TextureDecorator::create(bytes.data(), 0, 7), nullptr);
}

TEST(TextureInstantiator, NestedDecorationsStopAtTheirDepthLimit) {
  const unsigned most = TextureMapInstantiator::MAX_DECORATION_DEPTH;
  // The encoder's own form of two levels agrees with the direct layout.
  Bytes inner = rawBlob(1, 1);
  TextureCellEncoder::appendDecoration(inner, 3, decoration(3, rawBlob(1, 1)));
  Bytes outer = rawBlob(1, 1);
  TextureCellEncoder::appendDecoration(outer, 3, decoration(3, inner));
  // Byte equality ties the hand-made layout to the encoder, so the deep blobs below can be relied
  // on to be well formed.
  ASSERT_EQ(outer, nestedBlob(2));

  const struct {
    unsigned nested;
    unsigned read;
    std::size_t warnings;
  } cases[] = {{1, 1, 0}, {most, most, 0}, {most + 1, most, 1}, {5000, most, 1}};
  PipelineContext context;
  for (const auto& c : cases) {
    const Bytes blob = nestedBlob(c.nested);
    TextureMapInstantiator t;
    t.setPipelineContext(&context);
    testsupport::LogCapture log;
    ASSERT_TRUE(t.create_instance(0, 0, 0, blob.data(), length(blob)));
    EXPECT_EQ(decorationDepth(t), c.read) << c.nested;
    EXPECT_EQ(log.count("decoration nested deeper than " + std::to_string(most) +
                        " levels; not read"),
              c.warnings)
        << c.nested;
    // Leaving out the deeper levels must not cost the outermost image.
    ASSERT_TRUE(t.image());
    EXPECT_EQ(t.image()->width(), 1u);
    t.delete_instance();
  }
  context.glCallbacks().executeAll();
}

TEST(TextureInstantiator, DamagedBlobsNeverMisbehave) {
  Bytes valid = rawBlob(3, 3);
  TextureCellEncoder::appendDecoration(valid, 3, decoration(4, dxtBlob(9, 8, 4)));
  TextureCellEncoder::appendDecoration(valid, 3, decoration(3, rawBlob(2, 2)));
  // The fixed seed and plain remainders, in place of a library distribution, make the rounds
  // repeatable, so a failing one can be run again.
  std::mt19937 random(4);
  testsupport::LogCapture quiet;
  PipelineContext context;
  for (int round = 0; round < 1000; ++round) {
    Bytes blob = valid;
    for (unsigned changes = 1 + random() % 4; changes > 0; --changes)
      blob[random() % blob.size()] = static_cast<unsigned char>(random());
    // Cuts 0 to 38 bytes off the end, a factor of 0 to 2 times one of 0 to 19. The first image
    // alone is 43 bytes, so the new length cannot fall below zero. Even a small cut removes the
    // end of the last mark.
    blob.resize(blob.size() - random() % 3 * (random() % 20));
    TextureMapInstantiator t;
    t.setPipelineContext(&context);
    t.create_instance(0, 0, 0, blob.data(), length(blob));
    t.needTexture();
    // Damage may lose decorators but must not add to the two that were written.
    EXPECT_LE(t.getDecoratorCount(), 2u);
    // The value is of no interest after random damage; the call is there to walk through whatever
    // was built.
    t.reportMemoryConsumption();
    t.delete_instance();
  }
  context.glCallbacks().executeAll();
}
