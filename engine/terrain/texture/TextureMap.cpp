/*
 * Creates GL textures on demand and fills them from main memory. bind() makes the name, then calls
 * the subclass's upload(), which sends either decoded pixels or compressed blocks; later binds
 * reuse the name until deleteTexture() zeroes it. The mode's OWNS_INPUT bit decides whether the
 * subclass destructors and releaseInput() free the input. A compressed map that owns its blocks
 * drops them straight after upload, so it can fill a texture only once.
 */
#include "engine/terrain/texture/TextureMap.h"

#include "engine/render/gl/GLFunctions.h"
#include "engine/image/ImageBuffer.h"

using korvaneGL::gl;

// ---------------------------------------------------------------- TextureMap

TextureMap::~TextureMap() { deleteTexture(); }

// A map that was never bound has name 0 and makes no GL call here, so it can be destroyed without
// a GL context.
void TextureMap::deleteTexture() {
  if (m_texture != 0) {
    const GLuint name = m_texture;
    gl().DeleteTextures(1, &name);
  }
  m_texture = 0;
}

// Filters and wrap modes are set only when the texture is created, so setRepeat() on a map already
// bound shows only after releaseTexture() and a new bind.
unsigned TextureMap::bind() {
  if (m_texture != 0) {
    gl().BindTexture(GL_TEXTURE_2D, m_texture);
    return m_texture;
  }
  GLuint name = 0;
  gl().GenTextures(1, &name);
  m_texture = name;
  gl().BindTexture(GL_TEXTURE_2D, m_texture);
  // Rows are sent without padding: a 3-pixel RGB row is 9 bytes, where GL's default alignment of 4
  // would step 12.
  gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  upload();
  gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, m_repeatS ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, m_repeatT ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  return m_texture;
}

bool TextureMap::releaseTexture() {
  deleteTexture();
  return true;
}

// ---------------------------------------------------------------- TextureMapImage

TextureMapImage::TextureMapImage(ImageBuffer* image, unsigned mode)
    : TextureMap(mode), m_image(image), m_width(image ? image->width() : 0),
      m_height(image ? image->height() : 0),
      m_storageFormat(image ? image->format() : STORAGE_NONE) {}

// After releaseInput() the pointer is null, and deleting null does nothing.
TextureMapImage::~TextureMapImage() {
  if (m_mode & OWNS_INPUT)
    delete m_image;
}

unsigned TextureMapImage::getFormat() {
  switch (m_storageFormat) {
  case STORAGE_8: return GL_LUMINANCE;
  case STORAGE_I888: return GL_RGB;
  case STORAGE_I8888: return GL_RGBA;
  default: return 0;
  }
}

unsigned TextureMapImage::getInternalFormat() {
  switch (m_storageFormat) {
  case STORAGE_8: return 1;
  case STORAGE_I888: return 3;
  case STORAGE_I8888: return 4;
  default: return 0;
  }
}

bool TextureMapImage::upload() {
  // An image whose pixels GL cannot take, or that has gone, is not sent:
  // GL would read width x height pixels of a format we do not hold.
  const unsigned format = getFormat();
  // The size was copied at construction, so an image resized since then is refused.
  if (!m_image || format == 0 || !m_image->pixels() || m_image->width() != m_width ||
      m_image->height() != m_height)
    return false;
  gl().TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), static_cast<GLsizei>(m_width),
                  static_cast<GLsizei>(m_height), 0, format, GL_UNSIGNED_BYTE, m_image->pixels());
  return true;
}

bool TextureMapImage::releaseInput() {
  // Input we do not own belongs to someone else: forget it, don't free it.
  if (m_mode & OWNS_INPUT)
    delete m_image;
  m_image = nullptr;
  return true;
}

std::size_t TextureMapImage::main_memory_size() {
  return m_image ? std::size_t(m_width) * m_height * m_image->bytesPerPixel() : 0;
}

// ---------------------------------------------------------------- TextureMapS3TC

TextureMapS3TC::TextureMapS3TC(unsigned encoding, unsigned width, unsigned height,
                               const unsigned char* data, unsigned mode)
    : TextureMap(mode), m_encoding(encoding), m_width(width), m_height(height), m_data(data) {}

TextureMapS3TC::~TextureMapS3TC() {
  if (m_mode & OWNS_INPUT)
    freeData();
}

void TextureMapS3TC::freeData() {
  delete[] m_data;
  m_data = nullptr;
}

bool TextureMapS3TC::isCompressed(unsigned encoding) {
  return encoding == 5 || encoding == 7 || encoding == 8 || encoding == 9;
}

unsigned TextureMapS3TC::blockBytes(unsigned encoding) {
  switch (encoding) {
  case 5:
  case 7: return 8;
  case 8:
  case 9: return 16;
  default: return 0;
  }
}

// Sides round up to whole blocks: 5 x 9 gives 2 x 3 = 6 blocks, 48 bytes for DXT1 and 96 for DXT5.
// A zero side or an unknown encoding gives 0.
std::uint64_t TextureMapS3TC::dataSize(unsigned encoding, unsigned width, unsigned height) {
  // At most 2^30 blocks per side: the product fits 64 bits, but not
  // always once multiplied by the block size, so saturate.
  const std::uint64_t blocks = ((std::uint64_t(width) + 3) / 4) * ((std::uint64_t(height) + 3) / 4);
  const unsigned bytes = blockBytes(encoding);
  if (bytes != 0 && blocks > UINT64_MAX / bytes)
    return UINT64_MAX;
  return blocks * bytes;
}

unsigned TextureMapS3TC::glInternalFormat(unsigned encoding) {
  switch (encoding) {
  case 5:
  case 7: return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
  case 8: return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
  case 9: return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
  default: return 0;
  }
}

bool TextureMapS3TC::upload() {
  const std::uint64_t size = dataSize(m_encoding, m_width, m_height);
  // Size 0 covers unknown encodings and empty maps; the upper limit is the largest value a GLsizei
  // holds.
  if (!m_data || size == 0 || size > 0x7FFFFFFF)
    return false;
  // Pixel store settings belong to the GL context, so values left by other uploads are reset
  // first.
  gl().PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  gl().PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  gl().PixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  gl().PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  gl().CompressedTexImage2D(GL_TEXTURE_2D, 0, glInternalFormat(m_encoding),
                            static_cast<GLsizei>(m_width), static_cast<GLsizei>(m_height), 0,
                            static_cast<GLsizei>(size), m_data);
  if (m_mode & OWNS_INPUT)
    freeData();
  return true;
}

bool TextureMapS3TC::releaseInput() {
  if (m_mode & OWNS_INPUT)
    freeData();
  m_data = nullptr;
  return true;
}
