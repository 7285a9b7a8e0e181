/*
 * Builds texture cell blobs by appending fields to byte vectors. encodeImage and encodeBlocks
 * start a blob with its encoding word; appendDecoration adds trailers behind it and must run after
 * them, because both clear their output. encodeFaceSet and refMeshAndTexture prepare the data a
 * type 3 trailer carries. The methods share no state, and a failing encode returns false, storing
 * a reason if the caller passed an error string.
 */
#include "engine/terrain/texture/TextureCellEncoder.h"

#include "engine/foundation/util/FourCC.h"
#include "engine/image/ImageBuffer.h"
#include "engine/terrain/texture/TextureMap.h"
#include "engine/terrain/texture/TextureMapInstantiator.h"

#include <cstring>

namespace {

// The bytes go out in host order, as the instantiator's readU32 takes them, so writer and reader
// need the same byte order.
void appendU32(std::vector<unsigned char>& out, std::uint32_t v) {
  unsigned char bytes[4];
  std::memcpy(bytes, &v, 4);
  out.insert(out.end(), bytes, bytes + 4);
}

void appendU16(std::vector<unsigned char>& out, std::uint16_t v) {
  unsigned char bytes[2];
  std::memcpy(bytes, &v, 2);
  out.insert(out.end(), bytes, bytes + 2);
}

bool failWith(std::string* error, const std::string& why) {
  if (error)
    *error = why;
  return false;
}

} // namespace

bool TextureCellEncoder::encodeImage(const ImageBuffer& image, ImageCodec::ImageEncoding encoding,
                                     Bytes& blob, std::string* error, int dxtFit) {
  blob.clear();
  if (!ImageCodec::codecCanEncode(encoding))
    return failWith(error, "the image codec cannot write this encoding");
  const std::size_t capacity = ImageCodec::saveStreamCapacity(image);
  // The 4 bytes held back are for the encoding word, so the finished blob's length still fits 32
  // bits.
  if (capacity > 0xFFFFFFFFu - 4)
    return failWith(error, "the image is too large for a texture cell");
  Bytes stream(capacity);
  ImageCodec codec;
  codec.setStreamFormat(encoding);
  codec.setStreamBuffer(stream.data(), static_cast<unsigned>(stream.size()));
  // The codec only reads the image it encodes.
  codec.setImageBuffer(const_cast<ImageBuffer*>(&image));
  codec.setDXTFit(dxtFit);
  if (!codec.encode())
    return failWith(error, "the image codec failed to encode the image");
  appendU32(blob, static_cast<std::uint32_t>(encoding));
  blob.insert(blob.end(), stream.begin(), stream.begin() + codec.getStreamLength());
  if (error)
    error->clear();
  return true;
}

bool TextureCellEncoder::encodeBlocks(unsigned encoding, unsigned width, unsigned height,
                                      const Bytes& blocks, Bytes& blob, std::string* error) {
  blob.clear();
  if (!TextureMapS3TC::isCompressed(encoding))
    return failWith(error, "not an S3TC/DXT encoding");
  // A 5 x 5 DXT1 map takes 2 x 2 blocks of 8 bytes, so exactly 32 bytes are accepted.
  if (TextureMapS3TC::dataSize(encoding, width, height) != blocks.size())
    return failWith(error, "the blocks do not match the size");
  appendU32(blob, encoding);
  appendU32(blob, width);
  appendU32(blob, height);
  blob.insert(blob.end(), blocks.begin(), blocks.end());
  return true;
}

void TextureCellEncoder::appendDecoration(Bytes& blob, std::uint32_t type, const Bytes& data) {
  blob.insert(blob.end(), data.begin(), data.end());
  // The size counts the trailer as well as the data, so a reader at the blob's end can step back
  // over both at once.
  appendU32(blob, static_cast<std::uint32_t>(data.size() + TextureMapInstantiator::TRAILER_SIZE));
  appendU32(blob, type);
  blob.insert(blob.end(), TextureMapInstantiator::TRAILER_MARK,
              TextureMapInstantiator::TRAILER_MARK + sizeof(TextureMapInstantiator::TRAILER_MARK));
}

bool TextureCellEncoder::encodeFaceSet(
    const std::vector<std::uint16_t>& references,
    const std::vector<std::pair<std::uint16_t, std::uint16_t>>& texCoords,
    const std::vector<std::uint16_t>& indices, Bytes& out, std::string* error) {
  out.clear();
  if (references.size() != texCoords.size())
    return failWith(error, "one texture coordinate pair per reference");
  // 65536 references are still allowed, as the highest index is then 65535.
  if (references.size() > 0x10000)
    return failWith(error, "more vertices than 16-bit indices reach");
  // All checks come before the first append, so a failed call leaves the output empty.
  for (std::uint16_t index : indices)
    if (index >= references.size())
      return failWith(error, "an index reaches past the face set's vertices");
  appendU32(out, utils::makeFourCC('a', 'x', 's', 'h'));
  appendU32(out, static_cast<std::uint32_t>(references.size()));
  for (std::uint16_t r : references)
    appendU16(out, r);
  for (const auto& st : texCoords) {
    appendU16(out, st.first);
    appendU16(out, st.second);
  }
  appendU32(out, static_cast<std::uint32_t>(indices.size()));
  for (std::uint16_t i : indices)
    appendU16(out, i);
  return true;
}

TextureCellEncoder::Bytes TextureCellEncoder::refMeshAndTexture(const Bytes& faceSet,
                                                                const Bytes& textureBlob) {
  Bytes out(faceSet);
  // No length separates the two parts; the counts inside the face set give its end. With 4
  // vertices and 6 indices it takes 12 + 24 + 12 = 48 bytes, and the texture blob starts at byte
  // 48.
  out.insert(out.end(), textureBlob.begin(), textureBlob.end());
  return out;
}
