#pragma once
// The byte buffer that carries streamed resources, cache files and cell
// blobs. Copies share one block; allocate() and resize() give a shared
// buffer a private block first (copy-on-write for those two only), every
// other access reaches the shared bytes directly.

#include "engine/foundation/util/RefPtr.h"

#include <cstdint>

namespace utils {

// Storage record behind a ByteBuffer.
struct uchar_array {
  unsigned char* data = nullptr;
  std::uint32_t size = 0;
  std::uint32_t capacity = 0;
  bool ownsData = false;

  uchar_array() = default;
  uchar_array(const uchar_array&) = delete;
  uchar_array& operator=(const uchar_array&) = delete;
  ~uchar_array() { freeBlock(); }

  void freeBlock() {
    if (ownsData)
      delete[] data;
    data = nullptr;
    ownsData = false;
  }
};

class ByteBuffer {
public:
  explicit ByteBuffer(unsigned int size = 0);
  // Takes over `size` bytes at `data`; with `takeOwnership` they are freed
  // (array delete) with the last reference, else the caller keeps them alive.
  ByteBuffer(unsigned char* data, unsigned int size, bool takeOwnership);
  // A buffer holding a private copy of the bytes.
  static ByteBuffer copyOf(const void* data, unsigned int size);

  ~ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = default;
  ByteBuffer& operator=(const ByteBuffer&) = default;

  // Room for `size` bytes; the contents are not kept (unless the block was
  // already large enough, in which case it stays as it is).
  void allocate(unsigned int size);
  // New size keeping the first min(old, new) bytes; growth is by at least a
  // quarter so that appending in small steps stays cheap.
  void resize(unsigned int size);

  unsigned char* data() { return m_array->data; }
  const unsigned char* data() const { return m_array->data; }
  std::uint32_t size() const { return m_array->size; }
  std::uint32_t capacity() const { return m_array->capacity; }
  bool empty() const { return m_array->size == 0; }
  // Number of ByteBuffers sharing the bytes.
  std::uint32_t useCount() const { return m_array.use_count(); }
  // True when both refer to the same shared bytes.
  bool sharesWith(const ByteBuffer& other) const { return m_array.get() == other.m_array.get(); }

  // Bytes framed as "Zip" (0x70 0x69 0x5A 0xFF, the inflated size as u32
  // little-endian, a zlib stream) inflate into a new buffer of exactly that
  // size; anything else answers this buffer itself. A size that the stream
  // cannot reach, a broken stream, or one that inflates to another size
  // raise std::runtime_error.
  ByteBuffer decompressZLib() const;

private:
  ref_ptr<uchar_array> m_array;
};

} // namespace utils
