/*
 * Moves one image between its encoded bytes and an ImageBuffer. The caller sets the format, the
 * stream and the image, then calls decode or encode, which switch on the format; the raw and DXT
 * headers are read and written here, while JPEG 2000 and PNG go to helpers in imageformats. Stream
 * and image are borrowed and are not freed by the codec. A successful encode shortens the stream
 * length but keeps the capacity, so the same buffer can be encoded into again. loadFromFile and
 * saveToFile run this sequence with a local codec.
 */
#include "engine/image/ImageCodec.h"

#include "engine/image/ImageDXTCSquish.h"
#include "engine/image/ImageFormats.h"
#include "engine/image/ImageLimits.h"
#include "engine/image/JpegDecoder.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <ostream>
#include <vector>

// Per-codec state that the encodings keep between calls.
class ImageCodecPriv {
public:
  explicit ImageCodecPriv(ImageCodec* codec) : m_codec(codec) {}

  // Back pointer to the codec that owns this object; not owned here.
  ImageCodec* m_codec;
  // The JPEG decoder reads through this.
  jpeg_decoder_mem_stream m_jpegStream;
  // JPEG 2000 encoding: the target size as a fraction of the raw size.
  double m_rate = 0.75;
};

namespace {

// Atomic because codecs may be created and destroyed on several threads at once.
std::atomic<int> s_liveCodecs{0};

// Reads little-endian, one byte at a time, so neither the host's byte order nor the pointer's
// alignment matters: 00 02 00 00 gives 512. Each byte is widened before the shift, as a top byte
// of 128 or more would not fit a signed int.
uint32_t readU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void writeU32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// S3TC is a second name for DXT1 here; the two encodings produce the same stream.
ImageDXTCSquish::DXTCMethod dxtMethod(ImageCodec::ImageEncoding encoding) {
  switch (encoding) {
  case ImageCodec::IMAGE_S3TC:
  case ImageCodec::IMAGE_DXT1: return ImageDXTCSquish::DXTC_DXT1;
  case ImageCodec::IMAGE_DXT3: return ImageDXTCSquish::DXTC_DXT3;
  case ImageCodec::IMAGE_DXT5: return ImageDXTCSquish::DXTC_DXT5;
  default: return ImageDXTCSquish::DXTC_NONE;
  }
}

// An RGBA copy with opaque alpha, for the block encoders.
ImageBuffer* opaqueRgbaCopy(const ImageBuffer& image) {
  ImageBuffer* rgba = nullptr;
  switch (image.format()) {
  case STORAGE_8: rgba = image.convert_img<Storage8, StorageI8888, STORAGE_I8888>(); break;
  case STORAGE_I565: rgba = image.convert_img<StorageI565, StorageI8888, STORAGE_I8888>(); break;
  case STORAGE_I888: rgba = image.convert_img<StorageI888, StorageI8888, STORAGE_I8888>(); break;
  case STORAGE_VECTOR3F:
    rgba = image.convert_img<StorageVector3f, StorageI8888, STORAGE_I8888>();
    break;
  // Reached for RGBA and for format 5. The encoder uses RGBA pixels directly, so for it a null
  // means there are no pixels to convert.
  default: return nullptr;
  }
  unsigned char* p = rgba->pixels();
  const size_t count = static_cast<size_t>(rgba->width()) * rgba->height();
  // The conversion leaves alpha at 0 for these formats, which the block encoders would take as
  // fully transparent.
  for (size_t i = 0; i < count; ++i) p[i * 4 + 3] = 255;
  return rgba;
}

} // namespace

// Indexed directly by the ImageEncoding value, so the rows must stay in enum order. The two flags
// are canEncode, then canDecode. A tag has room for 7 characters and the terminator.
const ImageCodec::CodecInfo ImageCodec::codecInfo[11] = {
    {"none", "dummy", false, false},
    {"RAW", "Uncompressed", true, true},
    {"JPEG", "jpeg compression (IJG)", true, true},
    {"JPC", "jpeg2000 compliant", true, true},
    {"JP2", "jpeg2000", true, true},
    {"S3TC", "S3 Texture Compression", true, true},
    {"PNG", "Portable Network Graphics", true, true},
    {"DXT1", "S3TC (RGB 6:1)", true, true},
    {"DXT3", "S3TC (RGBA explic. 4:1)", true, true},
    {"DXT5", "S3TC (RGBA interp. 4:1)", true, true},
    {"GIF", "Graphics Interchange Format", false, false},
};

ImageCodec::ImageCodec() : props::PropertyProvider(""), m_priv(new ImageCodecPriv(this)) {
  ++s_liveCodecs;
}

// Defined here rather than in the header because the unique_ptr needs the complete ImageCodecPriv
// to delete it.
ImageCodec::~ImageCodec() { --s_liveCodecs; }

int ImageCodec::liveCodecs() { return s_liveCodecs.load(); }

// The memory stays the caller's and must outlive the decode or encode that uses it.
void ImageCodec::setStreamBuffer(void* data, unsigned size) {
  m_stream = static_cast<unsigned char*>(data);
  m_streamLength = size;
  m_streamCapacity = size;
}

// Stored unchecked, since the image may not be set yet; encode compares it with the image's size.
void ImageCodec::setRegion(int x, int y, int width, int height) {
  m_regionX = x;
  m_regionY = y;
  m_regionWidth = width;
  m_regionHeight = height;
}

bool ImageCodec::decode() {
  if (!m_image || !m_stream) return false;
  try {
    switch (m_format) {
    case IMAGE_RAW: return decodeRaw();
    case IMAGE_JPEG: return decodeJpeg();
    case IMAGE_JPC:
    case IMAGE_JP2:
      return imageformats::decodeJpeg2000(m_stream, m_streamLength, m_format == IMAGE_JP2,
                                          *m_image);
    case IMAGE_PNG: return imageformats::decodePng(m_stream, m_streamLength, *m_image);
    case IMAGE_S3TC:
    case IMAGE_DXT1:
    case IMAGE_DXT3:
    case IMAGE_DXT5: {
      // The DXT stream starts with width and height, 4 bytes each, and the blocks follow. A 16x16
      // DXT1 image has 16 blocks of 8 bytes, so it needs 136 bytes. Checking for 8 first also
      // keeps the later subtraction from wrapping.
      if (m_streamLength < 8) return false;
      const uint32_t width = readU32(m_stream);
      const uint32_t height = readU32(m_stream + 4);
      if (!imagelimits::fitsDecodeLimit(width, height)) return false;
      const auto method = dxtMethod(m_format);
      const size_t bytes = ImageDXTCSquish::blockBytes(method, width, height);
      // The blocks a stream announces must all be there.
      if (bytes == 0 || bytes > m_streamLength - 8u) return false;
      ImageDXTCSquish blocks(method);
      blocks.SetSize(width, height);
      std::memcpy(blocks.data(), m_stream + 8, bytes);
      // Initialised only once the header has passed its checks, so a stream rejected there leaves
      // the image as it was. The result is RGBA for all the block formats.
      m_image->init(width, height, STORAGE_I8888);
      blocks.decompress(m_image->pixels());
      return true;
    }
    default: return false;
    }
  } catch (const std::bad_alloc&) {
    // A stream announcing an image too large for memory fails like any
    // other bad stream.
    return false;
  }
}

bool ImageCodec::encode() {
  if (!m_image || !m_stream) return false;
  const ImageBuffer& image = *m_image;
  imageformats::Region region{0, 0, image.width(), image.height()};
  // This check comes before the format switch, so a region that does not fit fails every encoding,
  // even those that write the whole image regardless. Negative values are rejected before the
  // casts, which would make them huge, and the sums are 64-bit so that a large x plus a large
  // width cannot wrap.
  if (m_regionWidth >= 0) {
    if (m_regionX < 0 || m_regionY < 0 || m_regionHeight < 0 ||
        static_cast<uint64_t>(m_regionX) + static_cast<uint64_t>(m_regionWidth) > image.width() ||
        static_cast<uint64_t>(m_regionY) + static_cast<uint64_t>(m_regionHeight) > image.height())
      return false;
    region = {static_cast<unsigned>(m_regionX), static_cast<unsigned>(m_regionY),
              static_cast<unsigned>(m_regionWidth), static_cast<unsigned>(m_regionHeight)};
  }
  size_t written = 0;
  bool ok = false;
  try {
    switch (m_format) {
    // Returns directly because encodeRaw sets the stream length itself; the other cases report
    // through `written`.
    case IMAGE_RAW: return encodeRaw();
    case IMAGE_JPEG:
      ok = imageformats::encodeJpeg(image, region, m_quality, m_stream, m_streamCapacity,
                                    written);
      break;
    case IMAGE_JPC:
    case IMAGE_JP2:
      ok = imageformats::encodeJpeg2000(image, region, m_format == IMAGE_JP2, m_priv->m_rate,
                                        m_stream, m_streamCapacity, written);
      break;
    case IMAGE_PNG:
      // Takes no region: PNG output covers the whole image, as do the raw and block formats.
      ok = imageformats::encodePng(image, m_stream, m_streamCapacity, written);
      break;
    case IMAGE_S3TC:
    case IMAGE_DXT1:
    case IMAGE_DXT3:
    case IMAGE_DXT5: {
      const auto method = dxtMethod(m_format);
      const size_t bytes = ImageDXTCSquish::blockBytes(method, image.width(), image.height());
      if (bytes == 0 || 8 + bytes > m_streamCapacity) return false;
      // Owns the temporary RGBA copy until compression has finished; `rgba` only points into it or
      // into the image itself.
      std::unique_ptr<ImageBuffer> converted;
      const unsigned char* rgba = image.pixels();
      if (image.format() != STORAGE_I8888) {
        // libsquish reads four bytes per pixel; other formats go opaque.
        converted.reset(opaqueRgbaCopy(image));
        if (!converted) return false;
        rgba = converted->pixels();
      }
      ImageDXTCSquish blocks(method);
      blocks.SetSize(image.width(), image.height());
      blocks.compress(rgba, m_dxtFit);
      // The same 8-byte header that decode reads back.
      writeU32(m_stream, image.width());
      writeU32(m_stream + 4, image.height());
      std::memcpy(m_stream + 8, blocks.data(), bytes);
      written = 8 + bytes;
      ok = true;
      break;
    }
    default: return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // After a failure the length keeps its old value, although the stream's bytes may already have
  // been overwritten.
  if (ok) m_streamLength = static_cast<unsigned>(written);
  return ok;
}

// The layout is three 32-bit words (width, height, format) followed by the pixels. A 2x2 RGB image
// is the words 2, 2, 2 and 12 bytes of colour, 24 bytes in all. Extra bytes after the pixels are
// ignored.
bool ImageCodec::decodeRaw() {
  if (m_streamLength < 12) return false;
  const uint32_t width = readU32(m_stream);
  const uint32_t height = readU32(m_stream + 4);
  const uint32_t format = readU32(m_stream + 8);
  if (format > STORAGE_VECTOR3F) return false;
  const uint64_t bytes = static_cast<uint64_t>(width) * height *
                         storageBytesPerPixel(static_cast<eStorageFormat>(format));
  if (bytes > m_streamLength - 12u) return false;
  m_image->init(width, height, static_cast<eStorageFormat>(format));
  std::memcpy(m_image->pixels(), m_stream + 12, static_cast<size_t>(bytes));
  return true;
}

bool ImageCodec::encodeRaw() {
  const ImageBuffer& image = *m_image;
  // Format 5 has no pixels, and decodeRaw would refuse its number.
  if (image.format() > STORAGE_VECTOR3F) return false;
  const uint64_t bytes = image.byteSize();
  if (12 + bytes > m_streamCapacity) return false;
  writeU32(m_stream, image.width());
  writeU32(m_stream + 4, image.height());
  writeU32(m_stream + 8, static_cast<uint32_t>(image.format()));
  // A buffer that was never initialised has zero bytes and a null pointer, which memcpy must not
  // be given even for a length of 0.
  if (bytes) std::memcpy(m_stream + 12, image.pixels(), static_cast<size_t>(bytes));
  m_streamLength = static_cast<unsigned>(12 + bytes);
  return true;
}

bool ImageCodec::decodeJpeg() {
  // Reopened for each decode, so the reader starts on the current stream and not on one left from
  // an earlier call.
  m_priv->m_jpegStream.open(m_stream, m_streamLength);
  jpeg_decoder decoder(&m_priv->m_jpegStream);
  if (decoder.begin() != 0) return false;
  eStorageFormat format;
  // The decoder's pixel size alone picks the format: 1 is grey, 3 is RGB and 4 is RGBA.
  switch (decoder.get_bytes_per_pixel()) {
  case 1: format = STORAGE_8; break;
  case 3: format = STORAGE_I888; break;
  case 4: format = STORAGE_I8888; break;
  default: return false;
  }
  const unsigned width = static_cast<unsigned>(decoder.get_width());
  const unsigned height = static_cast<unsigned>(decoder.get_height());
  m_image->init(width, height, format);
  const size_t rowBytes = static_cast<size_t>(width) * storageBytesPerPixel(format);
  unsigned char* out = m_image->pixels();
  // Rows go straight into the image; our decoder's fourth colour byte is
  // already 255, so the pixels come out opaque.
  for (unsigned row = 0; row < height; ++row, out += rowBytes)
    if (decoder.decode_into(out, static_cast<unsigned>(rowBytes)) != 0) return false;
  // After the last row one further call must return 1. Any other value fails the decode, even
  // though all rows have been written by then.
  void* line = nullptr;
  unsigned length = 0;
  return decoder.decode(&line, &length) == 1;
}

// Uses the text after the last dot, ignoring case, so "a.b.Png" is PNG. The block formats go by
// three-letter extensions: "dx1" matches, "dxt1" does not. GIF is recognised here, but
// codecCanDecode then turns it down.
ImageCodec::ImageEncoding ImageCodec::detectStreamFormatFromFilename(const char* name) const {
  if (!name) return IMAGE_NONE;
  const char* dot = std::strrchr(name, '.');
  if (!dot) return IMAGE_NONE;
  std::string ext(dot + 1);
  // toupper is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char.
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const struct {
    const char* ext;
    ImageEncoding encoding;
  } table[] = {{"RAW", IMAGE_RAW}, {"JPG", IMAGE_JPEG}, {"JPEG", IMAGE_JPEG},
               {"JPC", IMAGE_JPC}, {"JP2", IMAGE_JP2},  {"S3T", IMAGE_S3TC},
               {"PNG", IMAGE_PNG}, {"DX1", IMAGE_DXT1}, {"DX3", IMAGE_DXT3},
               {"DX5", IMAGE_DXT5}, {"GIF", IMAGE_GIF}};
  for (const auto& entry : table)
    if (ext == entry.ext) return entry.encoding;
  return IMAGE_NONE;
}

// The range test comes first so that IMAGE_BY_NAME, which is -1, does not index outside the table.
bool ImageCodec::codecCanDecode(ImageEncoding encoding) {
  return encoding >= IMAGE_RAW && encoding <= IMAGE_GIF && codecInfo[encoding].canDecode;
}

bool ImageCodec::codecCanEncode(ImageEncoding encoding) {
  return encoding >= IMAGE_RAW && encoding <= IMAGE_GIF && codecInfo[encoding].canEncode;
}

ImageBuffer* ImageCodec::loadFromFile(const std::string& path, ImageEncoding encoding) {
  ImageCodec codec;
  if (encoding == IMAGE_BY_NAME) encoding = codec.detectStreamFormatFromFilename(path.c_str());
  // Tested before the file is opened, so an unknown extension costs no disk access.
  if (!codecCanDecode(encoding)) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // tellg gives -1 on failure, and setStreamBuffer takes an unsigned length, so larger files are
  // refused rather than cut short.
  if (!in || size < 0 || size > std::numeric_limits<unsigned>::max()) return nullptr;
  in.seekg(0, std::ios::beg);
  std::vector<unsigned char> data(static_cast<size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), size)) return nullptr;

  auto* image = new ImageBuffer();
  image->init(0, 0, STORAGE_I888);
  codec.setStreamFormat(encoding);
  codec.setStreamBuffer(data.data(), static_cast<unsigned>(data.size()));
  codec.setImageBuffer(image);
  if (!codec.decode()) {
    // A failed decode may have filled part of the image; it is deleted here so the caller gets a
    // complete image or null.
    delete image;
    return nullptr;
  }
  return image;
}

// A 100x100 RGB image has 30000 raw bytes and gets 37500. A 16x16 RGBA image has 1024 and gets
// 5120, as the 4096-byte minimum outweighs the quarter until the raw size passes 16384.
size_t ImageCodec::saveStreamCapacity(const ImageBuffer& image) {
  const size_t raw = image.byteSize();
  return raw + std::max<size_t>(raw / 4, 4096);
}

bool ImageCodec::saveToFile(const std::string& path, ImageBuffer* image,
                            ImageEncoding encoding) {
  if (!image) return false;
  ImageCodec codec;
  if (encoding == IMAGE_BY_NAME) encoding = codec.detectStreamFormatFromFilename(path.c_str());
  const size_t capacity = saveStreamCapacity(*image);
  if (capacity > std::numeric_limits<unsigned>::max()) return false;
  // Not zeroed: the encoder writes what is kept.
  std::unique_ptr<unsigned char[]> stream(new unsigned char[capacity]);
  codec.setStreamFormat(encoding);
  codec.setStreamBuffer(stream.get(), static_cast<unsigned>(capacity));
  codec.setImageBuffer(image);
  // Encoding finishes before the file is opened, because "wb" empties an existing file: a failed
  // encode leaves the old one in place. An unrecognised extension also ends here, as encode
  // refuses IMAGE_NONE.
  if (!codec.encode()) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const size_t length = codec.getStreamLength();
  const bool wrote = std::fwrite(stream.get(), 1, length, file) == length;
  // Closing flushes buffered data and can fail, for example on a full disk, so its result counts
  // too. It is kept in its own variable so the file is closed even after a short write.
  const bool closed = std::fclose(file) == 0;
  return wrote && closed;
}

// These names are separate from the codecInfo tags: raw prints as "Raw" here but is "RAW" there.
// GIF, IMAGE_NONE and IMAGE_BY_NAME print as "Unknown".
std::ostream& operator<<(std::ostream& out, ImageCodec::ImageEncoding encoding) {
  switch (encoding) {
  case ImageCodec::IMAGE_RAW: return out << "Raw";
  case ImageCodec::IMAGE_JPEG: return out << "JPEG";
  case ImageCodec::IMAGE_JPC: return out << "JPC";
  case ImageCodec::IMAGE_JP2: return out << "JP2";
  case ImageCodec::IMAGE_S3TC: return out << "S3TC";
  case ImageCodec::IMAGE_PNG: return out << "PNG";
  case ImageCodec::IMAGE_DXT1: return out << "DXT1";
  case ImageCodec::IMAGE_DXT3: return out << "DXT3";
  case ImageCodec::IMAGE_DXT5: return out << "DXT5";
  default: return out << "Unknown";
  }
}
