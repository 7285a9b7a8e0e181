// Coverage downloads over a transfer service the test drives by hand: order,
// checks and fetching again, failures, stopping, the choice of folder, the
// staging of a usable installation's replacement, the renderer's sub-trees
// and its frame lock, removal, progress, and handlers that outlive the
// service or fail.

#include "engine/regions/tests/CoverageTestSupport.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

using coveragetest::CoverageSetUp;
using coveragetest::ManualTransfer;
using coveragetest::statusText;
using coveragetest::writeFile;
using testsupport::readFile;
namespace fs = boost::filesystem;
using CS = OfflineCoverageAPI::CoverageStatus;
using TE = NetworkTransferHandle::TransferError;

namespace {

// The shift is done on a 64-bit value, so multiples such as 100 * GB, which do not fit into 32
// bits, are computed correctly.
constexpr std::uint64_t GB = 1ull << 30;

std::string bytesOf(std::size_t n, char c) { return std::string(n, c); }
// Computes the checksum over the whole content, which lets an index entry and the delivered bytes
// agree without fixed numbers in the tests.
std::uint32_t crcOf(const std::string& s) { return utils::calculateCrc32(s.data(), s.size()); }

// One coverage "a" of the region "home" with the given files, their
// contents, and whether each carries its CRC-32.
struct Package {
  // The three lists run in parallel: position j describes one file in each of them, so they must
  // have the same length.
  std::vector<std::string> names;
  std::vector<std::string> contents;
  std::vector<bool> checked;
  int version = 0;

  // Writes the index section for the package. Sizes and checksums are derived from the contents,
  // so delivering contents[j] satisfies the entry for file j. Another id or region can be given to
  // place the same files elsewhere.
  std::string index(const std::string& id = "a", const std::string& region = "home") const {
    std::string text = "[" + id + "]\nAssociatedRegion = " + region + "\n";
    for (std::size_t j = 0; j < names.size(); ++j) {
      text += "File_" + std::to_string(j) + " = " + names[j] + "\n";
      text += "Size_" + std::to_string(j) + " = " + std::to_string(contents[j].size()) + "\n";
      text += "CRC32_" + std::to_string(j) + " = " + std::to_string(crc(j)) + "\n";
    }
    return text + "Version = " + std::to_string(version) + "\n";
  }
  // A checksum of 0 in the index marks a file without one, which the service then judges by its
  // size.
  std::uint32_t crc(std::size_t j) const { return checked[j] ? crcOf(contents[j]) : 0; }
  // Sizes in the order of the names, as statusText takes them; crcs() below gives the checksums in
  // the same order.
  std::vector<std::uint64_t> sizes() const {
    std::vector<std::uint64_t> out;
    for (const auto& c : contents)
      out.push_back(c.size());
    return out;
  }
  std::vector<std::uint32_t> crcs() const {
    std::vector<std::uint32_t> out;
    for (std::size_t j = 0; j < names.size(); ++j)
      out.push_back(crc(j));
    return out;
  }
};

// Free space per folder; folders not named have none.
SubTreeOfflineCoverage::FreeSpaceProbe spaceOf(std::map<std::string, std::uint64_t> table) {
  // The table is captured by value because the service keeps the probe after the map passed in has
  // gone.
  return [table](const fs::path& folder) {
    const auto it = table.find(folder.string());
    return it == table.end() ? 0 : it->second;
  };
}

// Used where a test fixes which renderer calls are made but not their order.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class CoverageDownload : public ::testing::Test {
protected:
  // The index has to be on disk before the service starts. The probe gives room to storage 1 alone
  // and 0 to the others, so downloads in the fixture's tests land in a known folder.
  void start(const Package& package) {
    m_setUp.writeIndex(package.index());
    m_service = m_setUp.start();
    m_service->setFreeSpaceProbe(spaceOf({{s(1), 100 * GB}}));
  }
  std::string s(int n) const { return m_setUp.storage(n).string(); }
  // Looks the transfer up anew each time. After a file has been requested again this is the newer
  // transfer, so a pointer taken earlier still refers to the finished attempt.
  std::shared_ptr<ManualTransfer> transfer(const std::string& file) const {
    return m_setUp.manualNetwork->latest("/a/" + file);
  }
  // Counts the requests for exactly this address, repeated ones included, and so shows whether a
  // rejected file was fetched again.
  std::size_t fetches(const std::string& file) const {
    std::size_t n = 0;
    for (const auto& url : m_setUp.manualNetwork->urls())
      n += url == "http://cov.test/base/a/" + file;
    return n;
  }

  CoverageSetUp m_setUp;
  // A second owner of the service besides the one in m_setUp. A test that wants the service
  // destroyed has to reset both.
  std::shared_ptr<SubTreeOfflineCoverage> m_service;
};

} // namespace

TEST_F(CoverageDownload, SmallestFilesFirstThenVerifiedRecordedAndEnabled) {
  // The sizes are 300, 100, 200 and 100, so the requests go out as a.wb, e.bin, b.WB and c.dat.
  // The mixed endings and the one missing checksum serve the renderer and resume checks below.
  const Package p{{"c.dat", "a.wb", "b.WB", "e.bin"},
                  {bytesOf(300, 'c'), bytesOf(100, 'a'), bytesOf(200, 'b'), bytesOf(100, 'e')},
                  {true, true, false, true},
                  3};
  start(p);
  m_service->downloadCoverage("a");
  EXPECT_EQ(m_setUp.manualNetwork->urls(),
            (std::vector<std::string>{"http://cov.test/base/a/a.wb", "http://cov.test/base/a/e.bin",
                                      "http://cov.test/base/a/b.WB", "http://cov.test/base/a/c.dat"}));
  EXPECT_EQ(m_service->getCoverageStatus(0u), CS::CoverageDownloading);
  EXPECT_TRUE(m_service->isDownloadRunning());
  // Nothing is installed yet, so the files go straight into their final folder without staging.
  for (const auto& t : m_setUp.manualNetwork->transfers()) {
    EXPECT_EQ(fs::path(t->target()).parent_path(), m_setUp.storage(1) / "a");
    EXPECT_TRUE(t->tracksCRC());
  }
  // A file without a CRC-32 starts from nothing; the others continue.
  EXPECT_FALSE(transfer("b.WB")->resumes());
  EXPECT_TRUE(transfer("a.wb")->resumes());

  // The files arrive in package order, not in the order requested; the result must not depend on
  // which transfer ends first.
  for (std::size_t j = 0; j < p.names.size(); ++j)
    transfer(p.names[j])->succeed(p.contents[j]);
  EXPECT_EQ(m_service->getCoverageStatus(0u), CS::CoverageUpToDate);
  EXPECT_EQ(m_service->getCoverageError(0u), 0);
  EXPECT_FALSE(m_service->isDownloadRunning());
  // The status file records names, sizes, checksums and version. The unchecked b.WB is recorded
  // with 0, as in the index.
  EXPECT_EQ(readFile(m_setUp.storage(1) / "a" / ".status"),
            statusText(p.names, p.sizes(), p.crcs(), 3));
  const fs::path folder = m_setUp.storage(1) / "a";
  // Only files ending in .wb, in either case, are passed to the renderer; c.dat and e.bin are
  // downloaded and recorded but not added.
  EXPECT_EQ(sorted(m_setUp.renderer->calls()),
            (std::vector<std::string>{"add home " + (folder / "a.wb").string(),
                                      "add home " + (folder / "b.WB").string()}));
  EXPECT_EQ(m_setUp.renderer->arguments(),
            (std::vector<std::string>{"90.000000 false true", "90.000000 false true"}));
  // All four files count: 300 + 100 + 200 + 100 = 700.
  EXPECT_EQ(m_service->getCoverageBytesDownloaded(0u), 700u);
}

TEST_F(CoverageDownload, WrongChecksumsAreFetchedAgainUntilOneRepeats) {
  // File y stays pending during the attempts at x, so the coverage cannot finish before the test
  // has looked at each retry.
  const Package p{{"x", "y"}, {"xxxx", "yyyy"}, {true, false}};
  struct Case {
    std::vector<std::uint32_t> delivered;  // per attempt of x; the last may be right
    std::size_t fetches;
    CS result;
  };
  const std::uint32_t right = crcOf("xxxx");
  // A wrong checksum leads to another fetch until the same wrong value comes twice in a row. With
  // 77, 78, 78 the second attempt differs from the first, so a third is made, and that one repeats
  // 78 and ends the file. A reported 0 ends it after a single fetch.
  const Case cases[] = {
      {{77, right}, 2, CS::CoverageUpToDate},
      {{77, 77}, 2, CS::CoverageDownloadFailed},
      {{77, 78, 78}, 3, CS::CoverageDownloadFailed},
      {{77, 78, right}, 3, CS::CoverageUpToDate},
      {{0}, 1, CS::CoverageDownloadFailed},
  };
  for (const Case& c : cases) {
    // Each case gets its own folders and service, so no file or remembered checksum carries over
    // from the case before.
    CoverageSetUp setUp;
    setUp.writeIndex(p.index());
    auto service = setUp.start();
    service->setFreeSpaceProbe(spaceOf({{setUp.storage(1).string(), GB}}));
    service->downloadCoverage(0u);
    for (std::size_t attempt = 0; attempt < c.delivered.size(); ++attempt) {
      auto x = setUp.manualNetwork->latest("/a/x");
      ASSERT_TRUE(x->pending()) << attempt;
      // A refetch starts from nothing: the rejected file is gone.
      EXPECT_FALSE(fs::exists(x->target()) && fs::file_size(x->target()) > 0) << attempt;
      // The bytes are the same in each attempt and only the reported checksum varies, so the
      // verdict rests on what the transfer reports and not on reading the file again.
      x->succeedWithCrc("xxxx", c.delivered[attempt]);
      // While y is still on its way the coverage is not given up.
      if (service->getCoverageStatus(0u) != CS::CoverageUpToDate) {
        EXPECT_EQ(service->getCoverageStatus(0u), CS::CoverageDownloading);
      }
    }
    std::size_t xs = 0;
    // The length is tested first because size() - 2 is unsigned and would wrap round for a shorter
    // address.
    for (const auto& url : setUp.manualNetwork->urls())
      xs += url.size() > 2 && url.compare(url.size() - 2, 2, "/x") == 0;
    EXPECT_EQ(xs, c.fetches);
    EXPECT_FALSE(setUp.manualNetwork->latest("/a/x")->pending());
    // The result is settled only when the last file ends, even if x was given up long before.
    setUp.manualNetwork->latest("/a/y")->succeed("yyyy");
    EXPECT_EQ(service->getCoverageStatus(0u), c.result);
    // The error stays 0 in the failed cases too: a checksum mismatch shows in the status, while
    // the error code is kept for transfer errors.
    EXPECT_EQ(service->getCoverageError(0u), 0);
  }
}

TEST_F(CoverageDownload, AFileWithoutChecksumMustHaveItsSize) {
  const Package p{{"x"}, {"xxxx"}, {false}};
  start(p);
  // A stale file of the right length's prefix is not continued.
  writeFile(m_setUp.storage(1) / "a" / "x", "OLD");
  // The existing three bytes are discarded when the download starts, because without a checksum
  // there is no way to tell whether they belong to the new file.
  m_service->downloadCoverage(0u);
  EXPECT_FALSE(transfer("x")->resumes());
  EXPECT_EQ(readFile(m_setUp.storage(1) / "a" / "x"), "");
  // Six bytes arrive where the index says four, so the file is fetched once more. The same wrong
  // size a second time ends the attempts, which leaves the count at two.
  transfer("x")->succeed("xxxxxx");
  EXPECT_EQ(fetches("x"), 2u);
  transfer("x")->succeed("xxxxxx");
  EXPECT_EQ(fetches("x"), 2u);
  EXPECT_EQ(m_service->getCoverageStatus(0u), CS::CoverageDownloadFailed);

  // A failed coverage can be started again, and the earlier rejections do not count against the
  // new attempt.
  m_service->downloadCoverage(0u);
  transfer("x")->succeed("abcd");  // any bytes of the right size
  EXPECT_EQ(m_service->getCoverageStatus(0u), CS::CoverageUpToDate);
}

TEST_F(CoverageDownload, ATransferErrorFailsTheCoverageWhileTheOthersArrive) {
  const Package p{{"f0", "f1", "f2"}, {"0", "11", "222"}, {true, true, true}};
  start(p);
  m_service->downloadCoverage(0u);
  // A transfer error fails the coverage at once, while a checksum mismatch waits for the remaining
  // files.
  transfer("f1")->fail(TE::RemoteFileNotFound);
  EXPECT_EQ(m_service->getCoverageStatus(0u), CS::CoverageDownloadFailed);
  EXPECT_EQ(m_service->getCoverageError(0u), TE::RemoteFileNotFound);
  // The other transfers are not cancelled. What they deliver is kept on disk, so a later attempt
  // need not load it again.
  transfer("f0")->succeed("0");
  transfer("f2")->succeed("222");
  EXPECT_EQ(readFile(m_setUp.storage(1) / "a" / "f2"), "222");
  EXPECT_EQ(m_service->getCoverageStatus(0u), CS::CoverageDownloadFailed);
  // Without a status file the folder does not pass for an installation, although two of its three
  // files are complete.
  EXPECT_FALSE(fs::exists(m_setUp.storage(1) / "a" / ".status"));

  // Downloading again restarts every file; the finished ones are skipped by
  // the transfer service, here they simply arrive again.
  m_service->downloadCoverage(0u);
  // Starting again clears the old error before any new transfer has ended.
  EXPECT_EQ(m_service->getCoverageError(0u), 0);
  // Three transfers from the first attempt and three from the second.
  EXPECT_EQ(m_setUp.manualNetwork->transfers().size(), 6u);
  // No new bytes arrive, so the file must pass its check with the content already on disk from the
  // first attempt.
  transfer("f0")->succeed("");
  transfer("f1")->succeed("11");
  transfer("f2")->succeed("");
  EXPECT_EQ(m_service->getCoverageStatus(0u), CS::CoverageUpToDate);
}

TEST_F(CoverageDownload, WhatDownloadDoesNothingFor) {
  const Package p{{"x"}, {"xxxx"}, {true}};
  start(p);
  m_service->downloadCoverage(0u);
  // A second call while the download is running must not request the file twice. The call after
  // success, further down, starts nothing either because the coverage is up to date.
  m_service->downloadCoverage(0u);
  EXPECT_EQ(m_setUp.manualNetwork->transfers().size(), 1u);
  transfer("x")->succeed("xxxx");
  m_service->downloadCoverage(0u);
  EXPECT_EQ(m_setUp.manualNetwork->transfers().size(), 1u);

  CoverageSetUp empty;
  // The files are listed without sizes, so there is nothing to fetch: no transfer is made and the
  // coverage remains not installed.
  empty.writeIndex("[z]\nFile_0 = a\nFile_1 = b\n");
  auto service = empty.start();
  service->downloadCoverage(0u);
  EXPECT_TRUE(empty.manualNetwork->transfers().empty());
  EXPECT_EQ(service->getCoverageStatus(0u), CS::CoverageNotInstalled);
  EXPECT_EQ(service->getCoverageError(0u), 1);
}

TEST_F(CoverageDownload, StoppingKeepsTheFilesFetchedSoFar) {
  const Package p{{"x", "y"}, {"xxxx", "yy"}, {true, true}};
  start(p);
  m_service->downloadCoverage(0u);
  // The file y is finished and x is still pending, so stopping meets one file of each kind.
  transfer("y")->succeed("yy");
  m_service->stopCoverageDownload("a");
  // With no earlier installation to return to, a stopped coverage counts as not installed, and its
  // error reads 1 rather than 0.
  EXPECT_EQ(m_service->getCoverageStatus(0u), CS::CoverageNotInstalled);
  EXPECT_EQ(m_service->getCoverageError(0u), 1);
  EXPECT_TRUE(transfer("x")->isTransferCancelled());
  EXPECT_EQ(readFile(m_setUp.storage(1) / "a" / "y"), "yy");

  // An outdated installation keeps its state.
  Package older = p;
  // The index now asks for version 1 while the status file written below records 0, which makes
  // the installation outdated.
  older.version = 1;
  CoverageSetUp setUp;
  setUp.writeIndex(older.index());
  writeFile(setUp.storage(1) / "a" / "x", "old");
  writeFile(setUp.storage(1) / "a" / "y", "old");
  writeFile(setUp.storage(1) / "a" / ".status", statusText({"x", "y"}, {3, 3}, {1, 2}, 0));
  auto service = setUp.start();
  ASSERT_EQ(service->getCoverageStatus(0u), CS::CoverageOutdated);
  // No download is running here, so the call must leave both status and error as they are.
  service->stopCoverageDownload(0u);
  EXPECT_EQ(service->getCoverageStatus(0u), CS::CoverageOutdated);
  EXPECT_EQ(service->getCoverageError(0u), 0);
}

TEST_F(CoverageDownload, TheFolderWithTheMostRoomAfterPendingDownloads) {
  CoverageSetUp setUp;
  // Coverage a needs 1 GB and b needs 15 GB. The difference is large enough for b to change which
  // folder has the most room.
  setUp.writeIndex("[a]\nFile_0 = f\nSize_0 = " + std::to_string(GB) +
                   "\n[b]\nFile_0 = g\nSize_0 = " + std::to_string(15 * GB) + "\n");
  auto service = setUp.start();
  const std::string s1 = setUp.storage(1).string(), s2 = setUp.storage(2).string();
  // A target has the form storage/id/file, so two steps up lead to the storage folder.
  auto folderOf = [&](const std::string& id) {
    return fs::path(setUp.manualNetwork->latest("/" + id + "/" + (id == "a" ? "f" : "g"))->target())
        .parent_path()
        .parent_path()
        .string();
  };

  service->setFreeSpaceProbe(spaceOf({{s1, 10 * GB}, {s2, 20 * GB}}));
  service->downloadCoverage("a");
  EXPECT_EQ(folderOf("a"), s2);
  service->stopCoverageDownload("a");

  // While b is pending, its 15 GB are taken off the 20 GB of the second folder. That leaves 5 GB
  // against 10 GB in the first, so a now goes to the first, although the probe still reports the
  // old numbers.
  service->downloadCoverage("b");
  EXPECT_EQ(folderOf("b"), s2);
  service->downloadCoverage("a");
  EXPECT_EQ(folderOf("a"), s1);
  service->stopCoverageDownload("a");
  service->stopCoverageDownload("b");

  // Both folders report half a gigabyte, less than the file needs. The download starts all the
  // same, and the first folder wins the tie.
  service->setFreeSpaceProbe(spaceOf({{s1, GB / 2}, {s2, GB / 2}}));
  service->downloadCoverage("a");
  EXPECT_EQ(folderOf("a"), s1);
  service->stopCoverageDownload("a");

  // Only the folders given for downloads are considered.
  service->setFreeSpaceProbe(spaceOf({{s1, 10 * GB}, {s2, 20 * GB}}));
  service->setCoverageDownloadPaths(std::vector<std::string>{s1});
  service->downloadCoverage("a");
  EXPECT_EQ(folderOf("a"), s1);
  service->stopCoverageDownload("a");
  // An empty list lifts the restriction, so the second folder with its 20 GB is chosen again.
  service->setCoverageDownloadPaths(std::vector<fs::path>{});
  service->downloadCoverage("a");
  EXPECT_EQ(folderOf("a"), s2);
}

TEST_F(CoverageDownload, StartingInAnotherFolderDropsAnUnusableCopy) {
  Package p{{"x"}, {"xxxx"}, {true}, 2};
  CoverageSetUp setUp;
  setUp.writeIndex(p.index());
  writeFile(setUp.storage(1) / "a" / "x", "old");
  // The status file records version 1 against 2 in the index. That makes the copy outdated, and an
  // outdated copy is not worth keeping during the download.
  writeFile(setUp.storage(1) / "a" / ".status", statusText({"x"}, {3}, {9}, 1));
  auto service = setUp.start();
  ASSERT_EQ(service->getCoverageStatus(0u), CS::CoverageOutdated);
  service->setFreeSpaceProbe(spaceOf({{setUp.storage(1).string(), GB}, {setUp.storage(2).string(), 2 * GB}}));
  service->downloadCoverage(0u);
  // The old copy is deleted as soon as the download starts, before a new byte has arrived. The new
  // files need no staging and go straight to their final folder in the second storage.
  EXPECT_FALSE(fs::exists(setUp.storage(1) / "a"));
  EXPECT_EQ(fs::path(setUp.manualNetwork->last()->target()), setUp.storage(2) / "a" / "x");
}

TEST_F(CoverageDownload, AUsableInstallationStaysUntilItsReplacementIsVerified) {
  Package p{{"t.wb", "u.dat"}, {"new-t", "new-u"}, {true, true}, 4};
  CoverageSetUp setUp;
  setUp.writeIndex(p.index());
  const fs::path installed = setUp.storage(1) / "a";
  writeFile(installed / "t.wb", "old-t");
  writeFile(installed / "u.dat", "old-u");
  // The version matches the index but the checksums differ. This makes an update available while
  // the installed copy remains usable, unlike the outdated copy of the previous test.
  writeFile(installed / ".status", statusText(p.names, {5, 5}, {1, 2}, 4));
  auto service = setUp.start();
  ASSERT_EQ(service->getCoverageStatus(0u), CS::CoverageUpdateAvailable);
  ASSERT_EQ(setUp.renderer->calls().size(), 1u);  // enabled at start: the default region
  // Drops the call made at start, so the list below holds only what the replacement causes.
  setUp.renderer->clear();
  service->setFreeSpaceProbe(spaceOf({{setUp.storage(1).string(), GB}, {setUp.storage(2).string(), 2 * GB}}));

  service->downloadCoverage(0u);
  // The new files are collected under .download in the chosen storage, away from the installed
  // ones, so a failure midway cannot mix old and new files.
  const fs::path staging = setUp.storage(2) / ".download" / "a";
  EXPECT_EQ(fs::path(setUp.manualNetwork->latest("/a/t.wb")->target()), staging / "t.wb");
  setUp.manualNetwork->latest("/a/t.wb")->succeed("new-t");
  // One file has arrived and one fails. The old content must still be in place, and the renderer
  // must not have been told to drop it.
  setUp.manualNetwork->latest("/a/u.dat")->fail(TE::TransferFailed);
  EXPECT_EQ(service->getCoverageStatus(0u), CS::CoverageDownloadFailed);
  EXPECT_EQ(readFile(installed / "t.wb"), "old-t");
  EXPECT_TRUE(setUp.renderer->calls().empty());
  // Stopping hands the installation back.
  service->stopCoverageDownload(0u);
  EXPECT_EQ(service->getCoverageStatus(0u), CS::CoverageUpdateAvailable);

  service->downloadCoverage(0u);
  setUp.manualNetwork->latest("/a/t.wb")->succeed("");  // complete already
  // One of the two new files is complete, but the installation is exchanged only after the last
  // one has been verified.
  EXPECT_EQ(readFile(installed / "u.dat"), "old-u");
  setUp.manualNetwork->latest("/a/u.dat")->succeed("new-u");
  EXPECT_EQ(service->getCoverageStatus(0u), CS::CoverageUpToDate);
  EXPECT_FALSE(fs::exists(installed));
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_EQ(readFile(setUp.storage(2) / "a" / "t.wb"), "new-t");
  EXPECT_EQ(readFile(setUp.storage(2) / "a" / ".status"), statusText(p.names, p.sizes(), p.crcs(), 4));
  // The old sub-tree is removed before the new one is added, so the renderer does not hold both
  // versions of the region at once. The file u.dat appears in neither call.
  EXPECT_EQ(setUp.renderer->calls(),
            (std::vector<std::string>{"remove home " + (installed / "t.wb").string(),
                                      "add home " + (setUp.storage(2) / "a" / "t.wb").string()}));
  EXPECT_EQ(service->getCoverage(0).storageLocation, setUp.storage(2).string());
}

TEST_F(CoverageDownload, EnablingAndDisablingHandTheDatasetFilesOver) {
  const Package p{{"a.wb", "b.WB", "c.dat"}, {"a", "b", "c"}, {true, true, true}, 5};
  CoverageSetUp setUp;
  // The region differs from home, which is enabled at start, so this coverage stays out of the
  // renderer until the test enables it.
  setUp.writeIndex(p.index("k", "elsewhere"));
  const fs::path folder = setUp.storage(1) / "k";
  for (const auto& name : p.names)
    writeFile(folder / name, "z");
  writeFile(folder / ".status", statusText(p.names, {1, 1, 1}, {1, 2, 3}, 5));
  auto service = setUp.start();
  ASSERT_EQ(service->getCoverageStatus(0u), CS::CoverageUpdateAvailable);
  EXPECT_TRUE(setUp.renderer->calls().empty());

  // Disabling a coverage that is not enabled must not ask the renderer to remove files it never
  // received.
  service->disableCoverage(0u);
  EXPECT_TRUE(setUp.renderer->calls().empty());
  service->enableCoverage("k");
  // The second call, by position instead of by id, finds the coverage enabled already and adds
  // nothing twice.
  service->enableCoverage(0u);
  const std::vector<std::string> added = {"add elsewhere " + (folder / "a.wb").string(),
                                          "add elsewhere " + (folder / "b.WB").string()};
  EXPECT_EQ(sorted(setUp.renderer->calls()), added);
  setUp.renderer->clear();
  service->disableCoverage("k");
  service->disableCoverage("k");
  EXPECT_EQ(sorted(setUp.renderer->calls()),
            (std::vector<std::string>{"remove elsewhere " + (folder / "a.wb").string(),
                                      "remove elsewhere " + (folder / "b.WB").string()}));

  // An outdated coverage is not enabled.
  writeFile(folder / ".status", statusText(p.names, {1, 1, 1}, {1, 2, 3}, 6));
  // Loading again takes in the rewritten status file. Its version 6 is above the 5 of the index
  // and still counts as outdated, so a difference in either direction matters.
  service->loadLocalIndex("");
  ASSERT_EQ(service->getCoverageStatus(0u), CS::CoverageOutdated);
  setUp.renderer->clear();
  service->enableCoverage(0u);
  EXPECT_TRUE(setUp.renderer->calls().empty());
}

TEST_F(CoverageDownload, SubTreesChangeOnlyBetweenFrames) {
  const Package p{{"a.wb"}, {"a"}, {true}};
  start(p);
  m_service->downloadCoverage(0u);
  // Fetched before the thread starts, so the lookup does not run beside the transfer.
  auto last = transfer("a.wb");
  std::atomic<bool> done{false};
  // Holding this lock stands for a frame being drawn. Changes to the sub-trees have to wait until
  // it is released.
  std::unique_lock<std::mutex> frame(m_setUp.renderer->frame());
  std::thread transferThread([&] {
    last->succeed("a");
    done = true;
  });
  // The download is finished and recorded; its sub-tree waits for the frame.
  ASSERT_TRUE(testsupport::waitFor([&] { return fs::exists(m_setUp.storage(1) / "a" / ".status"); }));
  EXPECT_TRUE(m_setUp.renderer->calls().empty());
  // The flag is set after succeed() returns, so false shows that the transfer's thread is still
  // held up in the handler.
  EXPECT_FALSE(done);
  frame.unlock();
  // Joining first makes sure the handler has finished before the recorded calls are compared.
  transferThread.join();
  EXPECT_EQ(m_setUp.renderer->calls(),
            std::vector<std::string>{"add home " + (m_setUp.storage(1) / "a" / "a.wb").string()});
}

TEST_F(CoverageDownload, RemovingDeletesTheInstallationOrFallsBackToAnotherCopy) {
  const Package p{{"a.wb"}, {"aaaa"}, {true}, 0};
  // The recorded sizes and checksums match the index, so a copy with this status file counts as up
  // to date.
  const std::string status = statusText(p.names, p.sizes(), p.crcs(), 0);
  {
    CoverageSetUp setUp;
    setUp.writeIndex(p.index());
    writeFile(setUp.storage(1) / "a" / "a.wb", "aaaa");
    writeFile(setUp.storage(1) / "a" / ".status", status);
    auto service = setUp.start();
    ASSERT_EQ(service->getCoverageStatus(0u), CS::CoverageUpToDate);
    // Clears the call that enabled the coverage at start, leaving only the removal to be checked.
    setUp.renderer->clear();
    service->removeCoverage("a");
    EXPECT_EQ(service->getCoverageStatus(0u), CS::CoverageNotInstalled);
    // The files and the status file are deleted, but the folder itself stays behind, empty.
    EXPECT_TRUE(fs::is_directory(setUp.storage(1) / "a"));
    EXPECT_TRUE(fs::is_empty(setUp.storage(1) / "a"));
    EXPECT_EQ(setUp.renderer->calls(),
              std::vector<std::string>{"remove home " + (setUp.storage(1) / "a" / "a.wb").string()});
  }
  {
    CoverageSetUp setUp;
    setUp.writeIndex(p.index());
    writeFile(setUp.storage(1) / "a" / "a.wb", "aaaa");
    writeFile(setUp.storage(1) / "a" / ".status", status);
    // The same installation in a second storage. Removing the first copy makes the service take
    // over this one, so the status stays up to date and only the location changes.
    writeFile(setUp.storage(2) / "a" / "a.wb", "aaaa");
    writeFile(setUp.storage(2) / "a" / ".status", status);
    auto service = setUp.start();
    service->removeCoverage(0u);
    EXPECT_EQ(service->getCoverageStatus(0u), CS::CoverageUpToDate);
    EXPECT_EQ(service->getCoverage(0).storageLocation, setUp.storage(2).string());
  }
}

TEST_F(CoverageDownload, ProgressCountsTheContinuedPart) {
  const Package p{{"big", "small"}, {bytesOf(1000, 'b'), "s"}, {true, true}};
  start(p);
  // 600 of 1000 bytes are on disk before anything is requested. The stray file written next is not
  // in the index, so it does not count, and starting the download deletes it.
  writeFile(m_setUp.storage(1) / "a" / "big", bytesOf(600, 'b'));
  writeFile(m_setUp.storage(1) / "a" / "stray", "x");
  EXPECT_EQ(m_service->getCoverageBytesDownloaded(0u), 600u);
  m_service->downloadCoverage(0u);
  EXPECT_FALSE(fs::exists(m_setUp.storage(1) / "a" / "stray"));
  EXPECT_TRUE(transfer("big")->resumes());
  // The continued part and the new bytes add up: 600 + 100 = 700. The total remains 1001, the 1000
  // bytes of big and the one of small.
  transfer("big")->receive(100);
  EXPECT_EQ(m_service->getCoverageBytesDownloaded(0u), 700u);
  EXPECT_EQ(m_service->getCoverageSize(0u), 1001u);
}

TEST_F(CoverageDownload, AStatusFileThatCannotBeWrittenIsNoSuccess) {
  const Package p{{"x"}, {"xxxx"}, {true}};
  start(p);
  m_service->downloadCoverage(0u);
  // A directory in place of the status file makes writing it fail, although the downloaded file
  // itself is correct.
  fs::create_directories(m_setUp.storage(1) / "a" / ".status");
  transfer("x")->succeed("xxxx");
  EXPECT_EQ(m_service->getCoverageStatus(0u), CS::CoverageDownloadFailed);
  EXPECT_EQ(m_service->getCoverageError(0u), TE::FileIOError);
  // The coverage reaches the renderer only after its status has been recorded, so nothing was
  // added that would have to be taken back.
  EXPECT_TRUE(m_setUp.renderer->calls().empty());
}

TEST_F(CoverageDownload, HandlerFailuresStayOnTheServiceSide) {
  const Package p{{"x"}, {"xxxx"}, {true}};
  start(p);
  m_service->downloadCoverage(0u);
  // Makes the checksum query throw inside the service's handler. The exception must not travel
  // back into the transfer; it becomes a failed coverage with a file error instead.
  transfer("x")->throwOnChecksum();
  EXPECT_NO_THROW(transfer("x")->succeed("xxxx"));
  EXPECT_EQ(m_service->getCoverageStatus(0u), CS::CoverageDownloadFailed);
  EXPECT_EQ(m_service->getCoverageError(0u), TE::FileIOError);
}

TEST_F(CoverageDownload, HandlersNeverReachAGoneService) {
  const Package p{{"x"}, {"xxxx"}, {true}};
  start(p);
  m_service->downloadCoverage(0u);
  // The test keeps its own reference, so the transfer and its handler outlive the service.
  auto t = transfer("x");
  // Destroying the service would normally cancel the transfer. Ignoring that lets the completion
  // arrive late, which is the situation under test.
  t->ignoreCancel();
  m_service.reset();
  // Both owners have to let go; with one left, the service would still exist and handle the
  // completion normally.
  m_setUp.service.reset();
  EXPECT_NO_THROW(t->succeed("xxxx"));
  // A missing status file shows that the late completion did no further work on the coverage.
  EXPECT_FALSE(fs::exists(m_setUp.storage(1) / "a" / ".status"));
}
