#pragma once
// Turns encoded bytes in memory into an ImageBuffer and back: our raw layout,
// JPEG (our decoder and encoder), JPEG 2000 code streams and JP2 files
// (OpenJPEG), PNG (libpng) and the S3TC/DXT block layouts (libsquish); and
// loads and saves image files by extension. A codec is used by one thread at
// a time; codecs on different threads are independent. Nothing here throws
// or logs: every failure is a false or null result. Decoding refuses a
// stream announcing more than imagelimits::kMaxDecodeDimension pixels on a
// side (our raw layout, whose pixels must all be in the stream, excepted).

#include "engine/image/ImageBuffer.h"
#include "engine/image/PropertyProvider.h"

#include <iosfwd>
#include <memory>
#include <string>

class ImageCodecPriv;

class ImageCodec : public props::PropertyProvider {
public:
  enum ImageEncoding : int32_t {
    IMAGE_BY_NAME = -1, // load/save: choose by the file name
    IMAGE_NONE = 0,
    IMAGE_RAW = 1,
    IMAGE_JPEG = 2,
    IMAGE_JPC = 3,  // JPEG 2000 code stream
    IMAGE_JP2 = 4,  // JPEG 2000 file
    IMAGE_S3TC = 5, // DXT1 blocks
    IMAGE_PNG = 6,
    IMAGE_DXT1 = 7,
    IMAGE_DXT3 = 8,
    IMAGE_DXT5 = 9,
    IMAGE_GIF = 10
  };

  struct CodecInfo {
    char tag[8];
    const char* description;
    bool canEncode;
    bool canDecode;
  };
  // One row per encoding 0 to 10.
  static const CodecInfo codecInfo[11];

  ImageCodec();
  ~ImageCodec() override;
  ImageCodec(const ImageCodec&) = delete;
  ImageCodec& operator=(const ImageCodec&) = delete;

  // The encoded bytes: decode input, or encode output of at most `size`
  // bytes. Sets both the stream length and the capacity to `size`.
  void setStreamBuffer(void* data, unsigned size);
  void setImageBuffer(ImageBuffer* image) { m_image = image; }
  void setStreamFormat(ImageEncoding format) { m_format = format; }

  // Decodes the stream into the image buffer, which is re-initialised with
  // the decoded size and format. A failed decode may leave it partly filled.
  bool decode();
  // Encodes the image buffer into the stream; on success the stream length
  // is the number of bytes written.
  bool encode();

  unsigned getStreamLength() const { return m_streamLength; }
  unsigned getStreamCapacity() const { return m_streamCapacity; }
  ImageEncoding getStreamFormat() const { return m_format; }

  // The part of the image the JPEG and JPEG 2000 encoders write; a negative
  // width means the whole image.
  void setRegion(int x, int y, int width, int height);
  // 1 iterative cluster fit, 2 cluster fit, 3 range fit, else libsquish's
  // default.
  void setDXTFit(int fit) { m_dxtFit = fit; }
  int getQuality() const { return m_quality; }

  ImageEncoding detectStreamFormatFromFilename(const char* name) const;
  static bool codecCanDecode(ImageEncoding encoding);
  static bool codecCanEncode(ImageEncoding encoding);

  // A new buffer (caller owns it) or null.
  static ImageBuffer* loadFromFile(const std::string& path,
                                   ImageEncoding encoding = IMAGE_BY_NAME);
  static bool saveToFile(const std::string& path, ImageBuffer* image,
                         ImageEncoding encoding = IMAGE_BY_NAME);
  // The stream capacity saveToFile gives an image: its raw size plus the
  // larger of a quarter of it and 4096 bytes.
  static size_t saveStreamCapacity(const ImageBuffer& image);

  // Codecs alive in the process.
  static int liveCodecs();

private:
  bool decodeRaw();
  bool encodeRaw();
  bool decodeJpeg();

  std::unique_ptr<ImageCodecPriv> m_priv;
  unsigned char* m_stream = nullptr;
  unsigned m_streamLength = 0;
  unsigned m_streamCapacity = 0;
  ImageBuffer* m_image = nullptr;
  ImageEncoding m_format = IMAGE_NONE;
  int m_regionX = -1;
  int m_regionY = -1;
  int m_regionWidth = -1;
  int m_regionHeight = -1;
  int m_quality = 75;
  int m_dxtFit = 0;
};

std::ostream& operator<<(std::ostream& out, ImageCodec::ImageEncoding encoding);
