// PNG through libpng. libpng reports errors by a long jump back into the
// function that set it up; nothing with a destructor is created between the
// jump target and the library calls.

#include "engine/image/ImageFormats.h"
#include "engine/image/ImageLimits.h"

#include <png.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace imageformats {

namespace {

// The state the callbacks reach through png_get_io_ptr. It lives on the heap and is created before
// setjmp, so changes made to it later, such as filling rows, survive a long jump and its owner
// still frees it on the error return.
struct PngIo {
  const uint8_t* input = nullptr;
  uint8_t* output = nullptr;
  size_t length = 0; // readable bytes, or output capacity
  // Never beyond length, so length - position in the callbacks cannot wrap.
  size_t position = 0;
  std::vector<png_bytep> rows;
};

// Quiet: the codec reports failure by its result, not by messages.
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Returning lets libpng carry on, so a warning alone does not fail the picture.
void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep out, png_size_t count) {
  auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
  // png_error does not return: it ends in pngError, which jumps to the setjmp of the running
  // decode or encode, so the copy below is skipped.
  if (count > io->length - io->position) png_error(png, "read past the stream");
  std::memcpy(out, io->input + io->position, count);
  io->position += count;
}

void pngWrite(png_structp png, png_bytep data, png_size_t count) {
  auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
  if (count > io->length - io->position) png_error(png, "write past the stream");
  std::memcpy(io->output + io->position, data, count);
  io->position += count;
}

// Nothing to do, as pngWrite copies straight into the caller's buffer.
void pngFlush(png_structp) {}

int pngColorType(eStorageFormat format) {
  switch (format) {
  case STORAGE_8: return PNG_COLOR_TYPE_GRAY;
  case STORAGE_I888: return PNG_COLOR_TYPE_RGB;
  case STORAGE_I8888: return PNG_COLOR_TYPE_RGBA;
  default: return -1;
  }
}

} // namespace

bool decodePng(const uint8_t* data, size_t length, ImageBuffer& image) {
  if (!data || length < 8) return false;
  if (png_sig_cmp(data, 0, 8) != 0) return false;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  std::unique_ptr<PngIo> io(new PngIo);
  io->input = data;
  io->length = length;
  // The signature was checked above, so reading starts behind it; png_set_sig_bytes must tell
  // libpng the same count.
  io->position = 8;
  // Errors in the libpng calls below come back here. The image may by then be resized and partly
  // filled, so its contents mean nothing after a false result.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, io.get(), pngRead);
  png_set_sig_bytes(png, 8);
  // libpng then refuses a larger header before anything is allocated for it.
  png_set_user_limits(png, imagelimits::kMaxDecodeDimension, imagelimits::kMaxDecodeDimension);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int colorType = png_get_color_type(png, info);
  int bitDepth = png_get_bit_depth(png, info);
  bool expanded = false;
  if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    // Grey with alpha would give two channels, which the switch on channels below refuses; without
    // alpha it becomes STORAGE_8.
    png_set_strip_alpha(png);
  } else if (colorType == PNG_COLOR_TYPE_PALETTE) {
    // Palettes of fewer than 8 bits per index are not taken.
    if (bitDepth < 8) {
      png_destroy_read_struct(&png, &info, nullptr);
      return false;
    }
    png_set_palette_to_rgb(png);
  } else if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
    // Only the samples: a transparency chunk must not add a channel.
    png_set_expand_gray_1_2_4_to_8(png);
    bitDepth = 8;
    expanded = true;
  }
  // Keeps the high byte of each sample: 0xABCD becomes 0xAB.
  if (!expanded && bitDepth == 16) png_set_strip_16(png);
  // Transforms have to be requested before png_read_update_info; png_read_image then runs every
  // interlace pass over the same rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  // Judge by what libpng will really deliver: a palette with transparency
  // comes out as RGBA.
  const int channels = png_get_channels(png, info);
  const int depth = png_get_bit_depth(png, info);
  eStorageFormat format;
  if (depth != 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  switch (channels) {
  case 1: format = STORAGE_8; break;
  case 3: format = STORAGE_I888; break;
  case 4: format = STORAGE_I8888; break;
  default:
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  const size_t rowBytes = static_cast<size_t>(width) * channels;
  // The row pointers below are spaced by rowBytes, so libpng must write exactly that much per row:
  // 300 bytes for 100 RGB pixels.
  if (png_get_rowbytes(png, info) != rowBytes) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // The libpng structs are raw pointers, so an exception leaving this function would leak them.
  try {
    image.init(width, height, format);
    io->rows.resize(height);
  } catch (const std::bad_alloc&) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // libpng decodes directly into the image's pixels, with no copy in between.
  for (png_uint_32 y = 0; y < height; ++y) io->rows[y] = image.pixels() + y * rowBytes;
  png_read_image(png, io->rows.data());
  // Reads the chunks after the pixels too, so a stream broken or cut off there still fails.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool encodePng(const ImageBuffer& image, uint8_t* out, size_t capacity, size_t& written) {
  if (!out || capacity < 8) return false;
  if (pngColorType(image.format()) < 0) return false; // no byte per component

  // PNG has no pictures of zero width or height.
  if (image.width() == 0 || image.height() == 0) return false;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  std::unique_ptr<PngIo> io(new PngIo);
  io->output = out;
  io->length = capacity;
  const size_t rowBytes = static_cast<size_t>(image.width()) * image.bytesPerPixel();
  io->rows.resize(image.height());
  // libpng wants non-const row pointers, though writing only reads the pixels.
  auto* pixels = const_cast<uint8_t*>(image.pixels());
  // Rows are filled before setjmp, so the allocation happens outside the stretch that a long jump
  // can cut short.
  for (unsigned y = 0; y < image.height(); ++y) io->rows[y] = pixels + y * rowBytes;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, io.get(), pngWrite, pngFlush);
  png_set_IHDR(png, info, image.width(), image.height(), 8, pngColorType(image.format()),
               PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The strongest zlib level: smaller output for more time.
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  png_write_image(png, io->rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // pngWrite only moves forward, so the position is the byte count. On failure written is left
  // untouched.
  written = io->position;
  return true;
}

} // namespace imageformats
