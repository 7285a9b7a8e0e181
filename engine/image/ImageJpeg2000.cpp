// JPEG 2000 code streams and JP2 files through OpenJPEG, over memory
// streams that never read or write outside the caller's buffer.

#include "engine/image/ImageFormats.h"
#include "engine/image/ImageLimits.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace imageformats {

namespace {

struct MemoryStream {
  const uint8_t* input = nullptr;
  uint8_t* output = nullptr;
  size_t length = 0; // readable bytes, or output capacity
  size_t position = 0;
  size_t written = 0;
};

OPJ_SIZE_T streamRead(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (s->position >= s->length) return static_cast<OPJ_SIZE_T>(-1);
  const size_t n = std::min<size_t>(count, s->length - s->position);
  std::memcpy(buffer, s->input + s->position, n);
  s->position += n;
  return n;
}

OPJ_SIZE_T streamWrite(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (s->position > s->length || count > s->length - s->position)
    return static_cast<OPJ_SIZE_T>(-1);
  std::memcpy(s->output + s->position, buffer, count);
  s->position += count;
  s->written = std::max(s->written, s->position);
  return count;
}

OPJ_OFF_T streamSkip(OPJ_OFF_T count, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  const OPJ_OFF_T target = static_cast<OPJ_OFF_T>(s->position) + count;
  if (target < 0 || static_cast<size_t>(target) > s->length) return -1;
  s->position = static_cast<size_t>(target);
  return count;
}

OPJ_BOOL streamSeek(OPJ_OFF_T offset, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (offset < 0 || static_cast<size_t>(offset) > s->length) return OPJ_FALSE;
  s->position = static_cast<size_t>(offset);
  return OPJ_TRUE;
}

opj_stream_t* makeStream(MemoryStream& memory, bool input) {
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE);
  if (!stream) return nullptr;
  opj_stream_set_user_data(stream, &memory, nullptr);
  opj_stream_set_user_data_length(stream, memory.length);
  if (input)
    opj_stream_set_read_function(stream, streamRead);
  else
    opj_stream_set_write_function(stream, streamWrite);
  opj_stream_set_skip_function(stream, streamSkip);
  opj_stream_set_seek_function(stream, streamSeek);
  return stream;
}

struct CodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

// A sample of any precision as a byte: deeper samples are scaled to 8 bits,
// signed ones offset to unsigned first, so they do not come out as noise.
inline uint8_t toByte(int32_t sample, unsigned precision, bool isSigned) {
  int64_t v = sample;
  if (isSigned) v += int64_t(1) << (precision - 1);
  const int64_t maxValue = (int64_t(1) << precision) - 1;
  v = std::max<int64_t>(0, std::min(v, maxValue));
  if (precision == 8) return static_cast<uint8_t>(v);
  if (precision < 8) return static_cast<uint8_t>(v);
  return static_cast<uint8_t>((v * 255 + maxValue / 2) / maxValue);
}

// Reading the main header, OpenJPEG already sets up coding parameters for
// every tile, several kilobytes per tile and component: the 65535 tiles a
// header may ask for cost gigabytes and seconds. 4096 still allow tiles of
// 128x128 over the largest picture we take.
constexpr uint64_t kMaxTiles = 4096;

uint32_t readBig32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Where the code stream of a JP2 file starts: the contents of its first
// top-level code stream box.
bool findCodestream(const uint8_t* data, size_t length, size_t& offset) {
  size_t at = 0;
  while (length - at >= 8) {
    uint64_t boxLength = readBig32(data + at);
    size_t header = 8;
    if (boxLength == 1) {
      if (length - at < 16) return false;
      boxLength = (static_cast<uint64_t>(readBig32(data + at + 8)) << 32) |
                  readBig32(data + at + 12);
      header = 16;
    } else if (boxLength == 0) {
      boxLength = length - at; // the last box runs to the end
    }
    if (std::memcmp(data + at + 4, "jp2c", 4) == 0) {
      offset = at + header;
      return offset <= length;
    }
    if (boxLength < header || boxLength > length - at) return false;
    at += static_cast<size_t>(boxLength);
  }
  return false;
}

// Checks the image and tile size segment that must follow the start of a
// code stream, before OpenJPEG reads the header and sets up for it.
bool sizeSegmentFitsLimits(const uint8_t* data, size_t length) {
  // SOC, SIZ marker, Lsiz, Rsiz, eight 32-bit fields, Csiz.
  if (length < 42 || readBig32(data) != 0xFF4FFF51u) return false;
  const uint8_t* siz = data + 8;
  const uint64_t x1 = readBig32(siz), y1 = readBig32(siz + 4);
  const uint64_t x0 = readBig32(siz + 8), y0 = readBig32(siz + 12);
  const uint64_t tileW = readBig32(siz + 16), tileH = readBig32(siz + 20);
  const uint64_t tileX0 = readBig32(siz + 24), tileY0 = readBig32(siz + 28);
  const unsigned components = (static_cast<unsigned>(siz[32]) << 8) | siz[33];
  if (x1 <= x0 || y1 <= y0 || !imagelimits::fitsDecodeLimit(x1 - x0, y1 - y0)) return false;
  if (components < 1 || components > 4) return false;
  if (tileW == 0 || tileH == 0 || tileX0 > x0 || tileY0 > y0 || tileX0 + tileW <= x0 ||
      tileY0 + tileH <= y0)
    return false;
  const uint64_t tilesAcross = (x1 - tileX0 + tileW - 1) / tileW;
  const uint64_t tilesDown = (y1 - tileY0 + tileH - 1) / tileH;
  return tilesAcross * tilesDown <= kMaxTiles;
}

// The same limits on what OpenJPEG made of the header.
bool headerFitsLimits(opj_codec_t* codec, const opj_image_t& image) {
  if (image.x1 <= image.x0 || image.y1 <= image.y0 ||
      !imagelimits::fitsDecodeLimit(image.x1 - image.x0, image.y1 - image.y0) ||
      image.numcomps < 1 || image.numcomps > 4)
    return false;
  opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
  if (!info) return false;
  const bool fits = static_cast<uint64_t>(info->tw) * info->th <= kMaxTiles &&
                    info->nbcomps == image.numcomps;
  opj_destroy_cstr_info(&info);
  return fits;
}

} // namespace

bool jpeg2000FitsLimits(const uint8_t* data, size_t length, bool jp2) {
  if (!data) return false;
  size_t codestream = 0;
  if (jp2 && !findCodestream(data, length, codestream)) return false;
  return sizeSegmentFitsLimits(data + codestream, length - codestream);
}

bool decodeJpeg2000(const uint8_t* data, size_t length, bool jp2, ImageBuffer& image) {
  if (!data || length == 0) return false;
  if (!jpeg2000FitsLimits(data, length, jp2)) return false;
  MemoryStream memory;
  memory.input = data;
  memory.length = length;
  std::unique_ptr<opj_stream_t, StreamDeleter> stream(makeStream(memory, true));
  std::unique_ptr<opj_codec_t, CodecDeleter> codec(
      opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!stream || !codec) return false;
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec.get(), &parameters)) return false;
  opj_image_t* raw = nullptr;
  if (!opj_read_header(stream.get(), codec.get(), &raw)) {
    if (raw) opj_image_destroy(raw);
    return false;
  }
  std::unique_ptr<opj_image_t, ImageDeleter> decoded(raw);
  if (!headerFitsLimits(codec.get(), *decoded)) return false;
  if (!opj_decode(codec.get(), stream.get(), decoded.get()) ||
      !opj_end_decompress(codec.get(), stream.get()))
    return false;

  eStorageFormat format;
  switch (decoded->numcomps) {
  case 1: format = STORAGE_8; break;
  case 3: format = STORAGE_I888; break;
  case 4: format = STORAGE_I8888; break;
  default: return false;
  }
  const unsigned width = decoded->x1 - decoded->x0;
  const unsigned height = decoded->y1 - decoded->y0;
  const unsigned components = decoded->numcomps;
  for (unsigned c = 0; c < components; ++c) {
    const opj_image_comp_t& comp = decoded->comps[c];
    // Subsampled components would need resampling; refuse rather than read
    // past their smaller sample arrays.
    if (!comp.data || comp.w != width || comp.h != height || comp.prec < 1 || comp.prec > 31)
      return false;
  }
  image.init(width, height, format);
  uint8_t* out = image.pixels();
  const size_t count = static_cast<size_t>(width) * height;
  for (unsigned c = 0; c < components; ++c) {
    const opj_image_comp_t& comp = decoded->comps[c];
    for (size_t i = 0; i < count; ++i)
      out[i * components + c] = toByte(comp.data[i], comp.prec, comp.sgnd != 0);
  }
  return true;
}

bool encodeJpeg2000(const ImageBuffer& source, const Region& region, bool jp2, double rate,
                    uint8_t* out, size_t capacity, size_t& written) {
  if (!out || capacity == 0 || region.width == 0 || region.height == 0) return false;
  const unsigned components = source.componentCount();
  if (source.format() != STORAGE_8 && source.format() != STORAGE_I888 &&
      source.format() != STORAGE_I8888)
    return false;

  opj_image_cmptparm_t parms[4];
  std::memset(parms, 0, sizeof parms);
  for (unsigned c = 0; c < components; ++c) {
    parms[c].dx = parms[c].dy = 1;
    parms[c].w = region.width;
    parms[c].h = region.height;
    parms[c].prec = 8;
    parms[c].sgnd = 0;
  }
  std::unique_ptr<opj_image_t, ImageDeleter> image(opj_image_create(
      components, parms, components < 3 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
  if (!image) return false;
  image->x0 = image->y0 = 0;
  image->x1 = region.width;
  image->y1 = region.height;
  if (components == 4) image->comps[3].alpha = 1;
  const uint8_t* pixels = source.pixels();
  for (unsigned row = 0; row < region.height; ++row)
    for (unsigned col = 0; col < region.width; ++col) {
      const size_t from =
          (static_cast<size_t>(region.y + row) * source.width() + region.x + col) * components;
      const size_t to = static_cast<size_t>(row) * region.width + col;
      for (unsigned c = 0; c < components; ++c) image->comps[c].data[to] = pixels[from + c];
    }

  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.tcp_rates[0] = rate > 0.0 ? static_cast<float>(1.0 / rate) : 0.0f;
  parameters.cp_disto_alloc = 1;
  // Five resolution levels where the image is large enough for them.
  int resolutions = 1;
  while (resolutions < 5 &&
         (std::min(region.width, region.height) >> resolutions) >= 1)
    ++resolutions;
  parameters.numresolution = resolutions;
  parameters.cblockw_init = 32;
  parameters.cblockh_init = 32;
  parameters.tcp_mct = 0;
  parameters.mode = 1; // lazy (arithmetic coding bypass)

  std::unique_ptr<opj_codec_t, CodecDeleter> codec(
      opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!codec || !opj_setup_encoder(codec.get(), &parameters, image.get())) return false;
  MemoryStream memory;
  memory.output = out;
  memory.length = capacity;
  std::unique_ptr<opj_stream_t, StreamDeleter> stream(makeStream(memory, false));
  if (!stream) return false;
  if (!opj_start_compress(codec.get(), image.get(), stream.get()) ||
      !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get()))
    return false;
  // The stream flushes its buffer on destruction; written counts after it.
  stream.reset();
  written = memory.written;
  return written > 0 && written <= capacity;
}

} // namespace imageformats
