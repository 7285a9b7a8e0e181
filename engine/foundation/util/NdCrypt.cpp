/*
 * Scrambles byte blocks and arrays of doubles in place by XOR, reached through table entries that
 * start out as no-ops. Byte routines derive a keystream from the seed, while double routines apply
 * one fixed mask per array. Since XOR undoes itself, each decrypt routine just calls the matching
 * encrypt entry, not its implementation, so it has an effect only once that entry has been
 * switched on as well.
 */
#include "engine/foundation/util/NdCrypt.h"

#include <cstring>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the keystream is applied to little-endian words"
#endif

namespace {

void encryptUCHAR_P_dummy(unsigned char*, std::uint32_t, std::uint32_t) {}
void decryptUCHAR_P_dummy(unsigned char*, std::uint32_t, std::uint32_t) {}
void _encryptUCHAR_P_dummy(unsigned char*, std::uint32_t, std::uint32_t) {}
void _decryptUCHAR_P_dummy(unsigned char*, std::uint32_t, std::uint32_t) {}
void encryptDOUBLE_P_dummy(double*, std::uint32_t) {}
void decryptDOUBLE_P_dummy(double*, std::uint32_t) {}
void encryptDOUBLE_2P_dummy(double*, double*, std::uint32_t) {}
void decryptDOUBLE_2P_dummy(double*, double*, std::uint32_t) {}
void encryptDOUBLE_3P_dummy(double*, double*, double*, std::uint32_t) {}
void decryptDOUBLE_3P_dummy(double*, double*, double*, std::uint32_t) {}

// Shifts right by one and ORs old bit 30 XOR old bit 2 into bit 30. From 42 (bit 2 clear) it gives
// 21; from 21 (bit 2 set) it gives 0x4000000A. The result has bit 31 clear.
inline std::uint32_t advance(std::uint32_t state) {
  return (state >> 1) | ((state ^ (state << 28)) & 0x40000000u);
}

// XORs the whole words with the keystream and returns the state reached.
std::uint32_t scrambleWords(unsigned char* bytes, std::uint32_t length, std::uint32_t seed) {
  // A zero state would stay zero for good, so seed 0 is replaced and gives the same keystream as
  // seed 42.
  std::uint32_t state = seed == 0 ? 42u : seed;
  const std::uint32_t words = length / 4;
  for (std::uint32_t k = 0; k < words; ++k) {
    state = advance(state);
    // Odd words also get bit 31 flipped, which the state itself cannot do. Seed 42 gives the masks
    // 0x00000015, then 0xC000000A.
    const std::uint32_t mask = state | ((k & 1u) << 31);
    // Words are little-endian; the build is for little-endian machines.
    unsigned char* p = bytes + 4 * static_cast<std::size_t>(k);
    std::uint32_t word;
    // Copied through memcpy because the byte block need not be aligned for 32-bit access.
    std::memcpy(&word, p, 4);
    word ^= mask;
    std::memcpy(p, &word, 4);
  }
  return state;
}

// Works on the bit patterns as integers, since a masked value may be a NaN or other odd pattern
// that floating-point handling could alter. A null array is skipped.
void xorDoubles(double* values, std::uint32_t count, std::uint64_t mask) {
  if (!values)
    return;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, values + i, sizeof bits);
    bits ^= mask;
    std::memcpy(values + i, &bits, sizeof bits);
  }
}

} // namespace

namespace ndCrypt {

// The constexpr constructor fills the entries before any dynamic initialisation, so static
// constructors elsewhere can already call through them.
Entry<UcharRoutine> encryptUCHAR_P{encryptUCHAR_P_dummy};
Entry<UcharRoutine> decryptUCHAR_P{decryptUCHAR_P_dummy};
Entry<UcharRoutine> _encryptUCHAR_P{_encryptUCHAR_P_dummy};
Entry<UcharRoutine> _decryptUCHAR_P{_decryptUCHAR_P_dummy};
Entry<DoubleRoutine> encryptDOUBLE_P{encryptDOUBLE_P_dummy};
Entry<DoubleRoutine> decryptDOUBLE_P{decryptDOUBLE_P_dummy};
Entry<Double2Routine> encryptDOUBLE_2P{encryptDOUBLE_2P_dummy};
Entry<Double2Routine> decryptDOUBLE_2P{decryptDOUBLE_2P_dummy};
Entry<Double3Routine> encryptDOUBLE_3P{encryptDOUBLE_3P_dummy};
Entry<Double3Routine> decryptDOUBLE_3P{decryptDOUBLE_3P_dummy};

// Each encrypt entry is set before its decrypt partner. With the release stores and acquire loads
// of Entry, a thread that gets a working decrypt routine also finds the working encrypt routine it
// calls; in the reverse order that call could still do nothing.
void enableEncryption() {
  encryptUCHAR_P.set(encryptUCHAR_P_impl);
  decryptUCHAR_P.set(decryptUCHAR_P_impl);
  _encryptUCHAR_P.set(_encryptUCHAR_P_impl);
  _decryptUCHAR_P.set(_decryptUCHAR_P_impl);
  encryptDOUBLE_P.set(encryptDOUBLE_P_impl);
  decryptDOUBLE_P.set(decryptDOUBLE_P_impl);
  encryptDOUBLE_2P.set(encryptDOUBLE_2P_impl);
  decryptDOUBLE_2P.set(decryptDOUBLE_2P_impl);
  encryptDOUBLE_3P.set(encryptDOUBLE_3P_impl);
  decryptDOUBLE_3P.set(decryptDOUBLE_3P_impl);
}

void encryptUCHAR_P_impl(unsigned char* bytes, std::uint32_t length, std::uint32_t seed) {
  if (!bytes || length == 0)
    return;
  const std::uint32_t state = scrambleWords(bytes, length, seed);
  // The one to three bytes after the last whole word take bits 8 and up of the final state: with
  // length 7, bytes 4 to 6 use its upper three bytes. Below length 4 the state is still the seed.
  const std::uint32_t tail = length % 4;
  unsigned char* p = bytes + (length - tail);
  for (std::uint32_t j = 0; j < tail; ++j)
    p[j] ^= static_cast<unsigned char>(state >> (8 * (j + 1)));
}

void _encryptUCHAR_P_impl(unsigned char* bytes, std::uint32_t length, std::uint32_t seed) {
  if (!bytes || length == 0)
    return;
  const std::uint32_t state = scrambleWords(bytes, length, seed);
  // This variant folds the last state into the first bytes instead of the
  // tail; byte 3 is XORed with zero.
  const std::uint32_t head = length < 3 ? length : 3;
  // Running this twice restores the data, because the state depends on seed and length alone,
  // never on the bytes. With length 7, bytes 4 to 6 stay unchanged.
  for (std::uint32_t j = 0; j < head; ++j)
    bytes[j] ^= static_cast<unsigned char>(state >> (8 * (j + 1)));
}

void decryptUCHAR_P_impl(unsigned char* bytes, std::uint32_t length, std::uint32_t seed) {
  encryptUCHAR_P(bytes, length, seed);
}

void _decryptUCHAR_P_impl(unsigned char* bytes, std::uint32_t length, std::uint32_t seed) {
  _encryptUCHAR_P(bytes, length, seed);
}

void encryptDOUBLE_P_impl(double* values, std::uint32_t count) { xorDoubles(values, count, kFirstDoubleMask); }

void decryptDOUBLE_P_impl(double* values, std::uint32_t count) { encryptDOUBLE_P(values, count); }

void encryptDOUBLE_2P_impl(double* first, double* second, std::uint32_t count) {
  xorDoubles(first, count, kFirstDoubleMask);
  xorDoubles(second, count, kSecondDoubleMask);
}

void decryptDOUBLE_2P_impl(double* first, double* second, std::uint32_t count) {
  encryptDOUBLE_2P(first, second, count);
}

void encryptDOUBLE_3P_impl(double* x, double* y, double* z, std::uint32_t count) {
  xorDoubles(x, count, kFirstDoubleMask);
  xorDoubles(y, count, kSecondDoubleMask);
  xorDoubles(z, count, ~std::uint64_t(0));
}

void decryptDOUBLE_3P_impl(double* x, double* y, double* z, std::uint32_t count) {
  encryptDOUBLE_3P(x, y, z, count);
}

} // namespace ndCrypt
