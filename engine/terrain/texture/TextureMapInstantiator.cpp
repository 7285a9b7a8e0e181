/*
 * Turns a texture cell's blob into an image and a GL texture in two stages. On the pipeline side
 * create_instance() peels decoration trailers off the blob's end, then decodes what is left into
 * m_image or points m_blocks at the compressed blocks. On the render side bind() and needTexture()
 * build m_map from that result on demand. m_mutex guards the decoded state and the map between the
 * two sides. delete_instance() and the destructor hand a map to the GL callback queue, because
 * only the render thread may delete its texture.
 */
#include "engine/terrain/texture/TextureMapInstantiator.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/image/ImageBuffer.h"
#include "engine/image/ImageCodec.h"

#include <cstring>

namespace {

// Copying avoids an aligned read: a decoration of odd length can leave the trailer's fields at odd
// addresses.
std::uint32_t readU32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

} // namespace

constexpr char TextureMapInstantiator::TRAILER_MARK[8];

void TextureMapInstantiator::TextureDeleteOp::execute() {
  if (m_map)
    m_map->releaseTexture();
  m_map.reset();
}

TextureMapInstantiator::TextureMapInstantiator() : DecoratedTexture(MODE) {}

TextureMapInstantiator::TextureMapInstantiator(unsigned depth)
    : DecoratedTexture(MODE), m_depth(depth) {}

TextureMapInstantiator::~TextureMapInstantiator() {
  // A map still here may own a GL texture; only the render thread may free it.
  if (m_map)
    gl_callbacks().push(std::make_unique<TextureDeleteOp>(m_map.release()));
}

// ---------------------------------------------------------------- pipeline side

bool TextureMapInstantiator::create_instance(std::uint32_t x, std::uint32_t y, std::uint32_t level,
                                             const unsigned char* blob, std::uint32_t length) {
  std::uint32_t remaining = blob ? length : 0;
  // Each successful pass removes one trailer and shortens remaining, so the decoder below sees
  // only the encoding word and its payload.
  while (readDecorator(blob, remaining)) {
  }
  for (const auto& decorator : m_decorators)
    decorator->create_instance(x, y, level);
  // Does nothing when prepare_instantiation() has already decoded the cell.
  inst_decode_image(blob, remaining);
  // Users take the instance as a TextureMap.
  setInstance(static_cast<TextureMap*>(this));
  return true;
}

// Reads the last trailer and returns true when it was consumed, even if its decoration was
// dropped. With a length of 500 and a size of 116, the data starts at byte 384 and length becomes
// 384.
bool TextureMapInstantiator::readDecorator(const unsigned char* blob, std::uint32_t& length) {
  if (!blob || length < TRAILER_SIZE ||
      std::memcmp(blob + length - sizeof(TRAILER_MARK), TRAILER_MARK, sizeof(TRAILER_MARK)) != 0)
    return false;
  const std::uint32_t size = readU32(blob + length - 16);
  const std::uint32_t type = readU32(blob + length - 12);
  // A size of 0 would never shorten the blob and would keep the caller looping forever; one above
  // length would wrap the subtraction.
  if (size < TRAILER_SIZE || size > length) {
    LOG_WARNING(1, "TextureMapInstantiator: decoration trailer of " << size << " bytes in a blob of "
                                                                    << length
                                                                    << " bytes; not read");
    return false;
  }
  std::shared_ptr<TextureDecorator> decorator;
  if (m_depth >= MAX_DECORATION_DEPTH) {
    LOG_WARNING(1, "TextureMapInstantiator: decoration nested deeper than "
                       << MAX_DECORATION_DEPTH << " levels; not read");
    // Taking the trailer off unread lets the caller still reach the image in front of it.
    length -= size;
    return true;
  }
  try {
    decorator = TextureDecorator::create(blob + length - size, long(size) - long(TRAILER_SIZE), type,
                                         m_depth + 1);
  } catch (const std::exception& e) {
    // A bad decoration must not take the tile (or the pipeline thread) down.
    LOG_ERROR("TextureMapInstantiator: dropping decoration of type " << type << ": " << e.what());
  }
  // Trailers are met last first, so inserting at the front restores blob order. An unknown type
  // gives no decorator but is still stepped over.
  if (decorator)
    m_decorators.insert(m_decorators.begin(), decorator);
  length -= size;
  return true;
}

bool TextureMapInstantiator::inst_decode_image(const unsigned char* blob, std::uint32_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_decoded)
    return true;
  // Set before the work, so a malformed blob is tried only once until delete_instance() clears the
  // flag.
  m_decoded = true;
  if (!blob || length < 4)
    return true;
  m_encoding = readU32(blob);
  if (TextureMapS3TC::isCompressed(m_encoding)) {
    if (length < 12) {
      LOG_ERROR("TextureMapInstantiator: compressed texture of " << length << " bytes has no size");
      return true;
    }
    const std::uint32_t width = readU32(blob + 4);
    const std::uint32_t height = readU32(blob + 8);
    // A 256 x 256 DXT5 map needs 64 x 64 x 16 = 65536 bytes, so length must be at least 65548.
    const std::uint64_t needed = TextureMapS3TC::dataSize(m_encoding, width, height);
    // GL would read the blocks the size demands, whatever the blob holds.
    if (needed > std::uint64_t(length) - 12) {
      LOG_ERROR("TextureMapInstantiator: " << width << " x " << height << " texture needs "
                                           << needed << " bytes of blocks, the blob holds "
                                           << (length - 12));
      return true;
    }
    m_width = width;
    m_height = height;
    // The blocks are not copied, so the blob must stay in memory as long as a map may still upload
    // them.
    m_blocks = blob + 12;
    return true;
  }
  m_image = std::make_unique<ImageBuffer>();
  ImageCodec codec;
  codec.setStreamFormat(static_cast<ImageCodec::ImageEncoding>(m_encoding));
  codec.setStreamBuffer(const_cast<unsigned char*>(blob + 4), length - 4);
  codec.setImageBuffer(m_image.get());
  // A failed decode shows as an empty image rather than half-filled pixels.
  if (!codec.decode())
    m_image->init(0, 0, STORAGE_I888);
  return true;
}

void TextureMapInstantiator::prepare_instantiation(unsigned x, unsigned y, unsigned level,
                                                   const unsigned char* blob,
                                                   std::uint32_t length, float priority) {
  // A compressed cell only needs its size read, so priority 0 is enough; others run the codec and
  // wait for 0.5. At 0.3 only a compressed cell is decoded early.
  if (blob && length >= 4) {
    const bool compressed = TextureMapS3TC::isCompressed(readU32(blob));
    if (priority >= (compressed ? 0.0f : 0.5f))
      inst_decode_image(blob, length);
  }
  for (const auto& decorator : m_decorators)
    decorator->prepare_instantiation(x, y, level, priority);
}

void TextureMapInstantiator::delete_instance() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_image.reset();
    m_blocks = nullptr;
    m_width = m_height = 0;
    m_decoded = false;
    if (m_map)
      gl_callbacks().push(std::make_unique<TextureDeleteOp>(m_map.release()));
  }
  // The work that frees the decorators' GL objects must be collected while the decorators still
  // exist.
  CallbackList callbacks;
  for (const auto& decorator : m_decorators)
    callbacks.splice(callbacks.end(), decorator->createDeleteCallbacks());
  gl_callbacks().append(std::move(callbacks));
  for (const auto& decorator : m_decorators)
    decorator->delete_instance();
  m_decorators.clear();
  setInstance(nullptr);
}

const unsigned char* TextureMapInstantiator::serialize_instance(std::uint32_t& size) {
  size = 0;
  return nullptr;
}

// Compressed blocks are left out, as they lie in the cell's blob and not in memory of this object.
unsigned TextureMapInstantiator::reportMemoryConsumption() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  unsigned total = 0;
  for (const auto& decorator : m_decorators)
    total += decorator->reportMemoryConsumption();
  if (m_decoded && m_image)
    total += static_cast<unsigned>(m_image->byteSize());
  return total;
}

StreamInstantiator* TextureMapInstantiator::clone() const { return new TextureMapInstantiator(); }

// ---------------------------------------------------------------- render side

void TextureMapInstantiator::makeTextureMap() {
  // The caller must hold m_mutex. The map gets plain pointers to memory it does not own, so MODE
  // must leave OWNS_INPUT unset.
  if (m_map || !m_decoded)
    return;
  if (m_blocks)
    m_map = std::make_unique<TextureMapS3TC>(m_encoding, m_width, m_height, m_blocks, MODE);
  else if (m_image)
    m_map = std::make_unique<TextureMapImage>(m_image.get(), MODE);
}

void TextureMapInstantiator::needTexture() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    makeTextureMap();
  }
  for (const auto& decorator : m_decorators)
    decorator->needTexture();
}

unsigned TextureMapInstantiator::bind() {
  std::lock_guard<std::mutex> lock(m_mutex);
  makeTextureMap();
  return m_map ? m_map->bind() : 0;
}

// The decoded image or blocks stay, so a later bind() can build the map and upload again.
bool TextureMapInstantiator::releaseTexture() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& decorator : m_decorators)
    decorator->releaseGL();
  if (!m_map)
    return false;
  m_map->releaseTexture();
  m_map.reset();
  return true;
}

unsigned TextureMapInstantiator::getWidth() {
  // needTexture() locks m_mutex itself, so it must run before the lock here; one thread cannot
  // take a std::mutex twice.
  needTexture();
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_map ? m_map->getWidth() : 0;
}

unsigned TextureMapInstantiator::getHeight() {
  needTexture();
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_map ? m_map->getHeight() : 0;
}

unsigned TextureMapInstantiator::getFormat() {
  needTexture();
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_map ? m_map->getFormat() : 0;
}

unsigned TextureMapInstantiator::getInternalFormat() {
  needTexture();
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_map ? m_map->getInternalFormat() : 0;
}

std::uint32_t TextureMapInstantiator::encoding() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_encoding;
}

// Also true after a failed decode, since the flag only says that one was tried.
bool TextureMapInstantiator::isDecoded() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_decoded;
}

bool TextureMapInstantiator::hasTextureMap() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_map != nullptr;
}

const ImageBuffer* TextureMapInstantiator::image() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_image.get();
}

GLCallbackQueue& TextureMapInstantiator::gl_callbacks() const {
  return pipelineContext().glCallbacks();
}
