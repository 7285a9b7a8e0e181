// Texture cell blobs written by our encoder read back through the texture
// instantiator: RAW, PNG and S3TC/DXT payloads, trailers and face sets.

#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/image/ImageBuffer.h"
#include "engine/image/ImageCodec.h"
#include "engine/terrain/texture/IStringStream.h"
#include "engine/terrain/texture/RefMeshAndTexture.h"
#include "engine/terrain/texture/TextureCellEncoder.h"
#include "engine/terrain/texture/TextureMapInstantiator.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Bytes = std::vector<unsigned char>;

// Each byte is i * 37 + 11 cut to eight bits: 11, 48, 85 and so on. As 37 is odd, the values
// repeat only after 256 bytes, so a shifted or swapped row or channel shows up in a memcmp.
std::unique_ptr<ImageBuffer> gradient(unsigned width, unsigned height, eStorageFormat format) {
  auto image = std::make_unique<ImageBuffer>();
  image->init(width, height, format);
  for (std::size_t i = 0; i < image->byteSize(); ++i)
    image->pixels()[i] = static_cast<unsigned char>(i * 37 + 11);
  // In the four-channel format every fourth byte is alpha. It is made opaque after the fill, so
  // only the colours vary.
  if (format == STORAGE_I8888)
    for (std::size_t i = 3; i < image->byteSize(); i += 4)
      image->pixels()[i] = 255;
  return image;
}

// The copy through memcpy allows any offset, such as the unaligned 5 and 9 of the trailer test.
// The bytes are taken in the machine's own order and the length is not checked, so offset + 4 must
// lie within the blob.
std::uint32_t u32At(const Bytes& b, std::size_t offset) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + offset, 4);
  return v;
}

} // namespace

// Both encodings are lossless, so the pixels must return byte for byte.
TEST(TextureEncoder, RawAndPngReadBackExactly) {
  struct Case {
    ImageCodec::ImageEncoding encoding;
    eStorageFormat format;
  };
  const Case cases[] = {{ImageCodec::IMAGE_RAW, STORAGE_I888},
                        {ImageCodec::IMAGE_RAW, STORAGE_8},
                        {ImageCodec::IMAGE_PNG, STORAGE_I888},
                        {ImageCodec::IMAGE_PNG, STORAGE_I8888}};
  for (const Case& c : cases) {
    const auto image = gradient(7, 5, c.format);
    Bytes blob;
    std::string error;
    ASSERT_TRUE(TextureCellEncoder::encodeImage(*image, c.encoding, blob, &error)) << error;
    // The blob's first four bytes name the encoding; this is what the reader chooses its decoder
    // by.
    EXPECT_EQ(u32At(blob, 0), static_cast<std::uint32_t>(c.encoding));
    TextureMapInstantiator t;
    t.create_instance(0, 0, 0, blob.data(), static_cast<unsigned>(blob.size()));
    ASSERT_TRUE(t.image());
    EXPECT_EQ(t.image()->width(), 7u);
    EXPECT_EQ(t.image()->height(), 5u);
    EXPECT_EQ(t.image()->format(), c.format);
    EXPECT_EQ(std::memcmp(t.image()->pixels(), image->pixels(), image->byteSize()), 0);
    // The report counts the decoded pixels, not the blob: 7 x 5 pixels of three bytes give 105,
    // whether they came from RAW or PNG.
    EXPECT_EQ(t.reportMemoryConsumption(), image->byteSize());
    t.delete_instance();
  }
  // The raw layout: encoding, then width, height and storage format.
  const auto image = gradient(3, 2, STORAGE_I888);
  Bytes blob;
  ASSERT_TRUE(TextureCellEncoder::encodeImage(*image, ImageCodec::IMAGE_RAW, blob));
  // Four bytes of encoding, three fields of four bytes, then 3 * 2 pixels of three bytes with no
  // padding between rows. The check comes before the reads at fixed offsets, which rely on that
  // length.
  ASSERT_EQ(blob.size(), 4u + 12 + 18);
  EXPECT_EQ(u32At(blob, 4), 3u);
  EXPECT_EQ(u32At(blob, 8), 2u);
  EXPECT_EQ(u32At(blob, 12), 2u);
}

TEST(TextureEncoder, CompressedPayloadsKeepTheirBlocks) {
  struct Case {
    ImageCodec::ImageEncoding encoding;
    std::size_t blockBytes; // of a 5 x 5 image
  };
  // Blocks cover 4 x 4 pixels and partial ones count whole, so 5 x 5 pixels take 2 x 2 blocks. At
  // 8 bytes a block that is 32 bytes, at 16 bytes it is 64.
  const Case cases[] = {{ImageCodec::IMAGE_S3TC, 32},
                        {ImageCodec::IMAGE_DXT1, 32},
                        {ImageCodec::IMAGE_DXT3, 64},
                        {ImageCodec::IMAGE_DXT5, 64}};
  const auto image = gradient(5, 5, STORAGE_I8888);
  // Declared outside the loop so that it outlives each instantiator that puts callbacks into its
  // queue.
  PipelineContext context;
  for (const Case& c : cases) {
    Bytes blob;
    std::string error;
    ASSERT_TRUE(TextureCellEncoder::encodeImage(*image, c.encoding, blob, &error)) << error;
    ASSERT_EQ(blob.size(), 4 + 8 + c.blockBytes) << c.encoding;
    TextureMapInstantiator t;
    t.setPipelineContext(&context);
    t.create_instance(0, 0, 0, blob.data(), static_cast<unsigned>(blob.size()));
    // Compressed data is not unpacked into an ImageBuffer, so the size has to come from the
    // texture map instead.
    EXPECT_EQ(t.image(), nullptr);
    EXPECT_EQ(t.getWidth(), 5u);
    EXPECT_EQ(t.getHeight(), 5u);
    // The same blocks the codec decodes to the image.
    ImageBuffer decoded;
    ImageCodec codec;
    codec.setStreamFormat(c.encoding);
    // The codec is told the encoding separately, so its stream starts after those four bytes, at
    // the width and height. Block compression loses detail, which rules out an exact comparison
    // with the source pixels.
    codec.setStreamBuffer(blob.data() + 4, static_cast<unsigned>(blob.size() - 4));
    codec.setImageBuffer(&decoded);
    ASSERT_TRUE(codec.decode());
    EXPECT_EQ(decoded.width(), 5u);
    t.delete_instance();
  }
  context.glCallbacks().executeAll();
}

TEST(TextureEncoder, BlocksMustMatchTheirSize) {
  Bytes blob;
  std::string error;
  // 5 x 3 pixels need 2 x 1 blocks, here of 16 bytes each: 32 bytes pass and 31 do not.
  EXPECT_TRUE(TextureCellEncoder::encodeBlocks(9, 5, 3, Bytes(32), blob, &error));
  EXPECT_EQ(blob.size(), 4u + 8 + 32);
  EXPECT_FALSE(TextureCellEncoder::encodeBlocks(9, 5, 3, Bytes(31), blob, &error));
  EXPECT_EQ(error, "the blocks do not match the size");
  // Eight bytes would be a plausible single block for 4 x 4 pixels; the message shows that the
  // encoding is what gets refused.
  EXPECT_FALSE(TextureCellEncoder::encodeBlocks(2, 4, 4, Bytes(8), blob, &error));
  EXPECT_EQ(error, "not an S3TC/DXT encoding");
  const auto image = gradient(2, 2, STORAGE_I888);
  EXPECT_FALSE(TextureCellEncoder::encodeImage(*image, ImageCodec::IMAGE_GIF, blob, &error));
}

TEST(TextureEncoder, TrailerLayout) {
  Bytes blob = {1, 2, 3};
  TextureCellEncoder::appendDecoration(blob, 3, Bytes{9, 9});
  // After the three bytes already there come two of data and a trailer of 16: size at offset 5,
  // type at 9, mark at 13. With the size at the end, a reader can step back from the blob's end to
  // where the decoration starts.
  ASSERT_EQ(blob.size(), 3u + 2 + 16);
  EXPECT_EQ(u32At(blob, 5), 18u) << "the trailer's size counts data and the 16 bytes";
  EXPECT_EQ(u32At(blob, 9), 3u);
  // Eight bytes are compared for seven letters, as the terminating zero belongs to the mark.
  EXPECT_EQ(std::memcmp(&blob[13], "TexDeco", 8), 0);
}

TEST(TextureEncoder, FaceSetsReadBack) {
  const std::vector<std::uint16_t> references = {10, 11, 12, 13};
  const std::vector<std::pair<std::uint16_t, std::uint16_t>> st = {
      {0, 0}, {65535, 0}, {65535, 65535}, {0, 65535}};
  const std::vector<std::uint16_t> indices = {0, 1, 2, 0, 2, 3};
  Bytes bytes;
  std::string error;
  ASSERT_TRUE(TextureCellEncoder::encodeFaceSet(references, st, indices, bytes, &error)) << error;
  // In order: tag, vertex count, four references of 2 bytes, four coordinate pairs of 4 bytes,
  // index count, six indices of 2 bytes; 48 bytes in all.
  ASSERT_EQ(bytes.size(), 4u + 4 + 8 + 16 + 4 + 12);
  // The tag's letters appear reversed.
  EXPECT_EQ(std::memcmp(bytes.data(), "hsxa", 4), 0);

  binarystream::IStringStream in(std::string(bytes.begin(), bytes.end()));
  ReferencedFaceSetTexCoords16 f;
  f.load(in);
  EXPECT_EQ(f.references(), references);
  EXPECT_EQ(f.indices(), indices);
  EXPECT_EQ(f.vertices()[2].s, 65535);
  EXPECT_EQ(f.vertices()[3].t, 65535);

  // Four vertices allow indices 0 to 3, so 4 is the first value out of range. The next refusal has
  // one coordinate pair for four references; the two lists must be equally long.
  EXPECT_FALSE(TextureCellEncoder::encodeFaceSet(references, st, {0, 1, 4}, bytes, &error));
  EXPECT_EQ(error, "an index reaches past the face set's vertices");
  EXPECT_FALSE(TextureCellEncoder::encodeFaceSet(references, {{0, 0}}, indices, bytes, &error));

  // As a decoration with a texture of its own.
  const auto image = gradient(2, 2, STORAGE_I888);
  Bytes texture;
  ASSERT_TRUE(TextureCellEncoder::encodeImage(*image, ImageCodec::IMAGE_RAW, texture));
  // Encoded afresh, because the refused calls above were given the same output vector.
  ASSERT_TRUE(TextureCellEncoder::encodeFaceSet(references, st, indices, bytes));
  const Bytes data = TextureCellEncoder::refMeshAndTexture(bytes, texture);
  RefMeshAndTexture decoration(data.data(), static_cast<long>(data.size()));
  EXPECT_EQ(decoration.faceSet().vertexCount(), 4u);
  // The texture follows the face set directly and is read in place, so data must outlive the
  // decoration.
  EXPECT_EQ(decoration.textureData(), data.data() + bytes.size());
  EXPECT_EQ(decoration.textureLength(), texture.size());
  decoration.create_instance(0, 0, 0);
  ASSERT_TRUE(decoration.texture().image());
  EXPECT_EQ(decoration.texture().image()->width(), 2u);
  decoration.delete_instance();
}
