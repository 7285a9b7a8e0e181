#include "engine/terrain/texture/IStringStream.h"

#include <stdexcept>

namespace binarystream {

IStringStream::IStringStream(std::string bytes)
    : IStreamWrapper(new std::istringstream(std::move(bytes), std::ios::in | std::ios::binary)) {}

std::size_t IStringStream::getReadBytes() {
  auto* stream = dynamic_cast<std::istringstream*>(&getStream());
  if (!stream)
    throw std::runtime_error(
        "IStringStream::getReadBytes: inconsistent state, does not contain an std::istringstream");
  // Through the buffer, so a failed stream still tells where it stopped.
  const std::streamoff position = stream->rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
  return position < 0 ? 0 : static_cast<std::size_t>(position);
}

} // namespace binarystream
