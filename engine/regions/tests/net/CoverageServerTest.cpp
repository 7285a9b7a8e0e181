// Coverages fetched for real through the HTTP transfer service: from nginx
// (index, order, resume with Range) and from the loopback coverage server
// for the faults nginx won't make (wrong bytes, an error status, a
// connection dropped part-way, a program stopped in the middle).

#include "engine/regions/tests/CoverageTestSupport.h"

#include "engine/foundation/network/CURLNetwork.h"
#include "tests/fakes/CoverageServer.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>

using coveragetest::CoverageSetUp;
using coveragetest::statusText;
using coveragetest::writeFile;
using testsupport::readFile;
namespace fs = boost::filesystem;
using CS = OfflineCoverageAPI::CoverageStatus;
using TE = NetworkTransferHandle::TransferError;

namespace {

// Repeatable bytes that depend on both position and salt, so a shifted, truncated or swapped file
// doesn't compare equal. With salt 1 the bytes start (0 + 17) >> 3 = 2, (131 + 17) >> 3 = 18, (262
// + 17) >> 3 = 34; the cast keeps the low eight bits of larger values.
std::string pattern(std::size_t n, unsigned salt) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 131 + salt * 17) >> 3);
  return s;
}
std::uint32_t crcOf(const std::string& s) { return utils::calculateCrc32(s.data(), s.size()); }

struct File {
  std::string name;
  std::string bytes;
};

// Builds an index with a single coverage section whose files are numbered from 0. Size and
// checksum come from the bytes passed in, so a server that delivers anything else is caught by
// comparison with this text.
std::string indexOf(const std::string& id, const std::vector<File>& files) {
  std::string text = "[" + id + "]\nAssociatedRegion = home\nVersion = 2\n";
  for (std::size_t j = 0; j < files.size(); ++j) {
    text += "File_" + std::to_string(j) + " = " + files[j].name + "\n";
    text += "Size_" + std::to_string(j) + " = " + std::to_string(files[j].bytes.size()) + "\n";
    text += "CRC32_" + std::to_string(j) + " = " + std::to_string(crcOf(files[j].bytes)) + "\n";
  }
  return text;
}

// True once the status has left CoverageDownloading, false when the wait runs out. A failed
// download settles too, so callers check the status afterwards, and they must have started the
// download first.
bool settles(const OfflineCoverageAPI& service, unsigned index) {
  return testsupport::waitFor([&] { return service.getCoverageStatus(index) != CS::CoverageDownloading; });
}

// The service over the real transfer service, pointed at `base`.
struct RealSetUp : CoverageSetUp {
  // The address travels as an INI setting, the way the service reads it in normal use, and the
  // network is the curl one with its own stall limit.
  explicit RealSetUp(const std::string& base)
      : CoverageSetUp("SUBTREE_OFFLINE_COVERAGE/BASE_URL=" + base + "\n",
                      std::make_shared<CURLNetwork>(CURLTransferHandle::StallLimit{1, 30})) {}
  // All storage folders share one file system whose free space changes
  // while other processes write: the first folder is made the roomiest so
  // that downloads always land there.
  std::shared_ptr<SubTreeOfflineCoverage> start() {
    auto service = CoverageSetUp::start();
    // Normalised on both sides of the comparison, so two spellings of the same folder still match.
    // The probe copies this path because the service may call it after start() has returned.
    const fs::path first = storage(1).lexically_normal();
    service->setFreeSpaceProbe([first](const fs::path& folder) -> std::uint64_t {
      return folder.lexically_normal() == first ? (1ull << 40) : (1ull << 30);
    });
    return service;
  }
};

// Listed out of size order on purpose: 300, 100, 200, 100. The two files of 100 bytes make a tie,
// and the two .wb names differ in case to show that the extension is matched either way.
const std::vector<File> kFour = {{"c.dat", pattern(300, 1)},
                                 {"a.wb", pattern(100, 2)},
                                 {"b.WB", pattern(200, 3)},
                                 {"e.bin", pattern(100, 4)}};

} // namespace

TEST(CoverageFromNginx, IndexThenEveryFileSmallestFirst) {
  testsupport::TempDir www;
  writeFile(www / "cov" / "content.index", indexOf("a", kFour));
  for (const File& f : kFour)
    writeFile(www / "cov" / "a" / f.name, f.bytes);
  testsupport::NginxServer nginx(www.path());
  nginx.start();

  RealSetUp setUp(nginx.url("/cov"));
  auto service = setUp.start();
  service->requestIndex();
  // The index arrives in the background, so the test waits for its status to move before it reads
  // the list.
  ASSERT_TRUE(testsupport::waitFor([&] { return service->getIndexStatus() != CS::CoverageDownloading; }));
  ASSERT_EQ(service->getIndexStatus(), CS::CoverageUpToDate);
  ASSERT_EQ(service->getCoverageCount(), 1u);
  // The index is stored as served, byte for byte.
  EXPECT_EQ(readFile(setUp.storage(1) / "content.index"), indexOf("a", kFour));

  service->downloadCoverage("a");
  ASSERT_TRUE(settles(*service, 0));
  ASSERT_EQ(service->getCoverageStatus(0u), CS::CoverageUpToDate);
  const fs::path folder = setUp.storage(1) / "a";
  for (const File& f : kFour)
    EXPECT_EQ(readFile(folder / f.name), f.bytes) << f.name;
  // The expected .status text lists the files in index order, not in the order they were
  // downloaded.
  std::vector<std::string> names;
  std::vector<std::uint64_t> sizes;
  std::vector<std::uint32_t> crcs;
  for (const File& f : kFour) {
    names.push_back(f.name);
    sizes.push_back(f.bytes.size());
    crcs.push_back(crcOf(f.bytes));
  }
  EXPECT_EQ(readFile(folder / ".status"), statusText(names, sizes, crcs, 2));
  // Sorted so that the check doesn't depend on which file reached the renderer first. Only a.wb
  // and b.WB are expected there; the .dat and .bin files are stored without being added.
  std::vector<std::string> calls = setUp.renderer->calls();
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"add home " + (folder / "a.wb").string(),
                                             "add home " + (folder / "b.WB").string()}));

  // Only GET requests count here, so other methods in the log don't disturb the order. By size the
  // downloads run 100 (a.wb), 100 (e.bin), 200 (b.WB), 300 (c.dat), after the index.
  std::vector<std::string> gets;
  for (const auto& r : nginx.requests(10))
    if (r.method == "GET")
      gets.push_back(r.uri);
  EXPECT_EQ(gets, (std::vector<std::string>{"/cov/content.index", "/cov/a/a.wb", "/cov/a/e.bin",
                                            "/cov/a/b.WB", "/cov/a/c.dat"}));
}

TEST(CoverageFromNginx, APartOnDiskIsContinuedWithARange) {
  const std::vector<File> files = {{"big.wb", pattern(1000, 7)}};
  testsupport::TempDir www;
  writeFile(www / "cov" / "a" / "big.wb", files[0].bytes);
  testsupport::NginxServer nginx(www.path());
  nginx.start();

  RealSetUp setUp(nginx.url("/cov"));
  setUp.writeIndex(indexOf("a", files));
  // The first 600 of 1000 bytes are already in place, as an interrupted run would leave them. They
  // count as downloaded before a transfer starts, and the server is asked for the rest from offset
  // 600.
  writeFile(setUp.storage(1) / "a" / "big.wb", files[0].bytes.substr(0, 600));
  auto service = setUp.start();
  EXPECT_EQ(service->getCoverageBytesDownloaded(0u), 600u);
  service->downloadCoverage(0u);
  ASSERT_TRUE(settles(*service, 0));
  EXPECT_EQ(service->getCoverageStatus(0u), CS::CoverageUpToDate);
  EXPECT_EQ(readFile(setUp.storage(1) / "a" / "big.wb"), files[0].bytes);
  const auto requests = nginx.requests(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].range, "bytes=600-");
  // 206 is Partial Content: the server honoured the range. A 200 would carry the whole file, which
  // must not be appended to the part on disk.
  EXPECT_EQ(requests[1].status, 206);
}

// Serves three files of one coverage from a loopback server that is new for each test, so faults
// and request counts don't carry over. Tests set their fault first and then start the service.
class CoverageFaults : public ::testing::Test {
protected:
  void SetUp() override {
    m_server.put("a/x.wb", pattern(3000, 1));
    m_server.put("a/y.dat", pattern(2000, 2));
    m_server.put("a/z.dat", pattern(1000, 3));
    m_server.start();
  }
  // Must repeat the sizes and salts given to the server in SetUp. The index is made from this
  // list, and a difference would look like corrupted bytes.
  std::vector<File> files() const {
    return {{"x.wb", pattern(3000, 1)}, {"y.dat", pattern(2000, 2)}, {"z.dat", pattern(1000, 3)}};
  }

  fakes::CoverageServer m_server;
};

TEST_F(CoverageFaults, WrongBytesAreFetchedAgainFromTheStart) {
  // Only the first delivery of y.dat is spoiled, so the second one passes the checksum.
  m_server.corruptFirst("a/y.dat", 1);
  RealSetUp setUp(m_server.baseUrl());
  setUp.writeIndex(indexOf("a", files()));
  auto service = setUp.start();
  service->downloadCoverage(0u);
  ASSERT_TRUE(settles(*service, 0));
  EXPECT_EQ(service->getCoverageStatus(0u), CS::CoverageUpToDate);
  EXPECT_EQ(readFile(setUp.storage(1) / "a" / "y.dat"), pattern(2000, 2));
  // Both attempts from the first byte: the rejected file was deleted.
  EXPECT_EQ(m_server.ranges("a/y.dat"), (std::vector<std::string>{"bytes=0-", "bytes=0-"}));
}

TEST_F(CoverageFaults, TheSameWrongBytesTwiceAreGivenUp) {
  // Five spoiled deliveries are more than the service asks for: it stops after two, as the
  // download count shows.
  m_server.corruptFirst("a/y.dat", 5);
  RealSetUp setUp(m_server.baseUrl());
  setUp.writeIndex(indexOf("a", files()));
  auto service = setUp.start();
  service->downloadCoverage(0u);
  ASSERT_TRUE(settles(*service, 0));
  EXPECT_EQ(service->getCoverageStatus(0u), CS::CoverageDownloadFailed);
  EXPECT_EQ(m_server.downloads("a/y.dat"), 2);
  // The failure of one file doesn't remove another that has been verified, but without a .status
  // file the coverage isn't recorded as complete.
  EXPECT_EQ(readFile(setUp.storage(1) / "a" / "x.wb"), pattern(3000, 1));
  EXPECT_FALSE(fs::exists(setUp.storage(1) / "a" / ".status"));
}

TEST_F(CoverageFaults, AnErrorStatusFailsTheCoverageAndTheOthersStillArrive) {
  m_server.failWith("a/y.dat", 500, 100);
  RealSetUp setUp(m_server.baseUrl());
  setUp.writeIndex(indexOf("a", files()));
  auto service = setUp.start();
  service->downloadCoverage(0u);
  // Waiting for the status alone would end too early. Downloads go smallest first, so y.dat (2000)
  // fails while x.wb (3000) is still to come; the test therefore waits for x.wb to be requested
  // and then to reach its full size.
  ASSERT_TRUE(testsupport::waitFor([&] { return m_server.downloads("a/x.wb") == 1; }));
  ASSERT_TRUE(testsupport::waitFor([&] { return fs::exists(setUp.storage(1) / "a" / "x.wb") &&
                                                fs::file_size(setUp.storage(1) / "a" / "x.wb") == 3000; }));
  EXPECT_EQ(service->getCoverageStatus(0u), CS::CoverageDownloadFailed);
  EXPECT_EQ(service->getCoverageError(0u), TE::TransferFailed);
  EXPECT_EQ(readFile(setUp.storage(1) / "a" / "z.dat"), pattern(1000, 3));
}

TEST_F(CoverageFaults, ADownloadCutOffResumesAfterARestartAndEndsVerified) {
  // The first delivery of x.wb breaks off after 1200 bytes. As the largest file it comes last, so
  // z.dat and y.dat are already complete by then.
  m_server.dropAfter("a/x.wb", 1200, 1);
  {
    RealSetUp setUp(m_server.baseUrl());
    setUp.writeIndex(indexOf("a", files()));
    auto service = setUp.start();
    service->downloadCoverage(0u);
    ASSERT_TRUE(settles(*service, 0));
    EXPECT_EQ(service->getCoverageStatus(0u), CS::CoverageDownloadFailed);
    EXPECT_EQ(fs::file_size(setUp.storage(1) / "a" / "x.wb"), 1200u);

    // The program goes and comes back over the same folders.
    service.reset();
    // The set-up keeps its own pointer, so both have to be released before the service goes away
    // and a second one can take over the folders.
    setUp.service.reset();
    auto again = setUp.start();
    // The failure isn't carried over a restart: the new service sees an incomplete coverage, and
    // its byte count of 4200 comes from what lies on disk.
    EXPECT_EQ(again->getCoverageStatus(0u), CS::CoverageNotInstalled);
    EXPECT_EQ(again->getCoverageBytesDownloaded(0u), 1200u + 2000u + 1000u);
    again->downloadCoverage(0u);
    ASSERT_TRUE(settles(*again, 0));
    EXPECT_EQ(again->getCoverageStatus(0u), CS::CoverageUpToDate);
    EXPECT_EQ(readFile(setUp.storage(1) / "a" / "x.wb"), pattern(3000, 1));
    EXPECT_TRUE(fs::exists(setUp.storage(1) / "a" / ".status"));
  }
  // The server outlives both services and has seen both runs: one request from the start, then one
  // from where the part ended.
  EXPECT_EQ(m_server.ranges("a/x.wb"), (std::vector<std::string>{"bytes=0-", "bytes=1200-"}));
}
