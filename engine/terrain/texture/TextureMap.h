#pragma once
// The engine's OpenGL 2D textures: the pixels of one image held in main
// memory, a GL texture created and filled on the first bind (no mipmaps).
// TextureMapImage holds a decoded ImageBuffer, TextureMapS3TC S3TC/DXT
// block data, which goes to GL unchanged.
//
// GL work (bind, upload, releaseTexture, destruction of a map with a GL
// texture) on the render thread only. Maps are not locked; their owner
// serialises access.

#include <cstddef>
#include <cstdint>

class ImageBuffer;

class TextureMap {
public:
  // Mode bit 0: the map owns its input and frees it when destroyed.
  static constexpr unsigned OWNS_INPUT = 1;

  explicit TextureMap(unsigned mode = OWNS_INPUT) : m_mode(mode) {}
  TextureMap(const TextureMap&) = delete;
  TextureMap& operator=(const TextureMap&) = delete;

  virtual bool upload() = 0;
  virtual ~TextureMap();
  // Binds to GL_TEXTURE_2D, creating and uploading the texture the first
  // time; the GL name.
  virtual unsigned bind();
  virtual bool releaseTexture();
  virtual bool releaseInput() { return true; }
  virtual unsigned getWidth() = 0;
  virtual unsigned getHeight() = 0;
  // The GL pixel format, 0 for compressed maps.
  virtual unsigned getFormat() = 0;
  // Components per pixel, 0 for compressed maps.
  virtual unsigned getInternalFormat() = 0;
  virtual std::size_t main_memory_size() = 0;

  void setRepeat(bool s, bool t) {
    m_repeatS = s;
    m_repeatT = t;
  }
  unsigned mode() const { return m_mode; }
  unsigned textureName() const { return m_texture; }

protected:
  void deleteTexture();

  bool m_repeatS = false;
  bool m_repeatT = false;
  unsigned m_mode;
  unsigned m_texture = 0;
};

class TextureMapImage : public TextureMap {
public:
  // Size and storage format are taken from the image now.
  TextureMapImage(ImageBuffer* image, unsigned mode = OWNS_INPUT);
  ~TextureMapImage() override;

  bool upload() override;
  // Frees the image when the map owns it; forgets it either way.
  bool releaseInput() override;
  unsigned getWidth() override { return m_width; }
  unsigned getHeight() override { return m_height; }
  unsigned getFormat() override;
  unsigned getInternalFormat() override;
  std::size_t main_memory_size() override;

  ImageBuffer* image() const { return m_image; }

private:
  ImageBuffer* m_image;
  unsigned m_width;
  unsigned m_height;
  int m_storageFormat;
};

class TextureMapS3TC : public TextureMap {
public:
  // `data` holds ceil(w / 4) x ceil(h / 4) blocks, row by row; it is
  // new[]-allocated when the map owns it.
  TextureMapS3TC(unsigned encoding, unsigned width, unsigned height, const unsigned char* data,
                 unsigned mode = OWNS_INPUT);
  ~TextureMapS3TC() override;

  bool upload() override;
  // Frees the data when the map owns it; forgets it either way.
  bool releaseInput() override;
  unsigned getWidth() override { return m_width; }
  unsigned getHeight() override { return m_height; }
  unsigned getFormat() override { return 0; }
  unsigned getInternalFormat() override { return 0; }
  std::size_t main_memory_size() override { return dataSize(m_encoding, m_width, m_height); }

  unsigned encoding() const { return m_encoding; }
  const unsigned char* data() const { return m_data; }

  // Whether the encoding is one of the S3TC/DXT ones (5, 7, 8, 9).
  static bool isCompressed(unsigned encoding);
  // 8 for DXT1 (5, 7), 16 for DXT3 and DXT5, 0 otherwise.
  static unsigned blockBytes(unsigned encoding);
  // Bytes of the blocks of a w x h map (UINT64_MAX when beyond 64 bits).
  static std::uint64_t dataSize(unsigned encoding, unsigned width, unsigned height);
  // The GL internal format of the encoding, 0 for others.
  static unsigned glInternalFormat(unsigned encoding);

private:
  void freeData();

  unsigned m_encoding;
  unsigned m_width;
  unsigned m_height;
  const unsigned char* m_data;
};
