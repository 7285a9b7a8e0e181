// Local data files: the index locates records in the data file, and broken
// or hostile files are refused with their reason.

#include "ShapeTestSupport.h"

#include "engine/foundation/util/FourCC.h"
#include "engine/shapes/shptoc/LocalShapeDataLoader.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <map>

using shapebuilder::IndexEntry;
using shapetest::Bytes;
using shptoc::LocalShapeDataLoader;

namespace {

// "SDAT", then 200 bytes whose value is their offset (mod 256).
std::string dataFile() {
  Bytes b;
  b.u32(utils::makeFourCC("SDAT"));
  std::string body;
  // The offsets 4 to 203 all fit in one byte without wrapping, so each body byte is unique and a
  // record read from the wrong place shows up in the comparison.
  for (int i = 4; i < 204; ++i)
    body.push_back(static_cast<char>(i));
  return b.raw(body);
}

// The record the loader should return for an index entry with this offset and length. substr
// shortens a range that runs past the 204 bytes, so expected values must lie inside the file.
std::string slice(std::uint32_t offset, std::uint32_t length) { return dataFile().substr(offset, length); }

// Both ways of reading: the data file held whole, and read from the stream.
struct Way {
  const char* name;
  // Passed to the loader's constructor; 0 makes it read even this small file from the stream.
  std::uint64_t wholeFileLimit;
};
const Way kWays[] = {{"held whole", LocalShapeDataLoader::kWholeFileLimit}, {"streamed", 0}};

// Writes both files on construction but does not load them, so a test can replace or remove them
// first. The directory is declared first because both paths are built from it, and it therefore
// also outlives the loader.
struct Fixture {
  testsupport::TempDir dir;
  std::string index = (dir / "c.idx").string();
  std::string data = (dir / "c.dat").string();
  LocalShapeDataLoader loader;
  std::vector<std::pair<unsigned, std::string>> delivered;

  explicit Fixture(const std::string& indexBytes, const Way& way = kWays[0]) : loader(way.wholeFileLimit) {
    shapebuilder::writeFile(index, indexBytes);
    shapebuilder::writeFile(data, dataFile());
    // The callback captures this fixture's address, so a fixture must stay where it was built.
    loader.setCallback([this](unsigned id, std::string bytes) { delivered.emplace_back(id, bytes); });
  }
  // Turns a refused load into its message, so tests can compare success ("") and each failure the
  // same way. Exceptions other than runtime_error pass through and fail the test.
  std::string load() {
    try {
      loader.load(index, data);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }
};

} // namespace

TEST(LocalShapeDataLoader, ServesRecordsWhereTheIndexPutsThem) {
  struct Case {
    const char* name;
    std::string index;
    std::map<std::uint32_t, std::string> expected; // id -> record; absent ids get no call
  } cases[] = {
      {"two entries for one id: the later wins",
       shapebuilder::encodeIndex({{7, 4, 10}, {7, 100, 10}}),
       {{7, slice(100, 10)}}},
      {"unsorted entries", shapebuilder::encodeIndex({{9, 50, 3}, {2, 4, 2}}), {{9, slice(50, 3)}, {2, slice(4, 2)}}},
      {"an empty record", shapebuilder::encodeIndex({{3, 60, 0}}), {{3, ""}}},
      {"an empty record past the end", shapebuilder::encodeIndex({{3, 9000, 0}}), {{3, ""}}},
      {"a record up to the last byte", shapebuilder::encodeIndex({{4, 200, 4}}), {{4, slice(200, 4)}}},
      {"count -1", shapebuilder::encodeIndex(-1, {{7, 4, 10}}), {}},
      {"count 0", shapebuilder::encodeIndex(0, {{7, 4, 10}}), {}},
  };
  for (const Way& way : kWays)
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(way.name);
      Fixture f(c.index, way);
      ASSERT_EQ(f.load(), "");
      EXPECT_TRUE(f.loader.hasDataStream());
      EXPECT_EQ(f.loader.holdsDataWhole(), way.wholeFileLimit != 0);
      // Counts distinct ids, not entries: the two entries for id 7 make one. With a count of 0 or
      // -1 the entry that follows is not read at all.
      EXPECT_EQ(f.loader.indexSize(), c.expected.size());
      std::vector<std::pair<unsigned, std::string>> expected;
      // These are all the ids used in the cases, so each case also requests ids its index lacks;
      // such a request must neither throw nor deliver.
      for (std::uint32_t id : {2u, 3u, 4u, 7u, 9u}) {
        // The priority changes nothing.
        f.loader.enqueueRequest(id, id % 2 ? 0.25f : 1.0f);
        const auto it = c.expected.find(id);
        if (it != c.expected.end())
          expected.emplace_back(id, it->second);
      }
      // Compared right after the requests, without waiting, so records must arrive during
      // enqueueRequest and in request order. A surplus call fails as well as a missing one.
      EXPECT_EQ(f.delivered, expected);
    }
}

// Records that follow one another are read on from where the last one
// ended; any other order, and a read after a failed one, must still land
// where the index says.
TEST(LocalShapeDataLoader, ReadsOnInFileOrderAndSeeksOtherwise) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    // Records 1, 2, 3 and 5 lie back to back at 4-13, 14-23, 24-28 and 29-31, so 5 follows 3 in
    // the file though it is last in the index. Record 4 would end at 210, beyond the 204 bytes.
    Fixture f(shapebuilder::encodeIndex({{1, 4, 10}, {2, 14, 10}, {3, 24, 5}, {4, 190, 20}, {5, 29, 3}}), way);
    ASSERT_EQ(f.load(), "");
    const std::map<std::uint32_t, std::string> expected = {
        {1, slice(4, 10)}, {2, slice(14, 10)}, {3, slice(24, 5)}, {5, slice(29, 3)}};
    // 4 runs past the end; 1 after 3 goes back; 3 after 1 skips one.
    for (std::uint32_t id : {1u, 2u, 3u, 5u, 1u, 3u, 2u, 4u, 5u, 4u, 1u, 2u}) {
      SCOPED_TRACE(id);
      const auto it = expected.find(id);
      // Record 4 is in the index but must throw when read. The loop goes on, so the next ids, 5
      // and later 1, test the reads that follow a failure.
      if (it == expected.end()) {
        EXPECT_THROW(f.loader.getData(id), std::runtime_error);
        continue;
      }
      EXPECT_EQ(f.loader.getData(id), it->second);
    }
  }
}

TEST(LocalShapeDataLoader, ARecordPastTheEndFailsWithoutStoppingLaterReads) {
  for (const Way& way : kWays)
    for (std::uint32_t length : {200u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(length);
      SCOPED_TRACE(way.name);
      // Record 1 would end at 300 with the first length. With 0xFFFFFFFF the end wraps to 99 in 32
      // bits and would look as if it were inside the file, so the bounds must hold for that sum
      // too.
      Fixture f(shapebuilder::encodeIndex({{1, 100, length}, {2, 8, 4}}), way);
      ASSERT_EQ(f.load(), "");
      try {
        // A failed read reaches the caller of enqueueRequest as an exception, unlike a request for
        // an id the index lacks, which passes silently.
        f.loader.enqueueRequest(1, 1.0f);
        FAIL() << "delivered";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "error reading from data stream");
      }
      f.loader.enqueueRequest(2, 1.0f);
      // One delivery in total: the failed record did not reach the callback, not even in part.
      ASSERT_EQ(f.delivered.size(), 1u);
      EXPECT_EQ(f.delivered[0].second, slice(8, 4));
      try {
        // getData has to return a record, so here an id without an index entry is an error that
        // names the id.
        f.loader.getData(5);
        FAIL() << "read";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no shape data available for shape 5");
      }
    }
}

TEST(LocalShapeDataLoader, RefusesBrokenFilesAndKeepsNothingOfThem) {
  // A valid index with a single entry, from which the cases are cut or altered. Its first four
  // bytes are the FourCC, so substr(4) keeps all but that, and the first six bytes end inside the
  // count.
  const std::string good = shapebuilder::encodeIndex({{1, 4, 4}});
  struct Case {
    const char* name;
    std::string index;
    std::string data;
    bool removeIndex;
    bool removeData;
    std::string error; // with the paths as {idx} and {dat}
  } cases[] = {
      {"missing index", good, dataFile(), true, false, "cannot open index file: {idx}"},
      {"missing data", good, dataFile(), false, true, "error reading data file: {dat}"},
      {"index FourCC in reading order", "SIDX" + good.substr(4), dataFile(), false, false,
       "invalid FourCC in file: {idx}"},
      {"index without a count", good.substr(0, 6), dataFile(), false, false, "error reading from file: {idx}"},
      {"index cut in an entry", good.substr(0, good.size() - 2), dataFile(), false, false,
       "error reading from file: {idx}"},
      {"count beyond the file", shapebuilder::encodeIndex(0x7FFFFFFF, {{1, 4, 4}}), dataFile(), false, false,
       "error reading from file: {idx}"},
      {"data FourCC in reading order", good, "SDAT" + dataFile().substr(4), false, false,
       "error reading data file: {dat}"},
      {"empty data file", good, "", false, false, "error reading data file: {dat}"},
  };
  for (const Way& way : kWays)
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(way.name);
      Fixture f(good, way);
      // A first good load, so that a failing one must drop what it had.
      ASSERT_EQ(f.load(), "");
      // The loader keeps its state from the good load while the files change beneath it; the next
      // load must judge them afresh.
      if (c.removeIndex)
        boost::filesystem::remove(f.index);
      else
        shapebuilder::writeFile(f.index, c.index);
      if (c.removeData)
        boost::filesystem::remove(f.data);
      else
        shapebuilder::writeFile(f.data, c.data);
      std::string expected = c.error;
      // Both placeholders are five characters long, so one replace serves either. Each case's
      // message must contain exactly one: without a brace, find gives npos and replace throws.
      expected.replace(expected.find('{'), 5, expected.find("{idx}") != std::string::npos ? f.index : f.data);
      EXPECT_EQ(f.load(), expected);
      EXPECT_FALSE(f.loader.hasDataStream());
      EXPECT_EQ(f.loader.indexSize(), 0u);
      // Id 1 was in the first, good index, so a delivery here would mean that a record of the
      // earlier load had survived the failed one.
      f.loader.enqueueRequest(1, 1.0f);
      EXPECT_TRUE(f.delivered.empty());
    }
}
