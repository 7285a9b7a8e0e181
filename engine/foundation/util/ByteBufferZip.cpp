#include "engine/foundation/util/ByteBuffer.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace utils {

namespace {

constexpr unsigned char kZipMagic[4] = {0x70, 0x69, 0x5A, 0xFF};
constexpr std::uint32_t kZipHeaderSize = 8;
// Deflate cannot expand one input byte into more than 1032 output bytes, so
// a larger size field is a lie; refusing it keeps a peer from making us
// allocate up to 4 GiB for a few bytes.
constexpr std::uint64_t kMaxInflateRatio = 1032;
constexpr std::uint32_t kInflateStep = 4096;

struct Inflater {
  z_stream stream{};
  bool open = false;
  ~Inflater() {
    if (open)
      inflateEnd(&stream);
  }
};

} // namespace

ByteBuffer ByteBuffer::decompressZLib() const {
  const std::uint32_t total = size();
  const unsigned char* bytes = data();
  if (total <= kZipHeaderSize || bytes[0] != kZipMagic[0] || bytes[1] != kZipMagic[1] ||
      bytes[2] != kZipMagic[2] || bytes[3] != kZipMagic[3])
    return *this;

  const std::uint32_t declared = std::uint32_t(bytes[4]) | std::uint32_t(bytes[5]) << 8 |
                                 std::uint32_t(bytes[6]) << 16 | std::uint32_t(bytes[7]) << 24;
  const std::uint32_t compressed = total - kZipHeaderSize;
  if (declared > std::uint64_t(compressed) * kMaxInflateRatio)
    throw std::runtime_error("Zip size " + std::to_string(declared) +
                             " exceeds what " + std::to_string(compressed) +
                             " compressed bytes can hold");

  ByteBuffer out(declared);
  Inflater inflater;
  inflater.stream.next_in = const_cast<unsigned char*>(bytes + kZipHeaderSize);
  inflater.stream.avail_in = compressed;
  if (inflateInit2(&inflater.stream, 15) != Z_OK)
    throw std::runtime_error("zlib inflater could not be initialised");
  inflater.open = true;

  // Inflate straight into the buffer, then into a spare block: a stream
  // longer than its size field spills into it, and is refused, without ever
  // writing past the buffer. The block reaches the next multiple of 4096
  // bytes, so a damaged stream that is also too long reports its zlib error
  // exactly when inflating in 4096-byte steps would.
  inflater.stream.next_out = out.data();
  inflater.stream.avail_out = declared;
  unsigned char spare[kInflateStep];
  bool inSpare = false;
  for (;;) {
    if (inflater.stream.avail_out == 0 && !inSpare) {
      inflater.stream.next_out = spare;
      inflater.stream.avail_out = kInflateStep - declared % kInflateStep;
      inSpare = true;
    }
    const uInt before = inflater.stream.avail_out;
    const int rc = inflate(&inflater.stream, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      throw std::runtime_error(std::string("zlib error: ") +
                               (inflater.stream.msg ? inflater.stream.msg : "invalid stream"));
    const std::uint32_t produced = before - inflater.stream.avail_out;
    if (inSpare && produced)
      throw std::runtime_error("Zip stream inflates beyond its size " + std::to_string(declared));
    if (rc == Z_STREAM_END)
      break;
    if (produced == 0 && (inSpare || inflater.stream.avail_out != 0))
      throw std::runtime_error("Zip stream ends before its end marker");
  }
  const std::uint32_t written = declared - (inSpare ? 0 : inflater.stream.avail_out);
  if (written != declared)
    throw std::runtime_error("Zip stream inflates to " + std::to_string(written) +
                             " bytes, not its size " + std::to_string(declared));
  return out;
}

} // namespace utils
