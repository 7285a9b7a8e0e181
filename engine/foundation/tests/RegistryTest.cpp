/*
 * Checks ownership in instance sets, the pixel storage of images, and the registry that hands out
 * update reasons and takes file update jobs. Sets and images are built locally in each test. The
 * mesh lists, the reason counter and the job registry belong to the process, so what is expected
 * of them depends on nothing else having used them before.
 */
#include "engine/foundation/registry/FileUpdateJobRegistry.h"
#include "engine/foundation/registry/Image.h"
#include "engine/foundation/registry/InstanceSet.h"
#include "engine/foundation/registry/MeshRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// Makes deletion visible by raising a counter owned by the test, which must outlive the set
// holding the reader.
struct CountedReader : SimpleMeshReader {
  int* destroyed;
  explicit CountedReader(int* d) : destroyed(d) {}
  ~CountedReader() override { ++*destroyed; }
};

} // namespace

TEST(InstanceSet, DeletesWhatItHolds) {
  int destroyed = 0;
  {
    InstanceSet<SimpleMeshReader> set;
    set.insert(new CountedReader(&destroyed));
    set.insert(new CountedReader(&destroyed));
    // A null entry counts towards the size but destroys nothing, hence 3 elements and only 2
    // destructions.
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
  // 320 * 160 is 51200 pixels, at two, three or four bytes each. For a value outside the known
  // formats the size and format are still kept, but no block is allocated and the byte count is 0.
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
  // Gives image a new block of 2 * 2 * 2 = 8 bytes. The old one, 4 * 4 * 4 = 64 bytes, must live
  // on unchanged for the copy that still refers to it.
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
  // The size has to be checked before anything is changed: after the refusal the old block, width
  // and byte count are all still in place.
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
  // Four bits are used up above, and these 28 calls take the rest of the 32. From then on the
  // result is 0, which shares no bit with a real reason, and it stays 0 instead of starting over
  // at 1.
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
  // The remaining calls give no result to compare; they only have to return normally with no job
  // registered.
  registry->notifyFileUpdate("/some/file");
  registry->notifyUpdateStepFinished(1);
  registry->unregisterJob(nullptr);
}

