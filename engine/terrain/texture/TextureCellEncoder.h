#pragma once
// Writes the blobs of texture cells that TextureMapInstantiator reads: the
// dataset builder's and the fixtures' side of the texture channel.
//
// Blob: u32 image encoding and its payload (an image stream of that
// encoding; for S3TC/DXT u32 width, u32 height and the blocks), then any
// decoration trailers. A decoration of type 3 is an "axsh" face set
// followed directly by a texture blob of its own.

#include "engine/image/ImageCodec.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class ImageBuffer;

class TextureCellEncoder {
public:
  using Bytes = std::vector<unsigned char>;

  // Encodes the image with the image codec (RAW, JPEG, JPEG 2000, PNG,
  // S3TC/DXT); false with *error set when the codec cannot. dxtFit selects
  // the S3TC/DXT compressor's fit (see ImageCodec::setDXTFit).
  static bool encodeImage(const ImageBuffer& image, ImageCodec::ImageEncoding encoding,
                          Bytes& blob, std::string* error = nullptr, int dxtFit = 0);

  // A S3TC/DXT blob from blocks compressed elsewhere; false when the
  // encoding is not 5, 7, 8 or 9 or the blocks do not match the size.
  static bool encodeBlocks(unsigned encoding, unsigned width, unsigned height,
                           const Bytes& blocks, Bytes& blob, std::string* error = nullptr);

  // Appends one trailer: the data, its total size, the type and the mark.
  static void appendDecoration(Bytes& blob, std::uint32_t type, const Bytes& data);

  // An "axsh" face set: references into the patch's vertices, a texture
  // coordinate pair (s, t) per reference, and triangle indices into the
  // face set's own vertices. False when the counts disagree or an index
  // or count does not fit.
  static bool encodeFaceSet(const std::vector<std::uint16_t>& references,
                            const std::vector<std::pair<std::uint16_t, std::uint16_t>>& texCoords,
                            const std::vector<std::uint16_t>& indices, Bytes& out,
                            std::string* error = nullptr);

  // The data of a type 3 decoration: face set, then the texture blob. The
  // blob may carry decorations again; readers take them up to
  // TextureMapInstantiator::MAX_DECORATION_DEPTH deep and drop deeper ones.
  static Bytes refMeshAndTexture(const Bytes& faceSet, const Bytes& textureBlob);
};
