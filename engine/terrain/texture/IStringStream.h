#pragma once
// Binary reading from an in-memory copy of some bytes, telling how many
// have been read.

#include "engine/foundation/util/BinaryStream.h"

#include <cstddef>
#include <sstream>
#include <string>

namespace binarystream {

class IStringStream : public IStreamWrapper {
public:
  explicit IStringStream(std::string bytes);

  // The read position. Throws std::runtime_error when the wrapped stream
  // is not a string stream.
  std::size_t getReadBytes();
};

} // namespace binarystream
