// Version files: per-cell revisions of a streamed channel.

#include "engine/geodata/quadtree/VersionStore.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <stdexcept>

using testsupport::TempDir;

namespace {

// Round-trips version files through a temporary directory and checks which revisions the tree
// holds afterwards. errorOf() runs the throwing read and turns its outcome into text, empty on
// success, so a test can compare whole messages. readNoThrow() reports the same failures as false,
// and after either one the store must have no data at its top cell.
std::string errorOf(VersionStore& store, const boost::filesystem::path& path) {
  try {
    store.read(path);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

} // namespace

TEST(VersionStore, FreshStoreHasNoEntries) {
  VersionStore store;
  ASSERT_TRUE(store.getQuadtree());
  EXPECT_FALSE(store.getQuadtree()->hasData(0, 0, 0));
}

TEST(VersionStore, WrittenStoreReadsBack) {
  TempDir dir;
  const auto path = dir / "geometry.qversion";
  VersionStore store;
  store.getQuadtree()->init(6, 8, 1);
  store.getQuadtree()->setData(0, 0, 0, 3);
  store.getQuadtree()->setData(101, 77, 7, 12);
  store.getQuadtree()->setData(127, 127, 8, 0);
  ASSERT_TRUE(store.write(path));
  // The store's eight-byte magic comes first, followed directly by the tree's own.
  EXPECT_EQ(testsupport::readFile(path).substr(0, 16), "QVERSIONsprs_QDT");

  VersionStore back;
  ASSERT_TRUE(back.readNoThrow(path));
  auto tree = back.getQuadtree();
  EXPECT_EQ(tree->getData(0, 0, 0), 3);
  EXPECT_EQ(tree->getData(101, 77, 7), 12);
  EXPECT_EQ(tree->getData(127, 127, 8), 0);
  // This cell was never set. The revision 3 stored at (0, 0, 0) must not make it count as present.
  EXPECT_FALSE(tree->hasData(1, 0, 1));

  unsigned x = 101, y = 77, level = 7;
  VersionStore::Tree::subtree* found = nullptr;
  EXPECT_EQ(tree->seekSubtree(x, y, level, found), 0);
}

TEST(VersionStore, MagicAloneIsAnEmptyStore) {
  TempDir dir;
  const auto path = dir.write("a.qversion", "QVERSION");
  VersionStore store;
  EXPECT_EQ(errorOf(store, path), "");
  EXPECT_FALSE(store.getQuadtree()->hasData(0, 0, 0));
}

TEST(VersionStore, FailuresCarryTheirMessages) {
  // Both damaged trees contain zero bytes, so their strings are built with an explicit length;
  // without it they would end at the first zero.
  TempDir dir;
  const auto missing = dir / "missing.qversion";
  const auto shortFile = dir.write("short.qversion", "QVERS");
  // Only the eighth letter is wrong and the tree's magic is intact, so the failure has to come
  // from comparing the store's magic.
  const auto wrong = dir.write("wrong.qversion", "QVERSIOXsprs_QDT");
  // A tree that is there but damaged: the store is not loaded.
  const auto damaged =
      dir.write("damaged.qversion", std::string("QVERSIONsprs_QDT\2\0\0\0\0\0\0\0\6\0\0\0\0\2", 30));
  const auto badShape =
      dir.write("shape.qversion", std::string("QVERSIONsprs_QDT\40\0\0\0\0\0\0\0\6\0\0\0", 28));

  struct Case {
    boost::filesystem::path path;
    std::string message;
  };
  const Case cases[] = {
      {missing, "error opening file '" + missing.string() + "'"},
      {shortFile, "error reading file '" + shortFile.string() + "'"},
      {wrong, "invalid header in file '" + wrong.string() + "'"},
      {damaged, "damaged revision tree in file '" + damaged.string() + "'"},
      {badShape, "damaged revision tree in file '" + badShape.string() + "'"},
  };
  for (const Case& c : cases) {
    // A fresh store for each case, so nothing loaded for one file can hide a failure with the
    // next.
    VersionStore store;
    EXPECT_EQ(errorOf(store, c.path), c.message);
    EXPECT_FALSE(store.readNoThrow(c.path)) << c.path;
    EXPECT_FALSE(store.getQuadtree()->hasData(0, 0, 0)) << c.path;
  }
}
