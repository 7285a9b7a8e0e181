#include "engine/foundation/registry/FileUpdateJobRegistry.h"
#include "engine/foundation/registry/GeoRefStore.h"
#include "engine/foundation/registry/Image.h"
#include "engine/foundation/registry/InstanceSet.h"
#include "engine/foundation/registry/MeshRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

struct CountedReader : SimpleMeshReader {
  int* destroyed;
  explicit CountedReader(int* d) : destroyed(d) {}
  ~CountedReader() override { ++*destroyed; }
};

std::string recordBytes(std::size_t records) {
  std::string bytes(records * GeoRefStore::RECORD_SIZE, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i % 251 + 1);
  return bytes;
}

} // namespace

TEST(InstanceSet, DeletesWhatItHolds) {
  int destroyed = 0;
  {
    InstanceSet<SimpleMeshReader> set;
    set.insert(new CountedReader(&destroyed));
    set.insert(new CountedReader(&destroyed));
    set.insert(nullptr);
    EXPECT_EQ(set.size(), 3u);
  }
  EXPECT_EQ(destroyed, 2);
  { InstanceSet<SimpleMeshReader> empty; }
  EXPECT_EQ(destroyed, 2);
}

TEST(InstanceSet, ProcessRegistriesStartEmpty) {
  EXPECT_TRUE(MeshInstanceList::Readers.empty());
  EXPECT_TRUE(MeshInstanceList::Writers.empty());
  EXPECT_TRUE(SimpleMesh::MeshReaders.empty());
  EXPECT_TRUE(SimpleMesh::MeshWriters.empty());
}

TEST(Image, PixelBlockSizeByFormat) {
  struct Case { int format; std::uint32_t bytes; bool hasBlock; };
  const Case cases[] = {
      {0, 320 * 160 * 2, true},
      {1, 320 * 160 * 3, true},
      {2, 320 * 160 * 4, true},
      {3, 0, false},
      {-1, 0, false},
  };
  for (const Case& c : cases) {
    Image image(320, 160, static_cast<Image::Format>(c.format));
    EXPECT_EQ(image.getWidth(), 320u) << c.format;
    EXPECT_EQ(image.getHeight(), 160u) << c.format;
    EXPECT_EQ(image.getFormat(), c.format);
    EXPECT_EQ(image.getByteCount(), c.bytes) << c.format;
    EXPECT_EQ(image.getPixels() != nullptr, c.hasBlock) << c.format;
  }
  EXPECT_EQ(Image(320, 160, Image::ThreeBytesPerPixel).getByteCount(), 153600u);
}

TEST(Image, CopiesShareUntilOneReallocates) {
  Image image(4, 4, Image::FourBytesPerPixel);
  std::memset(image.getPixels(), 0x5a, image.getByteCount());
  Image copy = image;
  EXPECT_EQ(copy.getPixels(), image.getPixels());
  image.allocateBuffer(2, 2, Image::TwoBytesPerPixel);
  EXPECT_NE(copy.getPixels(), image.getPixels());
  EXPECT_EQ(image.getByteCount(), 8u);
  ASSERT_EQ(copy.getByteCount(), 64u);
  for (std::uint32_t i = 0; i < copy.getByteCount(); ++i)
    ASSERT_EQ(copy.getPixels()[i], 0x5a);
}

TEST(Image, ByteCountBeyond32BitsIsRefused) {
  Image image(2, 2, Image::TwoBytesPerPixel);
  const char* before = image.getPixels();
  // 65536 x 32768 x 2 = 2^32: one byte too many.
  EXPECT_THROW(image.allocateBuffer(65536, 32768, Image::TwoBytesPerPixel), std::length_error);
  EXPECT_EQ(image.getPixels(), before);
  EXPECT_EQ(image.getWidth(), 2u);
  EXPECT_EQ(image.getByteCount(), 8u);
}

TEST(FileUpdateJobRegistry, ReasonsAreSingleBits) {
  // Each test case runs in its own process, so the counter starts at 1.
  EXPECT_EQ(FileUpdateJobRegistry::createUpdateReasonIdentifier(), 1u);
  EXPECT_EQ(FileUpdateJobRegistry::createUpdateReasonIdentifier(), 2u);
  EXPECT_EQ(FileUpdateJobRegistry::createUpdateReasonIdentifier(), 4u);
  EXPECT_EQ(FileUpdateJobRegistry::createUpdateReasonIdentifier(), 8u);
  for (int i = 4; i < 32; ++i)
    FileUpdateJobRegistry::createUpdateReasonIdentifier();
  EXPECT_EQ(FileUpdateJobRegistry::createUpdateReasonIdentifier(), 0u);
  EXPECT_EQ(FileUpdateJobRegistry::createUpdateReasonIdentifier(), 0u);
}

TEST(FileUpdateJobRegistry, RefusesJobsAndIgnoresNotifications) {
  FileUpdateJobRegistry* registry = FileUpdateJobRegistry::instance();
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(registry, FileUpdateJobRegistry::instance());
  EXPECT_FALSE(registry->registerJob(nullptr));
  registry->notifyFileUpdate("/some/file");
  registry->notifyUpdateStepFinished(1);
  registry->unregisterJob(nullptr);
}

TEST(GeoRefStore, ReadsExactlyItsRecords) {
  GeoRefStore store(1);
  EXPECT_EQ(store.getLevel(), 1u);
  ASSERT_EQ(store.getRecordCount(), 4u);
  const std::string bytes = recordBytes(4);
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
  EXPECT_FALSE(GeoRefStore::load(any, 16));
}
