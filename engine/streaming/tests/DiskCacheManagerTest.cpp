/*
 * Checks the bookkeeping of the disk cache: block-rounded sizes, reservations, counted locks,
 * eviction by age, removal marks and the index file. A store runs as reserveEntry, unreserveEntry,
 * then commitStore, and a removal arriving in between makes the commit fail. Most tests work
 * purely in memory with a null first argument; those on the index use a temporary folder. The log
 * threshold and the process-wide settings are shared with other tests, so whoever changes them
 * restores them.
 */
#include "engine/streaming/cache/DiskCacheManager.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <fstream>

using namespace korvaneNet;
namespace fs = boost::filesystem;

namespace {

// The item text is "x y level channel". The level matters most to these tests, as it decides
// whether eviction may take the cell.
ResourceIdentifier cell(unsigned x, unsigned y, unsigned level, const char* channel = "geometry") {
  return ResourceIdentifier::fromType("cell_request", std::to_string(x) + " " + std::to_string(y) + " " +
                                                          std::to_string(level) + " " + channel);
}

// A resource that is not a cell, which eviction must pass over.
ResourceIdentifier toc() { return ResourceIdentifier::fromType("shapetoc", "tocfile"); }

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string.
std::string fileBytes(const fs::path& path) {
  std::ifstream in(path.string(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole file. The stream is closed on return, so a following read sees all the bytes.
void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::uint32_t u32At(const std::string& bytes, std::size_t offset) {
  std::uint32_t v = 0;
  // Goes from the last byte to the first because the file stores the low byte first: 05 00 00 00
  // gives 5. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the
  // higher bits.
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return v;
}

std::uint64_t u64At(const std::string& bytes, std::size_t offset) {
  return (std::uint64_t(u32At(bytes, offset + 4)) << 32) | u32At(bytes, offset);
}

} // namespace

TEST(DiskCacheManager, RoundsSizesToWholeBlocks) {
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, 0}, {1, 4096}, {4095, 4096}, {4096, 4096}, {4097, 8192}};
  for (const auto& c : cases) {
    EXPECT_EQ(DiskCacheManager::roundedSize(c.first), c.second) << c.first;
    DiskCacheManager manager(nullptr);
    // The used size must grow by the rounded size, not by the bytes given: 4097 bytes take two
    // blocks, 8192.
    manager.addEntry(cell(1, 1, 8), 1, c.first, 0);
    EXPECT_EQ(manager.getUsedSize(), c.second) << c.first;
  }
}

TEST(DiskCacheManager, ReadsItsSettingsOnce) {
  INIFile settings;
  settings.setString("NETWORK/DISKCACHE_MAX_SIZE_IN_MB", "3");
  settings.setString("NETWORK/DISKCACHE_MIN_LEVEL", "9");
  DiskCacheManager manager(nullptr, &settings);
  // Changed after construction, so the manager must keep its 3 MB.
  settings.setString("NETWORK/DISKCACHE_MAX_SIZE_IN_MB", "5");
  EXPECT_EQ(manager.getMaximumSize(), 3u * 1048576u);
  EXPECT_EQ(manager.getMinimumLevel(), 9u);
  settings.deleteParam("NETWORK/DISKCACHE_MAX_SIZE_IN_MB");
  settings.deleteParam("NETWORK/DISKCACHE_MIN_LEVEL");
  // With both keys gone the defaults apply: 100 MB and minimum level 6, the level the eviction
  // tests below rely on.
  DiskCacheManager unset(nullptr, &settings);
  EXPECT_EQ(unset.getMaximumSize(), 100u * 1048576u);
  EXPECT_EQ(unset.getMinimumLevel(), 6u);
}

TEST(DiskCacheManager, ReadsOnlyTheSettingsHandedIn) {
  // Values in the process-wide store reach no manager: without settings the
  // defaults hold.
  INIFile::instance()->setString("NETWORK/DISKCACHE_MAX_SIZE_IN_MB", "3");
  INIFile::instance()->setString("NETWORK/DISKCACHE_MIN_LEVEL", "9");
  DiskCacheManager without(nullptr);
  INIFile other;
  other.setString("NETWORK/DISKCACHE_MIN_LEVEL", "11");
  DiskCacheManager withOther(nullptr, &other);
  // Removed only after both managers exist, as settings are read during construction, and before
  // the checks, so that nothing stays behind for other tests.
  INIFile::instance()->deleteParam("NETWORK/DISKCACHE_MAX_SIZE_IN_MB");
  INIFile::instance()->deleteParam("NETWORK/DISKCACHE_MIN_LEVEL");
  EXPECT_EQ(without.getMaximumSize(), 100u * 1048576u);
  EXPECT_EQ(without.getMinimumLevel(), 6u);
  // A key missing in the given settings falls back to the default of 100 MB, not to the 3 MB set
  // process-wide.
  EXPECT_EQ(withOther.getMaximumSize(), 100u * 1048576u);
  EXPECT_EQ(withOther.getMinimumLevel(), 11u);
}

TEST(DiskCacheManager, Reservations) {
  DiskCacheManager manager(nullptr);
  manager.setMaximumSize(8 * 4096);
  // One byte more than the whole limit can never fit, so it is refused and nothing is charged.
  EXPECT_FALSE(manager.reserveEntry(cell(1, 1, 8), 8 * 4096 + 1));
  EXPECT_EQ(manager.getUsedSize(), 0u);
  EXPECT_TRUE(manager.reserveEntry(cell(1, 1, 8), 8 * 4096));
  EXPECT_EQ(manager.getUsedSize(), 8u * 4096);
  // A reservation already counts as cached, but it has no revision until the resource is really
  // entered.
  EXPECT_TRUE(manager.isCached(cell(1, 1, 8)));
  ResourceRevision revision = 0;
  EXPECT_FALSE(manager.getRevision(cell(1, 1, 8), revision));
  EXPECT_TRUE(manager.unreserveEntry(cell(1, 1, 8), 8 * 4096));
  // The reservation is already gone, so giving it back again reports false.
  EXPECT_FALSE(manager.unreserveEntry(cell(1, 1, 8), 0));

  EXPECT_TRUE(manager.reserveEntry(cell(2, 1, 8), 100));
  // A second reservation for the same resource is refused and not charged: the 100 bytes count
  // once, as one block.
  EXPECT_FALSE(manager.reserveEntry(cell(2, 1, 8), 100));
  EXPECT_EQ(manager.getUsedSize(), 4096u);
}

TEST(DiskCacheManager, EvictsOnlyUnlockedCellsAtOrAboveTheMinimumLevelOldestFirst) {
  DiskCacheManager manager(nullptr);
  // Six blocks, filled exactly by the six entries below, so every further block needs an eviction.
  manager.setMaximumSize(6 * 4096);
  manager.addEntry(cell(1, 0, 6), 1, 4096, 0);  // oldest, locked
  manager.addEntry(toc(), 1, 4096, 0);           // not a cell
  manager.addEntry(cell(2, 0, 5), 1, 4096, 0);  // below the minimum level
  manager.addEntry(cell(3, 0, 6), 1, 4096, 0);  // touched later: evicted last
  manager.addEntry(cell(4, 0, 7), 1, 4096, 0);
  manager.addEntry(cell(5, 0, 9), 1, 4096, 0);
  manager.lockEntry(cell(1, 0, 6));
  // Two locks and one unlock leave one lock, which still protects the entry.
  manager.lockEntry(cell(1, 0, 6));
  manager.unlockEntry(cell(1, 0, 6));
  EXPECT_TRUE(manager.isLocked(cell(1, 0, 6)));
  // Touching moves the cell to the young end and returns its CRC, which was added as 0. The
  // unknown cell on the next line also answers 0.
  EXPECT_EQ(manager.touchEntry(cell(3, 0, 6)), 0u);
  EXPECT_EQ(manager.touchEntry(cell(9, 9, 9)), 0u);

  // Two blocks are needed. From the oldest on, cell 1 is locked, the table of contents is not a
  // cell and cell 2 is below level 6, so cells 4 and 5 go. Cell 3 would have gone before them
  // without the touch.
  EXPECT_TRUE(manager.reserveEntry(cell(6, 0, 9), 2 * 4096));
  EXPECT_FALSE(manager.isCached(cell(4, 0, 7)));
  EXPECT_FALSE(manager.isCached(cell(5, 0, 9)));
  EXPECT_TRUE(manager.isCached(cell(3, 0, 6)));
  EXPECT_TRUE(manager.isCached(cell(1, 0, 6)));
  EXPECT_TRUE(manager.isCached(toc()));
  EXPECT_TRUE(manager.isCached(cell(2, 0, 5)));
  EXPECT_EQ(manager.getUsedSize(), 6u * 4096);
}

// Each record read or stored locks and unlocks its entry; a big table of
// contents must not write a pair of lines per record at the default threshold.
TEST(DiskCacheManager, LocksAndUnlocksAreLoggedBoundedly) {
  const int savedInfo = DEBUG_INFO_LEVEL;
  // High enough to let the level 8 lock lines through.
  DEBUG_INFO_LEVEL = 10;
  DiskCacheManager manager(nullptr);
  testsupport::LogCapture log;
  for (unsigned record = 1; record <= 2000; ++record) {
    // No entry was ever added for these cells: a lock does not need one. The log limit therefore
    // has to count over all cells, not per cell.
    manager.lockEntry(cell(record, 0, 9));
    EXPECT_TRUE(manager.isLocked(cell(record, 0, 9)));
    manager.unlockEntry(cell(record, 0, 9));
    EXPECT_FALSE(manager.isLocked(cell(record, 0, 9)));
  }
  DEBUG_INFO_LEVEL = savedInfo;
  // The first twenty of each, then the 200th and the 2000th.
  EXPECT_EQ(log.count("] DiskCacheManager::lockEntry item "), 22u) << log.out();
  EXPECT_EQ(log.count("] DiskCacheManager::unlockEntry item "), 22u) << log.out();
  EXPECT_EQ(log.count("[i 8] DiskCacheManager::lockEntry item "), 22u) << log.out();
  // The leading space keeps the "unlocks so far" lines out of this count.
  EXPECT_EQ(log.count(" locks so far; only each tenfold count is logged)"), 2u) << log.out();
  EXPECT_EQ(log.count("(2000 unlocks so far; only each tenfold count is logged)"), 1u) << log.out();
  // 22 lock lines and 22 unlock lines, and nothing else.
  EXPECT_EQ(log.outLines().size(), 44u) << log.out();
}

// A streamed table of contents holds a lock on many records at once, taken
// and given back in any order; each lock counts, and eviction passes over
// every locked entry.
TEST(DiskCacheManager, ManyLocksHeldAtOnceCountAndKeepTheirEntries) {
  const int savedInfo = DEBUG_INFO_LEVEL;
  // Keeps several hundred thousand lock and unlock calls from filling the log.
  DEBUG_INFO_LEVEL = 0;
  constexpr unsigned kRecords = 100000;
  // Gives each index its own cell, for example 5000 becomes x 904, y 1. Level 9 makes all of them
  // evictable once unlocked.
  auto record = [](unsigned i) { return cell(i % 4096, i / 4096, 9); };
  DiskCacheManager manager(nullptr);
  // Exactly one block per record, so the cache is full before the reservation further down.
  manager.setMaximumSize(std::uint64_t{kRecords} * 4096);
  for (unsigned i = 0; i < kRecords; ++i) {
    manager.addEntry(record(i), 1, 4096, 0);
    manager.lockEntry(record(i));
    if (i % 2 == 0)
      manager.lockEntry(record(i)); // a read and a store at once
  }
  // Given back first to last: the odd ones are free, the even ones still
  // hold their second lock.
  for (unsigned i = 0; i < kRecords; ++i)
    manager.unlockEntry(record(i));
  unsigned locked = 0;
  for (unsigned i = 0; i < kRecords; ++i)
    locked += manager.isLocked(record(i)) ? 1 : 0;
  EXPECT_EQ(locked, kRecords / 2);
  for (unsigned i = 0; i < kRecords; i += 2)
    ASSERT_TRUE(manager.isLocked(record(i))) << i;

  // Room for a quarter of the cache: only unlocked entries go.
  EXPECT_TRUE(manager.reserveEntry(cell(5000, 5000, 9), std::uint64_t{kRecords} * 4096 / 4));
  unsigned kept = 0;
  for (unsigned i = 0; i < kRecords; ++i) {
    if (i % 2 == 0) {
      ASSERT_TRUE(manager.isCached(record(i))) << i;
    }
    kept += manager.isCached(record(i)) ? 1 : 0;
  }
  // One block each, so exactly 25000 of the 100000 entries had to go.
  EXPECT_EQ(kept, kRecords - kRecords / 4);

  // Given back last to first, and once more than taken: nothing stays locked.
  for (unsigned i = kRecords; i-- > 0;)
    if (i % 2 == 0)
      manager.unlockEntry(record(i));
  // The surplus unlock must stop at zero; a count that wrapped around would leave the record
  // locked.
  manager.unlockEntry(record(0));
  locked = 0;
  for (unsigned i = 0; i < kRecords; ++i)
    locked += manager.isLocked(record(i)) ? 1 : 0;
  EXPECT_EQ(locked, 0u);
  DEBUG_INFO_LEVEL = savedInfo;
}

TEST(DiskCacheManager, NothingEvictableGrantsTheReservationWithOneWarning) {
  DiskCacheManager manager(nullptr);
  manager.setMaximumSize(2 * 4096);
  // A cell at level 2 and a table of contents fill both blocks, and neither may be evicted.
  manager.addEntry(cell(1, 0, 2), 1, 4096, 0);
  manager.addEntry(toc(), 1, 4096, 0);
  testsupport::LogCapture log;
  EXPECT_TRUE(manager.reserveEntry(cell(2, 0, 9), 4096));
  EXPECT_EQ(log.count("cache dilemma: no entries in queue but above target size"), 1u);
  // The reservation is granted all the same, so the cache stands one block above its limit.
  EXPECT_EQ(manager.getUsedSize(), 3u * 4096);
}

TEST(DiskCacheManager, RemovalStates) {
  DiskCacheManager manager(nullptr);
  const ResourceIdentifier a = cell(1, 1, 8);
  // 5000 bytes take two blocks, which must be given back as soon as the entry is marked.
  manager.addEntry(a, 7, 5000, 0x1234);
  ResourceRevision revision = 0;
  ASSERT_TRUE(manager.getRevision(a, revision));
  EXPECT_EQ(revision, 7u);
  EXPECT_TRUE(manager.markEntryRemoved(a));
  // Only the first call reports something to delete; a second one finds the mark already set.
  EXPECT_FALSE(manager.markEntryRemoved(a));
  EXPECT_FALSE(manager.isCached(a));
  EXPECT_FALSE(manager.getRevision(a, revision));
  EXPECT_EQ(manager.getUsedSize(), 0u);
  EXPECT_EQ(manager.touchEntry(a), 0x1234u); // marked removed, still answers its CRC
  EXPECT_TRUE(manager.getAccessOrder().empty());
  // A store reserved meanwhile still does not count as cached.
  EXPECT_TRUE(manager.reserveEntry(a, 10));
  EXPECT_FALSE(manager.isCached(a));
  manager.removeEntry(a);
  EXPECT_EQ(manager.getEntryCount(), 0u);
  // With the mark gone, the reservation made above shows again as cached, although it is not
  // counted as an entry.
  EXPECT_TRUE(manager.isCached(a));
}

// A removal that meets a store in flight must not leave an entry that is
// both cached and marked removed, nor crash the next store of it.
TEST(DiskCacheManager, RemovalDuringAStoreLeavesNoZombie) {
  DiskCacheManager manager(nullptr);
  const ResourceIdentifier a = cell(1, 1, 8);
  ASSERT_TRUE(manager.reserveEntry(a, 100));
  // Nothing is cached yet, hence false, but the reservation shows a store under way and so the
  // mark is kept.
  EXPECT_FALSE(manager.markEntryRemoved(a));
  manager.unreserveEntry(a, 100);
  // The mark makes this commit fail and is used up by it, which is why the next store succeeds.
  EXPECT_FALSE(manager.commitStore(a, 3, 100, 1));
  EXPECT_EQ(manager.getEntryCount(), 0u);
  EXPECT_EQ(manager.getUsedSize(), 0u);
  EXPECT_FALSE(manager.isCached(a));

  // The next store is cached normally, and storing it again replaces it.
  ASSERT_TRUE(manager.reserveEntry(a, 100));
  manager.unreserveEntry(a, 100);
  EXPECT_TRUE(manager.commitStore(a, 3, 100, 1));
  // A cached entry may be reserved again for its newer version; only a second open reservation is
  // refused.
  ASSERT_TRUE(manager.reserveEntry(a, 9000));
  manager.unreserveEntry(a, 9000);
  EXPECT_TRUE(manager.commitStore(a, 4, 9000, 2));
  ResourceRevision revision = 0;
  ASSERT_TRUE(manager.getRevision(a, revision));
  EXPECT_EQ(revision, 4u);
  // 9000 bytes take three blocks. Four would mean that the replaced entry's block was still
  // counted.
  EXPECT_EQ(manager.getUsedSize(), 3u * 4096);
  EXPECT_TRUE(manager.markEntryRemoved(a));
  manager.removeEntry(a);
  EXPECT_EQ(manager.getUsedSize(), 0u);
}

// A fresh copy forced for a resource that was never cached leaves no mark:
// its next store is cached, and a held lock (a store on its way) keeps the
// mark as before.
TEST(DiskCacheManager, RemovingWhatWasNeverCachedLeavesNoMark) {
  DiskCacheManager manager(nullptr);
  const ResourceIdentifier a = cell(1, 1, 8);
  EXPECT_FALSE(manager.markEntryRemoved(a));
  EXPECT_FALSE(manager.markEntryRemoved(a)) << "nothing to delete, also the second time";
  ASSERT_TRUE(manager.reserveEntry(a, 100));
  manager.unreserveEntry(a, 100);
  EXPECT_TRUE(manager.commitStore(a, 3, 100, 1));
  EXPECT_TRUE(manager.isCached(a));

  const ResourceIdentifier b = cell(1, 2, 8);
  // After the reservation is given back, this lock is the only sign that a store is still running.
  manager.lockEntry(b);
  ASSERT_TRUE(manager.reserveEntry(b, 100));
  manager.unreserveEntry(b, 100); // the task writes its file now
  EXPECT_FALSE(manager.markEntryRemoved(b));
  EXPECT_FALSE(manager.commitStore(b, 3, 100, 1));
  manager.unlockEntry(b);
  EXPECT_FALSE(manager.isCached(b));
  // Only the first cell's block; the refused store of the second one charged nothing.
  EXPECT_EQ(manager.getUsedSize(), 4096u);
}

TEST(DiskCacheManager, AddingAKnownIdentifierRaises) {
  DiskCacheManager manager(nullptr);
  manager.addEntry(cell(1, 1, 8), 1, 10, 0);
  try {
    manager.addEntry(cell(1, 1, 8), 2, 10, 0);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "inconsistent state - resource cached again");
  }
  // The refused addition must not be charged either, so the 10 bytes count as one block, once.
  EXPECT_EQ(manager.getUsedSize(), 4096u);
}

TEST(DiskCacheManager, IndexFileLayoutAndRoundTrip) {
  testsupport::TempDir dir;
  DiskCacheManager manager(nullptr);
  manager.setMaximumSize(200ull * 1048576);
  manager.addEntry(cell(1, 1, 8), 5, 4097, 0xAABBCCDD);
  manager.addEntry(cell(2, 1, 8), 6, 1, 0x11);
  manager.addEntry(toc(), 7, 0, 0);
  // Makes the first cell the youngest, so it must be written as the last record.
  manager.touchEntry(cell(1, 1, 8));
  manager.writeIndexData(dir.path());

  const std::string bytes = fileBytes(dir / "index.dat");
  // The header takes 16 bytes: a 4-byte marker, the 8-byte maximum size and a 4-byte count. Each
  // record takes 24: identifier and size with 8 bytes each, revision and CRC with 4 each.
  ASSERT_EQ(bytes.size(), 16u + 3 * 24);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x12\xF0\x57\xFA", 4));
  EXPECT_EQ(u64At(bytes, 4), 200ull * 1048576);
  EXPECT_EQ(u32At(bytes, 12), 3u);
  EXPECT_EQ(u64At(bytes, 16 + 8), 1u); // cell(2,1,8) is now the oldest
  EXPECT_EQ(u32At(bytes, 16 + 16), 6u);
  EXPECT_EQ(u32At(bytes, 16 + 20), 0x11u);
  // Every record, oldest first: the scrambled identifier, then size, revision, CRC.
  const ResourceIdentifier order[] = {cell(2, 1, 8), toc(), cell(1, 1, 8)};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(u64At(bytes, 16 + 24 * i), order[i].getIdentifier() ^ ResourceIdentifier::SCRAMBLE)
        << "record " << i;
  // The third record starts at 16 + 2 * 24. It holds the exact size of 4097 bytes, not the rounded
  // one.
  EXPECT_EQ(u64At(bytes, 16 + 48 + 8), 4097u);
  EXPECT_EQ(u32At(bytes, 16 + 48 + 16), 5u);
  EXPECT_EQ(u32At(bytes, 16 + 48 + 20), 0xAABBCCDDu);

  INIFile settings;
  // Differs from the 200 MB in the index to show that the size read from the index wins.
  settings.setString("NETWORK/DISKCACHE_MAX_SIZE_IN_MB", "100");
  DiskCacheManager read(nullptr, &settings);
  read.readIndexData(dir.path());
  EXPECT_EQ(read.getAccessOrder(), manager.getAccessOrder());
  EXPECT_EQ(read.getMaximumSize(), 200ull * 1048576);
  EXPECT_EQ(read.getUsedSize(), manager.getUsedSize());
  EXPECT_EQ(read.touchEntry(cell(1, 1, 8)), 0xAABBCCDDu);
}

TEST(DiskCacheManager, BrokenIndexFallsBackToTheBackupAndNeverReplacesIt) {
  testsupport::TempDir dir;
  DiskCacheManager manager(nullptr);
  manager.addEntry(cell(1, 1, 8), 5, 10, 1);
  manager.writeIndexData(dir.path());
  // The backup will hold one entry and the current index two, so the count read later tells which
  // of them was used.
  manager.addEntry(cell(2, 1, 8), 5, 10, 1);
  manager.writeIndexData(dir.path()); // the first index becomes the backup
  ASSERT_TRUE(fs::exists(dir / "index.bak"));

  // A write that broke off: no marker.
  std::string broken = fileBytes(dir / "index.dat");
  broken.replace(0, 4, std::string(4, '\0'));
  // 30 bytes end inside the first record, which spans bytes 16 to 39.
  writeBytes(dir / "index.dat", broken.substr(0, 30));
  EXPECT_FALSE(DiskCacheManager::isValidIndexFile(dir / "index.dat"));

  DiskCacheManager read(nullptr);
  read.readIndexData(dir.path());
  EXPECT_EQ(read.getEntryCount(), 1u);
  // The broken index must not be moved over the good backup by this write, or both copies would be
  // lost.
  read.writeIndexData(dir.path());
  DiskCacheManager again(nullptr);
  EXPECT_TRUE(again.readIndexFile(dir / "index.bak"));
  EXPECT_EQ(again.getEntryCount(), 1u);
}

TEST(DiskCacheManager, UnreadableIndexesAreRejected) {
  testsupport::TempDir dir;
  DiskCacheManager manager(nullptr);
  manager.addEntry(cell(1, 1, 8), 5, 10, 1);
  manager.writeIndexData(dir.path());
  const std::string good = fileBytes(dir / "index.dat");
  std::string duplicate = good;
  // Byte 12 is the low byte of the record count. With the first record appended again, the count
  // is right but one identifier appears twice.
  duplicate[12] = 2;
  duplicate += good.substr(16, 24);
  std::string unknownType = good;
  // Overwrites only the record's eight identifier bytes; its size, revision and CRC stay as
  // written.
  for (int i = 16; i < 24; ++i)
    unknownType[i] = 0;
  // In order: an empty file, one cut inside the marker, one cut inside the first record, and the
  // two altered ones.
  const std::string cases[] = {"", good.substr(0, 3), good.substr(0, 20), duplicate, unknownType};
  for (const std::string& bytes : cases) {
    writeBytes(dir / "case.dat", bytes);
    DiskCacheManager read(nullptr);
    testsupport::LogCapture log;
    EXPECT_FALSE(read.readIndexFile(dir / "case.dat")) << bytes.size();
  }
  // The unchanged bytes under the same file name load, so the refusals above come from the damage
  // alone.
  writeBytes(dir / "case.dat", good);
  DiskCacheManager read(nullptr);
  EXPECT_TRUE(read.readIndexFile(dir / "case.dat"));
}

// Without a readable index only what the cache itself wrote goes: a cache
// folder pointed at a user's folder by mistake must not be wiped.
TEST(DiskCacheManager, WithoutAnIndexOnlyCacheFilesAreDeleted) {
  testsupport::TempDir dir;
  const fs::path cache = dir / "cache";
  // Cache files sit in folders named with eight hex digits and have such names themselves, with
  // ".part" added for unfinished ones. The notes, the letter and the report do not fit this
  // pattern.
  dir.write("cache/0123abcd/89abcdef", "cell");
  dir.write("cache/0123abcd/89abcdef.part", "half");
  dir.write("cache/0123abcd/notes.txt", "mine");
  dir.write("cache/deadbeef/00000000", "cell");
  dir.write("cache/Documents/letter.txt", "mine");
  dir.write("cache/report.pdf", "mine");
  // Unreadable as an index, so there is no backup to fall back on and the clean-up runs.
  dir.write("cache/index.bak", "junk");
  DiskCacheManager manager(nullptr);
  {
    testsupport::LogCapture log;
    manager.readIndexData(cache);
  }
  EXPECT_FALSE(fs::exists(cache / "0123abcd/89abcdef"));
  EXPECT_FALSE(fs::exists(cache / "0123abcd/89abcdef.part"));
  EXPECT_TRUE(fs::exists(cache / "0123abcd/notes.txt"));
  // Its only file was a cache file, so the emptied folder goes too, while 0123abcd stays because
  // of the notes in it.
  EXPECT_FALSE(fs::exists(cache / "deadbeef"));
  EXPECT_TRUE(fs::exists(cache / "Documents/letter.txt"));
  EXPECT_TRUE(fs::exists(cache / "report.pdf"));
  EXPECT_FALSE(fs::exists(cache / "index.bak"));

  DiskCacheManager fresh(nullptr);
  // Neither folder of this path exists yet; reading the index creates both.
  fresh.readIndexData(dir / "new/cache");
  EXPECT_TRUE(fs::is_directory(dir / "new/cache"));
}
