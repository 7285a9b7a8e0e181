// The synchronisation of persistent files against the loopback data server.

#include "engine/streaming/cache/DiskCache.h"

#include "engine/foundation/threading/ConnectionError.h"
#include "engine/foundation/util/Checksum.h"
#include "engine/foundation/util/NdCrypt.h"
#include "engine/streaming/KorvaneClientProtocol.h"
#include "engine/streaming/tests/support/DataServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <map>

using namespace korvaneNet;
namespace fs = boost::filesystem;
using streamingtest::DataServer;

namespace {

// A real connection whose requests for one item time out.
class TimingOutProtocol : public KorvaneClientProtocol {
public:
  // Shuts down while the object is still whole. By the time the base destructor runs, timingOut
  // and the override below are already gone.
  ~TimingOutProtocol() override { shutdown(); }
  using KorvaneClientProtocol::KorvaneClientProtocol;
  bool requestResource(std::string type, std::string item, bool useCache) override {
    // Thrown before anything is sent, so the server never sees this request; every other item
    // takes the normal path.
    if (item == timingOut)
      throw ConnectionError("Timeout occurred", 200);
    return KorvaneClientProtocol::requestResource(type, item, useCache);
  }
  std::string timingOut;
};

// Runs DiskCache::syncPersistent over a real protocol. publish() puts files and their list on the
// server, sync() makes one run on the test's thread, and installed() reads back the list that the
// run left on disk. Dispatching is not started by SetUp; only the test of optional files needs it,
// since those arrive after the run.
class PersistentSyncTest : public ::testing::Test {
protected:
  void SetUp() override {
    ndCrypt::enableEncryption();
    m_server.start();
    auto* data = new ClientConnectionData();
    data->setHttp(true);
    data->m_stateless = true;
    data->m_serverHost = "127.0.0.1";
    data->m_serverPort = m_server.port();
    data->m_collectionId = "coll";
    data->setLanguageName("en");
    // Derived protocols race their dispatch thread when destroyed, so only
    // the test that never starts dispatching uses one.
    if (timingOut())
      m_protocol = std::make_unique<TimingOutProtocol>(data, true);
    else
      m_protocol = std::make_unique<KorvaneClientProtocol>(data, true);
    m_protocol->setTimeouts(10, 30);
    ASSERT_TRUE(m_protocol->connect());
    // The persistent folder lies one level down in root, because the run creates its temporary
    // folder beside it, and both should stay inside the test's directory. The last argument
    // switches the once-a-day rule off, so repeated runs in one test really run.
    m_cache = std::make_unique<DiskCache>(m_dir / "cache", m_dir / "root/persistent", false);
    m_cache->attach(m_protocol.get());
  }
  // SetUp runs before the test's body, so the test's name is all it can go by. Renaming that test
  // means changing the text here too; otherwise it would get the plain protocol and its cast to
  // TimingOutProtocol would be wrong.
  static bool timingOut() {
    return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) ==
           "TimeoutsOnTheSameFileEndTheRetries";
  }
  void TearDown() override {
    // The reverse of the usual order of construction: the cache was attached to the protocol
    // through a plain pointer and has to go first.
    m_cache.reset();
    m_protocol.reset();
    m_server.stop();
  }

  // Publishes the files and their list.
  void publish(const std::map<std::string, std::string>& files) {
    PersistentResourceList list;
    for (const auto& file : files) {
      // Checksum and size describe the plain bytes, although the server sends them packed, so they
      // can only be compared after unpacking.
      list.add(PersistentResourceList::Entry(file.first, utils::calculateCrc32(file.second.data(), file.second.size()),
                                             static_cast<std::uint32_t>(file.second.size())));
      m_server.addResource("persistent_resource", file.first, 1, DataServer::pack(file.second, true, true));
    }
    publishList(list);
  }
  void publishList(const PersistentResourceList& list) {
    // The serialized list is binary and may contain zero bytes, hence the string with an explicit
    // length below.
    utils::ByteBuffer form = serialize(list);
    m_server.addResource("persistent_resource_list", "persistent_resource_list", 1,
                         DataServer::pack(std::string(reinterpret_cast<const char*>(form.data()), form.size()), true,
                                          true));
  }
  std::uint32_t sync(std::vector<DiskCache::PersistentStatus>* reports = nullptr, float timeout = 30) {
    // The callback holds the pointer by value and does nothing when it is null, so tests without
    // interest in the progress can leave it out.
    return m_cache->syncPersistent(5, timeout, [reports](const DiskCache::PersistentStatus& status) {
      if (reports)
        reports->push_back(status);
    }, false);
  }
  // Items requested from the server since `from` packets.
  std::vector<std::string> requestedSince(std::size_t from) {
    // Requests of other types, such as the one for the list, are left out. To look at one run
    // only, take receivedCount() before it and pass that as the start.
    std::vector<std::string> items;
    const auto packets = m_server.received();
    for (std::size_t i = from; i < packets.size(); ++i)
      if (packets[i].type == "persistent_resource")
        items.push_back(packets[i].item);
    return items;
  }
  // Made absolute because the log line about a removed file is compared with the full path.
  fs::path persistent() const { return fs::absolute(m_dir / "root/persistent"); }
  PersistentResourceList installed() {
    PersistentResourceList list;
    // The file name ends in the collection id from SetUp, as do the success marker and the
    // temporary folder.
    list.loadNoThrow(persistent() / ".persistent_coll");
    return list;
  }

  testsupport::TempDir m_dir;
  DataServer m_server;
  std::unique_ptr<KorvaneClientProtocol> m_protocol;
  std::unique_ptr<DiskCache> m_cache;
};

// Reduces the progress reports to their stage numbers, so a whole run can be compared as one
// sequence.
std::vector<unsigned> stages(const std::vector<DiskCache::PersistentStatus>& reports) {
  std::vector<unsigned> out;
  for (const auto& r : reports)
    out.push_back(r.stage);
  return out;
}

// The map sorts its keys, so files are listed in that order and not as written:
// "datasets/1.qversion" comes before "datasets/channel_list". The expected request lists in the
// tests depend on this.
const std::map<std::string, std::string> FIVE = {{"a.txt", "alpha"},
                                                 {"b.bin", std::string(3000, 'b')},
                                                 {"c.ini", "[x]\ny=1\n"},
                                                 {"datasets/channel_list", "channels"},
                                                 {"datasets/1.qversion", "QVERSION"}};

} // namespace

TEST_F(PersistentSyncTest, DownloadsEverythingThenNothingThenDropsWhatTheServerDropped) {
  publish(FIVE);
  std::vector<DiskCache::PersistentStatus> reports;
  std::uint32_t total = 0;
  // The plain sizes 5 + 3000 + 8 + 8 + 8 give 3029 bytes, which is what the run has to return;
  // packed sizes do not count.
  for (const auto& file : FIVE)
    total += static_cast<std::uint32_t>(file.second.size());
  EXPECT_EQ(sync(&reports), total);
  for (const auto& file : FIVE)
    EXPECT_EQ(testsupport::readFile(persistent() / file.first), file.second) << file.first;
  // Stages 0, 1 and 2 are reported once each, then stage 3 once for each of the five files.
  EXPECT_EQ(stages(reports), (std::vector<unsigned>{0, 1, 2, 3, 3, 3, 3, 3}));
  EXPECT_EQ(reports.back().filesDone, 5u);
  EXPECT_EQ(reports.back().bytesDone, total);
  EXPECT_FALSE(fs::exists(m_dir / "root/tempSyncDir_coll"));
  EXPECT_TRUE(fs::exists(persistent() / ".success_coll"));
  EXPECT_EQ(installed().getEntryCount(), 5u);
  EXPECT_FALSE(installed().needsUpdate("b.bin", utils::calculateCrc32(FIVE.at("b.bin").data(), 3000), 3000));

  reports.clear();
  const std::size_t before = m_server.receivedCount();
  EXPECT_EQ(sync(&reports), 0u);
  // With nothing to fetch the run still goes through its first three stages, but no file reports
  // stage 3.
  EXPECT_EQ(stages(reports), (std::vector<unsigned>{0, 1, 2}));
  EXPECT_TRUE(requestedSince(before).empty());

  auto four = FIVE;
  // Only the list loses the file; the server could still deliver it. So it is the list that
  // decides what gets deleted.
  four.erase("c.ini");
  publish(four);
  testsupport::LogCapture log;
  sync();
  EXPECT_FALSE(fs::exists(persistent() / "c.ini"));
  EXPECT_EQ(log.count("removed superfluous resource: " + quotedPath(persistent() / "c.ini")), 1u);
  EXPECT_EQ(installed().getEntryCount(), 4u);
}

TEST_F(PersistentSyncTest, AFailedDownloadChangesNothingAndTheNextRunResumes) {
  publish(FIVE);
  streamingtest::ServerFaults faults;
  // The server leaves this item unanswered, so the run fails in the middle: a.txt and b.bin come
  // before it, the two datasets files after it.
  faults.silentItems = {"c.ini"};
  m_server.setFaults(faults);
  {
    testsupport::LogCapture log;
    // The short timeout keeps the wait for the silent item brief. A failed run returns 0, whatever
    // it had already fetched.
    EXPECT_EQ(sync(nullptr, 1.0f), 0u);
  }
  // a.txt had arrived, but files enter the persistent folder only once the whole run has
  // succeeded.
  EXPECT_FALSE(fs::exists(persistent() / "a.txt"));
  EXPECT_FALSE(fs::exists(persistent() / ".success_coll"));
  EXPECT_EQ(m_cache->getLastFailedPersistentResource(), "c.ini");

  m_server.setFaults(streamingtest::ServerFaults());
  const std::size_t before = m_server.receivedCount();
  EXPECT_GT(sync(), 0u);
  // a.txt and b.bin are not asked for again: the second run picks up what the first one had
  // fetched and starts at the file that failed.
  EXPECT_EQ(requestedSince(before), (std::vector<std::string>{"c.ini", "datasets/1.qversion", "datasets/channel_list"}));
  EXPECT_EQ(testsupport::readFile(persistent() / "a.txt"), "alpha");
  EXPECT_TRUE(fs::exists(persistent() / ".success_coll"));
}

TEST_F(PersistentSyncTest, TimeoutsOnTheSameFileEndTheRetries) {
  publish(FIVE);
  // The cast is valid because SetUp creates this type for exactly this test.
  static_cast<TimingOutProtocol&>(*m_protocol).timingOut = "b.bin";
  // The cache remembers the failing file between the runs: the first timeout still allows a retry,
  // the second on the same file forbids it.
  for (bool retry : {true, false}) {
    try {
      sync();
      ADD_FAILURE() << "no error";
    } catch (const ConnectionError& e) {
      EXPECT_EQ(e.getCode(), 200);
      EXPECT_EQ(e.getRetry(), retry);
    }
  }
}

TEST_F(PersistentSyncTest, NoListIsAConnectionError) {
  testsupport::LogCapture log;
  // Nothing was published, so the very first request, the one for the list, finds no answer.
  try {
    sync();
    ADD_FAILURE() << "no error";
  } catch (const ConnectionError& e) {
    EXPECT_STREQ(e.what(), "PersistentResourceList download failed");
    EXPECT_EQ(e.getCode(), 0);
    // No single file is to blame here, so trying again stays allowed.
    EXPECT_TRUE(e.getRetry());
  }
}

// Names from the server never lead out of the persistent or temporary
// folder, neither to write nor to delete.
TEST_F(PersistentSyncTest, EscapingNamesAreRefused) {
  // Seen from root/persistent, the first file is "../victim" and the second "../../outside.txt",
  // the names used in the old list below.
  const fs::path victim = m_dir.write("root/victim", "keep me");
  const fs::path outside = m_dir.write("outside.txt", "keep me too");
  // An installed list from an earlier, hostile run names the victim.
  fs::create_directories(persistent());
  PersistentResourceList old;
  // The new list does not name these two, so they would count as superfluous and be deleted, as
  // c.ini is in the first test.
  old.add(PersistentResourceList::Entry("../victim", 0, 7));
  old.add(PersistentResourceList::Entry("../../outside.txt", 0, 7));
  old.save(persistent() / ".persistent_coll");

  PersistentResourceList list;
  // Four ways to lead outside: a parent step, an absolute path, parent steps behind a subfolder,
  // and backslashes as separators. The ordinary fifth name shows that refusing the others does not
  // end the run.
  for (const char* name : {"../x", "/tmp/korvane-evil", "a/../../x", "a\\..\\x", "good.txt"})
    list.add(PersistentResourceList::Entry(name, 0, 4));
  publishList(list);
  for (const char* name : {"../x", "/tmp/korvane-evil", "a/../../x", "a\\..\\x", "good.txt"})
    m_server.addResource("persistent_resource", name, 1, DataServer::pack("evil", false, true));
  testsupport::LogCapture log;
  // Only the four bytes of good.txt are counted.
  EXPECT_EQ(sync(), 4u);
  EXPECT_EQ(testsupport::readFile(persistent() / "good.txt"), "evil");
  EXPECT_FALSE(fs::exists(m_dir / "root/x"));
  EXPECT_FALSE(fs::exists("/tmp/korvane-evil"));
  EXPECT_EQ(testsupport::readFile(victim), "keep me");
  EXPECT_EQ(testsupport::readFile(outside), "keep me too");
  EXPECT_EQ(log.count("refusing persistent resource name"), 4u);
  // The names are refused before any request is made, although the server would have answered each
  // of them.
  EXPECT_EQ(requestedSince(0), std::vector<std::string>{"good.txt"});
}

// An optional file that changed on the server keeps its old copy until the
// new one has arrived through the handler.
TEST_F(PersistentSyncTest, ChangedOptionalFilesAreReplacedNotDeleted) {
  // One file is optional everywhere, the other is required for a single platform only.
  const std::string conf = "#version 1\nall optional opt.dat\niphone required phone.dat\n";
  std::map<std::string, std::string> files = {{".conf_coll", conf}, {"opt.dat", "version two"}, {"phone.dat", "p"}};
  publish(files);
  PersistentResourceList old;
  // The old entry has a different checksum and the size 3 of the local text "one", so the server's
  // version counts as changed.
  old.add(PersistentResourceList::Entry("opt.dat", 1, 3));
  fs::create_directories(persistent());
  old.save(persistent() / ".persistent_coll");
  { std::ofstream((persistent() / "opt.dat").string()) << "one"; }

  // Only the configuration file is fetched within the run; the optional file is merely requested,
  // and phone.dat does not concern this platform.
  EXPECT_EQ(sync(), static_cast<std::uint32_t>(conf.size()));
  EXPECT_EQ(testsupport::readFile(persistent() / "opt.dat"), "one");
  EXPECT_FALSE(fs::exists(persistent() / "phone.dat"));
  // The installed list must keep describing the copy on disk, so the size stays 3 until the new
  // file is there.
  EXPECT_EQ(std::get<2>(installed().getEntry("opt.dat")), 3u);
  EXPECT_TRUE(m_cache->hasOptionalRequest("opt.dat"));

  // The answer to the pending request is handled only once dispatching runs, which is why nothing
  // had changed up to here.
  ASSERT_TRUE(m_protocol->startDispatch());
  ASSERT_TRUE(testsupport::waitFor([&] { return !m_cache->hasOptionalRequest("opt.dat"); }));
  EXPECT_EQ(testsupport::readFile(persistent() / "opt.dat"), "version two");
  // "version two" has 11 bytes: the list entry follows the file as soon as it is replaced.
  EXPECT_EQ(std::get<2>(installed().getEntry("opt.dat")), 11u);
}

TEST_F(PersistentSyncTest, OncePerDay) {
  const std::time_t day = 86400;
  // Subtracting the remainder gives midnight UTC, from which the cases below count their hours.
  const std::time_t today = 1700000000 - 1700000000 % day;
  // The day changes at 05:00, not at midnight. A marker from exactly 05:00 holds until late
  // evening, while one a second older has expired at 05:00. At 02:00 the day that began yesterday
  // at 05:00 is still running, so yesterday's marker from 06:00 counts and the one from 04:00 does
  // not.
  const struct {
    std::time_t marker, now;
    bool skip;
  } cases[] = {
      {today + 5 * 3600, today + 23 * 3600, true},
      {today + 5 * 3600 - 1, today + 5 * 3600, false},
      {today - day + 6 * 3600, today + 2 * 3600, true},
      {today - day + 4 * 3600, today + 2 * 3600, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DiskCache::syncedSince(c.marker, c.now), c.skip) << c.marker << " " << c.now;

  publish(FIVE);
  // Destroys the old cache before the new one is built on the same folders; the assignment alone
  // would build the new one first.
  m_cache.reset();
  m_cache = std::make_unique<DiskCache>(m_dir / "cache", m_dir / "root/persistent", true);
  m_cache->attach(m_protocol.get());
  EXPECT_GT(sync(), 0u);
  const std::size_t before = m_server.receivedCount();
  std::vector<DiskCache::PersistentStatus> reports;
  EXPECT_EQ(sync(&reports), 0u);
  // The skipped run ends before its first stage, so there is no report at all, unlike a run that
  // merely finds nothing to do.
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(m_server.receivedCount(), before);
}

// A success marker that cannot be written is a failed run, not a success.
TEST_F(PersistentSyncTest, AMarkerThatCannotBeWrittenFailsTheRun) {
  publish(FIVE);
  // A folder with something in it stands where the marker belongs: it can neither be removed like
  // a file nor opened for writing.
  fs::create_directories(persistent() / ".success_coll" / "in the way");
  testsupport::LogCapture log;
  EXPECT_EQ(sync(), 0u);
  // Both steps have to be logged: removing the old marker before the run's changes and creating
  // the new one after them.
  EXPECT_EQ(log.count("removing the success file in DiskCache::syncPersistent failed - this should never happen"),
            1u);
  EXPECT_EQ(log.count("could not create the success file"), 1u);
}

// An ignored file is neither fetched nor recorded, and a local copy stays
// even where an older list named it.
TEST_F(PersistentSyncTest, IgnoredFilesAreLeftAlone) {
  publish(FIVE);
  fs::create_directories(persistent());
  PersistentResourceList old;
  // Checksum and size differ from the published file, so without the ignore list a.txt would be
  // fetched and replaced.
  old.add(PersistentResourceList::Entry("a.txt", 1, 1));
  old.save(persistent() / ".persistent_coll");
  { std::ofstream((persistent() / "a.txt").string()) << "my own"; }
  // Covers both cases: a.txt has a local copy that must survive, c.ini has none and must not
  // appear.
  m_cache->setIgnoredPersistentFileNames({"a.txt", "c.ini"});
  const std::size_t before = m_server.receivedCount();
  EXPECT_GT(sync(), 0u);
  EXPECT_EQ(requestedSince(before), (std::vector<std::string>{"b.bin", "datasets/1.qversion", "datasets/channel_list"}));
  EXPECT_EQ(testsupport::readFile(persistent() / "a.txt"), "my own");
  EXPECT_FALSE(fs::exists(persistent() / "c.ini"));
  // The entry from the older list is dropped, while the file it named stays on disk.
  EXPECT_FALSE(installed().contains("a.txt"));
  EXPECT_FALSE(installed().contains("c.ini"));
  utils::ByteBuffer data;
  EXPECT_TRUE(m_cache->retrievePersistent("datasets/channel_list", data));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()), data.size()), "channels");
  EXPECT_FALSE(m_cache->retrievePersistent("../root/persistent/a.txt", data));
}
