// The global search over a search list file: matching without letter case
// but with umlauts, prefix matches first, the cut, the region roles through
// the viewer's dynamic regions, bad files, and flying to a result through
// the viewer's queue of dataset operations.

#include "bridge/regions/DynamicRegion.h"
#include "bridge/regions/DynamicRegions.h"
#include "bridge/regions/GlobalSearch.h"

#include "bridge/regions/tests/FakeRegionServices.h"
#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeObject.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/FakeEngine.h"
#include "tests/support/bridge/FakeShapeServices.h"
#include "tests/support/bridge/TestViewer.h"

#include <QDir>
#include <QSignalSpy>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using qmlbridge::DynamicRegion;
using qmlbridge::GlobalSearch;

namespace {

// The texts go into the XML unescaped, so a name or id must not hold markup characters such as &
// or <. A section left at its default gives an empty element, not a missing one.
std::string entry(const std::string& id, const std::string& name, const std::string& normal = "",
                  const std::string& mtb = "", const std::string& ski = "") {
  return "<entry><id>" + id + "</id><searchstring>" + name + "</searchstring><normal>" + normal + "</normal><mtb>" +
         mtb + "</mtb><ski>" + ski + "</ski></entry>";
}

// Reads the rows through the model's index and NameRole, so a comparison covers both the matches
// and the order in which a view would show them.
std::vector<std::string> names(const GlobalSearch& search) {
  std::vector<std::string> out;
  for (int row = 0; row < search.rowCount(); ++row)
    out.push_back(search.data(search.index(row), GlobalSearch::NameRole).toString().toStdString());
  return out;
}

// Sets up a viewer attached to a fake engine with three regions and three shapes. A test writes
// its search.xml first and creates the search afterwards, because setting the viewer is what loads
// the list.
class GlobalSearchTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder = env.dir().path() / "persistent";
    // The folder must exist before a test writes its list, as an ofstream creates no directories.
    boost::filesystem::create_directories(folder);
    // Section, internal name and display name differ for each region, so a test can tell which one
    // was used. The list refers to regions by section, while resolveRegionName takes the internal
    // name. Index 0, blanca, is active at the start, so asking for ski is a real change.
    regionService = std::make_shared<regiontest::FakeDynamicRegions>(
        std::vector<regiontest::FakeRegion>{{"Blanca massif", "sec-hike", "blanca", "trekking", "", {}},
                                            {"Blanca bike", "sec-bike", "bike", "mtb", "", {}},
                                            {"Blanca ski", "sec-ski", "ski", "ski", "", {}}},
        std::vector<std::string>{}, 0);
    services.database->add(1, "hut", "Berghütte", "Hütten", {{"fuk_db_id", "h-1"}});
    // The name differs from the "Blanca summit" of the flying test's list, so a hit on this shape
    // can come only from its fuk_db_id.
    services.database->add(2, "summit", "Blanca Peak", "Gipfel", {{"fuk_db_id", "p-2"}});
    // Has no fuk_db_id, so it can be found by name alone.
    services.database->add(3, "summit", "Little Bear", "Gipfel", {});
    engine = std::make_unique<bridgetest::FakeEngine>(env.dir().path());
    services.provideTo(*engine);
    engine->provide<DynamicRegionsAPI>("DynamicRegionsAPI", regionService);
    database = qmlbridge::createSubsystemInterface<qmlbridge::ShapeDatabase>(viewer);
    regions = qmlbridge::createSubsystemInterface<qmlbridge::DynamicRegions>(viewer);
    viewer.setShapeDatabase(database);
    viewer.setDynamicRegions(regions);
    viewer.setPersistentFolder(QString::fromStdString(folder.string()));
    // A fatal failure here makes googletest skip the test body, so no test runs against a viewer
    // that is not attached.
    ASSERT_TRUE(viewer.attach(*engine));
    database->generateShapeTree();
  }
  void write(const std::string& name, const std::string& text) {
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // when a search loads it. Binary mode keeps the bytes as given.
    std::ofstream((folder / name).string(), std::ios::binary) << text;
  }
  void writeList(const std::vector<std::string>& entries) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<globalsearch>";
    for (const std::string& e : entries)
      text += e;
    write("search.xml", text + "</globalsearch>\n");
  }

  // Members are destroyed in reverse order: the viewer goes before the engine and the services it
  // was attached to, and the environment with its directory goes last.
  testsupport::TestEnvironment env;
  boost::filesystem::path folder;
  std::shared_ptr<regiontest::FakeDynamicRegions> regionService;
  bridgetest::FakeShapeServices services;
  std::unique_ptr<bridgetest::FakeEngine> engine;
  bridgetest::TestViewer viewer;
  qmlbridge::ShapeDatabase* database = nullptr;
  qmlbridge::DynamicRegions* regions = nullptr;
};

} // namespace

TEST_F(GlobalSearchTest, PrefixMatchesFirstThenCodeUnitOrderWithoutCaseButWithUmlauts) {
  // The order within a group depends on case although the matching does not. Both "Zwiesel hut"
  // and "zwieselstein" start with the query, and Z (0x5A) sorts before z (0x7A). "Hut am Zwiesel"
  // precedes "alte Zwieselalm" because H (0x48) is less than a (0x61).
  writeList({entry("1", "Zwiesel hut"), entry("2", "Hut am Zwiesel"), entry("3", "alte Zwieselalm"),
             entry("4", "Zwäsel"), entry("5", "zwieselstein"), entry("6", "Bärenhütte")});
  GlobalSearch search;
  search.setViewer(&viewer);
  ASSERT_EQ(search.entries().size(), 6u);
  EXPECT_EQ(search.rowCount(), 0) << "loading alone shows nothing";

  search.setSearchString("zwiesel");
  EXPECT_EQ(names(search), (std::vector<std::string>{"Zwiesel hut", "zwieselstein", "Hut am Zwiesel", "alte Zwieselalm"}));
  const auto lower = names(search);
  search.setSearchString("ZWIESEL");
  EXPECT_EQ(names(search), lower) << "upper case matches the same entries";
  search.setSearchString("zwasel");
  EXPECT_TRUE(names(search).empty()) << "an umlaut is not its vowel";
  search.setSearchString("BÄREN");
  EXPECT_EQ(names(search), std::vector<std::string>{"Bärenhütte"});

  // The spies start after the first "BÄREN" query, so a count above zero could come only from
  // repeating it.
  QSignalSpy reset(&search, &QAbstractItemModel::modelReset);
  QSignalSpy changed(&search, &GlobalSearch::searchStringChanged);
  search.setSearchString("BÄREN");
  EXPECT_EQ(reset.count(), 0) << "the same query recomputes nothing";
  EXPECT_EQ(changed.count(), 0);

  search.setSearchString("");
  EXPECT_EQ(search.rowCount(), 6) << "an empty query matches everything";
  search.setMaxResults(2);
  EXPECT_EQ(search.rowCount(), 6) << "the cut waits for the next query";
  // All six names contain an e, so the two rows show the cut and not a narrower match.
  search.setSearchString("e");
  EXPECT_EQ(search.rowCount(), 2);
  // Zero is a real limit and does not mean unlimited: five names contain a z, yet no row is left.
  search.setMaxResults(0);
  search.setSearchString("z");
  EXPECT_EQ(search.rowCount(), 0);
  search.setMaxResults(-1);
  search.setSearchString("");
  EXPECT_EQ(search.rowCount(), 6) << "a negative maximum cuts nothing";
}

// The rule written plainly: every entry that contains the query ignoring
// case, prefix matches first, then by name, equal names in list order, cut.
std::vector<std::string> plainRule(const std::vector<GlobalSearch::Entry>& entries, const QString& query, int max) {
  // Pairs the prefix flag with a pointer into the caller's entries, which stay unchanged while the
  // pointers are in use.
  std::vector<std::pair<bool, const GlobalSearch::Entry*>> matches;
  for (const GlobalSearch::Entry& e : entries)
    if (e.searchString.contains(query, Qt::CaseInsensitive))
      matches.emplace_back(e.searchString.startsWith(query, Qt::CaseInsensitive), &e);
  // A true flag sorts first. The names are compared by QString's operator<, which respects case,
  // so "ALM" comes before "Alm" and "Alm" before "alm".
  std::stable_sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first : a.second->searchString < b.second->searchString;
  });
  std::vector<std::string> out;
  for (const auto& match : matches)
    if (max < 0 || int(out.size()) < max)
      out.push_back(match.second->searchString.toStdString());
  return out;
}

// Compares the search with plainRule, a slow but simple second implementation, over 5 limits times
// 17 queries. A change to the matching or ordering rules has to be made in both.
TEST_F(GlobalSearchTest, ManyEntriesFollowThePlainRuleForEveryQueryAndCut) {
  // Repeated names with different identifiers, mixed case, umlauts, sharp s,
  // Greek and names that hold the query twice.
  const std::vector<std::string> parts = {"Alm", "alm", "ALM", "Älm", "Straße", "STRASSE", "Σίσυφος", "almalm",
                                          "Hütte", "hUTte", "Tal", "Zwölf", "Ösen", "ösen", "Grat"};
  std::vector<std::string> list;
  // The pattern repeats after 45 entries, so the 400 entries share at most 45 names and each name
  // occurs at least eight times. For i = 0 the name is "AlmÄlm", for i = 1 it is "almalm Grat 1".
  for (int i = 0; i < 400; ++i) {
    const std::string name = parts[std::size_t(i * 7) % parts.size()] + (i % 3 ? " " : "") +
                             parts[std::size_t(i * 11 + 3) % parts.size()] + (i % 5 == 0 ? "" : " " + std::to_string(i % 9));
    list.push_back(entry(std::to_string(i), name));
  }
  writeList(list);
  GlobalSearch search;
  search.setViewer(&viewer);
  ASSERT_EQ(search.entries().size(), 400u);
  for (int max : {50, 7, 0, -1, 1000})
    for (const char* query : {"", "a", "alm", "ALM", "älm", "ÄLM", "straße", "STRASSE", "σίσυφος", "ΣΊΣΥΦΟΣ", "hütte",
                              "HUTTE", "ösen 4", "lm a", "1", "q", " "}) {
      // The limit has to be set before the query, as it takes effect with the next changed search
      // string.
      search.setMaxResults(max);
      // No name contains "#", so this empties the results and makes the next query a change.
      // Otherwise the first query, an empty string, could equal the current one and be skipped.
      search.setSearchString("#");
      search.setSearchString(QString::fromUtf8(query));
      EXPECT_EQ(names(search), plainRule(search.entries(), QString::fromUtf8(query), max))
          << "query '" << query << "', at most " << max;
    }
  // A query no name can hold, across the end of one name and the start of the next.
  const QString across = QStringLiteral("alm") + QChar(0) + QStringLiteral("alm");
  // The limit is still 1000 from the last round, so the empty result comes from the matching and
  // not from the cut. The null character counts as part of the query: "almalm" must not match.
  search.setSearchString(across);
  EXPECT_EQ(search.rowCount(), 0);
}

TEST_F(GlobalSearchTest, RegionRolesFollowTheSectionsOfTheViewersRegions) {
  writeList({entry("1", "Hike only", "sec-hike"), entry("2", "Bike and ski", "nowhere", "sec-bike", "sec-ski"),
             entry("3", "No region", "", "gone", "")});
  GlobalSearch search;
  search.setViewer(&viewer);
  // Each of the three names contains a space and none starts with one, so all rows appear in plain
  // name order, which is not the order of the list.
  search.setSearchString(" ");
  ASSERT_EQ(search.rowCount(), 3);
  const auto at = [&](int row, int role) { return search.data(search.index(row), role); };
  // Rows: "Bike and ski", "Hike only", "No region".
  EXPECT_EQ(at(0, GlobalSearch::IndexRole).toInt(), 0);
  // The entry does have a hiking section, "nowhere", but no region carries it. An unknown section
  // gives a null region just as an empty one does.
  EXPECT_EQ(at(0, GlobalSearch::HikingRegionRole).value<DynamicRegion*>(), nullptr);
  EXPECT_EQ(at(0, GlobalSearch::MtbRegionRole).value<DynamicRegion*>(), regions->resolveRegionName("bike"));
  EXPECT_EQ(at(0, GlobalSearch::SkiRegionRole).value<DynamicRegion*>(), regions->resolveRegionName("ski"));
  EXPECT_EQ(at(0, GlobalSearch::DefaultRegionRole).value<DynamicRegion*>(), regions->resolveRegionName("bike"))
      << "the first section that names a region";
  // This is the display name of the default region, not its internal name "bike".
  EXPECT_EQ(at(0, GlobalSearch::RegionNameRole).toString(), "Blanca bike");
  EXPECT_EQ(at(1, GlobalSearch::DefaultRegionRole).value<DynamicRegion*>(), regions->resolveRegionName("blanca"));
  EXPECT_EQ(at(2, GlobalSearch::RegionNameRole).toString(), "");
  EXPECT_EQ(at(2, GlobalSearch::DefaultRegionRole).value<DynamicRegion*>(), nullptr);
  // Row 3 is one past the last row, and role 7 below is one past the last role, defaultRegion at
  // 6. Both give an invalid value.
  EXPECT_FALSE(at(3, GlobalSearch::NameRole).isValid());
  EXPECT_FALSE(at(0, 7).isValid());
  EXPECT_EQ(search.roleNames().value(0), "index");
  EXPECT_EQ(search.roleNames().value(6), "defaultRegion");
}

TEST_F(GlobalSearchTest, MissingForeignOrBrokenListsGiveNoEntries) {
  GlobalSearch search;
  search.setViewer(&viewer);
  EXPECT_TRUE(search.entries().empty()) << "no search.xml";
  // The entry itself is well formed; the foreign root element alone makes the list count as empty.
  write("other.xml", "<places>" + entry("1", "A") + "</places>");
  search.loadFile(QString::fromStdString((folder / "other.xml").string()));
  EXPECT_TRUE(search.entries().empty());
  // The first entry is complete before the text breaks off, yet it is not kept: a file that fails
  // to parse contributes nothing.
  write("broken.xml", "<globalsearch>" + entry("1", "A") + "<entry><id>");
  search.loadFile(QString::fromStdString((folder / "broken.xml").string()));
  EXPECT_TRUE(search.entries().empty());
  // Missing child elements are tolerated and read as empty strings, so an entry with just a name
  // still counts.
  write("partial.xml", "<globalsearch><entry><searchstring>Only a name</searchstring></entry></globalsearch>");
  search.loadFile(QString::fromStdString((folder / "partial.xml").string()));
  ASSERT_EQ(search.entries().size(), 1u);
  EXPECT_EQ(search.entries()[0].id, "");
  EXPECT_EQ(search.entries()[0].ski, "");
}

TEST_F(GlobalSearchTest, FlyingToAResultActivatesItsRegionThenFliesToTheShapeAndClicksIt) {
  writeList({entry("p-2", "Blanca summit", "", "", "sec-ski"), entry("", "Little Bear"), entry("x", "Nowhere")});
  GlobalSearch search;
  search.setViewer(&viewer);
  // "Nowhere" has no l and drops out. "Little Bear" starts with the query and therefore becomes
  // row 0, ahead of "Blanca summit".
  search.setSearchString("l");
  ASSERT_EQ(names(search), (std::vector<std::string>{"Little Bear", "Blanca summit"}));

  // The row has a matching shape, but without a region not even the flight is queued.
  search.flyToResult(0, nullptr);
  EXPECT_EQ(viewer.pendingDatasetOperations(), 0u) << "no region, nothing at all";

  DynamicRegion* ski = regions->resolveRegionName("ski");
  search.flyToResult(1, ski);
  EXPECT_EQ(viewer.pendingDatasetOperations(), 2u);
  EXPECT_FALSE(regions->changing()) << "nothing runs before the viewer is ready";
  // Both operations run in this one call, and the region is still changing afterwards: the flight
  // and the click do not wait for the switch to finish.
  EXPECT_EQ(viewer.runDatasetOperations(), 2);
  EXPECT_TRUE(regions->changing()) << "the first operation asked for the ski region";
  EXPECT_EQ(regions->targetRegion(), ski);
  ASSERT_EQ(viewer.leftClicks().size(), 1u);
  EXPECT_EQ(viewer.leftClicks()[0], database->resolve(2)) << "found by its fuk_db_id";
  EXPECT_EQ(viewer.pickedEntity(), database->resolve(2));
  ASSERT_EQ(services.navigation->calls.size(), 1u);
  // rfind with position 0 is a test for the prefix; the rest of the recorded call is not checked.
  EXPECT_EQ(services.navigation->calls[0].rfind("flyTo ", 0), 0u);

  // By name when the id is empty; an empty id matches no shape without one.
  search.flyToResult(0, regions->resolveRegionName("blanca"));
  viewer.runDatasetOperations();
  ASSERT_EQ(viewer.leftClicks().size(), 2u);
  EXPECT_EQ(viewer.leftClicks()[1], database->resolve(3));

  // Replaces the results, so row 0 is now "Nowhere", whose id "x" and name both fit no shape.
  search.setSearchString("nowhere");
  search.flyToResult(0, ski);
  viewer.runDatasetOperations();
  EXPECT_EQ(viewer.leftClicks().size(), 2u) << "no shape: silently nothing";
  // The previous call has emptied the queue, so a count of zero shows that this row, beyond the
  // single result, added nothing.
  search.flyToResult(5, ski);
  EXPECT_EQ(viewer.pendingDatasetOperations(), 0u) << "not a row of the results";
}
