// The binary stream forms every engine file builds on: scalars, strings and
// counted containers through the stream wrapper, from a stream that can
// tell its size (counts are checked against it) and from one that cannot
// (memory is taken in bounded steps).

#include "BinaryStreamRecords.h"
#include "FuzzSupport.h"

#include <cstdint>
#include <list>
#include <map>
#include <sstream>
#include <stdexcept>
#include <streambuf>

using namespace binary_stream_fuzz;

namespace {

// Reads the bytes but refuses every seek, like a pipe or a socket.
class UnseekableBuffer : public std::streambuf {
public:
  UnseekableBuffer(const std::uint8_t* data, std::size_t size) {
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
    setg(begin, begin, begin + size);
  }
};

class UnseekableStream : public std::istream {
public:
  UnseekableStream(const std::uint8_t* data, std::size_t size)
      : std::istream(nullptr), m_buffer(data, size) {
    rdbuf(&m_buffer);
  }

private:
  UnseekableBuffer m_buffer;
};

void readValues(binarystream::IStreamWrapper& in) {
  // Each value costs at most its bytes or a bounded step; the count bounds
  // the loop for inputs of many tiny values.
  for (int i = 0; i < 256; ++i) {
    switch (in.read<std::uint8_t>() % OP_COUNT) {
    case OP_INT32: in.read<std::int32_t>(); break;
    case OP_DOUBLE: in.read<double>(); break;
    case OP_STRING: in.read<std::string>(); break;
    case OP_VECTOR_INT16: in.read<std::vector<std::int16_t>>(); break;
    case OP_VECTOR_STRING: in.read<std::vector<std::string>>(); break;
    case OP_LIST_UINT32: in.read<std::list<std::uint32_t>>(); break;
    case OP_MAP_STRING_FLOATS: in.read<std::map<std::string, std::vector<float>>>(); break;
    case OP_NESTED_VECTOR: in.read<std::vector<std::vector<std::uint8_t>>>(); break;
    case OP_BOOL: in.read<bool>(); break;
    case OP_VECTOR_BOOL: in.read<std::vector<bool>>(); break;
    case OP_ARRAY4: {
      std::int32_t array[4];
      binarystream::readArray(in.getStream(), array);
      if (!in.getStream())
        throw std::runtime_error("short array");
      break;
    }
    case OP_RECORD: in.read<Record>(); break;
    case OP_MAP_RECORDS: in.read<std::map<std::uint32_t, Record>>(); break;
    }
  }
}

} // namespace

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 256 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  const bool seekable = (data[0] & 1) == 0;
  ++data;
  --size;
  try {
    if (seekable) {
      binarystream::IStreamWrapper in(new std::istringstream(
          std::string(reinterpret_cast<const char*>(data), size), std::ios::in | std::ios::binary));
      readValues(in);
    } else {
      binarystream::IStreamWrapper in(new UnseekableStream(data, size));
      readValues(in);
    }
  } catch (const std::runtime_error&) {
    // The wrapper's way of saying the bytes ran out or did not fit.
  }
  return 0;
}
