#pragma once
// Random-access byte IO of the quadtree file formats. `memory_io` lets the
// quadtree readers parse a received blob exactly as they parse a file.

#include "engine/foundation/util/ByteBuffer.h"

#include <cstdint>

class seekable_io {
public:
  virtual ~seekable_io() = default;

  virtual bool is_open() const = 0;
  virtual void close() = 0;
  // Position in bytes from the start.
  virtual void seek(unsigned long long position) = 0;
  virtual void seek_end() = 0;
  virtual std::uint64_t tell_pos() const = 0;
  // True when all `count` bytes were written.
  virtual bool write(const char* data, unsigned long count) = 0;
  // True when all `count` bytes were read.
  virtual bool read(char* data, unsigned long count) = 0;
  virtual bool error() = 0;
  virtual void clear_error() = 0;
};

// Reads and writes a ByteBuffer that the caller holds and that outlives this
// object. Writing past the end grows the buffer. A buffer cannot exceed
// 4 GiB - 1 bytes: a write that would end beyond that is refused (false,
// error() set) instead of wrapping the size.
class memory_io : public seekable_io {
public:
  explicit memory_io(utils::ByteBuffer& buffer) : m_buffer(&buffer) {}

  bool is_open() const override { return true; }
  void close() override {}
  void seek(unsigned long long position) override { m_position = position; }
  void seek_end() override { m_position = m_buffer->size(); }
  std::uint64_t tell_pos() const override { return m_position; }
  bool write(const char* data, unsigned long count) override;
  bool read(char* data, unsigned long count) override;
  bool error() override { return m_error; }
  void clear_error() override { m_error = false; }

private:
  std::uint64_t m_position = 0;
  utils::ByteBuffer* m_buffer;
  bool m_error = false;
};
