/*
 * Packs and unpacks the buffers of enciphered configuration text with zlib. The packing side asks
 * zlib for an upper bound, allocates once and finishes in a single call, while the unpacking side
 * cannot know its output size and grows a buffer chunk by chunk. Both overwrite `length` only at
 * the end, so it still holds the input size when a ZLibError is thrown, and ownership of the new[]
 * array passes to the caller on return.
 */
#include "engine/foundation/ini/IniCompression.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// zlib leaves `msg` null for some failures, so the numeric code is always written and the text
// only follows when there is one.
std::string zlibMessage(const z_stream& stream, int code) {
  std::string text = "zlib error " + std::to_string(code);
  if (stream.msg)
    text += std::string(": ") + stream.msg;
  return text;
}

} // namespace

unsigned char* compressZLib(const unsigned char* data, unsigned int& length) {
  z_stream stream{};
  int code = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  if (code != Z_OK)
    throw ZLibError(zlibMessage(stream, code));
  // The bound covers the worst case for this stream's settings, so one Z_FINISH call has room to
  // reach Z_STREAM_END; any other result counts as failure.
  const uLong bound = deflateBound(&stream, length);
  std::unique_ptr<unsigned char[]> out(new unsigned char[bound + 4]);
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = length;
  stream.next_out = out.get() + 4;
  stream.avail_out = static_cast<uInt>(bound);
  code = deflate(&stream, Z_FINISH);
  const uLong produced = stream.total_out;
  deflateEnd(&stream);
  if (code != Z_STREAM_END)
    throw ZLibError(zlibMessage(stream, code));
  const auto size = static_cast<std::uint32_t>(produced);
  // High byte first, header excluded: a stream of 300 bytes gives 0, 0, 1, 44, and `length`
  // becomes 304.
  out[0] = static_cast<unsigned char>(size >> 24);
  out[1] = static_cast<unsigned char>(size >> 16);
  out[2] = static_cast<unsigned char>(size >> 8);
  out[3] = static_cast<unsigned char>(size);
  length = size + 4;
  return out.release();
}

unsigned char* decompressZLib(const unsigned char* data, unsigned int& length) {
  if (length < 4 || !data)
    throw ZLibError("zlib error: buffer shorter than its header");
  z_stream stream{};
  int code = inflateInit2(&stream, 15);
  if (code != Z_OK)
    throw ZLibError(zlibMessage(stream, code));
  stream.next_in = const_cast<Bytef*>(data + 4);
  stream.avail_in = length - 4;
  std::vector<unsigned char> out;
  const std::size_t chunk = 64 * 1024;
  do {
    const std::size_t used = out.size();
    // Checked before growing, so the final size always fits the unsigned int handed back through
    // `length`.
    if (used > UINT32_MAX - chunk) {
      inflateEnd(&stream);
      throw ZLibError("zlib error: inflated data too large");
    }
    out.resize(used + chunk);
    stream.next_out = out.data() + used;
    stream.avail_out = static_cast<uInt>(chunk);
    code = inflate(&stream, Z_NO_FLUSH);
    // Cuts the buffer back to the bytes really written, so the next round appends directly after
    // them: with 65000 of 65536 left over, 536 stay.
    out.resize(used + (chunk - stream.avail_out));
    if (code == Z_NEED_DICT || code == Z_DATA_ERROR || code == Z_MEM_ERROR || code == Z_STREAM_ERROR) {
      // Z_NEED_DICT is a positive status in zlib, not an error code, so it is reported as a data
      // error.
      const std::string message = zlibMessage(stream, code == Z_NEED_DICT ? Z_DATA_ERROR : code);
      inflateEnd(&stream);
      throw ZLibError(message);
    }
    // A completely filled chunk is no sign of the end, even with all input consumed: zlib may
    // still hold output, so the loop goes round again.
    if (code == Z_BUF_ERROR || (code == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)) {
      // No progress possible: the input ended inside the stream.
      inflateEnd(&stream);
      throw ZLibError("zlib error: stream ends early");
    }
  } while (code != Z_STREAM_END);
  inflateEnd(&stream);
  // Empty output still returns a non-null array, with `length` 0.
  std::unique_ptr<unsigned char[]> result(new unsigned char[out.size()]);
  if (!out.empty())
    std::memcpy(result.get(), out.data(), out.size());
  length = static_cast<unsigned int>(out.size());
  return result.release();
}
