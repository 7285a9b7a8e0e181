// The dynamic regions service over a regions file held in memory: its
// queries, the region switch as the renderer's sink sees it (chains,
// refusals and the way back, the abort from another thread), cycles among
// surrounding names, and the coverage commands of a region.

#include "engine/foundation/framework/Subsystem.h"
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemProvider.h"
#include "engine/foundation/i18n/InternationalizationAPI.h"
#include "engine/foundation/services/InstanceAPIProvider.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/navigation/collision/CollisionEllipsoid.h"
#include "engine/shapes/database/ShapeDatabaseAPI.h"
#include "engine/regions/MultiDatasetDynamicRegions.h"
#include "engine/regions/tests/DynamicRegionsTestSupport.h"
#include "engine/regions/tests/RecordingNavigation.h"
#include "engine/regions/tests/RegionsTestSupport.h"
#include "tests/support/FakeShapeDatabase.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Providers.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

using regionstest::Journal;
using Entries = std::vector<std::string>;

namespace {

// Stands for "no region" in the answers checked below: a region without a surrounding one, an
// unknown name, nothing switched on, or a coverage that belongs to no region.
constexpr unsigned kInvalid = DynamicRegionsAPI::InvalidRegionIndex;

// A region group: the two keys every region needs, its names and `extra`.
std::string group(const std::string& section, const std::string& surrounding, const std::string& extra = "",
                  double easting = 443000) {
  // NAME and REGION_NAME differ on purpose ("b" and "rb"), so a test shows which of the two a
  // lookup uses. `extra` comes last because a repeated key takes its last value: a REGION_NAME or
  // CAMERA_POS in it replaces the one written above.
  return "[" + section + "]\nNAME=" + section + "\nREGION_NAME=r" + section +
         (surrounding.empty() ? "" : "\nSURROUNDING_NAME=" + surrounding) +
         "\nCAMERA_POS=(37.58, -105.48, 4400)\nELLIPSOID_UTM=13\nELLIPSOID_CENTER=(" + std::to_string(easting) +
         ", 4160000, 3000)\nELLIPSOID_LENGTHX=10000\nELLIPSOID_LENGTHY=10000\nELLIPSOID_LENGTHZ=5000\n" + extra +
         "\n";
}

// The places lists a region switch asks the shape database for.
class RecordingPlaces : public fakeshapes::FakeShapeDatabase {
public:
  void reload(bool forgetLocal) override { asked.push_back("reload " + std::to_string(forgetLocal)); }
  // The prefix is quoted so that the empty one, which stands for the dataset's own list, still
  // shows in the record as load ''.
  bool loadLocalTOCDatabase(const std::string& prefix) override {
    asked.push_back("load '" + prefix + "'");
    return true;
  }
  // In call order, so a test compares the reload and the loads after it as one sequence.
  std::vector<std::string> asked;
};

// a, b inside a, c inside b; d on its own.
const std::string kChain = group("a", "") + group("b", "a") + group("c", "b") + group("d", "", "", 500000);

// Collision, coverage and renderer write to one journal, so a test can check the order of calls
// across them. Navigation and places keep records of their own. Test doubles are set up before or
// after make, but withSink and places count only if set before it, because make copies them into
// the services.
class DynamicRegions : public ::testing::Test {
protected:
  // The fixture keeps the service: what is still switched on goes in
  // TearDown, as the renderer's clean-up would take it.
  MultiDatasetDynamicRegions* make(const std::string& regionsFile, const std::string& settings = "") {
    // A test may call make several times. The earlier service has to switch its regions off and go
    // before its folders are replaced.
    drop();
    // An empty regionsFile leaves the key out altogether, so the service sees no regions file
    // configured rather than an empty one.
    folders = std::make_unique<regionstest::ConfiguredFolders>(
        (regionsFile.empty() ? std::string() : "DYNAMIC_REGIONS_CONFIG_FILE=regions.ini\n") + settings);
    assets->files["regions.ini"] = regionsFile;
    MultiDatasetDynamicRegions::Services services;
    services.configuration = folders->configuration;
    services.assetLoader = assets;
    services.languages = std::make_shared<DummyInternationalization>(INIFile());
    services.collision = collision;
    services.coverage = coverage;
    services.renderer = renderer;
    services.geography = std::make_shared<GeographyAPI>();
    services.display = display;
    services.navigation = navigation;
    // Renderer and sink are the same object here, so sky changes and region connections end up in
    // the same journal. A null sink leaves the service with nobody to open a region.
    services.regionSink = withSink ? renderer : nullptr;
    services.shapeDatabase = places;
    // The constructor throws when a region lacks its ellipsoid centre. `made` is then still empty
    // from the drop above, and TearDown has nothing to switch off.
    made = std::make_unique<MultiDatasetDynamicRegions>(services);
    return made.get();
  }
  // Switches off first and destroys second, so the sink gets back the collections it still holds
  // while the service exists. The check on `made` covers the first make of a test and a
  // constructor that threw.
  void drop() {
    if (made)
      made->resetActiveRegion();
    made.reset();
  }
  // Runs after a failed ASSERT too, while the fixture's members still exist.
  void TearDown() override { drop(); }

  // Members are initialised in the order of declaration and destroyed in reverse. The journal
  // therefore comes before the doubles constructed from it.
  Journal journal;
  // Must stay above the renderer, whose initialiser dereferences it.
  std::shared_ptr<DisplayInformationAPI> display =
      std::make_shared<DisplayInformationAPI>(640, 480, DisplayInformationAPI::Upright, true, nullptr);
  std::shared_ptr<regionstest::MemoryAssets> assets = std::make_shared<regionstest::MemoryAssets>();
  std::shared_ptr<regionstest::RecordingCollision> collision =
      std::make_shared<regionstest::RecordingCollision>(journal);
  std::shared_ptr<regionstest::RecordingCoverage> coverage = std::make_shared<regionstest::RecordingCoverage>(journal);
  std::shared_ptr<regionstest::InterruptingRenderer> renderer =
      std::make_shared<regionstest::InterruptingRenderer>(journal, *display);
  std::shared_ptr<regionstest::RecordingNavigation> navigation = std::make_shared<regionstest::RecordingNavigation>();
  // A second view of the renderer, used for its refusals and counts. It is bound once, so
  // `renderer` must not be pointed at another object later.
  regionstest::RecordingSlots& slots = *renderer;
  bool withSink = true;
  // Null unless a test sets it, so most switches run without a shape database.
  std::shared_ptr<RecordingPlaces> places;
  std::unique_ptr<regionstest::ConfiguredFolders> folders;
  std::unique_ptr<MultiDatasetDynamicRegions> made;
};

} // namespace

TEST_F(DynamicRegions, WithoutARegionsFileThereAreNoRegions) {
  testsupport::LogCapture log;
  auto regions = make("");
  EXPECT_EQ(regions->getRegionCount(), 0u);
  EXPECT_TRUE(regions->getCountries().empty());
  // The order used when COUNTRY_ORDER is not set. An empty setting is a different case, as the
  // next test shows.
  EXPECT_EQ(regions->getCountryOrder(), (Entries{"de", "at", "ch", "it"}));
  EXPECT_EQ(regions->getActiveRegion(), kInvalid);
  EXPECT_FALSE(regions->setActiveRegion(0u, nullptr));
  // 91 lies outside the range of latitudes and marks coordinates that do not exist.
  EXPECT_EQ(regions->getCameraCoordinates(0).latitude, 91);
  EXPECT_EQ(regions->getCategoryOrder(), (Entries{"trekking", "mtb", "ski"}));
}

TEST_F(DynamicRegions, CountryOrderKeepsEmptyPiecesAndDropsWhiteSpace) {
  // White space around a name goes, but an empty piece between two commas stays as an entry. An
  // empty setting therefore gives one empty entry, neither an empty list nor the default order.
  const struct {
    const char* setting;
    Entries order;
  } cases[] = {{"de, at ,ch", {"de", "at", "ch"}}, {"de,,at", {"de", "", "at"}}, {"", {""}}};
  for (const auto& c : cases) {
    auto regions = make(kChain, std::string("DYNAMIC_REGIONS/COUNTRY_ORDER=") + c.setting + "\n");
    EXPECT_EQ(regions->getCountryOrder(), c.order) << c.setting;
  }
}

TEST_F(DynamicRegions, QueriesAnswerFromTheRecords) {
  // Region c carries REGION_NAME twice, first rc and then ra. The last one counts, so a and c
  // share the region name ra while their names stay apart. Countries come from numbered keys in a
  // and from the plain key in b.
  auto regions = make(group("a", "", "COUNTRY_0=it\nCOUNTRY_1=at\n") + group("b", "a", "COUNTRY=de\n") +
                      group("c", "", "REGION_NAME=ra\n"));
  ASSERT_EQ(regions->getRegionCount(), 3u);
  EXPECT_EQ(regions->getName(1), "b");
  EXPECT_EQ(regions->getRegionName(1), "rb");
  // The file names the surrounding region, the service answers with its index: "a" is region 0.
  EXPECT_EQ(regions->getSurroundingRegion(1), 0u);
  EXPECT_EQ(regions->getSurroundingRegion(0), kInvalid);
  // Sorted by name, neither in file order (it, at, de) nor in the country order, which would put
  // de first.
  EXPECT_EQ(regions->getCountries(), (Entries{"at", "de", "it"}));
  EXPECT_EQ(regions->getRegionIndices("at"), std::vector<unsigned>{0});
  EXPECT_EQ(regions->getRegionIndicesForRegion("ra"), (std::vector<unsigned>{0, 2}));
  EXPECT_TRUE(regions->getRegionIndicesForRegion("nowhere").empty());
  // The group sets no style, so this is the default.
  EXPECT_EQ(regions->getRegionStyle(0), "summer");
  // A name no region has, asked twice: the second answer comes from the cache.
  EXPECT_EQ(regions->getRegionIndex("zz"), kInvalid);
  EXPECT_EQ(regions->getRegionIndex("zz"), kInvalid);
  EXPECT_EQ(regions->getRegionIndex("c"), 2u);
  // An index past the end gives 0 here, not kInvalid, so the answer alone does not tell whether
  // the region exists.
  EXPECT_EQ(regions->getSortIndex(99), 0);

  const RegionCoordinates camera = regions->getCameraCoordinates(0);
  EXPECT_DOUBLE_EQ(camera.latitude, 37.58);
  // Longitude -105.48 lies in zone 13, which runs from 108 to 102 degrees west. ELLIPSOID_UTM
  // names the same zone.
  EXPECT_EQ(camera.utmZone, 13u);
  // Index 3 is one past the last of three regions. The answer is a set of impossible values, 91,
  // 181 and zone 0, and no exception.
  const RegionCoordinates outside = regions->getCameraCoordinates(3);
  EXPECT_EQ(outside.latitude, 91);
  EXPECT_EQ(outside.longitude, 181);
  EXPECT_EQ(outside.utmZone, 0u);
  // The easting comes back as written in the file. The latitude has to be calculated from the UTM
  // position, where a northing of 4160000 metres is about 37.58 degrees, hence the tolerance.
  const RegionCoordinates centre = regions->getCenterTerrainCoordinates(0);
  EXPECT_EQ(centre.utmEasting, 443000);
  EXPECT_NEAR(centre.latitude, 37.58, 0.05);
}

TEST_F(DynamicRegions, TileListsParseOnceAndAreSharedByRegionName) {
  // Pairs are separated by white space, and a line break counts as such. Any other separator ends
  // the list: after "100-200" the semicolon stops the parsing, so 140-240 is lost while the first
  // tile is kept.
  const struct {
    const char* text;
    std::vector<std::pair<int, int>> tiles;
  } cases[] = {{"100-200 140-240", {{100, 200}, {140, 240}}},
               {"100-200;140-240", {{100, 200}}},
               {"100-200\n140-240\n", {{100, 200}, {140, 240}}},
               {"", {}}};
  for (const auto& c : cases) {
    // The asset is named after REGION_NAME, not NAME. It is replaced before make, so each case is
    // parsed by a new service.
    assets->files["datasets/ra.tiles"] = c.text;
    auto regions = make(group("a", "") + group("b", "", "REGION_NAME=ra\n"));
    const auto& tiles = regions->getRegionTiles(0);
    ASSERT_EQ(tiles.size(), c.tiles.size()) << c.text;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      EXPECT_EQ(tiles[i].x, c.tiles[i].first) << c.text;
      EXPECT_EQ(tiles[i].y, c.tiles[i].second) << c.text;
    }
    // Compares addresses, not contents: b has the region name ra as well and must get the very
    // list that a got. This also means the reference from the first call stays valid during the
    // second.
    EXPECT_EQ(&regions->getRegionTiles(1), &tiles);
  }
  auto regions = make(group("a", ""));
  EXPECT_TRUE(regions->getRegionTiles(0).empty()) << "a missing tiles asset";
}

TEST_F(DynamicRegions, ContainingRegionsListsEveryRegionNearestFirst) {
  // Easting 500000 is the middle of zone 13 at 105 degrees west, and 443000 is about 105.65 west.
  // The point asked for thus lies at the centres of b and c and some 57 km from a, which is listed
  // all the same, at the end.
  auto regions = make(group("a", "", "", 500000) + group("b", "") + group("c", ""));
  const std::vector<unsigned> order = regions->getContainingRegions(GeodCoordT<float>(37.58f, -105.65f));
  EXPECT_EQ(order, (std::vector<unsigned>{1, 2, 0})) << "equal distances keep index order";
  // Repeats the comparison by hand with the ellipsoids' own distance, on the same point at height
  // 0, to show that the order follows that measure.
  const Vector3<double> point =
      trDatum::defaultDatum().toCartesian(GeodCoordT<double>(37.58f, -105.65f), 0.0);
  EXPECT_LT(regions->getRegionEllipsoid(1).algebraicDistance(point),
            regions->getRegionEllipsoid(0).algebraicDistance(point));
}

TEST_F(DynamicRegions, ARegionWithoutItsEllipsoidCentreStopsConstruction) {
  EXPECT_THROW(make("[a]\nNAME=a\nCAMERA_POS=(37.5, -105.5, 4000)\n"), std::runtime_error);
}

TEST_F(DynamicRegions, SwitchingTurnsOnTheChainOutermostFirst) {
  auto regions = make(kChain);
  // Only ra and rb have a coverage. That is why enableCoverage 0 and 1 appear below and region d
  // gets no coverage line.
  coverage->entries = {{"ra", "", OfflineCoverageAPI::CoverageUpToDate},
                       {"rb", "", OfflineCoverageAPI::CoverageUpToDate}};
  ASSERT_TRUE(regions->setActiveRegion("b", nullptr));
  // A connection names its parent, so ra has to be open before rb. Each region runs through
  // connection, iso fields, ellipsoid and coverage before the next one starts, and the sky comes
  // once, after the last.
  EXPECT_EQ(journal.take(),
            (Entries{"enable ra parent= allowed=1", "addIsoFields _ 0", "reinitEllipsoid 13", "enableCoverage 0",
                     "enable rb parent=ra allowed=1", "addIsoFields _ 1", "reinitEllipsoid 13", "enableCoverage 1",
                     "sky summer"}));
  EXPECT_EQ(regions->getActiveRegion(), 1u);
  EXPECT_TRUE(regions->isRegionActive(0));

  // The active region again: nothing happens.
  EXPECT_TRUE(regions->setActiveRegion(1u, nullptr));
  EXPECT_TRUE(journal.take().empty());

  // Out to the surrounding region: b goes, a keeps its connection.
  ASSERT_TRUE(regions->setActiveRegion("a", nullptr));
  // Region a belongs to both chains, so there is no enable line for ra, but its coverage is
  // enabled again. What leaves gives up its coverage first, then its connection, then its iso
  // fields.
  EXPECT_EQ(journal.take(), (Entries{"disableCoverage 1", "disable parent=ra", "removeIsoFields 1",
                                     "enableCoverage 0"}));
  EXPECT_EQ(regions->getActiveRegion(), 0u);
  EXPECT_FALSE(regions->isRegionActive(1));

  // To an unrelated region: the old chain goes before the new one comes.
  ASSERT_TRUE(regions->setActiveRegion("d", nullptr));
  EXPECT_EQ(journal.take(), (Entries{"disableCoverage 0", "disable parent=", "removeIsoFields 0",
                                     "enable rd parent= allowed=1", "addIsoFields _ 3", "reinitEllipsoid 13"}));
  regions->resetActiveRegion();
  EXPECT_EQ(regions->getActiveRegion(), kInvalid);
  EXPECT_EQ(journal.take(), (Entries{"disable parent=", "removeIsoFields 3"}));
}

// A region loads its own places list; one that names none loads the
// dataset's list again, once per switch, which the switch's reload dropped.
TEST_F(DynamicRegions, ARegionWithoutAPlacesListOfItsOwnLoadsTheDatasets) {
  struct Case {
    std::string settings;
    std::string region;
    Entries asked;
  };
  // Both lines are needed before there is a dataset list to fall back on: the first has it loaded
  // at start, the second names it.
  const std::string dataset = "AVAILABILITY/LOCAL_TOC_SHAPEFILE=1\nLOCAL_SHAPE_TOC_BASENAME_0=summits\n";
  // A region's own list is asked for with its NAME as prefix. In the second case a has none and
  // loads the dataset's list with the empty prefix, b loads its own, and c has none either but
  // finds the dataset's list already loaded, so nothing more is asked for.
  const std::vector<Case> cases = {
      {dataset, "c", {"reload 1", "load ''"}},
      {dataset + "b/LOCAL_SHAPE_TOC_BASENAME_0=huts\n", "c", {"reload 1", "load ''", "load 'b'"}},
      {dataset + "b/LOCAL_SHAPE_TOC_BASENAME_0=huts\n", "b", {"reload 1", "load ''", "load 'b'"}},
      // No list of the dataset's to fall back on, or none loaded at start.
      {"", "b", {"reload 1", "load 'a'", "load 'b'"}},
      {"LOCAL_SHAPE_TOC_BASENAME_0=summits\n", "a", {"reload 1", "load 'a'"}},
      {dataset + "FORCE_OVERRIDE_TOC_BASENAME=forced\n", "a", {"reload 1", "load 'a'"}},
  };
  for (const Case& c : cases) {
    // A new recorder for each case, set before make hands it to the service. Otherwise the lines
    // of the case before would still be in it.
    places = std::make_shared<RecordingPlaces>();
    auto regions = make(kChain, c.settings);
    ASSERT_TRUE(regions->setActiveRegion(c.region, nullptr));
    EXPECT_EQ(places->asked, c.asked) << c.settings << " to " << c.region;
  }
}

TEST_F(DynamicRegions, ARefusedRegionBringsThePreviousChainBackWithoutNetwork) {
  auto regions = make(kChain);
  coverage->journalEnables = false;
  ASSERT_TRUE(regions->setActiveRegion("b", nullptr));
  // Taking the journal empties it, so the check below sees only the refused switch.
  journal.take();
  slots.refuse["rd"] = true;
  EXPECT_FALSE(regions->setActiveRegion("d", nullptr));
  // In order: a and b go, outermost first; rd is tried with connections allowed and refused, and
  // its iso fields are removed; then ra and rb come back with allowed=0. The way back does not
  // connect again, it uses what is there locally.
  EXPECT_EQ(journal.take(),
            (Entries{"disable parent=", "removeIsoFields 0", "disable parent=ra", "removeIsoFields 1",
                     "enable rd parent= allowed=1", "removeIsoFields 3", "enable ra parent= allowed=0",
                     "addIsoFields _ 0", "reinitEllipsoid 13", "enable rb parent=ra allowed=0", "addIsoFields _ 1",
                     "reinitEllipsoid 13"}));
  EXPECT_EQ(regions->getActiveRegion(), 1u);
  EXPECT_FALSE(regions->isRegionActive(3));
  // Connections were forbidden only for the way back and must be allowed again afterwards, or
  // later switches would stay without network.
  EXPECT_TRUE(display->connectionsAllowed());
}

// Every collection is handed to the sink once; the sink gets back to switch
// off only what it holds, and holds nothing when every region is off.
TEST_F(DynamicRegions, EachCollectionReachesTheSinkOnceAndLeavesItWithItsRegion) {
  auto regions = make(kChain);
  ASSERT_TRUE(regions->setActiveRegion("b", nullptr));
  // enabled() counts the requests since the start and never goes down, held() gives what is on
  // now. Their difference shows collections that left or were refused.
  EXPECT_EQ(slots.enabled(), 2u);
  EXPECT_EQ(slots.held().size(), 2u);
  ASSERT_TRUE(regions->setActiveRegion("b", nullptr));
  ASSERT_TRUE(regions->setActiveRegion("c", nullptr));
  EXPECT_EQ(slots.enabled(), 3u) << "a and b stay on; only c is new";
  EXPECT_EQ(slots.held().size(), 3u);
  ASSERT_TRUE(regions->setActiveRegion("d", nullptr));
  // Three regions leave and one comes: the count goes from 3 to 4 while only rd is held.
  EXPECT_EQ(slots.enabled(), 4u);
  EXPECT_EQ(slots.held().size(), 1u);

  slots.refuse["ra"] = true;
  EXPECT_FALSE(regions->setActiveRegion("a", nullptr));
  // Four requests so far, one for ra, which is refused, and one to open rd again make six.
  EXPECT_EQ(slots.enabled(), 6u) << "a refused, then d back";
  EXPECT_EQ(slots.held().size(), 1u) << "the refused one is not kept";
  regions->resetActiveRegion();
  EXPECT_TRUE(slots.held().empty());
  // The sink writes this line when it is told to switch off something it does not have. Its
  // absence shows that the refused collection was not handed back as if it were open.
  for (const std::string& line : journal.take())
    EXPECT_NE(line, "disable of a collection not held");
}

// Nobody to open a region: no region comes on, and what was made for it
// goes again (the sanitizer suites see a leak).
TEST_F(DynamicRegions, WithoutASinkNoRegionComesOn) {
  // Read by make, so it has to be set before the service is made.
  withSink = false;
  std::size_t warned = 0;
  MultiDatasetDynamicRegions* regions = nullptr;
  {
    // The warning comes while the service is constructed. The block ends the capture before the
    // switch, so only messages of the construction are counted.
    testsupport::LogCapture log;
    regions = make(kChain);
    warned = log.count("SkyBox exchange won't work");
  }
  EXPECT_EQ(warned, 1u);
  EXPECT_FALSE(regions->setActiveRegion("b", nullptr));
  EXPECT_EQ(regions->getActiveRegion(), kInvalid);
  EXPECT_FALSE(regions->isRegionActive(0));
  // The switch stops at a, the outermost region: its iso fields are removed and b is not tried.
  // There is no enable line, as the renderer was never asked.
  EXPECT_EQ(journal.take(), (Entries{"removeIsoFields 0"}));
  EXPECT_EQ(slots.enabled(), 0u);
}

TEST_F(DynamicRegions, ARefusalWithoutAPreviousRegionKeepsWhatOpened) {
  auto regions = make(kChain);
  slots.refuse["rc"] = true;
  // False means the target was not reached, not that nothing changed. With no earlier chain to go
  // back to, a and b stay on and b, the innermost that opened, becomes the active region.
  EXPECT_FALSE(regions->setActiveRegion("c", nullptr));
  EXPECT_TRUE(regions->isRegionActive(0));
  EXPECT_TRUE(regions->isRegionActive(1));
  EXPECT_FALSE(regions->isRegionActive(2));
  EXPECT_EQ(regions->getActiveRegion(), 1u);
  EXPECT_EQ(regions->getCurrentSkyStyle(), "summer");
}

TEST_F(DynamicRegions, AnAbortFromAnotherThreadTurnsConnectionsOffForTheRestOfTheSwitch) {
  auto regions = make(kChain);
  // Two signals make the order certain without any sleeping: `waiting` says the switch has reached
  // ra, `released` says the abort has been made.
  std::promise<void> waiting, released;
  std::shared_future<void> release = released.get_future().share();
  // Runs on the switching thread and holds it inside the opening of ra until the abort is through.
  // The check for "ra" also keeps set_value to one call, since a second on the same promise would
  // throw.
  slots.beforeAnswer = [&](const std::string& region) {
    if (region == "ra") {
      waiting.set_value();
      release.wait();
    }
  };
  // Plays the part of the user interface, which asks for the abort while the switch is blocked.
  // abortSyncPersistents must not wait for the switch to finish, or both threads would hang here.
  std::thread gui([&] {
    waiting.get_future().wait();
    regions->abortSyncPersistents();
    released.set_value();
  });
  // EXPECT and not ASSERT: leaving the test before the join would destroy a running thread and end
  // the process. The switch succeeds despite the abort, which takes away the network but not the
  // regions.
  EXPECT_TRUE(regions->setActiveRegion("c", nullptr));
  gui.join();
  // Keeps only the openings and the interruption. ra was asked for before the abort and still has
  // allowed=1; rb and rc come after it and have allowed=0.
  Entries enables;
  for (const std::string& line : journal.take())
    if (line.rfind("enable r", 0) == 0 || line == "interruptConnections")
      enables.push_back(line);
  EXPECT_EQ(enables, (Entries{"enable ra parent= allowed=1", "interruptConnections", "enable rb parent=ra allowed=0",
                              "enable rc parent=rb allowed=0"}));
  EXPECT_TRUE(display->connectionsAllowed()) << "restored after the switch";

  // The flag went with that switch: the next one connects again.
  slots.beforeAnswer = nullptr;
  ASSERT_TRUE(regions->setActiveRegion("d", nullptr));
  // Three regions leave first, each with a disable and a removeIsoFields line, which fill places 0
  // to 5. The opening of rd is therefore at place 6.
  EXPECT_EQ(journal.take().at(6), "enable rd parent= allowed=1");
}

TEST_F(DynamicRegions, SurroundingNameCyclesEndTheChain) {
  // The chain starts at the region itself and goes outwards until a name leads to a region it
  // already has. In the ring, a lies in c, c in b and b in a: 0, 2, 1, and the next would be 0
  // again, so it ends.
  const struct {
    const char* what;
    std::string file;
    std::vector<unsigned> chainOfFirst;
  } cases[] = {{"a and b name each other", group("a", "b") + group("b", "a"), {0, 1}},
               {"a names itself", group("a", "a") + group("b", ""), {0}},
               {"a ring of three", group("a", "c") + group("b", "a") + group("c", "b"), {0, 2, 1}}};
  for (const auto& c : cases) {
    testsupport::LogCapture log;
    auto regions = make(c.file);
    std::set<unsigned> chain;
    std::vector<unsigned> order;
    // The order is filled innermost first, the reverse of the order in which a switch opens the
    // regions.
    regions->getRegions2Activate(0, chain, order);
    EXPECT_EQ(order, c.chainOfFirst) << c.what;
    EXPECT_TRUE(regions->setActiveRegion(0u, nullptr)) << c.what;
    EXPECT_EQ(regions->getActiveRegion(), 0u) << c.what;
    for (unsigned region : c.chainOfFirst)
      EXPECT_TRUE(regions->isRegionActive(region)) << c.what;
    regions->resetActiveRegion();
    journal.take();
  }
}

TEST_F(DynamicRegions, CoverageCommandsCoverTheChain) {
  auto regions = make(kChain + group("w", "", "REGION_NAME=rw\nTERRAIN_STYLES_0=winter=winter\nTERRAIN_STYLES_1=x=y\n"
                                     "DISPLAY_NAME=w\nDISPLAY_NAME_EN=w\nDISPLAY_NAME_DE=w\n"));
  using S = OfflineCoverageAPI;
  // The place in this list is the coverage index. Coverages 1 and 3 both belong to rb, while 4
  // carries the NAME "b", which is no region's REGION_NAME and so belongs to none of them.
  coverage->entries = {{"ra", "", S::CoverageUpToDate},        {"rb", "", S::CoverageUpdateAvailable},
                       {"rd", "Named", S::CoverageOutdated},    {"rb", "", S::CoverageDownloadFailed},
                       {"b", "", S::CoverageNotInstalled},      {"rc", "", S::CoverageDownloading},
                       {"rw", "", S::CoverageUpToDate}};
  // The chain of b is a and b: coverage 0 from ra, 1 and 3 from rb. For c, coverage 5 from rc is
  // added.
  EXPECT_EQ(regions->getCoverageIndices(1), (std::vector<unsigned>{0, 1, 3}));
  EXPECT_EQ(regions->getCoverageIndices(2), (std::vector<unsigned>{0, 1, 3, 5}));
  EXPECT_EQ(regions->findFirstRegionAssociatedToCoverage(3), 1u);
  EXPECT_EQ(regions->findFirstRegionAssociatedToCoverage(4), kInvalid);
  // Compared with NAME, not REGION_NAME: only a coverage associated with "b".
  EXPECT_EQ(regions->findFirstCoverageAssociatedToRegion(1), kInvalid);
  // A coverage's own title goes first. Coverage 6 has none and gets a title built from its
  // region's display name and the style; coverage 4 has neither title nor region and stays empty.
  EXPECT_EQ(regions->getCoverageTitle(2), "Named");
  EXPECT_EQ(regions->getCoverageTitle(6), "w Winter");
  EXPECT_EQ(regions->getCoverageTitle(4), "");

  // Downloads the whole chain whatever the status, so coverage 0 is fetched although it is up to
  // date.
  EXPECT_EQ(regions->downloadCoverages(1), 3u);
  EXPECT_EQ(journal.take(), (Entries{"download 0", "download 1", "download 3"}));
  // Coverage 0 is up to date and left out. Coverage 1 has an update and is removed before its
  // download; 3 failed to download, so there is nothing to remove first. The result counts
  // coverages, two, not the three calls.
  EXPECT_EQ(regions->updateCoverages(1), 2u);
  EXPECT_EQ(journal.take(), (Entries{"remove 1", "download 1", "download 3"}));

  // The status picks what is removed from the chain, except that CoverageNotInstalled removes it
  // whole. CoverageUpdateAvailable also takes an outdated coverage, as number 2 of region d shows.
  const struct {
    S::CoverageStatus status;
    unsigned region;
    Entries removed;
  } cases[] = {{S::CoverageNotInstalled, 1, {"remove 0", "remove 1", "remove 3"}},
               {S::CoverageUpToDate, 1, {"remove 0"}},
               {S::CoverageUpdateAvailable, 3, {"remove 2"}},
               {S::CoverageDownloading, 2, {"remove 5"}}};
  for (const auto& c : cases) {
    EXPECT_EQ(regions->removeCoverages(c.region, c.status), c.removed.size()) << c.status;
    EXPECT_EQ(journal.take(), c.removed) << c.status;
  }
}

TEST_F(DynamicRegions, RegionCameraNeedsTheCurrentEllipsoid) {
  // The CAMERA_POS in `extra` replaces the one from group, so e, region 4, is the only one whose
  // camera differs from the others.
  auto regions = make(kChain + group("e", "", "CAMERA_POS=(46.5, 11.9, 3500)\nCAMERA_HEADING=90\n"));
  // Each new connection jumps to its region's camera, the switch ends at the target's.
  ASSERT_TRUE(regions->setActiveRegion("b", nullptr));
  // Numbers are recorded with four significant digits, so -105.48 appears as -105.5.
  const std::string start = "setCamera 37.58 -105.5 4400 0 0";
  EXPECT_EQ(navigation->calls, (Entries{start, start, start}));
  navigation->calls.clear();
  EXPECT_TRUE(regions->setRegionCamera(4));
  // The heading is given in degrees in the file and passed on in radians: 90 becomes 1.571.
  EXPECT_EQ(navigation->calls, Entries{"setCamera 46.5 11.9 3500 1.571 0"});
  // From here on the collision double reports positions as outside the current ellipsoid, so even
  // region 0 is refused. Index 5 is one past the last region.
  collision->inside = false;
  EXPECT_FALSE(regions->setRegionCamera(0));
  EXPECT_FALSE(regions->setRegionCamera(5));
  // Still the one call from before: a refused camera does not move the view.
  EXPECT_EQ(navigation->calls.size(), 1u);
}

TEST_F(DynamicRegions, RegionCameraUnderTheGroundIsNotUsed) {
  auto regions = make(kChain + group("e", "", "CAMERA_POS=(46.5, 11.9, 3500)\n"));
  // The camera of e is at 3500 metres, so ground at 3600 covers it and ground at 3400 lies below
  // it.
  regionstest::FlatGround ground(3600);
  collision->ground = &ground;
  EXPECT_FALSE(regions->setRegionCamera(4));
  EXPECT_TRUE(navigation->calls.empty());
  regionstest::FlatGround lower(3400);
  collision->ground = &lower;
  EXPECT_TRUE(regions->setRegionCamera(4));
  EXPECT_EQ(navigation->calls, Entries{"setCamera 46.5 11.9 3500 0 0"});
  // The grounds are local to this test, but the collision double lives on into TearDown. Without
  // this it would keep a pointer to an object that is gone.
  collision->ground = nullptr;
}

TEST_F(DynamicRegions, AStyleNeedsATerrainWithItsChannel) {
  auto regions = make(kChain);
  // The calls are refused for different reasons. For the last one the region is on and "summer" is
  // in its table, so only the terrain dataset is lacking.
  EXPECT_FALSE(regions->setRegionStyle(0, "summer")) << "not active";
  ASSERT_TRUE(regions->setActiveRegion(0u, nullptr));
  EXPECT_FALSE(regions->setRegionStyle(0, "winter")) << "not in its table";
  EXPECT_FALSE(regions->setRegionStyle(0, "summer")) << "no terrain dataset yet";
}

namespace {

// The service started by its provider over recording services; the start
// region comes from the dataset's DEFAULT_REGION.
struct ProvidedRegions {
  explicit ProvidedRegions(const std::string& regionsFile)
      : folders("DYNAMIC_REGIONS_CONFIG_FILE=regions.ini\nDEFAULT_REGION=b\n") {
    // The members are complete by now, but the provider reads the file only at startup and shares
    // this asset object, so adding it here is early enough.
    assets->files["regions.ini"] = regionsFile;
    // From providers of the test's own: one made earlier in the process
    // keeps its service.
    for (SubsystemProvider* provider : std::initializer_list<SubsystemProvider*>{
             &configuration, &assetLoader, &navigation, &languages, &collision, &coverage, &renderer,
             &shapes, &geography, &displayProvider})
      providers.use(*provider);
    providers.add<MultiDatasetDynamicRegionsProvider>();
    // Created last, after the providers above have been registered.
    manager = providers.createSubsystemManager();
  }
  template <class T> using Instance = InstanceAPIProvider<T>;

  Journal journal;
  // Has to stay above `configuration`, whose initialiser reads from it.
  regionstest::ConfiguredFolders folders;
  std::shared_ptr<DisplayInformationAPI> display =
      std::make_shared<DisplayInformationAPI>(640, 480, DisplayInformationAPI::Upright, true, nullptr);
  std::shared_ptr<regionstest::MemoryAssets> assets = std::make_shared<regionstest::MemoryAssets>();
  Instance<ConfigurationAPI> configuration{"ConfigurationAPI", "test", folders.configuration};
  Instance<AssetLoaderAPI> assetLoader{"AssetLoaderAPI", "test", assets};
  Instance<NavigationAPI> navigation{"NavigationAPI", "test", std::make_shared<regionstest::RecordingNavigation>()};
  Instance<InternationalizationAPI> languages{"InternationalizationAPI", "test",
                                             std::make_shared<DummyInternationalization>(INIFile())};
  Instance<LegacyCollisionAPI> collision{"LegacyCollisionAPI", "test",
                                         std::make_shared<regionstest::RecordingCollision>(journal)};
  Instance<OfflineCoverageAPI> coverage{"OfflineCoverageAPI", "test",
                                        std::make_shared<regionstest::RecordingCoverage>(journal)};
  // Kept next to its provider so that a test can ask which collections are held. It needs journal
  // and display, which are declared above.
  std::shared_ptr<regionstest::InterruptingRenderer> sink =
      std::make_shared<regionstest::InterruptingRenderer>(journal, *display);
  Instance<KorvaneRendererAPI> renderer{"KorvaneRendererAPI", "test", sink};
  // The shape database is not needed for a region switch.
  Instance<ShapeDatabaseAPI> shapes{"ShapeDatabaseAPI", "test", nullptr};
  Instance<GeographyAPI> geography{"GeographyAPI", "test", std::make_shared<GeographyAPI>()};
  Instance<DisplayInformationAPI> displayProvider{"DisplayInformationAPI", "test", display};
  testsupport::Providers providers;
  // Declared last and so destroyed first, before the providers and the objects they give out.
  std::unique_ptr<SubsystemManager> manager;
};

} // namespace

TEST(DynamicRegionsProvider, StartsWithTheDefaultRegionActive) {
  ProvidedRegions provided(kChain);
  // The test itself switches nothing on: region 1 is active below because DEFAULT_REGION=b, and
  // its chain brings a along, which makes two collections in the sink.
  ASSERT_TRUE(provided.manager->startupSubsystem("DynamicRegionsAPI"));
  auto regions = provided.manager->leaseAPI<DynamicRegionsAPI>();
  EXPECT_EQ(regions->getRegionCount(), 4u);
  EXPECT_EQ(regions->getActiveRegion(), 1u);
  EXPECT_EQ(provided.sink->held().size(), 2u) << "the renderer is the region sink";
  // Switches off while the service is still leased, so the sink is empty before the manager goes.
  regions->resetActiveRegion();
  EXPECT_TRUE(provided.sink->held().empty());
}

TEST(DynamicRegionsProvider, ARegionWithoutItsEllipsoidCentreStopsTheStart) {
  // Region a is complete and only b lacks its centre. One incomplete region is enough to stop the
  // whole service.
  ProvidedRegions provided(group("a", "") + "[b]\nNAME=b\nCAMERA_POS=(37.5, -105.5, 4000)\n");
  // Starts as true, so the check below holds only if the startup really returned false.
  bool started = true;
  std::size_t logged = 0;
  {
    testsupport::LogCapture log;
    started = provided.manager->startupSubsystem("DynamicRegionsAPI");
    logged = log.count("ELLIPSOID_CENTER");
  }
  // The exception of the constructor does not reach the caller here. The startup returns false,
  // and the reason stays with the subsystem, giving section and key of the entry.
  const std::string error = provided.manager->getSubsystem("DynamicRegionsAPI")->getLastError();
  EXPECT_FALSE(started);
  EXPECT_NE(error.find("b/ELLIPSOID_CENTER"), std::string::npos) << error;
  EXPECT_GE(logged, 1u);
}
