#pragma once
// The binary forms every engine file builds on: little-endian scalars, and
// strings, vectors, lists and maps as an unsigned 32-bit count followed by
// their bytes or elements. Records of other folders take part through their
// members fromBinary(std::istream&) and toBinary(std::ostream&).
//
// The free read functions never throw: the caller tests the stream. The
// wrappers throw on any failed read or write.
//
// A count or length read from a file is checked against the bytes the
// stream has left before memory is taken for it, so a corrupt file cannot
// make us allocate gigabytes; a stream that cannot tell its size is read in
// bounded steps instead.

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <istream>
#include <list>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "binary forms assume a little-endian machine"
#endif

namespace binarystream {

namespace detail {

template <typename T>
struct is_raw : std::integral_constant<bool, std::is_arithmetic<T>::value || std::is_enum<T>::value> {};

template <typename T, typename = void> struct has_from_binary : std::false_type {};
template <typename T>
struct has_from_binary<T, std::void_t<decltype(std::declval<T&>().fromBinary(std::declval<std::istream&>()))>>
    : std::true_type {};

template <typename T, typename = void> struct has_to_binary : std::false_type {};
template <typename T>
struct has_to_binary<T, std::void_t<decltype(std::declval<const T&>().toBinary(std::declval<std::ostream&>()))>>
    : std::true_type {};

// Smallest number of bytes one element can take in its form; 0 when unknown.
template <typename T, typename = void> struct min_size : std::integral_constant<std::uint64_t, 0> {};
template <typename T>
struct min_size<T, std::enable_if_t<is_raw<T>::value>> : std::integral_constant<std::uint64_t, sizeof(T)> {};
template <> struct min_size<std::string> : std::integral_constant<std::uint64_t, 4> {};
template <typename T, typename A> struct min_size<std::vector<T, A>> : std::integral_constant<std::uint64_t, 4> {};
template <typename T, typename A> struct min_size<std::list<T, A>> : std::integral_constant<std::uint64_t, 4> {};
template <typename K, typename V, typename C, typename A>
struct min_size<std::map<K, V, C, A>> : std::integral_constant<std::uint64_t, 4> {};

// Reads up to this many bytes or elements without asking the stream first.
constexpr std::uint64_t kUncheckedBytes = 64 * 1024;

// Bytes left from the current position to the end, or -1 when the stream
// cannot tell. Leaves the position and the state flags as they were.
long long bytesLeft(std::istream& in);

// Sets the stream failed and returns false when `count` elements of at least
// `elementSize` bytes each cannot be there. True when they may be.
bool mayHold(std::istream& in, std::uint64_t count, std::uint64_t elementSize);

// How many elements to reserve room for before reading `count` of them.
std::size_t reserveFor(std::uint64_t count, std::uint64_t elementSize);

} // namespace detail

// ---- declarations first, so that the container forms find each other ----

template <typename T>
std::enable_if_t<detail::is_raw<T>::value, std::ostream&> write(std::ostream& out, const T& value);
template <typename T>
std::enable_if_t<detail::has_to_binary<T>::value, std::ostream&> write(std::ostream& out, const T& value);
std::ostream& write(std::ostream& out, const std::string& s);
std::ostream& write(std::ostream& out, const char* s);
template <typename T, typename A> std::ostream& write(std::ostream& out, const std::vector<T, A>& v);
template <typename T, typename A> std::ostream& write(std::ostream& out, const std::list<T, A>& l);
template <typename K, typename V, typename C, typename A>
std::ostream& write(std::ostream& out, const std::map<K, V, C, A>& m);

template <typename T>
std::enable_if_t<detail::is_raw<T>::value, std::istream&> read(std::istream& in, T& value);
template <typename T>
std::enable_if_t<detail::has_from_binary<T>::value, std::istream&> read(std::istream& in, T& value);
std::istream& read(std::istream& in, std::string& s);
template <typename T, typename A> std::istream& read(std::istream& in, std::vector<T, A>& v);
template <typename T, typename A> std::istream& read(std::istream& in, std::list<T, A>& l);
template <typename K, typename V, typename C, typename A>
std::istream& read(std::istream& in, std::map<K, V, C, A>& m);

// Fixed arrays: N elements, no count.
template <typename T, std::size_t N> std::istream& readArray(std::istream& in, T (&array)[N]);
template <typename T, std::size_t N> std::ostream& writeArray(std::ostream& out, const T (&array)[N]);

// ---- definitions ----

template <typename T>
std::enable_if_t<detail::is_raw<T>::value, std::ostream&> write(std::ostream& out, const T& value) {
  return out.write(reinterpret_cast<const char*>(&value), sizeof(T));
}

template <typename T>
std::enable_if_t<detail::has_to_binary<T>::value, std::ostream&> write(std::ostream& out, const T& value) {
  value.toBinary(out);
  return out;
}

template <typename T, typename A> std::ostream& write(std::ostream& out, const std::vector<T, A>& v) {
  write(out, static_cast<std::uint32_t>(v.size()));
  if constexpr (detail::is_raw<T>::value && !std::is_same<T, bool>::value) {
    if (!v.empty())
      out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
  } else {
    for (const auto& e : v)
      write(out, static_cast<const T&>(e));
  }
  return out;
}

template <typename T, typename A> std::ostream& write(std::ostream& out, const std::list<T, A>& l) {
  write(out, static_cast<std::uint32_t>(l.size()));
  for (const auto& e : l)
    write(out, e);
  return out;
}

template <typename K, typename V, typename C, typename A>
std::ostream& write(std::ostream& out, const std::map<K, V, C, A>& m) {
  write(out, static_cast<std::uint32_t>(m.size()));
  for (const auto& entry : m) {
    write(out, entry.first);
    write(out, entry.second);
  }
  return out;
}

template <typename T>
std::enable_if_t<detail::is_raw<T>::value, std::istream&> read(std::istream& in, T& value) {
  if constexpr (std::is_same<T, bool>::value) {
    // A bool holding a byte other than 0 or 1 is undefined behaviour.
    unsigned char byte = 0;
    if (in.read(reinterpret_cast<char*>(&byte), 1))
      value = byte != 0;
    return in;
  } else {
    return in.read(reinterpret_cast<char*>(&value), sizeof(T));
  }
}

template <typename T>
std::enable_if_t<detail::has_from_binary<T>::value, std::istream&> read(std::istream& in, T& value) {
  value.fromBinary(in);
  return in;
}

template <typename T, typename A> std::istream& read(std::istream& in, std::vector<T, A>& v) {
  v.clear();
  std::uint32_t n = 0;
  if (!read(in, n))
    return in;
  constexpr std::uint64_t elementSize = detail::min_size<T>::value;
  if (!detail::mayHold(in, n, elementSize))
    return in;
  if constexpr (detail::is_raw<T>::value && !std::is_same<T, bool>::value) {
    // The count has been checked against what the stream holds, or is small;
    // otherwise grow step by step so that a lying count costs little.
    std::uint64_t done = 0;
    while (done < n && in) {
      const std::uint64_t step = std::min<std::uint64_t>(n - done, detail::reserveFor(n - done, elementSize));
      v.resize(static_cast<std::size_t>(done + step));
      in.read(reinterpret_cast<char*>(v.data() + done), static_cast<std::streamsize>(step * sizeof(T)));
      done += step;
    }
  } else {
    v.reserve(detail::reserveFor(n, elementSize));
    for (std::uint32_t i = 0; i < n && in; ++i) {
      T element{};
      read(in, element);
      v.push_back(std::move(element));
    }
  }
  return in;
}

template <typename T, typename A> std::istream& read(std::istream& in, std::list<T, A>& l) {
  l.clear();
  std::uint32_t n = 0;
  if (!read(in, n) || !detail::mayHold(in, n, detail::min_size<T>::value))
    return in;
  for (std::uint32_t i = 0; i < n && in; ++i) {
    T element{};
    read(in, element);
    l.push_back(std::move(element));
  }
  return in;
}

template <typename K, typename V, typename C, typename A>
std::istream& read(std::istream& in, std::map<K, V, C, A>& m) {
  m.clear();
  std::uint32_t n = 0;
  if (!read(in, n) || !detail::mayHold(in, n, detail::min_size<K>::value + detail::min_size<V>::value))
    return in;
  for (std::uint32_t i = 0; i < n && in; ++i) {
    K key{};
    V value{};
    read(in, key);
    read(in, value);
    m[std::move(key)] = std::move(value);
  }
  return in;
}

template <typename T, std::size_t N> std::istream& readArray(std::istream& in, T (&array)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    read(in, array[i]);
  return in;
}

template <typename T, std::size_t N> std::ostream& writeArray(std::ostream& out, const T (&array)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    write(out, array[i]);
  return out;
}

// ---- wrappers ----

// Writes binary forms to a stream it shares with its copies; the stream (and
// its file) closes with the last copy.
class OStreamWrapper {
public:
  // Opens the file for binary writing, truncating it.
  explicit OStreamWrapper(const boost::filesystem::path& path);
  // Takes ownership of the stream.
  explicit OStreamWrapper(std::ostream* stream);
  explicit OStreamWrapper(std::shared_ptr<std::ostream> stream);
  virtual ~OStreamWrapper() = default;

  std::ostream& getStream() { return *m_stream; }

  // Moves the write position to `position` bytes from the start.
  OStreamWrapper& seek(long long position);

  template <typename T> OStreamWrapper& write(const T& value) {
    binarystream::write(*m_stream, value);
    check();
    return *this;
  }

private:
  void check();
  std::shared_ptr<std::ostream> m_owner;
  std::ostream* m_stream;
};

// Reads binary forms from a stream it shares with its copies.
class IStreamWrapper {
public:
  // Takes ownership of the stream: it is deleted with the last copy.
  explicit IStreamWrapper(std::istream* stream);
  explicit IStreamWrapper(std::shared_ptr<std::istream> stream);
  // Opens the file for binary reading.
  explicit IStreamWrapper(const boost::filesystem::path& path);
  virtual ~IStreamWrapper() = default;

  std::istream& getStream() { return *m_stream; }

  template <typename T> T read() {
    T value{};
    read(value);
    return value;
  }
  template <typename T> IStreamWrapper& read(T& value) {
    binarystream::read(*m_stream, value);
    check();
    return *this;
  }

private:
  void check();
  std::shared_ptr<std::istream> m_owner;
  std::istream* m_stream;
};

} // namespace binarystream
