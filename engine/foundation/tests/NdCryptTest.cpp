/*
 * Pins the output of the byte and double scramblers to fixed values and checks that the decrypting
 * partner restores the data. Calls go through process-wide entries that do nothing until
 * enableEncryption() puts the working routines in place. Cases that need scrambling therefore
 * enable it first, and the one that needs idle entries skips itself when the process has already
 * done so.
 */
#include "engine/foundation/util/NdCrypt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes zeros(std::size_t n) { return Bytes(n, 0); }

// The bytes come in by value and are scrambled in that copy, so the caller's data stays available
// for comparison.
Bytes apply(ndCrypt::Entry<ndCrypt::UcharRoutine>& entry, Bytes data, std::uint32_t seed) {
  entry(data.data(), static_cast<std::uint32_t>(data.size()), seed);
  return data;
}

// The factor 37 is odd, so the values do not repeat within 256 bytes: 11, 48, 85 and so on,
// wrapping at 256.
Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i)
    b[i] = static_cast<unsigned char>(i * 37 + 11);
  return b;
}

// Scrambled doubles may be NaN, which never compares equal to itself, so they are compared as bit
// patterns.
std::uint64_t bitsOf(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

constexpr std::uint32_t kIniKey = 0x5e3c7a91u;

} // namespace

TEST(NdCrypt, EveryEntryDoesNothingBeforeEnable) {
  // ctest runs each case in a fresh process; a whole-binary run may already
  // have switched the table on.
  if (ndCrypt::encryptUCHAR_P.get() == &ndCrypt::encryptUCHAR_P_impl)
    GTEST_SKIP() << "scrambler already enabled in this process";
  for (std::uint32_t seed : {0u, 1u, kIniKey}) {
    const Bytes data = pattern(13);
    EXPECT_EQ(apply(ndCrypt::encryptUCHAR_P, data, seed), data);
    EXPECT_EQ(apply(ndCrypt::decryptUCHAR_P, data, seed), data);
    EXPECT_EQ(apply(ndCrypt::_encryptUCHAR_P, data, seed), data);
    EXPECT_EQ(apply(ndCrypt::_decryptUCHAR_P, data, seed), data);
  }
  double x[2] = {1.5, -2}, y[2] = {3, 4}, z[2] = {5, 6};
  ndCrypt::encryptDOUBLE_P(x, 2);
  ndCrypt::decryptDOUBLE_P(x, 2);
  ndCrypt::encryptDOUBLE_2P(x, y, 2);
  ndCrypt::decryptDOUBLE_2P(x, y, 2);
  ndCrypt::encryptDOUBLE_3P(x, y, z, 2);
  ndCrypt::decryptDOUBLE_3P(x, y, z, 2);
  EXPECT_EQ(x[0], 1.5);
  EXPECT_EQ(y[1], 4);
  EXPECT_EQ(z[0], 5);
}

TEST(NdCrypt, ByteKnownAnswers) {
  ndCrypt::enableEncryption();
  struct Case { std::size_t length; std::uint32_t seed; Bytes expected; };
  // Seeds 0 and 42 share one expected result, so different seeds need not give different bytes.
  // The short lengths cover inputs below and just above four bytes.
  const Case cases[] = {
      {10, kIniKey, {0x48, 0x3d, 0x1e, 0x6f, 0xa4, 0x1e, 0x8f, 0xf7, 0x1e, 0x8f}},
      {10, 1, {0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0}},
      {10, 0, {0x15, 0, 0, 0, 0x0a, 0, 0, 0xc0, 0, 0}},
      {10, 42, {0x15, 0, 0, 0, 0x0a, 0, 0, 0xc0, 0, 0}},
      {1, kIniKey, {0x7a}},
      {3, kIniKey, {0x7a, 0x3c, 0x5e}},
      {6, kIniKey, {0x48, 0x3d, 0x1e, 0x6f, 0x3d, 0x1e}},
      {0, kIniKey, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(apply(ndCrypt::encryptUCHAR_P, zeros(c.length), c.seed), c.expected)
        << c.length << " bytes, seed " << c.seed;
}

TEST(NdCrypt, VariantScramblesHeadInsteadOfTail) {
  ndCrypt::enableEncryption();
  // Zero input makes the touched bytes visible: the first four change and the last two stay 0.
  EXPECT_EQ(apply(ndCrypt::_encryptUCHAR_P, zeros(6), kIniKey), (Bytes{0x75, 0x23, 0x71, 0x6f, 0, 0}));
  // Below four bytes both variants must agree.
  for (std::size_t n = 0; n < 4; ++n)
    EXPECT_EQ(apply(ndCrypt::_encryptUCHAR_P, pattern(n), kIniKey), apply(ndCrypt::encryptUCHAR_P, pattern(n), kIniKey))
        << n;
}

TEST(NdCrypt, EveryRoutineIsItsOwnInverse) {
  ndCrypt::enableEncryption();
  for (std::size_t n = 0; n <= 33; ++n) {
    for (std::uint32_t seed : {0u, 1u, 7u, kIniKey, 0xffffffffu}) {
      const Bytes data = pattern(n);
      const Bytes once = apply(ndCrypt::encryptUCHAR_P, data, seed);
      // Change is not demanded for short inputs or seed 1; in the table above seed 1 alters just
      // one of ten zero bytes.
      if (n >= 4 && seed != 1) {
        EXPECT_NE(once, data);
      }
      EXPECT_EQ(apply(ndCrypt::decryptUCHAR_P, once, seed), data) << n << " " << seed;
      EXPECT_EQ(apply(ndCrypt::_decryptUCHAR_P, apply(ndCrypt::_encryptUCHAR_P, data, seed), seed), data);
    }
  }
}

TEST(NdCrypt, DoubleMasks) {
  ndCrypt::enableEncryption();
  double x[2] = {1.5, -2}, y[2] = {3, 4}, z[2] = {5, 6};
  const double x0 = x[0], y0 = y[0], z0 = z[0];
  // Each array has its own mask: two fixed constants for x and y, and a plain inversion of the
  // bits for z.
  ndCrypt::encryptDOUBLE_3P(x, y, z, 2);
  EXPECT_EQ(bitsOf(x[0]), bitsOf(x0) ^ 0x2c41d937a06b85e2ull);
  EXPECT_EQ(bitsOf(y[0]), bitsOf(y0) ^ 0x7e93052bc16da4f8ull);
  EXPECT_EQ(bitsOf(z[0]), ~bitsOf(z0));
  ndCrypt::decryptDOUBLE_3P(x, y, z, 2);
  EXPECT_EQ(x[0], 1.5);
  EXPECT_EQ(y[1], 4);
  EXPECT_EQ(z[1], 6);

  double a[1] = {1}, b[1] = {2};
  // The two-array form uses the same masks as the first two arrays above.
  ndCrypt::encryptDOUBLE_2P(a, b, 1);
  EXPECT_EQ(bitsOf(a[0]), bitsOf(1.0) ^ 0x2c41d937a06b85e2ull);
  EXPECT_EQ(bitsOf(b[0]), bitsOf(2.0) ^ 0x7e93052bc16da4f8ull);
  ndCrypt::decryptDOUBLE_2P(a, b, 1);
  EXPECT_EQ(a[0], 1);
  ndCrypt::encryptDOUBLE_P(a, 1);
  EXPECT_EQ(bitsOf(a[0]), bitsOf(1.0) ^ 0x2c41d937a06b85e2ull);
  ndCrypt::decryptDOUBLE_P(a, 1);
  EXPECT_EQ(a[0], 1);
}

TEST(NdCrypt, MissingArraysAndZeroCountsAreAccepted) {
  ndCrypt::enableEncryption();
  double y[1] = {2};
  // A null array is skipped even when the count is not zero.
  ndCrypt::encryptDOUBLE_P(nullptr, 5);
  ndCrypt::encryptDOUBLE_P(y, 0);
  EXPECT_EQ(y[0], 2);
  ndCrypt::encryptDOUBLE_2P(nullptr, y, 1); // the other array is still processed
  EXPECT_EQ(bitsOf(y[0]), bitsOf(2.0) ^ 0x7e93052bc16da4f8ull);
  ndCrypt::encryptDOUBLE_3P(nullptr, nullptr, nullptr, 3);
  ndCrypt::encryptUCHAR_P(nullptr, 0, 1);
}

TEST(NdCrypt, EnableTwiceChangesNothing) {
  ndCrypt::enableEncryption();
  // Comparing the routine pointers shows that a second call neither switches the entry off nor
  // replaces it.
  const auto first = ndCrypt::encryptUCHAR_P.get();
  ndCrypt::enableEncryption();
  EXPECT_EQ(ndCrypt::encryptUCHAR_P.get(), first);
  EXPECT_EQ(apply(ndCrypt::encryptUCHAR_P, zeros(1), kIniKey), Bytes{0x7a});
}
