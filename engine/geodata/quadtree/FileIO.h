#pragma once
// The seekable_io over a C file stream that the caller owns: destroying a
// file_io never closes the file, close() does.

#include "engine/foundation/util/SeekableIO.h"

#include <cstdio>

class file_io : public seekable_io {
public:
  explicit file_io(std::FILE* file) : m_file(file) {}

  bool is_open() const override { return m_file != nullptr; }
  void close() override;
  void seek(unsigned long long position) override;
  void seek_end() override;
  std::uint64_t tell_pos() const override;
  bool write(const char* data, unsigned long count) override;
  bool read(char* data, unsigned long count) override;
  bool error() override;
  void clear_error() override;

private:
  std::FILE* m_file;
  // A failed seek leaves the old position; reading or writing there would
  // touch the wrong bytes, so they fail until the next good seek.
  bool m_seekFailed = false;
};
