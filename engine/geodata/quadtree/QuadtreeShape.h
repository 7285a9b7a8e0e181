#pragma once
// Shape arithmetic and element helpers shared by the quadtree formats.
// Element types are stored as their raw bytes; the empty value of every
// element type is the one whose bytes are all 0xFF.

#include "engine/foundation/util/SeekableIO.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace quadtree {

// Channels of local containers: 4^S and 4^(T-1) must fit in 32 bits.
constexpr unsigned kMaxTrunkLevels = 16;
// Cell addresses (x and y below 2^26) allow 27 trunk levels. Sparse trees
// and cell caches store nothing per cell of a level, so they hold that
// many; streamed channels have 20.
constexpr unsigned kMaxAddressLevels = 27;
constexpr unsigned kMaxSubtreeLevels = 15;
// A block never has more trunk levels than a tree.
constexpr unsigned kMaxBlockLevels = kMaxTrunkLevels;
// Crown levels refine the deepest trunk level, and the terrain traversal
// asks for at most 32 of them: this bound leaves room. Readers keep a table
// per level and stored blocks an array per crown level, so a larger count
// comes from a damaged file and is refused before anything is sized by it.
constexpr unsigned kMaxCrownLevels = 255;

template <typename T>
T emptyValue() {
  static_assert(std::is_trivially_copyable<T>::value, "quadtree elements are raw bytes");
  T value;
  std::memset(static_cast<void*>(&value), 0xFF, sizeof(T));
  return value;
}

template <typename T>
bool allBitsSet(const T& value) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&value);
  for (std::size_t i = 0; i < sizeof(T); ++i)
    if (bytes[i] != 0xFF)
      return false;
  return true;
}

// Level counts of a channel that every container and reader can hold.
inline bool validLevelCounts(unsigned trunkLevels, unsigned crownLevels) {
  return trunkLevels >= 1 && trunkLevels <= kMaxTrunkLevels && crownLevels <= kMaxCrownLevels;
}

// A sparse tree's blocks have at most S levels below T = kMaxSubtreeLevels,
// so its trunk may be as deep as the addresses go.
inline bool validTreeShape(unsigned subtreeLevels, unsigned trunkLevels, unsigned crownLevels) {
  return trunkLevels >= 1 && trunkLevels <= kMaxAddressLevels && crownLevels <= kMaxCrownLevels &&
         subtreeLevels >= 1 && subtreeLevels <= kMaxSubtreeLevels;
}

// Elements of level i of a block of `levels` levels: 4^min(i, levels - 1).
inline std::uint64_t levelElements(unsigned level, unsigned levels) {
  unsigned l = level < levels - 1 ? level : levels - 1;
  return std::uint64_t(1) << (2 * l);
}

// Elements of all arrays of a block; false when the shape is not one we can
// hold (no levels, too many levels, or a count that overflows).
inline bool blockElements(unsigned levels, unsigned extraLevels, std::uint64_t& elements) {
  if (levels == 0 || levels > kMaxBlockLevels)
    return false;
  const std::uint64_t trunk = ((std::uint64_t(1) << (2 * levels)) - 1) / 3;
  const std::uint64_t last = std::uint64_t(1) << (2 * (levels - 1));
  if (extraLevels > (UINT64_MAX - trunk) / last)
    return false;
  elements = trunk + std::uint64_t(extraLevels) * last;
  return true;
}

inline bool checkedMul(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
  return !__builtin_mul_overflow(a, b, &out);
}

inline bool checkedAdd(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
  return !__builtin_add_overflow(a, b, &out);
}

// Size of the stream; the position is kept.
inline std::uint64_t streamSize(seekable_io& io) {
  const std::uint64_t position = io.tell_pos();
  io.seek_end();
  const std::uint64_t size = io.tell_pos();
  io.seek(position);
  return size;
}

template <typename U>
void putLE(char* out, U value) {
  for (std::size_t i = 0; i < sizeof(U); ++i)
    out[i] = static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF);
}

template <typename U>
U getLE(const char* in) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < sizeof(U); ++i)
    value |= std::uint64_t(static_cast<unsigned char>(in[i])) << (8 * i);
  return static_cast<U>(value);
}

template <typename U>
bool writeLE(seekable_io& io, U value) {
  char bytes[sizeof(U)];
  putLE(bytes, value);
  return io.write(bytes, sizeof(U));
}

template <typename U>
bool readLE(seekable_io& io, U& value) {
  char bytes[sizeof(U)];
  if (!io.read(bytes, sizeof(U)))
    return false;
  value = getLE<U>(bytes);
  return true;
}

} // namespace quadtree

// Emptiness test of 8- and 16-bit (and other plain) elements: all bits set.
template <typename T>
struct default_is_empty_functor {
  bool operator()(const T& value) const { return quadtree::allBitsSet(value); }
};
