// Optional persistent files arriving through the handler, and the writer
// both roads share.

#include "engine/streaming/cache/DiskCache.h"

#include "engine/streaming/KorvaneClientProtocol.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem.hpp>
#include "engine/streaming/tests/StreamingTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace korvaneNet;
namespace fs = boost::filesystem;

namespace {

// Accepts every request without a connection, and remembers it.
class OfflineProtocol : public KorvaneClientProtocol {
public:
  // Runs shutdown() while the overrides and the requested list still exist; once the base
  // destructor is reached, virtual calls no longer arrive in this class.
  ~OfflineProtocol() override { shutdown(); }
  // makeData() has to be static, because it is called before the base class is constructed, when
  // the object has no usable members yet.
  OfflineProtocol() : KorvaneClientProtocol(makeData(), false) {}
  bool requestResource(std::string type, std::string item, bool) override {
    requested.push_back(type + "/" + item);
    return true;
  }
  std::vector<std::string> requested;

private:
  static ClientConnectionData* makeData() {
    auto* data = new ClientConnectionData();
    // This id ends up in the name of the list file: "coll" gives .persistent_coll, the file that
    // installed() reads and the tests save beforehand.
    data->m_collectionId = "coll";
    return data;
  }
};

utils::ByteBuffer bytesOf(const std::string& text) {
  return utils::ByteBuffer::copyOf(text.data(), static_cast<unsigned>(text.size()));
}

class PersistentHandlerTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_cache = std::make_unique<DiskCache>(m_dir / "cache", m_dir / "p", false);
    m_cache->attach(&m_protocol);
    // The tests save a list straight into this folder, and PersistentResourceList::save() throws
    // when the folder is missing.
    fs::create_directories(m_dir / "p");
  }
  // Drops the cache while the protocol attached to it is still alive.
  void TearDown() override { m_cache.reset(); }
  PersistentResourceHandler& handler() { return m_cache->getPersistentResourceHandler(); }
  // Reads the list from disk again on each call, so the tests see what was really saved and not
  // what the cache holds in memory. The result of loadNoThrow() is ignored, so a missing file is
  // not reported here.
  PersistentResourceList installed() {
    PersistentResourceList list;
    list.loadNoThrow(m_dir / "p" / ".persistent_coll");
    return list;
  }

  testsupport::TempDir m_dir;
  OfflineProtocol m_protocol;
  std::unique_ptr<DiskCache> m_cache;
};

} // namespace

TEST_F(PersistentHandlerTest, WritesRequestedFilesAndRecordsThem) {
  PersistentResourceList list;
  // An entry that is already on disk: the count of 2 further down shows that a new file is merged
  // into the saved list and does not replace it.
  list.add(PersistentResourceList::Entry("other", 1, 1));
  list.save(m_dir / "p" / ".persistent_coll");
  EXPECT_EQ(handler().getSupportedType(), "persistent_resource");
  EXPECT_FALSE(handler().hasSpecificSupportedItem());

  int called = 0;
  // The entry holds name, checksum and size. The checksum 7 given here is the value expected in
  // the saved list afterwards.
  ASSERT_TRUE(m_cache->requestOptionalPersistentResource(
      "sub/dir/file.dat", PersistentResourceList::Entry("sub/dir/file.dat", 7, 5),
      [&](const DiskCache::OptionalRequestArgument& argument) {
        ++called;
        EXPECT_EQ(argument.name, "sub/dir/file.dat");
      }));
  // Comparing the whole vector also proves that one call led to exactly one request.
  EXPECT_EQ(m_protocol.requested, std::vector<std::string>{"persistent_resource/sub/dir/file.dat"});
  EXPECT_TRUE(handler().supportsItem("sub/dir/file.dat"));
  EXPECT_TRUE(handler().handleResource("persistent_resource", "sub/dir/file.dat", bytesOf("hello"), 0));
  EXPECT_EQ(testsupport::readFile(m_dir / "p/sub/dir/file.dat"), "hello");
  EXPECT_EQ(called, 1);
  EXPECT_TRUE(installed().contains("sub/dir/file.dat"));
  EXPECT_EQ(std::get<1>(installed().getEntry("sub/dir/file.dat")), 7u);
  // Handling the file uses up the pending request, which is why the second delivery below is
  // refused.
  EXPECT_FALSE(m_cache->hasOptionalRequest("sub/dir/file.dat"));

  // Once handled, the same name is no longer accepted; asked again, an
  // empty payload replaces the file completely.
  EXPECT_FALSE(handler().handleResource("persistent_resource", "sub/dir/file.dat", bytesOf("again"), 0));
  ASSERT_TRUE(m_cache->requestOptionalPersistentResource("sub/dir/file.dat",
                                                         PersistentResourceList::Entry("sub/dir/file.dat", 0, 0)));
  EXPECT_TRUE(handler().handleResource("persistent_resource", "sub/dir/file.dat", bytesOf(""), 0));
  EXPECT_EQ(fs::file_size(m_dir / "p/sub/dir/file.dat"), 0u);
  // Still "other" and "sub/dir/file.dat": the second download replaced its own entry and added no
  // duplicate.
  EXPECT_EQ(installed().getEntryCount(), 2u);

  // Finishing a name nobody asked for changes nothing.
  m_cache->optionalPersistentResourceFinished("nobody");
  EXPECT_EQ(installed().getEntryCount(), 2u);
}

TEST_F(PersistentHandlerTest, RefusesUnrequestedAndEscapingNames) {
  testsupport::LogCapture log;
  // A climb out of the folder, an absolute path, a climb hidden behind a subfolder, the same with
  // backslashes, and an empty name. They must be refused when requested, before anything is sent.
  const char* escaping[] = {"../outside", "/tmp/x", "a/../../x", "a\\..\\b", ""};
  for (const char* name : escaping)
    EXPECT_FALSE(m_cache->requestOptionalPersistentResource(name, PersistentResourceList::Entry(name, 0, 1))) << name;
  // Leaves one valid request pending, so the refusals below cannot be explained by an empty set of
  // requests.
  ASSERT_TRUE(m_cache->requestOptionalPersistentResource("fine", PersistentResourceList::Entry("fine", 0, 1)));
  // "unrequested" is a well-formed name and is turned down only because nobody asked for it.
  for (const char* name : {"../outside", "/tmp/x", "a/../../x", "a\\..\\b", "unrequested"}) {
    EXPECT_FALSE(handler().supportsItem(name)) << name;
    EXPECT_FALSE(handler().handleResource("persistent_resource", name, bytesOf("evil"), 0)) << name;
  }
  EXPECT_FALSE(fs::exists(m_dir / "outside"));
  EXPECT_FALSE(fs::exists(m_dir / "p/unrequested"));
  // None of the refused names got as far as requestResource().
  EXPECT_EQ(m_protocol.requested, std::vector<std::string>{"persistent_resource/fine"});
}

TEST_F(PersistentHandlerTest, AnUnwritableTargetIsReportedAndNotRecorded) {
  PersistentResourceList list;
  list.save(m_dir / "p" / ".persistent_coll");
  // A folder that is not empty stands where the file should go, so the file can neither be created
  // nor moved into place.
  fs::create_directories(m_dir / "p" / "taken" / "inside");
  ASSERT_TRUE(m_cache->requestOptionalPersistentResource("taken", PersistentResourceList::Entry("taken", 1, 4)));
  testsupport::LogCapture log;
  // True means that the delivery belonged to a pending request and was dealt with, not that the
  // file was written. The failure shows only in the log and in the missing list entry.
  EXPECT_TRUE(handler().handleResource("persistent_resource", "taken", bytesOf("data"), 0));
  EXPECT_EQ(log.count("Unable to create File: " + quotedPath(fs::absolute(m_dir / "p" / "taken"))), 1u);
  EXPECT_FALSE(installed().contains("taken"));
  EXPECT_FALSE(m_cache->hasOptionalRequest("taken"));
}

TEST(PersistentResourceWriter, QuotesPathsLikeTheLog) {
  EXPECT_EQ(quotedPath("/a/b"), "\"/a/b\"");
  // Both the quote and the ampersand get an ampersand in front, so the escape character itself
  // stays unambiguous: a"b&c becomes a&"b&&c.
  EXPECT_EQ(quotedPath("/a\"b&c"), "\"/a&\"b&&c\"");
}

// A write that stops short is a failure and leaves neither the file nor
// a partial copy, also where an older copy was.
TEST(PersistentResourceWriter, AShortWriteFailsAndKeepsTheOldFile) {
  testsupport::TempDir dir;
  const fs::path target = dir.write("f", "old");
  // 40000 bytes against a limit of 16384, so the write begins normally and fails partway.
  utils::ByteBuffer big = bytesOf(std::string(40000, 'b'));
  {
    streamingtest::FileSizeLimit limit(16384);
    ASSERT_TRUE(limit.ok());
    testsupport::LogCapture log;
    EXPECT_FALSE(deserialize(big, target));
  }
  EXPECT_EQ(testsupport::readFile(target), "old");
  // The new content is written under this suffix next to the target; a failed write has to remove
  // it again.
  EXPECT_FALSE(fs::exists(target.string() + ".korvane-part"));
  // The folder "new" does not exist yet, so this also covers creating the parent folder.
  PersistentResource resource(dir / "new/g");
  utils::ByteBuffer small = bytesOf("small");
  EXPECT_TRUE(deserialize(small, resource));
  EXPECT_EQ(testsupport::readFile(dir / "new/g"), "small");
}
