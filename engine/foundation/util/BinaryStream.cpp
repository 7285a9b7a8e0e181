/*
 * Implements string forms, the size checks behind all counted reads, and the stream wrappers. A
 * counted read gets its 32-bit count first, then compares the bytes needed with those left; a
 * short stream is marked failed before large memory is taken. Streams that cannot tell their size
 * pass the check and are read in steps. The free functions report through the stream state, which
 * the wrappers turn into exceptions after each operation.
 */
#include "engine/foundation/util/BinaryStream.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace binarystream {

namespace detail {

long long bytesLeft(std::istream& in) {
  if (!in)
    return -1;
  std::streambuf* buffer = in.rdbuf();
  if (!buffer)
    return -1;
  // Seeks on the buffer rather than through the stream, whose own seek functions can change the
  // state flags.
  const std::streampos here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
  if (here == std::streampos(-1))
    return -1;
  const std::streampos end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
  // Restored before the result is tested, so a failed seek to the end does not lose the position.
  buffer->pubseekpos(here, std::ios::in);
  if (end == std::streampos(-1) || end < here)
    return -1;
  return static_cast<long long>(end - here);
}

bool mayHold(std::istream& in, std::uint64_t count, std::uint64_t elementSize) {
  const std::uint64_t needed = count * elementSize; // count < 2^32, size small
  if (needed <= kUncheckedBytes)
    return true;
  const long long left = bytesLeft(in);
  // 100000 elements of 4 bytes need 400000 bytes; with 1000 left the read fails here. An unknown
  // rest (-1) passes, and so does an element size of 0, which makes `needed` 0 above.
  if (left >= 0 && needed > static_cast<std::uint64_t>(left)) {
    in.setstate(std::ios::failbit);
    return false;
  }
  return true;
}

std::size_t reserveFor(std::uint64_t count, std::uint64_t elementSize) {
  // Unchecked streams and unknown element sizes: grow as the data arrives.
  const std::uint64_t bound = kUncheckedBytes / std::max<std::uint64_t>(elementSize, 1);
  // For 4-byte elements the bound is 16384, so a count of 100000 reserves 16384 and a count of 10
  // reserves 10. The floor of 1 keeps the step loop of the vector read() advancing.
  return static_cast<std::size_t>(std::min(count, std::max<std::uint64_t>(bound, 1)));
}

} // namespace detail

std::ostream& write(std::ostream& out, const std::string& s) {
  write(out, static_cast<std::uint32_t>(s.size()));
  return out.write(s.data(), static_cast<std::streamsize>(s.size()));
}

std::ostream& write(std::ostream& out, const char* s) { return write(out, std::string(s ? s : "")); }

std::istream& read(std::istream& in, std::string& s) {
  std::uint32_t n = 0;
  if (!read(in, n))
    return in;
  // Up to 64 KiB is taken unchecked. If the stream ends early, s still has length n and only the
  // stream state tells of the failure.
  if (n <= detail::kUncheckedBytes) {
    s.resize(n);
    in.read(&s[0], n);
    return in;
  }
  const long long left = detail::bytesLeft(in);
  if (left >= 0) {
    if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(left)) {
      in.setstate(std::ios::failbit);
      return in;
    }
    s.resize(n);
    in.read(&s[0], n);
    return in;
  }
  // The stream cannot tell its size: take memory only as bytes arrive.
  s.clear();
  std::uint64_t done = 0;
  while (done < n && in) {
    // A length of 3000000 is read as 1048576, 1048576 and 902848 bytes. If the stream ends early,
    // the loop stops with at most one step allocated in vain.
    const std::uint64_t step = std::min<std::uint64_t>(n - done, 1u << 20);
    s.resize(static_cast<std::size_t>(done + step));
    in.read(&s[static_cast<std::size_t>(done)], static_cast<std::streamsize>(step));
    done += step;
  }
  return in;
}

OStreamWrapper::OStreamWrapper(const boost::filesystem::path& path)
    : m_owner(std::make_shared<std::ofstream>(path.string(), std::ios::out | std::ios::binary)),
      m_stream(m_owner.get()) {
  if (m_stream->fail() || m_stream->bad())
    throw std::runtime_error("OStreamWrapper: error opening file stream");
}

OStreamWrapper::OStreamWrapper(std::ostream* stream) : OStreamWrapper(std::shared_ptr<std::ostream>(stream)) {}

// m_owner is declared before m_stream and so is set first; the pointer must come from it, as
// `stream` is empty after the move.
OStreamWrapper::OStreamWrapper(std::shared_ptr<std::ostream> stream)
    : m_owner(std::move(stream)), m_stream(m_owner.get()) {
  if (!m_stream)
    throw std::invalid_argument("OStreamWrapper: no stream");
}

OStreamWrapper& OStreamWrapper::seek(long long position) {
  // On a stream that has already failed this does nothing, so an earlier error also ends in the
  // exception below.
  m_stream->seekp(position, std::ios::beg);
  if (m_stream->fail() || m_stream->bad())
    throw std::runtime_error("OStreamWrapper::seek: error seeking to " + std::to_string(position));
  return *this;
}

void OStreamWrapper::check() {
  if (m_stream->fail() || m_stream->bad())
    throw std::runtime_error("OStreamWrapper::write: error during output");
}

IStreamWrapper::IStreamWrapper(std::istream* stream) : IStreamWrapper(std::shared_ptr<std::istream>(stream)) {}

IStreamWrapper::IStreamWrapper(std::shared_ptr<std::istream> stream)
    : m_owner(std::move(stream)), m_stream(m_owner.get()) {
  if (!m_stream)
    throw std::invalid_argument("IStreamWrapper: no stream");
}

IStreamWrapper::IStreamWrapper(const boost::filesystem::path& path)
    : m_owner(std::make_shared<std::ifstream>(path.string(), std::ios::in | std::ios::binary)),
      m_stream(m_owner.get()) {
  if (m_stream->fail() || m_stream->bad())
    throw std::runtime_error("IStreamWrapper: error opening file stream");
}

void IStreamWrapper::check() {
  // End of file alone is no error, but a read that gets fewer bytes than it asked for also sets
  // failbit and throws.
  if (m_stream->fail() || m_stream->bad())
    throw std::runtime_error("IStreamWrapper::read: error during input");
}

} // namespace binarystream
