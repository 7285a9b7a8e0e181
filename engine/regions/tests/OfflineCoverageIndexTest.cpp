// The offline coverage service's list: index files and their bookkeeping,
// the state check against status files, the choice of storage folder,
// display names, forgetting a coverage under running downloads, the index
// request, refused names, and the provider.

#include "engine/regions/tests/CoverageTestSupport.h"

#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemProvider.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Providers.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

using coveragetest::CoverageSetUp;
using coveragetest::statusText;
using coveragetest::writeFile;
namespace fs = boost::filesystem;
using CS = OfflineCoverageAPI::CoverageStatus;

namespace {

// One coverage, "a", with two files whose sizes are 3 and 5, CRCs 11 and 22, and version 7. The
// state tests vary a status file against exactly these numbers, so changing one here shifts the
// expected state of several cases.
const char* const kTwoFiles = "[a]\nAssociatedRegion = home\nFile_0 = t.wb\nFile_1 = u.dat\n"
                              "Size_0 = 3\nSize_1 = 5\nCRC32_0 = 11\nCRC32_1 = 22\nVersion = 7\n";

// Installs coverage `id` in a folder: its files and a status file.
void install(const fs::path& storage, const std::string& id, const std::vector<std::string>& files,
             const std::string& status) {
  // Each file holds the four bytes of "data", whatever size the index or the status file gives for
  // it. With kTwoFiles the listed sizes are 3 and 5 and the coverage still counts as up to date,
  // so the state rests on the status file and not on the real file lengths.
  for (const auto& file : files)
    writeFile(storage / id / file, "data");
  // An empty status text means that no status file is made at all. A status file that exists but
  // has no bytes must be made by hand, as the "zero bytes" case does.
  if (!status.empty())
    writeFile(storage / id / ".status", status);
}

// Hands out a service made by the test.
template <class T> struct FixedProvider : SubsystemAPIProvider<T> {
  FixedProvider(const std::string& name, std::shared_ptr<T> service)
      : SubsystemAPIProvider<T>(name, "test"), m_service(std::move(service)) {}
  // Ignores the subsystem it is given and hands out the same shared object on every call, so the
  // test can go on steering the very object that the coverage service has leased.
  bool createAPIInstance(std::shared_ptr<Subsystem>, std::shared_ptr<T>& out) override {
    out = m_service;
    return true;
  }
  std::shared_ptr<T> m_service;
};

// The five services the coverage service leases, from providers of the
// test's own (one made earlier in the process keeps its service).
void addServiceProviders(testsupport::Providers& providers, const CoverageSetUp& setUp) {
  providers.add<FixedProvider<ConfigurationAPI>>("ConfigurationAPI", setUp.folders.configuration);
  providers.add<FixedProvider<NetworkAPI>>("NetworkAPI", setUp.network);
  providers.add<FixedProvider<AssetLoaderAPI>>("AssetLoaderAPI", setUp.assets);
  providers.add<FixedProvider<KorvaneRendererAPI>>("KorvaneRendererAPI", setUp.renderer);
  providers.add<FixedProvider<InternationalizationAPI>>("InternationalizationAPI", setUp.languages);
}

} // namespace

TEST(OfflineCoverageIndex, RecordsFollowIdentifierOrderAndTheirRegions) {
  CoverageSetUp setUp;
  // The sections stand out of order on purpose: the records come out as a = 0, b = 1, c = 2. The
  // region is AssociatedRegion if given, else Name, else the identifier. So "a" lands in region X
  // through its Name, "c" through AssociatedRegion, and "b" in a region called "b".
  setUp.writeIndex("[b]\nFile_0 = x.wb\nSize_0 = 1\n[a]\nName = X\n[c]\nAssociatedRegion = X\n");
  auto service = setUp.start();
  ASSERT_EQ(service->getCoverageCount(), 3u);
  EXPECT_EQ(service->getCoverageID(0), "a");
  EXPECT_EQ(service->getCoverageID(1), "b");
  // With three records, 3 is the first index past the end.
  EXPECT_EQ(service->getCoverageID(3), OfflineCoverageAPI::InvalidOfflineCoverageID);
  EXPECT_EQ(service->getCoverageIndex("c"), 2u);
  EXPECT_EQ(service->getCoverageIndex("zz"), OfflineCoverageAPI::InvalidOfflineCoverageIndex);
  EXPECT_EQ(service->getAssociatedRegion("a"), "X");
  EXPECT_EQ(service->getAssociatedRegion(1u), "b");
  // Both "a" (0) and "c" (2) belong to X, and the indices come in ascending order.
  EXPECT_EQ(service->getCoverageIndicesForAssociatedRegion("X"), (std::vector<unsigned>{0, 2}));
  EXPECT_TRUE(service->getCoverageIndicesForAssociatedRegion("none").empty());
  EXPECT_EQ(service->getCoverageFiles(1), std::vector<std::string>{"x.wb"});
  EXPECT_EQ(service->getCoverageSize("b"), 1u);
  EXPECT_EQ(service->getCoverageSize("a"), 0u);
  EXPECT_EQ(service->getCoverageStatus("a"), CS::CoverageNotInstalled);
  EXPECT_FALSE(service->isCoverageAvailable("b"));
  // Unknown identifiers and indices past the end answer neutral values.
  EXPECT_EQ(service->getCoverageStatus("zz"), CS::CoverageNotInstalled);
  EXPECT_EQ(service->getCoverageSize(99u), 0u);
  service->downloadCoverage("zz");
  service->removeCoverage(99u);
  // The default folder is a storage folder, last.
  ASSERT_EQ(service->getStoragePaths().size(), 3u);
  // The set-up's own two storage folders take places 0 and 1, which leaves place 2 for the default
  // one.
  EXPECT_EQ(service->getStoragePaths()[2], setUp.defaultStorage());
}

TEST(OfflineCoverageIndex, StateCheckAgainstTheStatusFile) {
  const std::vector<std::string> both = {"t.wb", "u.dat"};
  struct Case {
    const char* what;
    std::string index;
    std::vector<std::string> present;
    std::string status;
    CS expected;
  };
  // Files are matched by name, so a reordered list with its CRCs moved along still agrees.
  // Swapping sizes 3 and 5 changes nothing either; their sum stays 8. Once a CRC differs (23 for
  // 22), the version decides: 7 against 7 gives an available update, 8 against 7 gives outdated.
  // Without a version in the index the result is outdated, even though the status file says 0.
  const Case cases[] = {
      {"no status file", kTwoFiles, both, "", CS::CoverageNotInstalled},
      {"same lists", kTwoFiles, both, statusText(both, {3, 5}, {11, 22}, 7), CS::CoverageUpToDate},
      {"other order", kTwoFiles, both, statusText({"u.dat", "t.wb"}, {5, 3}, {22, 11}, 7),
       CS::CoverageUpToDate},
      {"sizes swapped", kTwoFiles, both, statusText(both, {5, 3}, {11, 22}, 7), CS::CoverageUpToDate},
      {"other CRC, same version", kTwoFiles, both, statusText(both, {3, 5}, {11, 23}, 7),
       CS::CoverageUpdateAvailable},
      {"other CRC, other version", kTwoFiles, both, statusText(both, {3, 5}, {11, 23}, 8),
       CS::CoverageOutdated},
      {"other CRC, no version in the index",
       "[a]\nFile_0 = t.wb\nFile_1 = u.dat\nSize_0 = 3\nSize_1 = 5\nCRC32_0 = 11\nCRC32_1 = 22\n", both,
       statusText(both, {3, 5}, {11, 23}, 0), CS::CoverageOutdated},
      {"status file of one empty line", kTwoFiles, both, "\n", CS::CoverageOutdated},
      {"listed file absent", kTwoFiles, {"t.wb"}, statusText(both, {3, 5}, {11, 22}, 7),
       CS::CoverageNotInstalled},
      {"extra local file", kTwoFiles, {"t.wb", "u.dat", "v"}, statusText(both, {3, 5}, {11, 22}, 7),
       CS::CoverageUpToDate},
  };
  // The files must be in place before start(), because that is when the service reads the index
  // and finds what is installed.
  for (const Case& c : cases) {
    CoverageSetUp setUp;
    setUp.writeIndex(c.index);
    install(setUp.storage(1), "a", c.present, c.status);
    auto service = setUp.start();
    EXPECT_EQ(service->getCoverageStatus(0u), c.expected) << c.what;
  }
  {
    CoverageSetUp setUp;
    setUp.writeIndex(kTwoFiles);
    // Only t.wb is present, yet the result is outdated and not "not installed": an empty status
    // file names no file that could be absent. Compare "listed file absent" above, where u.dat is
    // named but not there. This write also has to come first, since opening a stream creates the
    // file but not its folder.
    writeFile(setUp.storage(1) / "a" / "t.wb", "x");
    std::ofstream((setUp.storage(1) / "a" / ".status").string()).close();
    EXPECT_EQ(setUp.start()->getCoverageStatus(0u), CS::CoverageOutdated) << "zero bytes";
  }
}

TEST(OfflineCoverageIndex, TheFolderWithTheLowestStateWins) {
  const std::vector<std::string> both = {"t.wb", "u.dat"};
  const std::string upToDate = statusText(both, {3, 5}, {11, 22}, 7);
  const std::string outdated = statusText(both, {3, 5}, {11, 23}, 8);
  struct Case {
    std::string first, second;
    int chosen;
    CS state;
  };
  // The second folder is chosen only when its state is better than the first one's: outdated
  // against up to date picks folder 2. On a tie, including the one where nothing is installed
  // anywhere, folder 1 stays the choice.
  const Case cases[] = {
      {outdated, upToDate, 2, CS::CoverageUpToDate},
      {outdated, outdated, 1, CS::CoverageOutdated},
      {"", "", 1, CS::CoverageNotInstalled},
      {upToDate, upToDate, 1, CS::CoverageUpToDate},
  };
  for (const Case& c : cases) {
    CoverageSetUp setUp;
    setUp.writeIndex(kTwoFiles);
    // Here an empty text leaves the whole folder without the coverage, not just without its status
    // file.
    if (!c.first.empty())
      install(setUp.storage(1), "a", both, c.first);
    if (!c.second.empty())
      install(setUp.storage(2), "a", both, c.second);
    auto service = setUp.start();
    const std::string what = "[" + c.first + "] [" + c.second + "]";
    EXPECT_EQ(service->getCoverage(0).storageLocation, setUp.storage(c.chosen).string()) << what;
    EXPECT_EQ(service->getCoverageStatus(0u), c.state) << what;
    // Looking at the first text is enough, because in this table the second one is empty only when
    // the first is. Either both files are found in the chosen folder or none.
    EXPECT_EQ(service->getCoverage(0).localFiles.size(), c.first.empty() ? 0u : 2u) << what;
  }
}

TEST(OfflineCoverageIndex, CoveragesListedByNoIndexAreForgotten) {
  CoverageSetUp setUp;
  setUp.writeIndex("[x]\nFile_0 = a\n[y]\nFile_0 = b\n", "A_");
  setUp.writeIndex("[y]\nFile_0 = b\n", "B_");
  // Starting reads only the index without a prefix, so the two prefixed ones have no effect until
  // they are loaded by name.
  auto service = setUp.start();
  EXPECT_EQ(service->getCoverageCount(), 0u);
  service->loadLocalIndex("A_");
  service->loadLocalIndex("B_");
  // "y" stands in both indices but makes one record.
  ASSERT_EQ(service->getCoverageCount(), 2u);

  // Emptying A_ takes away the only listing of "x", while "y" is still held by B_. Its index drops
  // from 1 to 0 as a result.
  setUp.writeIndex("", "A_");
  service->loadLocalIndex("A_");
  ASSERT_EQ(service->getCoverageCount(), 1u);
  EXPECT_EQ(service->getCoverageID(0), "y");
  EXPECT_EQ(service->getCoverageIndex("x"), OfflineCoverageAPI::InvalidOfflineCoverageIndex);

  // A missing index file counts as empty.
  service->loadLocalIndex("A_");
  // The file name is the prefix followed by "content.index". With it gone, nothing lists "y" any
  // more, and its entry in the region lookup must go along with the record.
  fs::remove(setUp.defaultStorage() / "B_content.index");
  service->loadLocalIndex("B_");
  EXPECT_EQ(service->getCoverageCount(), 0u);
  EXPECT_TRUE(service->getCoverageIndicesForAssociatedRegion("y").empty());
}

TEST(OfflineCoverageIndex, StartEnablesTheFirstCoverageOfTheDefaultRegion) {
  CoverageSetUp setUp;
  const std::string index = "[a]\nAssociatedRegion = home\nFile_0 = a.wb\nSize_0 = 4\n"
                            "[b]\nAssociatedRegion = home\nFile_0 = b.wb\nSize_0 = 4\n"
                            "[c]\nAssociatedRegion = away\nFile_0 = c.wb\nSize_0 = 4\n";
  setUp.writeIndex(index);
  // All three coverages are installed in the same way, so only region and order can decide which
  // one is enabled. The index gives neither CRC nor version, and a status file with 0 for both
  // agrees with that.
  for (const char* id : {"a", "b", "c"})
    install(setUp.storage(1), id, {std::string(id) + ".wb"},
            statusText({std::string(id) + ".wb"}, {4}, {0}, 0));
  auto service = setUp.start();
  EXPECT_EQ(service->getCoverageStatus(1u), CS::CoverageUpToDate);
  // Comparing the whole call list also proves that "b", up to date and in the same region, was not
  // added, nor was "c".
  EXPECT_EQ(setUp.renderer->calls(),
            std::vector<std::string>{"add home " + (setUp.storage(1) / "a" / "a.wb").string()});
  // A prefixed index enables nothing by itself.
  setUp.writeIndex(index, "P_");
  // Drops the call made by the start, so that the check below sees only what loading the prefixed
  // index does.
  setUp.renderer->clear();
  service->loadLocalIndex("P_");
  EXPECT_TRUE(setUp.renderer->calls().empty());
}

TEST(OfflineCoverageIndex, DisplayNamesFollowTheLanguage) {
  CoverageSetUp setUp;
  // The keys are an identifier plus a language code. "b" has no German entry, which is what
  // separates a fallback to German from a fallback to just any language.
  writeFile(setUp.folders.assets() / "coverage" / "names.ini", "a_DE = Alpen\na_EN = Alps\nb_EN = Bee\n");
  // "c" takes its names through Name = a, so it is looked up under a's keys and shows "Alpen".
  setUp.writeIndex("[a]\nFile_0 = x\n[b]\nFile_0 = y\n[c]\nName = a\n");
  auto service = setUp.start();
  // German is current and the default: no fallback.
  EXPECT_EQ(service->getCoverageName("a"), "Alpen");
  EXPECT_EQ(service->getCoverageName("b"), "");
  EXPECT_EQ(service->getCoverageName(2u), "Alpen");
  // The names follow the language at the time of the call; no index is loaded again in between.
  ASSERT_TRUE(setUp.languages->selectLanguage("en"));
  EXPECT_EQ(service->getCoverageName("a"), "Alps");
  EXPECT_EQ(service->getCoverageName("b"), "Bee");
  // There are no Italian names, so the German default steps in: "a" shows "Alpen", while "b" stays
  // empty although an English name exists.
  ASSERT_TRUE(setUp.languages->selectLanguage("it"));
  EXPECT_EQ(service->getCoverageName("a"), "Alpen");
  EXPECT_EQ(service->getCoverageName("b"), "");
}

TEST(OfflineCoverageIndex, NoNamesFileLeavesEveryNameEmpty) {
  CoverageSetUp setUp;
  // Name is a key for looking up names, not a text to show, so "Shown" must not come back.
  setUp.writeIndex("[a]\nName = Shown\n");
  EXPECT_EQ(setUp.start()->getCoverageName(0u), "");
}

TEST(OfflineCoverageIndex, ForgettingACoverageMovesTheDownloadsBehindIt) {
  CoverageSetUp setUp;
  const std::string three = "[a]\nAssociatedRegion = r\nFile_0 = a.wb\nSize_0 = 4\n"
                            "[b]\nAssociatedRegion = r\nFile_0 = b.wb\nSize_0 = 4\n"
                            "[c]\nAssociatedRegion = s\nFile_0 = c.wb\nSize_0 = 4\n";
  setUp.writeIndex(three);
  auto service = setUp.start();
  // At this point "c" has index 2, and the handlers of its transfer are tied to that number.
  service->downloadCoverage("c");
  auto first = setUp.manualNetwork->latest("/c/c.wb");
  ASSERT_NE(first, nullptr);

  // Leaving out "b" moves "c" from 2 to 1 while its transfer is still running.
  setUp.writeIndex("[a]\nAssociatedRegion = r\nFile_0 = a.wb\nSize_0 = 4\n"
                   "[c]\nAssociatedRegion = s\nFile_0 = c.wb\nSize_0 = 4\n");
  service->loadLocalIndex("");
  ASSERT_EQ(service->getCoverageCount(), 2u);
  EXPECT_EQ(service->getCoverageIndex("c"), 1u);
  EXPECT_EQ(service->getCoverageIndicesForAssociatedRegion("s"), std::vector<unsigned>{1});
  EXPECT_EQ(service->getCoverageIndicesForAssociatedRegion("r"), std::vector<unsigned>{0});
  EXPECT_EQ(service->getCoverageStatus(1u), CS::CoverageDownloading);
  // The running transfer is cancelled and a new one started, since an old handler would report for
  // index 2, which lies past the end of a list of two.
  EXPECT_TRUE(first->isTransferCancelled());

  // The handlers of the restarted transfer carry the new index.
  auto restarted = setUp.manualNetwork->latest("/c/c.wb");
  ASSERT_NE(restarted, first);
  // Four bytes, matching Size_0 = 4 in the index.
  restarted->succeed("cccc");
  EXPECT_EQ(service->getCoverageStatus(1u), CS::CoverageUpToDate);
  // A completion booked under the wrong index would show up here, on "a".
  EXPECT_EQ(service->getCoverageStatus(0u), CS::CoverageNotInstalled);
}

TEST(OfflineCoverageIndex, IndexRequestAndItsLateCompletion) {
  CoverageSetUp setUp;
  auto service = setUp.start();
  // No index file exists and none was requested; that counts as up to date, with an empty list.
  EXPECT_EQ(service->getIndexStatus(), CS::CoverageUpToDate);

  service->requestIndex();
  auto first = setUp.manualNetwork->last();
  EXPECT_EQ(first->getURL(), "http://cov.test/base/content.index");
  // The index is fetched whole each time and not continued from an earlier partial file.
  EXPECT_FALSE(first->resumes());
  EXPECT_EQ(service->getIndexStatus(), CS::CoverageDownloading);
  service->requestIndex();
  auto second = setUp.manualNetwork->last();
  ASSERT_NE(first, second);
  // The superseded request is dropped; had it completed, nothing would land.
  EXPECT_TRUE(first->isTransferCancelled());
  second->succeed("[n]\nFile_0 = f.wb\nSize_0 = 2\n");
  EXPECT_EQ(service->getIndexStatus(), CS::CoverageUpToDate);
  ASSERT_EQ(service->getCoverageCount(), 1u);
  // A downloaded index is stored in the first storage folder, not in the default one where the
  // tests put theirs.
  EXPECT_EQ(testsupport::readFile(setUp.storage(1) / "content.index"), "[n]\nFile_0 = f.wb\nSize_0 = 2\n");

  service->requestIndex();
  setUp.manualNetwork->last()->fail(NetworkTransferHandle::TransferFailed);
  EXPECT_EQ(service->getIndexStatus(), CS::CoverageDownloadFailed);
  // A failed request changes the index status only; the list read before it stays in use.
  EXPECT_EQ(service->getCoverageCount(), 1u);
}

TEST(OfflineCoverageIndex, IndexIsUpToDateOnlyOnceItHasBeenRead) {
  CoverageSetUp setUp;
  auto service = setUp.start();
  service->requestIndex();
  auto transfer = setUp.manualNetwork->last();
  // Ended, but its completion slots not yet called.
  ASSERT_TRUE(transfer->arrive("[n]\nFile_0 = f.wb\nSize_0 = 2\n"));
  // The bytes are there but the handler has not run, so the list is still the old one. Reporting
  // up to date now would let a caller read zero coverages as the final answer.
  EXPECT_EQ(service->getIndexStatus(), CS::CoverageDownloading);
  EXPECT_EQ(service->getCoverageCount(), 0u);
  // Runs the completion slots; the index is read there, and only then does the status change.
  transfer->announce();
  EXPECT_EQ(service->getIndexStatus(), CS::CoverageUpToDate);
  EXPECT_EQ(service->getCoverageCount(), 1u);
}

TEST(OfflineCoverageIndex, LateCompletionOfASupersededRequestIsIgnored) {
  CoverageSetUp setUp;
  auto service = setUp.start();
  service->requestIndex();
  auto first = setUp.manualNetwork->last();
  // Its transfer thread is past the point where a cancel stops it, so it
  // still completes, and calls its handler, after the next request.
  first->ignoreCancel();
  service->requestIndex();
  auto second = setUp.manualNetwork->last();
  // If this were taken as the current request, section "z" would appear as a coverage and the
  // count below would be 1.
  EXPECT_NO_THROW(first->succeed("[z]\n"));
  EXPECT_EQ(service->getCoverageCount(), 0u);
  // The late completion must not end or replace the request that is still running.
  EXPECT_TRUE(second->pending());
  second->succeed("[q]\nFile_0 = q\n");
  EXPECT_EQ(service->getCoverageCount(), 1u);
}

TEST(OfflineCoverageIndex, NamesThatCouldLeaveTheStorageFolderAreRefused) {
  CoverageSetUp setUp;
  writeFile(setUp.folders.env.dir() / "victim" / "keep.txt", "keep");
  writeFile(setUp.storage(1) / "keep.txt", "keep");
  // Three entries have to be refused: a key with a slash before any section, a section named "..",
  // and a file path that climbs out of its coverage's folder. The last one costs "a" its whole
  // record, so only "ok" is left.
  setUp.writeIndex("/y = 1\n"
                   "[..]\nFile_0 = x\nSize_0 = 1\n"
                   "[a]\nFile_0 = ../../victim/keep.txt\nSize_0 = 1\n"
                   "[ok]\nFile_0 = fine.wb\nSize_0 = 1\n");
  std::size_t refusedEntries = 0, refusedIndices = 0;
  std::shared_ptr<SubTreeOfflineCoverage> service;
  {
    testsupport::LogCapture log;
    service = setUp.start();
    // With the others refused, index 0 is "ok". Removing it must leave both keep.txt files alone.
    service->removeCoverage(0u);
    // The argument is put in front of "content.index", so "../" would name a file one folder up
    // and "x/" one in a subfolder. Both are refused before anything is read.
    service->loadLocalIndex("../");
    service->loadLocalIndex("x/");
    refusedEntries = log.count("refused the entry");
    refusedIndices = log.count("Coverage index name refused");
  }
  ASSERT_EQ(service->getCoverageCount(), 1u);
  EXPECT_EQ(service->getCoverageID(0), "ok");
  EXPECT_EQ(refusedEntries, 3u);
  EXPECT_EQ(refusedIndices, 2u);
  EXPECT_EQ(testsupport::readFile(setUp.folders.env.dir() / "victim" / "keep.txt"), "keep");
  EXPECT_EQ(testsupport::readFile(setUp.storage(1) / "keep.txt"), "keep");
  EXPECT_FALSE(fs::exists(setUp.folders.env.dir() / "x"));
}

TEST(OfflineCoverageIndex, ProviderLeasesItsFiveServices) {
  CoverageSetUp setUp;
  setUp.writeIndex("[a]\nFile_0 = f\n");
  testsupport::Providers providers;
  addServiceProviders(providers, setUp);
  // Registering twice must leave a single provider, so the call may be repeated.
  registerOfflineCoverageAPIProviders();
  registerOfflineCoverageAPIProviders();
  EXPECT_EQ(testsupport::Providers::registered("OfflineCoverageAPI"), 1u);
  providers.add<SubTreeOfflineCoverageProvider>();
  std::unique_ptr<SubsystemManager> manager = providers.createSubsystemManager();
  SubsystemParameters parameters;
  // Only the second folder is passed on, which shows that the paths come from the parameters. The
  // default folder is still appended, and the index read from it yields the one coverage. The
  // parameters must be set before the start.
  parameters.coverageStoragePaths = {setUp.storage(2)};
  manager->setParameters(parameters);
  ASSERT_TRUE(manager->startupSubsystem("OfflineCoverageAPI"));
  auto service = manager->leaseAPI<OfflineCoverageAPI>();
  auto subTree = std::dynamic_pointer_cast<SubTreeOfflineCoverage>(service);
  ASSERT_NE(subTree, nullptr);
  EXPECT_EQ(service->getCoverageCount(), 1u);
  EXPECT_EQ(subTree->getStoragePaths(), (std::vector<fs::path>{setUp.storage(2), setUp.defaultStorage()}));
}

TEST(OfflineCoverageIndex, ProviderReportsAServiceThatCannotStart) {
  CoverageSetUp setUp;
  setUp.writeIndex("[a]\nFile_0 = f\n");
  // A file where a storage folder should be made.
  writeFile(setUp.storage(1), "in the way");
  testsupport::Providers providers;
  addServiceProviders(providers, setUp);
  providers.add<SubTreeOfflineCoverageProvider>();
  std::unique_ptr<SubsystemManager> manager = providers.createSubsystemManager();
  SubsystemParameters parameters;
  parameters.coverageStoragePaths = {setUp.storage(1) / "below"};
  manager->setParameters(parameters);
  testsupport::LogCapture log;
  EXPECT_FALSE(manager->startupSubsystem("OfflineCoverageAPI"));
  // The start answers false, and the reason is kept as the subsystem's last error, which has to
  // name the folder that could not be made.
  const std::string error = manager->getSubsystem("OfflineCoverageAPI")->getLastError();
  EXPECT_NE(error.find("below"), std::string::npos) << error;
}
