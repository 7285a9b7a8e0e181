// The disk cache against temporary folders, attached to a protocol that may
// not connect: deliveries reach the protocol's handlers, and fall-backs to
// the server are counted as requests that go nowhere.

#include "engine/streaming/cache/DiskCache.h"

#include "engine/foundation/util/Checksum.h"
#include "engine/foundation/util/NdCrypt.h"
#include "engine/geodata/quadtree/QuadtreeIO.h"
#include "engine/geodata/quadtree/VersionStore.h"
#include "engine/streaming/KorvaneClientProtocol.h"
#include "engine/streaming/tests/StreamingTestSupport.h"
#include "engine/streaming/tests/support/DataServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <thread>

using namespace korvaneNet;
namespace fs = boost::filesystem;
using streamingtest::DataServer;

namespace {

// Keeps deliveries per item in order of arrival, so a test can tell a second delivery from the
// first. They can arrive on the cache thread while the test body reads, hence the mutex around the
// map.
class Recorder : public ResourceHandler {
public:
  explicit Recorder(const std::string& type) : ResourceHandler(type, "") {}
  bool supportsItem(const std::string&) const override { return true; }
  bool handleResource(std::string, std::string item, const utils::ByteBuffer& data, unsigned offset) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Bytes before offset are header and are skipped: with 9 bytes and offset 4 the last 5 are
    // kept.
    m_got[item].push_back(std::string(reinterpret_cast<const char*>(data.data()) + offset, data.size() - offset));
    return true;
  }
  std::vector<std::string> got(const std::string& item) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An item that was never delivered gives an empty vector, because operator[] creates the
    // entry. The result is a copy, so the caller can read it without the lock.
    return m_got[item];
  }

private:
  std::mutex m_mutex;
  std::map<std::string, std::vector<std::string>> m_got;
};

// Runs on the cache thread; lets the test wait for, or hold up, the queue.
class Gate : public DiskCacheTask {
public:
  // Either half can be left out: a null promise signals nothing, and a default-constructed future
  // is not valid, so the task does not wait on it.
  Gate(std::promise<void>* reached, std::shared_future<void> release)
      : m_reached(reached), m_release(std::move(release)) {}
  void process(DiskCacheHost*) override {
    // Signalled before the wait, so that a test which sees the promise fulfilled knows the cache
    // thread is at this task and not still behind it.
    if (m_reached)
      m_reached->set_value();
    if (m_release.valid())
      m_release.wait();
  }

private:
  std::promise<void>* m_reached;
  std::shared_future<void> m_release;
};

class Thrower : public DiskCacheTask {
public:
  void process(DiskCacheHost*) override { throw std::runtime_error("task exploded"); }
};

class Counter : public DiskCacheTask {
public:
  // Holds a reference, so the counter must outlive every task still in the queue.
  explicit Counter(std::atomic<int>& count) : m_count(count) {}
  void process(DiskCacheHost*) override { ++m_count; }

private:
  std::atomic<int>& m_count;
};

// A local back end holding one cell.
class OneCell : public QuadtreeIO {
public:
  bool isInitialized() const override { return true; }
  char* readCellData(unsigned x, unsigned y, unsigned level, unsigned& size) override {
    // Zeroed first, so a read that fails also reports no bytes.
    size = 0;
    // failReads leaves hasCellData() untouched. The back end then still claims the cell but cannot
    // read it, the one case where a load is accepted and fails later.
    if (!hasCellData(x, y, level) || failReads)
      return nullptr;
    size = 5;
    // The caller must hand this array back through releaseCellData(), which deletes it and counts
    // the call; a test can compare released with the number of reads.
    char* bytes = new char[5];
    std::memcpy(bytes, "local", 5);
    return bytes;
  }
  void releaseCellData(unsigned, unsigned, unsigned, char* data) override {
    delete[] data;
    ++released;
  }
  bool hasCellData(unsigned x, unsigned y, unsigned level) override { return x == 1 && y == 2 && level == 3; }
  void writeCellData(unsigned, unsigned, unsigned, char*, unsigned) override {}
  unsigned levels() const override { return 20; }
  unsigned trunk_levels() const override { return 10; }
  unsigned crown_levels() const override { return 3; }
  unsigned getAuxHeaderSize() const override { return 0; }
  bool writeAuxHeader(void*) override { return false; }
  bool readAuxHeader(void*) override { return false; }
  bool failReads = false;
  int released = 0;
};

// The text doubles as the item name the cache files under and the key in Recorder: 3, 4, 9 becomes
// "3 4 9 geometry".
std::string cellItem(unsigned x, unsigned y, unsigned level) {
  return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(level) + " geometry";
}

utils::ByteBuffer bytesOf(const std::string& text) {
  return utils::ByteBuffer::copyOf(text.data(), static_cast<unsigned>(text.size()));
}

// As the server sends it: scrambled.
utils::ByteBuffer wire(const std::string& text) { return bytesOf(DataServer::pack(text, false, true)); }

// Each test gets fresh folders, a protocol without a server and a cache attached to it. The cache
// works on its own thread, so a test calls drain() between an action and the checks on its result.
class DiskCacheTest : public ::testing::Test {
protected:
  void SetUp() override {
    ndCrypt::enableEncryption();
    auto* data = new ClientConnectionData();
    data->m_collectionId = "coll";
    m_protocol = std::make_unique<KorvaneClientProtocol>(data, false);
    m_protocol->registerResourceHandler(m_cells);
    open();
  }
  void TearDown() override {
    // The cache holds a raw pointer to the protocol and delivers to it from its own thread, so it
    // has to be gone before the protocol is destroyed.
    m_cache.reset();
    m_protocol.reset();
  }
  // Separate from SetUp() so that a test can play a restart on the same folders. Such a test
  // resets m_cache first: make_unique builds the new cache before the assignment drops the old
  // one, and two caches would share the folders.
  void open() {
    m_cache = std::make_unique<DiskCache>(m_dir / "cache", m_dir / "persistent", false);
    m_cache->attach(m_protocol.get());
  }
  // Puts a gate without a release at the end of the queue and waits until the cache thread gets
  // there, which means the tasks queued before it are done. Work that those tasks queue themselves
  // lands behind the gate and needs a second drain().
  void drain() {
    std::promise<void> reached;
    m_cache->getThread().enqueue(new Gate(&reached, std::shared_future<void>()));
    reached.get_future().wait();
  }
  fs::path pathOf(const std::string& item) {
    return m_cache->getPathFor(ResourceIdentifier::fromType("cell_request", item));
  }
  ResourceIdentifier idOf(const std::string& item) { return ResourceIdentifier::fromType("cell_request", item); }
  // Requests made through the protocol are counted even when the disk answers them. Zero therefore
  // means "no fall-back" only in tests that call the cache directly.
  std::uint32_t requestsSent() { return m_protocol->getConnectionData()->m_requests; }

  // Declared first and so destroyed last: the folder outlives the protocol and the cache, even if
  // TearDown() did not reset them.
  testsupport::TempDir m_dir;
  std::shared_ptr<Recorder> m_cells = std::make_shared<Recorder>("cell_request");
  std::unique_ptr<KorvaneClientProtocol> m_protocol;
  std::unique_ptr<DiskCache> m_cache;
};

} // namespace

TEST_F(DiskCacheTest, StoresAsReceivedAndServesFromDiskWithBothFlags) {
  const std::string plain(5000, 'p');
  // Packed with both flags on. The file has to hold this form unchanged, while the handler has to
  // get the 5000 plain bytes.
  const std::string packed = DataServer::pack(plain, true, true);
  const std::string item = cellItem(3, 4, 9);
  EXPECT_FALSE(m_cache->queue("cell_request", item));
  // Offset 4 skips "HEAD", so only the packed bytes may reach the file.
  m_cache->store("cell_request", item, 5, bytesOf("HEAD" + packed), 4);
  drain();
  EXPECT_EQ(testsupport::readFile(pathOf(item)), packed);
  // Cell files lie one folder below the cache root, hence two steps up.
  EXPECT_EQ(pathOf(item).parent_path().parent_path(), fs::absolute(m_dir / "cache"));
  ResourceRevision revision = 0;
  ASSERT_TRUE(m_cache->getManager().getRevision(idOf(item), revision));
  EXPECT_EQ(revision, 5u);

  ASSERT_TRUE(m_cache->queue("cell_request", item));
  drain();
  EXPECT_EQ(m_cells->got(item), std::vector<std::string>{plain});
  EXPECT_EQ(requestsSent(), 0u);
  // A lock left behind by the read would make the cache ignore later stores of this item.
  EXPECT_FALSE(m_cache->getManager().isLocked(idOf(item)));

  // Revision 0 is never cached; unknown resources are left to the server.
  m_cache->store("cell_request", cellItem(5, 5, 9), 0, bytesOf("x"), 0);
  drain();
  EXPECT_FALSE(fs::exists(pathOf(cellItem(5, 5, 9))));
  EXPECT_FALSE(m_cache->queue("cell_request", cellItem(5, 5, 9)));
  testsupport::LogCapture log;
  EXPECT_FALSE(m_cache->queue("note_from_server", "x"));
  // There is nothing to check afterwards; the call only has to return without throwing for a type
  // the cache does not know.
  m_cache->store("note_from_server", "x", 3, bytesOf("x"), 0);
}

TEST_F(DiskCacheTest, AStoreInFlightAnswersQueueAndIsNotStoredTwice) {
  const std::string item = cellItem(1, 1, 9);
  std::promise<void> release;
  // Holds the cache thread, so both stores and the queue() below happen before any file is
  // written.
  m_cache->getThread().enqueue(new Gate(nullptr, release.get_future().share()));
  m_cache->store("cell_request", item, 2, wire("first"), 0);
  m_cache->store("cell_request", item, 3, wire("second"), 0); // locked: ignored
  // No file exists yet, but the pending store already counts as a copy. The answer must then carry
  // the bytes of revision 2, as the store of revision 3 was dropped.
  EXPECT_TRUE(m_cache->queue("cell_request", item));
  release.set_value();
  drain();
  // The file keeps the scrambled form; the handler gets the text unscrambled.
  EXPECT_EQ(testsupport::readFile(pathOf(item)), DataServer::pack("first", false, true));
  EXPECT_EQ(m_cells->got(item), std::vector<std::string>{"first"});
}

TEST_F(DiskCacheTest, StaleCellsAreDroppedAndFetchedAgain) {
  auto store = std::make_shared<VersionStore>();
  store->getQuadtree()->init(6, 8, 1);
  store->getQuadtree()->setData(2, 2, 3, 5); // expects revision 6
  // Both names hold the same item; they only show which revision a step is about.
  const std::string stale = cellItem(2, 2, 3), current = cellItem(2, 2, 3);
  m_cache->store("cell_request", stale, 5, wire("old"), 0);
  drain();

  // No version store for the channel: the copy is used whatever its revision.
  EXPECT_TRUE(m_cache->queue("cell_request", stale));
  drain();
  EXPECT_EQ(m_cells->got(stale).size(), 1u);

  // From here on the same copy is judged differently: it was stored with revision 5, and the
  // version store asks for 6.
  m_cache->addVersionStore("geometry", store);
  // The last argument is the channel number: 1 is geometry, 2 is texturemap. The expected revision
  // is the stored value plus one, so 5 gives 6.
  EXPECT_EQ(m_cache->getExpectedRevision(2, 2, 3, 1), 6u);
  EXPECT_EQ(m_cache->getExpectedRevision(0, 0, 0, 2), 0u); // no store for texturemap
  VersionStore empty;
  m_cache->addVersionStore("texturemap", std::make_shared<VersionStore>());
  // A node the tree does not hold expects revision 1, which keeps it apart from the 0 of a channel
  // without a version store.
  EXPECT_EQ(m_cache->getExpectedRevision(9, 9, 9, 2), 1u); // outside the tree
  // Refusing the stale copy also queues its deletion, so the file is checked only after the drain.
  EXPECT_FALSE(m_cache->queue("cell_request", stale));
  drain();
  EXPECT_FALSE(fs::exists(pathOf(stale)));
  EXPECT_FALSE(m_cache->isCached(idOf(stale)));

  m_cache->store("cell_request", current, 6, wire("new"), 0);
  drain();
  EXPECT_TRUE(m_cache->queue("cell_request", current));
  drain();
  // The first entry is still "old" from the delivery made before the version store was added, so
  // only the last one is compared.
  EXPECT_EQ(m_cells->got(current).back(), "new");
}

TEST_F(DiskCacheTest, DamagedOrMissingFilesGoBackToTheServer) {
  const std::string changed = cellItem(1, 0, 9), deleted = cellItem(2, 0, 9);
  // "original" and the "tampered" written over it are both 8 bytes long, so the file size gives
  // nothing away and only the checksum can.
  m_cache->store("cell_request", changed, 1, bytesOf("original"), 0);
  m_cache->store("cell_request", deleted, 1, bytesOf("original"), 0);
  drain();
  { std::ofstream(pathOf(changed).string(), std::ios::trunc) << "tampered"; }
  // Like the overwrite above, this goes round the cache. Its index still lists both items, queue()
  // accepts them, and the damage shows only when the cache thread reads the files.
  fs::remove(pathOf(deleted));

  testsupport::LogCapture log;
  ASSERT_TRUE(m_cache->queue("cell_request", changed));
  ASSERT_TRUE(m_cache->queue("cell_request", deleted));
  drain();
  drain(); // the deletions the failed reads queued
  EXPECT_EQ(log.count("Resource: cell_request, " + changed + ":  CRC error in disk cache."), 1u);
  // One in total: the deleted file is a failed read, not a checksum error.
  EXPECT_EQ(log.count("CRC error"), 1u);
  // No connection to ask: the waiting handler gets an empty answer, never
  // the damaged bytes.
  EXPECT_EQ(m_cells->got(changed), std::vector<std::string>{""});
  EXPECT_EQ(m_cells->got(deleted), std::vector<std::string>{""});
  EXPECT_FALSE(m_cache->isCached(idOf(changed)));
  EXPECT_FALSE(m_cache->isCached(idOf(deleted)));
  EXPECT_FALSE(fs::exists(pathOf(changed)));
  // One fall-back for each of the two items.
  EXPECT_EQ(requestsSent(), 2u);
}

// The whole-file read behind every hit and every persistent file: the
// bytes as they are on disk, nothing for what is no regular file.
TEST_F(DiskCacheTest, ReadsWholeRegularFilesOnly) {
  fs::create_directories(m_dir / "persistent" / "folder");
  std::string large(300000, '\0');
  // The pattern repeats every 251 bytes, which no power-of-two block size is a multiple of. If a
  // 4096-byte block were lost or read twice, the bytes after it would be shifted by 80 places in
  // the pattern and the comparison would fail.
  for (std::size_t i = 0; i < large.size(); ++i)
    large[i] = static_cast<char>(i * 7 % 251);
  struct Case {
    const char* name;
    const char* content; // null: not written as a file
    bool readable;
  };
  // The rows with null content are prepared outside the loop: "large" is written just below,
  // "folder" was created above, and "missing" is left out on purpose.
  const Case cases[] = {
      {"small", "cell bytes", true},
      {"empty", "", true},
      {"large", nullptr, true},
      {"folder", nullptr, false},
      {"missing", nullptr, false},
  };
  { std::ofstream((m_dir / "persistent" / "large").string(), std::ios::binary) << large; }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.content)
      std::ofstream((m_dir / "persistent" / c.name).string(), std::ios::binary) << c.content;
    // Filled beforehand, so a read that appends to the buffer or leaves it alone is noticed. The
    // empty file shows it best: the buffer must end with size 0.
    utils::ByteBuffer data = bytesOf("left over");
    ASSERT_EQ(m_cache->retrievePersistent(c.name, data), c.readable);
    if (!c.readable)
      continue;
    const std::string expected = c.content ? std::string(c.content) : large;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()), data.size()), expected);
  }
  // A cached cell reads back the same way.
  m_cache->store("cell_request", cellItem(4, 4, 9), 1, bytesOf("stored"), 0);
  drain();
  utils::ByteBuffer data;
  ASSERT_TRUE(m_cache->retrieve(idOf(cellItem(4, 4, 9)), data));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()), data.size()), "stored");
  EXPECT_FALSE(m_cache->retrieve(idOf(cellItem(5, 5, 9)), data));
}

// A write that cannot complete (here the file size limit; a full disk or a
// process killed mid-write look the same) leaves no file, no side file, no
// entry and no empty folder, and the next start reads a valid index.
TEST_F(DiskCacheTest, AShortWriteLeavesNothingBehind) {
  const std::string item = cellItem(7, 7, 9);
  {
    // 16384 bytes let the 5-byte cell through and stop the 40000-byte one partway. The drain is
    // inside this block because the writing is done on the cache thread and has to happen while
    // the limit holds.
    streamingtest::FileSizeLimit limit(16384);
    ASSERT_TRUE(limit.ok());
    m_cache->store("cell_request", item, 1, bytesOf(std::string(40000, 'z')), 0);
    m_cache->store("cell_request", cellItem(8, 8, 12), 1, bytesOf("small"), 0);
    drain();
  }
  EXPECT_FALSE(fs::exists(pathOf(item)));
  EXPECT_FALSE(fs::exists(pathOf(item).string() + ".part"));
  EXPECT_FALSE(fs::exists(pathOf(item).parent_path()));
  EXPECT_FALSE(m_cache->isCached(idOf(item)));
  EXPECT_FALSE(m_cache->getManager().isLocked(idOf(item)));
  // Sizes are counted in blocks of 4096 bytes. Only the 5 bytes of "small" remain, rounded up to
  // one block; the failed cell would have added ten more.
  EXPECT_EQ(m_cache->getManager().getUsedSize(), 4096u);

  // Taken now because pathOf() asks the cache, which the next line destroys.
  const fs::path path = pathOf(item);
  m_cache.reset();
  // A side file left by a killed process is never served.
  fs::create_directories(path.parent_path());
  { std::ofstream(path.string() + ".part") << "half"; }
  open();
  // The entry was only in the old cache object and its index, so finding it here shows that the
  // index was written and could be read back.
  EXPECT_TRUE(m_cache->isCached(idOf(cellItem(8, 8, 12))));
  EXPECT_FALSE(m_cache->queue("cell_request", item));
}

TEST_F(DiskCacheTest, TheThreadSurvivesFailingTasksAndUnlocks) {
  testsupport::LogCapture log;
  m_cache->getThread().enqueue(new Thrower());
  // A folder that cannot be created: a file sits where it should be.
  const std::string blocked = cellItem(3, 3, 9);
  { std::ofstream(pathOf(blocked).parent_path().string()) << "in the way"; }
  // The store is accepted here and fails on the cache thread, which then has to give back both the
  // lock and the space set aside for the cell.
  m_cache->store("cell_request", blocked, 1, bytesOf("data"), 0);
  // A broken zip stream passes its CRC and fails only when delivered.
  const std::string broken = cellItem(4, 4, 13);
  // The length is passed explicitly because the text contains zero bytes, which would end a C
  // string early: 8 bytes and the 7 of "garbage" make 15.
  m_cache->store("cell_request", broken, 1, wire(std::string("\x70\x69\x5A\xFF\x10\0\0\0garbage", 15)), 0);
  drain();
  EXPECT_GE(log.count("task exploded"), 1u);
  EXPECT_FALSE(m_cache->getManager().isLocked(idOf(blocked)));
  EXPECT_FALSE(m_cache->isCached(idOf(blocked)));
  // One block, for the 15 bytes of the broken stream; the blocked cell counts for nothing.
  EXPECT_EQ(m_cache->getManager().getUsedSize(), 4096u);

  // The cache still takes this entry for good, so queue() says yes. The failed delivery then has
  // to unlock it, drop it and ask the server, which is the one request counted below.
  ASSERT_TRUE(m_cache->queue("cell_request", broken));
  drain();
  EXPECT_FALSE(m_cache->getManager().isLocked(idOf(broken)));
  EXPECT_FALSE(m_cache->isCached(idOf(broken)));
  EXPECT_EQ(requestsSent(), 1u);

  // After a throwing task, a failed write and a failed delivery, a normal store and read must
  // still work on the same thread.
  const std::string fine = cellItem(5, 5, 14);
  m_cache->store("cell_request", fine, 1, wire("fine"), 0);
  drain();
  EXPECT_TRUE(m_cache->queue("cell_request", fine));
  drain();
  EXPECT_EQ(m_cells->got(fine), std::vector<std::string>{"fine"});
}

TEST_F(DiskCacheTest, ARemovalDuringAStoreLeavesNoZombieAndTheNextStoreWorks) {
  const std::string item = cellItem(6, 6, 9);
  std::promise<void> release;
  // Keeps the store waiting in the queue, so the removal meets an entry that is still locked and
  // has no file yet.
  m_cache->getThread().enqueue(new Gate(nullptr, release.get_future().share()));
  m_cache->store("cell_request", item, 1, bytesOf("first"), 0);
  m_cache->remove("cell_request", item);
  release.set_value();
  drain();
  EXPECT_FALSE(fs::exists(pathOf(item)));
  EXPECT_FALSE(m_cache->isCached(idOf(item)));
  EXPECT_EQ(m_cache->getManager().getEntryCount(), 0u);
  EXPECT_EQ(m_cache->getManager().getUsedSize(), 0u);

  // Both rounds use revision 2. A store over an unlocked entry replaces the file even when the
  // revision is the same, so "third" has to win.
  for (const char* data : {"second", "third"}) {
    m_cache->store("cell_request", item, 2, bytesOf(data), 0);
    drain();
  }
  EXPECT_EQ(testsupport::readFile(pathOf(item)), "third");
  m_cache->remove("cell_request", item);
  drain();
  EXPECT_FALSE(fs::exists(pathOf(item)));
  // Back to zero only if replacing "second" by "third" did not count the entry's space twice.
  EXPECT_EQ(m_cache->getManager().getUsedSize(), 0u);
}

TEST_F(DiskCacheTest, StoppingRunsEveryQueuedTask) {
  std::atomic<int> count{0};
  std::promise<void> release, reached;
  m_cache->getThread().enqueue(new Gate(&reached, release.get_future().share()));
  for (int i = 0; i < 10; ++i)
    m_cache->getThread().enqueue(new Counter(count));
  // Once the gate is reached the thread is held there, so the ten counters are still in the queue
  // when the stop is requested.
  reached.get_future().wait();
  // join() returns only when the cache thread ends, and that thread waits for the release below,
  // so joining from the test body would block for ever. Whether the release or the join comes
  // first does not matter: the count must be 10 either way.
  std::thread stopper([&] { m_cache->getThread().join(); });
  release.set_value();
  stopper.join();
  EXPECT_EQ(count.load(), 10);
  EXPECT_EQ(m_cache->getThread().queuedTasks(), 0u);
}

TEST_F(DiskCacheTest, EveryTwoHundredFiftySixthAccessWritesTheIndex) {
  const fs::path index = m_dir / "cache" / "index.dat";
  // Two full rounds, with writes due at 256 and 512. The checks at 255 and 511 show that neither
  // comes one access early.
  for (int i = 1; i <= 512; ++i) {
    m_cache->noteCacheAccess();
    if (i == 255) {
      EXPECT_FALSE(fs::exists(index));
    }
    if (i == 256) {
      EXPECT_TRUE(fs::exists(index));
      // The first index is removed so that the check after the loop can only be met by the second
      // write.
      fs::remove(index);
      fs::remove(m_dir / "cache" / "index.bak");
    }
    if (i == 511) {
      EXPECT_FALSE(fs::exists(index));
    }
  }
  EXPECT_TRUE(fs::exists(index));
}

TEST_F(DiskCacheTest, DeliveryNeedsAProtocol) {
  testsupport::LogCapture log;
  // Detaches the cache. deliver() reports this by returning false, while loadFailed() has only the
  // log to show for it.
  m_cache->attach(nullptr);
  EXPECT_FALSE(m_cache->deliver("cell_request", "1 1 1 geometry", bytesOf("x")));
  m_cache->loadFailed("cell_request", "1 1 1 geometry");
  EXPECT_EQ(log.count("WARNING: DiskCache::deliver called with no m_pClientProtocol set"), 1u);
  EXPECT_EQ(log.count("WARNING: DiskCache::loadFailed called with no m_pClientProtocol set"), 1u);
  m_cache->attach(m_protocol.get());
  // The three-argument form unpacks like an answer of the server.
  EXPECT_TRUE(m_cache->deliver("cell_request", "1 1 1 geometry", bytesOf(DataServer::pack("abc", true, true))));
  // With both flags off the bytes are passed on as they are.
  EXPECT_TRUE(m_cache->deliver("cell_request", "1 1 1 geometry", bytesOf("plain"), false, false));
  EXPECT_EQ(m_cells->got("1 1 1 geometry"), (std::vector<std::string>{"abc", "plain"}));
}

TEST_F(DiskCacheTest, CollectionSuffixAndIds) {
  // A trailing double underscore is cut off before the suffix is built, and an empty id gives no
  // suffix at all.
  const struct {
    const char* id;
    const char* suffix;
  } cases[] = {{"coll", "_coll"}, {"coll__", "_coll"}, {"", ""}, {"a.b-c", "_a.b-c"}};
  for (const auto& c : cases) {
    m_protocol->getConnectionData()->m_collectionId = c.id;
    EXPECT_EQ(m_cache->getCollectionSuffix(), c.suffix) << c.id;
  }
  // The id becomes part of file and folder names, so separators, ".." and blanks are refused with
  // an exception. Single dots and dashes are allowed, as "a.b-c" above shows.
  for (const char* bad : {"../x", "a/b", "..", "a\\b", "x y"}) {
    m_protocol->getConnectionData()->m_collectionId = bad;
    EXPECT_THROW(m_cache->getCollectionSuffix(), std::runtime_error) << bad;
  }
  m_protocol->getConnectionData()->m_collectionId = "coll";
  EXPECT_EQ(m_cache->getSuccessFilePath(), fs::absolute(m_dir / "persistent" / ".success_coll"));
  // The temporary folder lies beside the persistent one, not inside it.
  EXPECT_EQ(m_cache->getTempSyncPath(), fs::absolute(m_dir.path()) / "tempSyncDir_coll");
  EXPECT_EQ(m_cache->getPersistentPath(""), fs::absolute(m_dir / "persistent"));
}

TEST(DiskCacheNames, OnlyRelativeNamesInsideTheFolderAreSafe) {
  // What counts is the whole path component: "a..b" is accepted because ".." is only part of a
  // name, while "a/../../x" has it as a component. Empty components, as in "a//b" and "a/", are
  // refused, and so are backslashes and drive letters.
  const struct {
    const char* name;
    bool safe;
  } cases[] = {{"a", true},          {"datasets/channel_list", true}, {".conf_x", true}, {"a..b", true},
               {"", false},          {"/tmp/x", false},               {"../x", false},   {"a/../../x", false},
               {"a/./b", false},     {"a//b", false},                 {"a/", false},     {"..", false},
               {"a\\..\\b", false},  {"C:\\x", false}};
  for (const auto& c : cases)
    EXPECT_EQ(DiskCache::isSafeRelativeName(c.name), c.safe) << c.name;
  // The explicit length keeps the zero byte in the name; as a C string it would be just "a", which
  // is accepted.
  EXPECT_FALSE(DiskCache::isSafeRelativeName(std::string("a\0b", 3)));
}

// Stores, reads, evictions and removals from several threads at once, in a
// cache small enough to evict all the time. Run under ThreadSanitizer too.
TEST_F(DiskCacheTest, ConcurrentStoresReadsEvictionsAndRemovals) {
  // Room for 16 blocks, while up to 40 different cells of one or two blocks each are stored.
  m_cache->getManager().setMaximumSize(16 * 4096);
  m_cache->getManager().setMinimumLevel(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 300; ++i) {
        // The threads start one cell apart and step by 7, so they keep meeting on the same cells:
        // thread 0 uses x = 7 at i = 1, thread 1 at i = 18.
        const std::string item = cellItem(static_cast<unsigned>((i * 7 + t) % 40), 1, 9);
        // Half of the steps store, a quarter read and a quarter remove. Adding t shifts the order,
        // so at i = 0 threads 0 and 1 store, thread 2 reads and thread 3 removes.
        switch ((i + t) % 4) {
        case 0:
        case 1:
          // Revisions run from 1 to 3, because 0 would not be cached. Sizes run from 100 to 8100
          // bytes.
          m_cache->store("cell_request", item, 1 + static_cast<unsigned>(i % 3),
                         bytesOf(std::string(100 + 1000 * static_cast<unsigned>(i % 9), 'c')), 0);
          break;
        case 2:
          m_cache->queue("cell_request", item);
          break;
        default:
          m_cache->remove("cell_request", item);
        }
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  drain();
  DiskCacheManager& manager = m_cache->getManager();
  // Adds up the space again from the files on disk. It matches getUsedSize() only if no race lost
  // an update, counted one twice or left an entry without its file.
  std::uint64_t counted = 0;
  for (std::uint64_t value : manager.getAccessOrder()) {
    std::string type, item;
    ResourceIdentifier::identifierToString(value, type, item);
    const ResourceIdentifier id = ResourceIdentifier::fromType(type, item);
    EXPECT_TRUE(fs::exists(m_cache->getPathFor(id))) << item;
    EXPECT_FALSE(manager.isLocked(id)) << item;
    counted += DiskCacheManager::roundedSize(fs::file_size(m_cache->getPathFor(id)));
  }
  // Locked entries may hold the cache above its maximum for a while.
  EXPECT_EQ(manager.getUsedSize(), counted);
}

TEST_F(DiskCacheTest, LocalBackendsAnswerTheirCellsPlain) {
  OneCell local;
  m_cache->addLocalBackend(1, &local);
  QuadtreeIO* io = nullptr;
  unsigned x = 1, y = 2, level = 3;
  // The back end was added for channel 1, so the same cell on channels 0 and 2 is not found in it.
  EXPECT_FALSE(m_cache->providedByLocalDataset(x, y, level, 0, io));
  EXPECT_FALSE(m_cache->providedByLocalDataset(x, y, level, 2, io));
  EXPECT_TRUE(m_cache->providedByLocalDataset(x, y, level, 1, io));
  EXPECT_EQ(io, &local);

  testsupport::LogCapture log;
  ASSERT_TRUE(m_cache->queue("cell_request", "1 2 3 geometry"));
  drain();
  EXPECT_EQ(log.count("Got node 1,2@3 from local quadtree."), 1u);
  // The bytes of a local back end are delivered as they are, without the unpacking that a cached
  // copy goes through.
  EXPECT_EQ(m_cells->got("1 2 3 geometry"), std::vector<std::string>{"local"});
  EXPECT_EQ(local.released, 1);
  EXPECT_FALSE(m_cache->queue("cell_request", "1 2 4 geometry"));

  // The cell is still claimed, so queue() accepts it. The null read shows only on the cache
  // thread, which then turns to the server.
  local.failReads = true;
  ASSERT_TRUE(m_cache->queue("cell_request", "1 2 3 geometry"));
  drain();
  EXPECT_EQ(requestsSent(), 1u);
  // The cache keeps only a pointer, and local is destroyed at the end of this body, before
  // TearDown() stops the cache.
  m_cache->removeLocalBackend(&local);
  EXPECT_FALSE(m_cache->queue("cell_request", "1 2 3 geometry"));
}

// ---- the protocol's side of the cache ----

namespace {

// Turns each of the three ways a request can end into one string. A promise can be set only once,
// so a second outcome would throw.
class OutcomeCallback : public ASyncCallback {
public:
  explicit OutcomeCallback(std::promise<std::string>& outcome) : m_outcome(outcome) {}
  void io_completed(utils::ByteBuffer data, unsigned offset) override {
    m_outcome.set_value(std::string(reinterpret_cast<const char*>(data.data()) + offset, data.size() - offset));
  }
  void io_error(ErrorCode code) override { m_outcome.set_value("error " + std::to_string(code)); }
  void io_canceled() override { m_outcome.set_value("canceled"); }

private:
  std::promise<std::string>& m_outcome;
};

CellRequest cellOf(unsigned x, unsigned y, unsigned level) {
  CellRequest cell;
  cell.x = x;
  cell.y = y;
  cell.level = level;
  cell.channel = "geometry";
  return cell;
}

} // namespace

TEST_F(DiskCacheTest, ProtocolRequestsAskTheCacheFirst) {
  m_protocol->setDiskCache(m_cache.get());
  const std::string item = cellItem(7, 2, 10);
  m_cache->store("cell_request", item, 4, wire("from disk"), 0);
  drain();
  // The result is dropped on purpose; the call clears the flag so that the later check sees only
  // what this test caused.
  m_protocol->takeNeedsStreaming();

  // Served from disk: counted as requested and cached, nothing sent, even
  // without a connection.
  EXPECT_TRUE(m_protocol->requestCells({cellOf(7, 2, 10)}));
  drain();
  EXPECT_EQ(m_cells->got(item), std::vector<std::string>{"from disk"});
  EXPECT_EQ(m_protocol->getConnectionData()->m_requests.load(), 1u);
  EXPECT_EQ(m_protocol->getConnectionData()->m_cached.load(), 1u);
  EXPECT_FALSE(m_protocol->takeNeedsStreaming());

  // Instance downloads pass the cache by.
  ChannelList list;
  EXPECT_FALSE(m_protocol->requestAndReceiveInstance("datasets/channel_list", list, 0.1f));
  EXPECT_EQ(m_protocol->getConnectionData()->m_cached.load(), 1u);

  // Forced past the cache: the copy goes, the next request needs the server.
  m_protocol->forceResourceNoCache("cell_request", item);
  // The forced request only queues the deletion, so the copy is gone after the drain.
  drain();
  EXPECT_FALSE(m_cache->isCached(idOf(item)));
  EXPECT_FALSE(m_protocol->requestCells({cellOf(7, 2, 10)}));
  EXPECT_TRUE(m_protocol->takeNeedsStreaming());
  // TearDown() destroys the cache before the protocol, which must not keep a pointer to it.
  m_protocol->setDiskCache(nullptr);
}

namespace {

// Looks, while it handles a cell, whether the cache already took it.
class StoreProbe : public ResourceHandler {
public:
  StoreProbe(DiskCache& cache, bool& seen) : ResourceHandler("cell_request", ""), m_cache(cache), m_seen(seen) {}
  bool supportsItem(const std::string&) const override { return true; }
  bool handleResource(std::string type, std::string item, const utils::ByteBuffer&, unsigned) override {
    const ResourceIdentifier id = ResourceIdentifier::fromType(type, item);
    // Either state counts: locked while the store waits in the queue, cached once it is done.
    m_seen = m_cache.getManager().isLocked(id) || m_cache.isCached(id);
    return true;
  }

private:
  DiskCache& m_cache;
  bool& m_seen;
};

} // namespace

TEST_F(DiskCacheTest, AnswersAreStoredBeforeTheirHandlerRuns) {
  m_protocol->setDiskCache(m_cache.get());
  // Takes the recorder away so that the probe is the handler that gets the cell.
  m_protocol->unregisterResourceHandler(m_cells);
  bool storedFirst = false;
  m_protocol->registerResourceHandler(std::make_shared<StoreProbe>(*m_cache, storedFirst));
  const std::string item = cellItem(2, 3, 11);
  // The cache thread is held, so the store can only be queued (its entry
  // locked) when the handler looks.
  std::promise<void> release;
  m_cache->getThread().enqueue(new Gate(nullptr, release.get_future().share()));
  EXPECT_TRUE(m_protocol->handleResource(Resource("cell_request", item, 6, wire("fresh"), 0)));
  // Checked without a drain: the handler has run by the time handleResource() returns.
  EXPECT_TRUE(storedFirst);
  // Has to come before the drain, which would otherwise wait behind the closed gate for ever.
  release.set_value();
  drain();
  EXPECT_TRUE(m_cache->isCached(idOf(item)));
  m_protocol->setDiskCache(nullptr);
}

TEST_F(DiskCacheTest, ACellLostFromDiskWithoutAConnectionFailsItsRequest) {
  // The copy vanished behind the cache's back and there is no server to ask:
  // the waiting back end hears of it instead of waiting for ever.
  m_protocol->setDiskCache(m_cache.get());
  m_protocol->unregisterResourceHandler(m_cells); // the back end takes the cells
  ASSERT_TRUE(m_protocol->stopNetworkStreaming());
  std::shared_ptr<MultiChannelIO> backend = m_protocol->createIOBackend("geometry");
  ASSERT_TRUE(backend);
  const std::string item = cellItem(9, 9, 12);
  m_cache->store("cell_request", item, 3, wire("gone"), 0);
  drain();
  // Only the file goes; the index still lists the cell, so the request is accepted and fails later
  // on the cache thread.
  ASSERT_TRUE(fs::remove(pathOf(item)));

  std::promise<std::string> outcome;
  ASSERT_TRUE(backend->requestCellData(9, 9, 12, new OutcomeCallback(outcome)));
  auto result = outcome.get_future();
  // The time limit turns a callback that never comes into a failed test instead of a hang.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(result.get(), "error 1");
  // The failed request must also leave the back end's list of pending ones.
  EXPECT_FALSE(backend->hasAsyncRequestsPending());
  m_protocol->setDiskCache(nullptr);
}
