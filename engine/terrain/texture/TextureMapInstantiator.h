#pragma once
// The stream instantiator of a terrain texture channel ("texturemap",
// "texturemap2", "normalmap"), and at the same time the texture it
// publishes: its instance pointer is this object as a TextureMap*.
//
// Blob: u32 image encoding, then for S3TC/DXT (5, 7, 8, 9) u32 width, u32
// height and the blocks, which stay in the blob and go to GL unchanged, or
// for other encodings one image stream that the image codec decodes; then
// any number of "TexDeco" decoration trailers, read from the end:
//   [data: size - 16 bytes][u32 size][u32 type]["TexDeco\0"]
//
// Threads: create_instance and prepare_instantiation on the pipeline's
// instantiation thread; delete_instance and reportMemoryConsumption on
// whichever thread evicts or accounts the cell; bind, needTexture, the
// getters and releaseTexture on the render thread.
// GL objects are never deleted off the render thread: delete_instance
// queues them on the GL callback queue of the instantiator's pipeline
// context, which the render thread drains.
// Lock order: this object's mutex, then the queue's.

#include "engine/geodata/pipeline/StreamInstantiator.h"
#include "engine/render/GLCallbacks.h"
#include "engine/terrain/texture/TextureDecorator.h"

#include <cstdint>
#include <memory>
#include <mutex>

class ImageBuffer;

class TextureMapInstantiator : public DecoratedTexture, public StreamInstantiator {
public:
  // Deletes a map and its GL texture on the render thread.
  class TextureDeleteOp : public Callback {
  public:
    explicit TextureDeleteOp(TextureMap* map) : m_map(map) {}
    void execute() override;

  private:
    std::unique_ptr<TextureMap> m_map;
  };

  // The maps made here never free their input: the blob or our image.
  static constexpr unsigned MODE = 2;
  // The trailer mark, with its terminating zero byte.
  static constexpr char TRAILER_MARK[8] = {'T', 'e', 'x', 'D', 'e', 'c', 'o', '\0'};
  static constexpr std::uint32_t TRAILER_SIZE = 16;
  // Decorations carry textures that may carry decorations again; real cells
  // nest one or two. Trailers deeper than this are stripped unread, so a
  // hostile blob cannot make decoding recurse once per trailer.
  static constexpr unsigned MAX_DECORATION_DEPTH = 8;

  TextureMapInstantiator();
  // The texture of a decoration `depth` decorations deep (a cell's own
  // texture is at depth 0).
  explicit TextureMapInstantiator(unsigned depth);
  ~TextureMapInstantiator() override;

  // TextureMap, render thread.
  bool upload() override { return false; }
  unsigned bind() override;
  bool releaseTexture() override;
  unsigned getWidth() override;
  unsigned getHeight() override;
  unsigned getFormat() override;
  unsigned getInternalFormat() override;
  std::size_t main_memory_size() override { return 0; }

  // StreamInstantiator.
  bool create_instance(std::uint32_t x, std::uint32_t y, std::uint32_t level,
                       const unsigned char* blob, std::uint32_t length) override;
  const unsigned char* serialize_instance(std::uint32_t& size) override;
  void delete_instance() override;
  unsigned reportMemoryConsumption() const override;
  StreamInstantiator* clone() const override;

  // Render thread: creates the texture map from the decoded data.
  virtual void needTexture();

  // Strips the last trailer off blob[0, length): false when there is none.
  // A trailer whose size is below 16 or beyond the blob is not read (false,
  // with a warning); one whose decoration cannot be made, or which would
  // lie deeper than MAX_DECORATION_DEPTH, is stripped without a decorator.
  bool readDecorator(const unsigned char* blob, std::uint32_t& length);
  // Decodes the image once; an S3TC/DXT payload shorter than its width and
  // height demand is refused (no texture).
  bool inst_decode_image(const unsigned char* blob, std::uint32_t length);
  // Early decoding for priorities of at least 0 (compressed) or 0.5.
  void prepare_instantiation(unsigned x, unsigned y, unsigned level, const unsigned char* blob,
                             std::uint32_t length, float priority);

  std::uint32_t encoding() const;
  unsigned depth() const { return m_depth; }
  bool isDecoded() const;
  bool hasTextureMap() const;
  // The decoded image of non-compressed encodings, or null.
  const ImageBuffer* image() const;

  // Where this instantiator queues GL work: its pipeline context's queue.
  GLCallbackQueue& gl_callbacks() const;

private:
  // Expects m_mutex held.
  void makeTextureMap();

  const unsigned m_depth = 0;
  mutable std::mutex m_mutex;
  std::uint32_t m_encoding = 0;
  const unsigned char* m_blocks = nullptr; // compressed data in the blob
  std::uint32_t m_width = 0;
  std::uint32_t m_height = 0;
  std::unique_ptr<ImageBuffer> m_image;
  bool m_decoded = false;
  std::unique_ptr<TextureMap> m_map;
};
