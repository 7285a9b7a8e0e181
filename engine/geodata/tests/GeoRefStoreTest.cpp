// The store of per-cell georeference records of composed datasets.

#include "engine/geodata/georef/GeoRefStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// The bytes run from 1 to 251 and are never zero, so written records differ from zeroed ones. 4216
// is no multiple of 251, so neighbouring records differ too and a misplaced one shows.
std::string recordBytes(std::size_t records) {
  std::string bytes(records * GeoRefStore::RECORD_SIZE, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i % 251 + 1);
  return bytes;
}

} // namespace

TEST(GeoRefStore, ReadsExactlyItsRecords) {
  GeoRefStore store(1);
  EXPECT_EQ(store.getLevel(), 1u);
  ASSERT_EQ(store.getRecordCount(), 4u);
  const std::string bytes = recordBytes(4);
  // The tail shows that reading stops after the fourth record, at byte 4 * 4216 = 16864, and takes
  // nothing ahead.
  std::istringstream in(bytes + "tail");
  EXPECT_TRUE(store.readFrom(in));
  EXPECT_EQ(std::memcmp(store.getRecord(0), bytes.data(), bytes.size()), 0);
  EXPECT_EQ(in.tellg(), static_cast<std::streamoff>(4 * 4216));
  std::string tail;
  in >> tail;
  EXPECT_EQ(tail, "tail");
}

TEST(GeoRefStore, ShortStreamFailsAndStaysUsable) {
  GeoRefStore store(1);
  const std::string bytes = recordBytes(2);
  std::istringstream in(bytes);
  EXPECT_FALSE(store.readFrom(in));
  // The short read must not leave its error flags on the caller's stream: a set failbit would make
  // the seek and the get below fail.
  EXPECT_TRUE(in.good());
  // The records read are there; the others stay zeroed.
  EXPECT_EQ(std::memcmp(store.getRecord(0), bytes.data(), bytes.size()), 0);
  EXPECT_EQ(store.getRecord(3)[GeoRefStore::RECORD_SIZE - 1], 0);
  in.seekg(0);
  char first = 0;
  EXPECT_TRUE(in.get(first));
  EXPECT_EQ(first, bytes[0]);
}

TEST(GeoRefStore, RecordCountsByLevel) {
  EXPECT_EQ(GeoRefStore::recordCountFor(0), 1u);
  EXPECT_EQ(GeoRefStore::recordCountFor(3), 64u);
  // A level has 4^level cells: 4^15 = 2^30 still fits a 32-bit unsigned, while 4^16 = 2^32 does
  // not and is refused.
  EXPECT_EQ(GeoRefStore::recordCountFor(15), 1u << 30);
  EXPECT_THROW(GeoRefStore::recordCountFor(16), std::length_error);
  EXPECT_THROW(GeoRefStore store(16), std::length_error);
}

TEST(GeoRefStore, LoadTakesMemoryOnlyForBytesThatArrive) {
  const std::string bytes = recordBytes(16);
  std::istringstream good(bytes);
  auto store = GeoRefStore::load(good, 2);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->getRecordCount(), 16u);
  EXPECT_EQ(std::memcmp(store->getRecord(15), bytes.data() + 15 * 4216, 4216), 0);

  // A deep level from a corrupt header against a small file: refused after
  // reading what is there, without taking terabytes first.
  std::istringstream small(bytes);
  EXPECT_FALSE(GeoRefStore::load(small, 15));
  EXPECT_TRUE(small.good());
  std::istringstream any(bytes);
  // Here a level too deep gives a null pointer, where the constructor throws.
  EXPECT_FALSE(GeoRefStore::load(any, 16));
}
