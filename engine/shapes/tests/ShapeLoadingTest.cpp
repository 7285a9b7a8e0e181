// Loading shape collections into the database: local collections from the
// shape folders and a collection from a loader that answers on a thread of
// its own, ingestion into the stage, the octree and the tree, reloads,
// languages, bad input, and the per-shape queries over loaded shapes.

#include "engine/shapes/tests/AlpsCollection.h"
#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"
#include "engine/shapes/tests/ShapeTestSupport.h"

#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/render/Camera.h"
#include "engine/shapes/database/PointShapeOctree.h"
#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/shapes/render/ShapeRenderableHandle.h"
#include "engine/shapes/shptoc/ShapeDataLoader.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "engine/shapes/tests/ShapeInspection.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace shapedbtest;
namespace fs = boost::filesystem;

// Loads small collections into a shape database and checks that the stage, the tree, the octree
// and the id mappings agree afterwards. Loaded prepares settings, services and files, and its
// make() or load() must come after the test has finished changing them. Records come from files,
// from ThreadedLoader on a worker thread, or from HeldLoader when the test releases them. The
// later tests reload, switch language or query while records are still under way, and
// ProbingRenderer checks that the stages are reached without the database mutex held.
const std::string kBaseSettings = "NO_ENTRY_0=Huts\n"
                                  "LOCAL_SHAPE_TOC_BASENAME_0=alps\n"
                                  "FLYTO_DISTANCE_FIELD=FLY\n";

// A database over the alps collection written into the shape folder.
struct Loaded {
  // Pass write as false when the files must be absent, come from a network loader, or are written
  // by the test under another base name.
  explicit Loaded(const alps::Collection& collection, const std::string& settings = kBaseSettings,
                  const std::string& language = "de", bool write = true)
      : service(settings), i18n(languages(language)), geography(std::make_shared<GeographyAPI>()),
        renderer(std::make_shared<HostRenderer>()) {
    // The shape folders are registered for the whole process: the base
    // names point into this test's own folder instead.
    folder = service.env.dir() / "shapes";
    INIFile& ini = service.configuration->getConfiguration();
    // A name such as "alps" becomes a path ending in shapes/alps. Keys the test did not set stay
    // absent, which the case without a base name depends on.
    for (const char* key : {"LOCAL_SHAPE_TOC_BASENAME_0", "LOCAL_SHAPE_TOC_BASENAME_1",
                            "valley/LOCAL_SHAPE_TOC_BASENAME_0", "FORCE_OVERRIDE_TOC_BASENAME"})
      if (ini.hasParam(key))
        ini.setString(key, (folder / ini.getString(key)).string());
    if (write)
      collection.write(folder);
  }

  // Uses whatever renderer the fixture holds at this moment, so a test can put in its own before
  // calling. The reference stays good while the fixture keeps its database.
  TestDatabase& make() {
    database = startedDatabase<TestDatabase>(service.configuration, nullptr, geography, renderer, i18n);
    return *database;
  }
  // The outcome goes into result because the database is what is returned; callers have to check
  // it themselves.
  TestDatabase& load(const std::string& prefix = "") {
    TestDatabase& db = make();
    result = db.loadLocalTOCDatabase(prefix);
    return db;
  }
  ShapeRenderStage& stage() { return *renderer->getNewShapeRenderStage(); }

  // The services are declared before the database, so on destruction the fixture lets go of the
  // database first.
  ConfiguredService service;
  std::shared_ptr<InternationalizationAPI> i18n;
  std::shared_ptr<GeographyAPI> geography;
  std::shared_ptr<HostRenderer> renderer;
  std::shared_ptr<TestDatabase> database;
  fs::path folder;
  bool result = false;
};

TEST(ShapeLoadingTest, LocalCollectionBecomesRenderablesTreeEntriesAndOctreePoints) {
  Loaded f{alps::Collection()};
  TestDatabase& db = f.make();
  int changes = 0;
  db.connectShapesChangeSlot([&changes] { ++changes; });
  ASSERT_TRUE(db.loadLocalTOCDatabase(""));
  // One signal for the whole load, not one for each shape.
  EXPECT_EQ(1, changes);

  // The hut files under the aggregated Food/Huts and is not listed.
  // In walking order: a group's own entries, then its sub-groups by name.
  EXPECT_EQ((std::vector<ShapeDatabaseAPI::ShapeId>{alps::Hotel, alps::ChairLift, alps::TBar, alps::Summit}),
            db.shapeIds());
  // The hut's record is fetched too: being left out of the list does not keep a shape from being
  // loaded, drawn and put in the octree.
  EXPECT_EQ(5u, db.receivedIds().size());
  EXPECT_EQ(4u, f.stage().countIcons()); // three points and the chair lift's icon
  EXPECT_EQ(2u, f.stage().countLineStrings());
  EXPECT_EQ(1u, f.stage().countGroupNodes());
  EXPECT_EQ(5u, db.getOctreeSize());
  EXPECT_EQ(32, db.getUTMZone());

  // Every shape's renderable hangs in its tree entry.
  EXPECT_EQ(1u, db.getShapeRenderableCount("Lifts/Chair lifts"));
  // The count takes in the sub-groups, so the chair lift of the line above is one of these two.
  EXPECT_EQ(2u, db.getShapeRenderableCount("Lifts"));
  EXPECT_EQ(1u, db.getShapeRenderableCount("Food/Huts"));
  for (std::uint32_t id : {alps::Summit, alps::Hut, alps::Hotel, alps::ChairLift, alps::TBar}) {
    // Zero stands for no renderable. The id has to survive the trip to its renderable and back.
    const ShapeRenderableID renderable = db.getShapeRenderableIDFromShapeID(id);
    EXPECT_NE(0u, renderable) << id;
    EXPECT_EQ(id, db.getShapeIDFromShapeRenderableID(renderable));
  }
  EXPECT_EQ("Gipfel", db.getShapeObject(alps::Summit)->getName());

  // The chair lift: a group of its line and its icon, a quarter along.
  ShapeRenderableHandle* group = f.stage().getShapeRenderableHandle(db.getShapeRenderableIDFromShapeID(alps::ChairLift));
  ASSERT_NE(nullptr, group);
  ASSERT_EQ(2u, group->getChildren().size());
  ASSERT_EQ(1u, db.iconNames().size());
  EXPECT_EQ("lift", db.iconNames().begin()->second);
  // Its open-status link starts unknown.
  ASSERT_EQ(1u, db.statusUpdates.size());
  // The update goes to the icon, not to the group that the shape's own id leads to.
  EXPECT_EQ(db.iconNames().begin()->first, db.statusUpdates[0].first);
  EXPECT_EQ(2, db.statusUpdates[0].second);
  EXPECT_EQ(1u, db.liftStatusIcons(17));
}

TEST(ShapeLoadingTest, LineIconSitsAtItsFractionOfTheLength) {
  // The line runs 20 units east through points at 0, 10 and 20. A quarter is therefore 5, which
  // falls between two vertices and has to be interpolated.
  struct Case {
    const char* what;
    std::optional<double> fraction;
    double east; // offset from the line's start
  } cases[] = {{"a quarter", 0.25, 5.0}, {"the default half", std::nullopt, 10.0}, {"the start", 0.0, 0.0}};
  for (const Case& c : cases) {
    alps::Collection collection;
    shapebuilder::FieldValues values{{"ICON", std::string("lift")}, {"NAME", std::string("Gondel")}};
    // A record without the field takes the default.
    shptoc::ShapeTemplate t = alps::lineTemplate();
    if (c.fraction)
      values["ICON_POS"] = *c.fraction;
    else
      t.fieldDefs().erase("ICON_POS");
    // Registered under a number of its own, so the lines already in the collection keep their
    // template.
    collection.collection.toc().shapeTemplates()[9] = t;
    collection.add(9, {"Lifts", "Gondolas"}, "Gondel", 9, values,
                   alps::line({{alps::kEast, alps::kNorth, 100}, {alps::kEast + 10, alps::kNorth, 100},
                               {alps::kEast + 20, alps::kNorth, 100}}));
    Loaded f(collection);
    TestDatabase& db = f.load();
    ASSERT_TRUE(f.result) << c.what;
    ShapeRenderableHandle* group = f.stage().getShapeRenderableHandle(db.getShapeRenderableIDFromShapeID(9));
    ASSERT_NE(nullptr, group) << c.what;
    const std::vector<ShapeRenderableID> children = group->getChildren();
    ASSERT_EQ(2u, children.size()) << c.what;
    // The icon's anchor is what its estimated distance from that point
    // measures: nothing.
    // The icon stands nearest to the anchor of its fraction.
    const ShapeRenderableID icon = children[1];
    double nearest = 0.0;
    float least = std::numeric_limits<float>::max();
    // The distance is measured from five candidate points, and the closest one names the anchor.
    // The result is one of these listed values, so comparing doubles exactly is fine.
    for (double east : {0.0, 5.0, 10.0, 15.0, 20.0}) {
      Vector3<double> at;
      ASSERT_TRUE(f.geography->transformProjectedToCartesian(
          Vector3<float>(float(alps::kEast + east), float(alps::kNorth), 10.0f), alps::kSrs, at));
      const float distance = f.stage().getEstimatedDistance(icon, at);
      if (distance < least) {
        least = distance;
        nearest = east;
      }
    }
    EXPECT_EQ(c.east, nearest) << c.what;
  }
}

TEST(ShapeLoadingTest, SharedIdGivesOneObjectOneRequestAndTwoTreeEntries) {
  alps::Collection collection;
  // The summit's id is filed a second time, under another group.
  collection.addPoint(alps::Summit, {"Views"}, "Gipfel", alps::kEast, alps::kNorth, 1000, {{"FLY", 123.0}});
  Loaded f(collection);
  TestDatabase& db = f.load();
  ASSERT_TRUE(f.result);
  EXPECT_EQ(2u, db.treeEntriesOf(alps::Summit));
  // Two filings must not lead to two requests, or the record would be drawn twice.
  EXPECT_EQ(1u, db.requestedIds().count(alps::Summit));
  // Both entries hold the one renderable, so each group counts it.
  EXPECT_EQ(1u, db.getShapeRenderableCount("Peaks"));
  EXPECT_EQ(1u, db.getShapeRenderableCount("Views"));
  EXPECT_EQ(4u, f.stage().countIcons()); // the summit once
}

TEST(ShapeLoadingTest, OctreeGetsTheUTMPositionAtATenthOfTheHeight) {
  struct Case {
    const char* srs;
    int zone;
    bool south;
  } cases[] = {{alps::kSrs, 32, false},
               {"+proj=utm +zone=33 +south +datum=WGS84 +units=m +no_defs", 33, true},
               {"+proj=tmerc +lat_0=0 +lon_0=9 +k=0.9996 +x_0=500000 +y_0=0 +datum=WGS84 +units=m", -1, false}};
  for (const Case& c : cases) {
    alps::Collection collection("DE", c.srs);
    Loaded f(collection);
    TestDatabase& db = f.load();
    ASSERT_TRUE(f.result) << c.srs;
    EXPECT_EQ(c.zone, db.getUTMZone()) << c.srs;
    // The expected point uses height 100, a tenth of the summit's height.
    Vector3<double> expected;
    if (c.zone > 0)
      ASSERT_TRUE(f.geography->transformUTMtoCartesian(Vector3<double>(alps::kEast, alps::kNorth, 100.0),
                                                       unsigned(c.zone), c.south, expected));
    else
      ASSERT_TRUE(f.geography->transformProjectedToCartesian(Vector3<float>(alps::kEast, alps::kNorth, 100.0f),
                                                             c.srs, expected));
    // Without this flag a missing summit would pass unnoticed, since the check inside the walk
    // would never run.
    bool found = false;
    ShapeLoadingInspection::octree(db.loading()).forEachItem([&](const PointShapeOctree::Item& item) {
      if (item.second == alps::Summit) {
        found = true;
        EXPECT_LT((item.first - expected).length(), 1.0) << c.srs;
      }
    });
    EXPECT_TRUE(found) << c.srs;
  }
}

TEST(ShapeLoadingTest, PerShapeQueries) {
  Loaded f{alps::Collection()};
  TestDatabase& db = f.load();
  ASSERT_TRUE(f.result);

  // A point's own viewing distance.
  const FlyToInformation summit = db.getFlyToInformation(alps::Summit);
  EXPECT_FLOAT_EQ(123.0f, summit.height);
  EXPECT_FLOAT_EQ(123.0f, summit.distance);
  EXPECT_NEAR(11.3, summit.target.lon, 0.2);
  EXPECT_NEAR(46.5, summit.target.lat, 0.2);
  // A small line: the least distance, half of it as height.
  const FlyToInformation lift = db.getFlyToInformation(alps::ChairLift);
  EXPECT_FLOAT_EQ(500.0f, lift.distance);
  EXPECT_FLOAT_EQ(250.0f, lift.height);

  std::vector<Vector3<float>> points;
  // An unknown id gives an empty reference and no points, while calcDistance further down throws
  // for the same id.
  EXPECT_EQ(std::string(), db.getShapeGeometry(99, points));
  EXPECT_TRUE(points.empty());
  db.getShapeGeometryInSrs(alps::ChairLift, points, "+proj=longlat +datum=wgs84 +ellps=wgs84");
  ASSERT_EQ(3u, points.size());
  EXPECT_NEAR(11.3, points[0].x, 0.2);
  EXPECT_NEAR(46.5, points[0].y, 0.2);
  // In its own reference the points come back as stored, z scaled.
  const std::string own = db.getShapeGeometry(alps::ChairLift, points);
  db.getShapeGeometryInSrs(alps::ChairLift, points, own);
  EXPECT_FLOAT_EQ(float(alps::kEast + 10), points[1].x);
  EXPECT_FLOAT_EQ(1500.0f * f.renderer->getShapeZScale(), points[1].z);

  // Distances in render space, from the shape's own position.
  Vector3<double> at;
  ASSERT_TRUE(f.geography->transformProjectedToCartesian(Vector3<float>(alps::kEast, alps::kNorth, 100.0f), alps::kSrs,
                                                         at));
  EXPECT_LT(db.calcDistance(alps::Summit, at), 1.0);
  const double toLift = db.calcDistance(alps::TBar, at);
  // Only a range is checked, which is enough to tell the T-bar's position from the summit's.
  EXPECT_GT(toLift, 90.0);
  EXPECT_LT(toLift, 160.0);
  EXPECT_THROW(db.calcDistance(99, at), std::runtime_error);
  // The hut exists although the list leaves it out.
  EXPECT_TRUE(db.shapeExists(alps::Hut));
  EXPECT_FALSE(db.shapeExists(99));
}

TEST(ShapeLoadingTest, ClassIsTheFirstByNameWhosePatternMatches) {
  Loaded f(alps::Collection(), kBaseSettings +
                                   "SHAPETREE/USE_CLASS_TO_SHAPETREE_MAPPING=1\n"
                                   "SHAPETREE/CLASS_TO_SHAPETREE_0=lift:lifts\n"
                                   "SHAPETREE/CLASS_TO_SHAPETREE_1=chair:CHAIR\n");
  TestDatabase& db = f.load();
  ASSERT_TRUE(f.result);
  // "Lifts/Chair lifts" matches both patterns, in spite of the different case. "chair" wins
  // because it sorts before "lift", although the settings give it second.
  EXPECT_EQ("chair", db.getClass(alps::ChairLift));
  EXPECT_TRUE(db.belongsToClass(alps::ChairLift, "lift"));
  EXPECT_EQ("lift", db.getClass(alps::TBar));
  // No pattern matches the summit, so it gets the general class.
  EXPECT_EQ("shapeobject", db.getClass(alps::Summit));
}

TEST(ShapeLoadingTest, ReloadEmptiesAndLoadsTheRememberedPrefixesAgain) {
  Loaded f(alps::Collection(), "NO_ENTRY_0=Huts\nvalley/LOCAL_SHAPE_TOC_BASENAME_0=alps\n");
  TestDatabase& db = f.load("valley");
  ASSERT_TRUE(f.result);
  EXPECT_FALSE(db.loadLocalTOCDatabase("")); // nothing configured without the prefix
  // The prefix that failed is remembered as well, so the reload below tries it again, and that
  // must not spoil what "valley" brings.
  EXPECT_EQ((std::vector<std::string>{"valley", ""}), db.localPrefixes());

  db.reload(false);
  // The same numbers as after a single load: whatever the first load drew must be gone before the
  // second draws.
  EXPECT_EQ(4u, db.shapeIds().size());
  EXPECT_EQ(4u, f.stage().countIcons());
  EXPECT_EQ(2u, f.stage().countLineStrings());
  EXPECT_EQ(5u, db.getOctreeSize());
  // The status entry kept its key, and holds the new icon only.
  EXPECT_EQ(1u, db.liftStatusIcons(17));

  int changes = 0;
  db.connectShapesChangeSlot([&changes] { ++changes; });
  // With true the remembered prefixes are forgotten too, so nothing is loaded again. The listener
  // still hears of it once.
  db.reload(true);
  EXPECT_EQ(1, changes);
  EXPECT_TRUE(db.shapeIds().empty());
  EXPECT_TRUE(db.localPrefixes().empty());
  EXPECT_EQ(0u, f.stage().countIcons());
  EXPECT_EQ(0u, f.stage().countLineStrings());
  EXPECT_EQ(0u, f.stage().countGroupNodes());
  EXPECT_EQ(0u, db.getOctreeSize());
  EXPECT_EQ(0u, db.getShapeRenderableIDFromShapeID(alps::Summit));
}

TEST(ShapeLoadingTest, LanguageSelectsTheTreeOfItsKey) {
  alps::Collection collection;
  collection.add(20, {"Lifts", "Chairs"}, "Chair lift", alps::kLineTemplate, {{"NAME", std::string("Chair lift")}},
                 alps::line({{alps::kEast, alps::kNorth, 1}, {alps::kEast + 5, alps::kNorth, 1}}), "EN");
  Loaded f(collection);
  TestDatabase& db = f.load();
  ASSERT_TRUE(f.result);
  // The English shape is in the collection but not among the German ones.
  EXPECT_EQ(4u, db.shapeIds().size());
  ASSERT_TRUE(db.selectLanguage("en"));
  // The language "en" finds the tree filed under "EN". The German lines leave the stage, so one
  // line string remains.
  EXPECT_EQ((std::vector<ShapeDatabaseAPI::ShapeId>{20}), db.shapeIds());
  EXPECT_EQ((ShapeDatabaseAPI::StringList{"Chairs"}), db.listShapeCategories("Lifts", false));
  EXPECT_EQ(1u, f.stage().countLineStrings());
}

TEST(ShapeLoadingTest, Latin1NamesAreFiledInUTF8) {
  alps::Collection collection;
  collection.addPoint(50, {"H\xFCtten"}, "Gr\xFCn", alps::kEast, alps::kNorth, 10);
  // Tells the database that the table's names are not UTF-8. Without the conversion, the UTF-8
  // queries below would find no group of that name.
  Loaded f(collection, kBaseSettings + "SHAPELIB_SHAPE_DATABASE/SHAPETOC_IS_UTF8=0\n");
  TestDatabase& db = f.load();
  ASSERT_TRUE(f.result);
  EXPECT_EQ((ShapeDatabaseAPI::StringList{"Gr\xC3\xBCn"}), db.listShapeCategories("H\xC3\xBCtten", false));
  // Its renderable hangs in the converted entry.
  EXPECT_EQ(1u, db.getShapeRenderableCount("H\xC3\xBCtten"));
}

TEST(ShapeLoadingTest, ForcedBaseNameIsTheOnlyOne) {
  alps::Collection collection;
  // Nothing is written under "alps" or "missing", so the load can succeed only through the forced
  // name.
  Loaded f(collection, kBaseSettings + "LOCAL_SHAPE_TOC_BASENAME_1=missing\nFORCE_OVERRIDE_TOC_BASENAME=forced\n",
           "de", false);
  collection.write(f.folder, "forced");
  f.load();
  EXPECT_TRUE(f.result);
  EXPECT_EQ(4u, f.database->shapeIds().size());
}

TEST(ShapeLoadingTest, MissingFilesAndNoBaseName) {
  struct Case {
    const char* what;
    std::string settings;
    bool write;
    const char* missing; // removed after writing
    bool result;
    std::vector<const char*> messages;
    std::size_t listed, icons;
  } cases[] = {
      {"no base name", "NO_ENTRY_0=Huts\n", false, nullptr, false,
       {"No basename for local TOC database specfied. For key: LOCAL_SHAPE_TOC_BASENAME"}, 0, 0},
      {"no TOC", kBaseSettings, false, nullptr, false, {"/alps.toc not found"}, 0, 0},
      // Every shape is filed, none drawn.
      {"no data file", kBaseSettings, true, "alps.dat", true,
       {"/alps.dat not found", "ShapeDataLoader could not be initialized!",
        "Failed condition: m_ShapeDataLoader != 0"},
       4, 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Loaded> f;
    // The counts are copied out because the log capture ends with the block, while the fixture is
    // needed after it.
    std::vector<std::size_t> logged;
    {
      testsupport::LogCapture log;
      f = std::make_unique<Loaded>(alps::Collection(), c.settings, "de", c.write);
      // Removed between writing and loading, since the database looks for its files only at load.
      if (c.missing)
        fs::remove(f->folder / c.missing);
      f->load();
      for (const char* message : c.messages)
        logged.push_back(log.count(message));
    }
    EXPECT_EQ(c.result, f->result) << c.what;
    for (std::size_t i = 0; i < logged.size(); ++i)
      EXPECT_NE(0u, logged[i]) << c.what << ": " << c.messages[i];
    EXPECT_EQ(c.listed, f->database->shapeIds().size()) << c.what;
    EXPECT_EQ(c.icons, f->stage().countIcons()) << c.what;
  }
}

TEST(ShapeLoadingTest, BadRecordsCostOnlyTheirOwnShape) {
  shptoc::ShapeTemplate odd;
  odd.fieldDefs()["ODD"] = {1, 0, 0};
  odd.setGeometryType(0x80000001u);
  struct Case {
    const char* what;
    // Adds one bad shape to the good collection. The expected counts for the first two cases are
    // therefore those of the collection alone, 4 icons and 2 lines.
    std::function<void(alps::Collection&)> spoil;
    std::string settings;
    const char* error;
    std::size_t icons, lines;
  } cases[] = {
      {"a field of a type records cannot carry",
       [&odd](alps::Collection& c) {
         c.collection.toc().shapeTemplates()[7] = odd;
         c.collection.addShape("DE", {"Odd"}, "Odd", 30, 7, shapetest::Bytes().u32(0).raw("xxxx"));
       },
       "", "cannot handle data type of field 'ODD'", 4, 2},
      {"a line without heights",
       [](alps::Collection& c) {
         shptoc::ShapeTemplate flat = alps::lineTemplate();
         flat.setGeometryType(2);
         c.collection.toc().shapeTemplates()[10] = flat;
         c.add(31, {"Slopes"}, "Flat", 10, {{"NAME", std::string("Flat")}},
               alps::line({{alps::kEast, alps::kNorth}, {alps::kEast + 50, alps::kNorth}}));
       },
       "", "SHPObjectGeometryPortLineString3fAdapter: Unsupported geometry type.", 4, 2},
      {"a shape without the grouping value",
       [](alps::Collection& c) {
         c.collection.toc().shapeTemplates()[8] = alps::pointTemplate();
         c.add(32, {"Peaks"}, "Spitze", 8, {{"NAME", std::string("Spitze")}}, alps::point(alps::kEast, alps::kNorth, 5));
       },
       "GROUP_SHAPES_BY=SECTION\n", "has no SECTION", 5, 2},
  };
  for (const Case& c : cases) {
    alps::Collection collection;
    c.spoil(collection);
    std::unique_ptr<Loaded> f;
    std::size_t logged = 0;
    {
      testsupport::LogCapture log;
      f = std::make_unique<Loaded>(collection, kBaseSettings + c.settings);
      f->load();
      logged = log.count(c.error);
    }
    TestDatabase& db = *f->database;
    EXPECT_TRUE(f->result) << c.what;
    EXPECT_NE(0u, logged) << c.what;
    EXPECT_EQ(c.icons, f->stage().countIcons()) << c.what;
    EXPECT_EQ(c.lines, f->stage().countLineStrings()) << c.what;
    // Nothing is left on screen after a reload.
    db.reload(true);
    EXPECT_EQ(0u, f->stage().countIcons() + f->stage().countLineStrings() + f->stage().countGroupNodes()) << c.what;
  }
}

TEST(ShapeLoadingTest, ShapesSharingAGroupingValueHangUnderTheFirst) {
  alps::Collection collection;
  for (std::uint32_t id : {40u, 41u, 42u})
    collection.addLine(id, {"Slopes"}, "Piste " + std::to_string(id),
                       {{alps::kEast, alps::kNorth + id, 10}, {alps::kEast + 30, alps::kNorth + id, 10}},
                       {{"SECTION", 5}});
  Loaded f(collection, kBaseSettings + "GROUP_SHAPES_BY=SECTION\n");
  TestDatabase& db = f.load();
  ASSERT_TRUE(f.result);
  // Shape 40 comes first and becomes the parent; 41 and 42 are its two children and have no
  // renderable to be found by their own ids.
  const ShapeRenderableID first = db.getShapeRenderableIDFromShapeID(40);
  ASSERT_NE(0u, first);
  EXPECT_EQ(0u, db.getShapeRenderableIDFromShapeID(41));
  EXPECT_EQ(2u, f.stage().getShapeRenderableHandle(first)->getChildren().size());
  const auto& ids = db.shapeIds();
  // Only the parent is listed, although the group's count below still includes all three.
  EXPECT_NE(ids.end(), std::find(ids.begin(), ids.end(), 40u));
  EXPECT_EQ(ids.end(), std::find(ids.begin(), ids.end(), 41u));
  EXPECT_EQ(ids.end(), std::find(ids.begin(), ids.end(), 42u));
  EXPECT_EQ(3u, db.getShapeRenderableCount("Slopes"));
}

// ---- the octree ----

TEST(PointShapeOctreeTest, SplitsFullLeavesAndGrowsTheRoot) {
  PointShapeOctree octree(4, Vector3<double>(16.0, 16.0, 16.0));
  // Nine points along the diagonal are more than a leaf of four can hold. The tenth lies at y =
  // 100, beyond the initial extent of 16, so the root has to grow to take it in.
  for (int i = 0; i < 9; ++i)
    octree.insert(Vector3<double>(i, i, i), i);
  octree.insert(Vector3<double>(-40.0, 100.0, 3.0), 100);
  EXPECT_EQ(10u, octree.size());
  std::set<std::uint64_t> ids;
  octree.forEachItem([&](const PointShapeOctree::Item& item) {
    ids.insert(item.second);
    EXPECT_LE(item.first.x, 100.0);
  });
  // The set has ten ids and size() says ten, so splitting and growing neither lost an item nor
  // left one out of the walk.
  EXPECT_EQ(10u, ids.size());
  // The root must cover the far point and still cover the old ones.
  EXPECT_TRUE(octree.root()->contains(Vector3<double>(-40.0, 100.0, 3.0)));
  EXPECT_TRUE(octree.root()->contains(Vector3<double>(8.0, 8.0, 8.0)));
}

TEST(PointShapeOctreeTest, PointsSharingOnePositionStopAtTheDepthBound) {
  PointShapeOctree octree;
  // Splitting cannot separate equal positions, so without a depth bound the insertion would go on
  // dividing. At the bound a leaf has to take more than its usual number.
  for (std::uint64_t id = 0; id < 1000; ++id)
    octree.insert(Vector3<double>(0.0, 0.0, 0.0), id);
  EXPECT_EQ(1000u, octree.size());
  EXPECT_LE(octree.depth(), PointShapeOctree::kMaxDepth);
  std::size_t count = 0;
  octree.forEachItem([&count](const PointShapeOctree::Item&) { ++count; });
  EXPECT_EQ(1000u, count);
}

// ---- a loader on a thread of its own ----

// Answers requests from a worker thread with the collection's records, two
// at a time at most, as the streaming client's handler does.
class ThreadedLoader : public shptoc::ShapeDataLoader {
public:
  explicit ThreadedLoader(std::map<std::uint32_t, std::string> records) : m_records(std::move(records)) {
    // Started in the body rather than in the initialiser list, so the mutex, the queue and the
    // flags exist before run() touches them.
    m_worker = std::thread([this] { run(); });
  }
  ~ThreadedLoader() override {
    {
      // The flag is set under the mutex so that the worker cannot miss it between testing its
      // condition and going to sleep. A batch already taken is finished; requests still queued are
      // not answered.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    m_worker.join();
  }
  void setCallback(Callback callback) override {
    // The worker copies the callback once for each batch, so the old one may still be called for a
    // batch in progress when this returns.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callback = std::move(callback);
  }
  void enqueueRequest(std::uint32_t id, float) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_queue.push_back(id);
    }
    m_wake.notify_all();
  }
  // Sends a record again, as a late answer would.
  void resend(std::uint32_t id) { enqueueRequest(id, 1.0f); }
  // Until every request was answered.
  void drain() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // An empty queue is not enough: m_busy covers records that were taken out but whose callbacks
    // are still running. For that reason a callback must not call drain, which would wait for
    // itself.
    m_idle.wait(lock, [this] { return m_queue.empty() && m_busy == 0; });
  }

private:
  void run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
      if (m_stop)
        return;
      std::vector<std::uint32_t> batch;
      while (!m_queue.empty() && batch.size() < 2) {
        batch.push_back(m_queue.front());
        m_queue.pop_front();
      }
      // Set before the mutex is released, or drain could see the empty queue and return too early.
      m_busy = batch.size();
      Callback callback = m_callback;
      // The callback runs without the mutex because it may ask for more records, and
      // enqueueRequest takes the same mutex.
      lock.unlock();
      for (std::uint32_t id : batch) {
        const auto it = m_records.find(id);
        // An id without a record gets no answer but still counts as dealt with, so drain does not
        // hang on it.
        if (it != m_records.end() && callback)
          callback(id, it->second);
      }
      lock.lock();
      m_busy = 0;
      m_idle.notify_all();
    }
  }

  // Constant after construction, which lets the worker read it without the mutex.
  const std::map<std::uint32_t, std::string> m_records;
  std::mutex m_mutex;
  std::condition_variable m_wake, m_idle;
  std::deque<std::uint32_t> m_queue;
  std::size_t m_busy = 0;
  Callback m_callback;
  bool m_stop = false;
  std::thread m_worker;
};

// Answers only when told to, on the caller's thread: a server that sends
// the records after the shapes were listed and read.
class HeldLoader : public shptoc::ShapeDataLoader {
public:
  explicit HeldLoader(std::map<std::uint32_t, std::string> records) : m_records(std::move(records)) {}
  void setCallback(Callback callback) override { m_callback = std::move(callback); }
  void enqueueRequest(std::uint32_t id, float) override { m_queue.push_back(id); }
  // The queue does not filter duplicates. Requests left over from before a reload would show up
  // twice once the shapes are filed again.
  void dropQueuedRequests() override { m_queue.clear(); }
  const std::vector<std::uint32_t>& queued() const { return m_queue; }
  // Answers in the order asked, on the calling thread, so when this returns the test knows that
  // all the known records are in.
  void release() {
    for (std::uint32_t id : m_queue)
      if (m_callback && m_records.count(id))
        m_callback(id, m_records.at(id));
    m_queue.clear();
  }

private:
  const std::map<std::uint32_t, std::string> m_records;
  std::vector<std::uint32_t> m_queue;
  Callback m_callback;
};

// The collection streamed through a held loader, its table walked and no
// record in yet.
struct HeldStream {
  // The members are initialised in this order and each needs the ones before it: the loader takes
  // the collection's records, and the last line does the walk. The loader also outlives the
  // fixture whose database refers to it.
  alps::Collection collection;
  HeldLoader loader{collection.collection.records()};
  Loaded f{collection, "NO_ENTRY_0=Huts\n", "de", false};
  TestDatabase& db = f.make();
  const bool loaded = db.loadNetworkTOCFile(loader, collection.collection.toc());
};

// A streamed shape is read (by a list, a search) before its record arrives;
// once the record is in, its name and attributes are the record's.
TEST(ShapeLoadingTest, AStreamedShapeReadBeforeItsRecordShowsTheRecordOnceItArrives) {
  HeldStream s;
  ASSERT_TRUE(s.loaded);
  HeldLoader& loader = s.loader;
  TestDatabase& db = s.db;
  const std::shared_ptr<ShapeObject> summit = db.getShapeObject(alps::Summit);
  ASSERT_TRUE(summit);
  // This early read is the point of the test: whatever the object remembered without a record must
  // give way once the record is there.
  const std::string before = summit->getName();
  db.filterShapes(db.filterByFreeformText("gipfel", false));

  loader.release();
  // Asked of the object obtained before the record, not of a new one.
  EXPECT_EQ("Gipfel", summit->getName()) << "before: '" << before << "'";
  EXPECT_EQ("Gipfel", db.getShapeObject(alps::Summit)->getName());
  const auto found = db.filterShapes(db.filterByFreeformText("gipfel", false));
  EXPECT_NE(std::find(found.begin(), found.end(), ShapeDatabaseAPI::ShapeId(alps::Summit)), found.end());
  // And again after a reload, whose records come later too.
  db.reload(false);
  loader.release();
  EXPECT_EQ("Gipfel", db.getShapeObject(alps::Summit)->getName());
}

// A list reads a streamed place's label before its record arrives and
// again after, without an object kept for it either time; the label is
// what the place's object reads at each point.
TEST(ShapeLoadingTest, AStreamedPlaceIsLabelledWithoutAnObjectBeforeAndAfterItsRecord) {
  HeldStream s;
  ASSERT_TRUE(s.loaded);
  HeldLoader& loader = s.loader;
  TestDatabase& db = s.db;
  // The object lives only inside this call. Were it kept, the object counts checked below would
  // not be zero.
  const auto objectReads = [&db](std::uint32_t id) {
    const std::shared_ptr<ShapeObject> object = db.getShapeObject(id);
    return object->getName() + "|" + object->getCategory();
  };
  for (const std::uint32_t id : {alps::Summit, alps::Hut, alps::ChairLift}) {
    ShapeLabel label;
    ASSERT_TRUE(db.getShapeLabel(id, label)) << id;
    // Nothing is said about what the label reads without a record, only that it and an object
    // agree.
    EXPECT_EQ(objectReads(id), label.name + "|" + label.category) << id;
    EXPECT_EQ(db.getClass(id), label.className) << id;
  }
  EXPECT_EQ(0u, db.catalogue().objectCount());

  loader.release();
  ShapeLabel label;
  ASSERT_TRUE(db.getShapeLabel(alps::Summit, label));
  EXPECT_EQ("Gipfel", label.name);
  ASSERT_TRUE(db.getShapeLabel(alps::Hut, label));
  EXPECT_EQ("Alm", label.name);
  EXPECT_EQ(objectReads(alps::Hut), label.name + "|" + label.category);
  EXPECT_EQ(0u, db.catalogue().objectCount());
}

// A region's activation and a language change file the streamed shapes
// anew while their records still wait at the loader: each record is asked
// for once, not once for every filing.
TEST(ShapeLoadingTest, AReloadAsksOnceForEachRecordStillWaiting) {
  HeldStream s;
  ASSERT_TRUE(s.loaded);
  HeldLoader& loader = s.loader;
  TestDatabase& db = s.db;
  // A copy, because queued() refers to the live queue. Both lists are sorted, since the order of
  // asking may change with a new filing.
  std::vector<std::uint32_t> asked = loader.queued();
  std::sort(asked.begin(), asked.end());
  ASSERT_EQ(asked.size(), 5u);
  ASSERT_EQ(std::adjacent_find(asked.begin(), asked.end()), asked.end());

  // None of these steps releases a record, so all five are still waiting through a reload and two
  // language changes.
  db.reload(true);
  ASSERT_TRUE(db.selectLanguage("it"));
  ASSERT_TRUE(db.selectLanguage("de"));
  std::vector<std::uint32_t> again = loader.queued();
  std::sort(again.begin(), again.end());
  EXPECT_EQ(again, asked);

  loader.release();
  EXPECT_EQ(4u, s.f.stage().countIcons());
  EXPECT_EQ(2u, s.f.stage().countLineStrings());
  EXPECT_EQ("Gipfel", db.getShapeObject(alps::Summit)->getName());
}

TEST(ShapeLoadingTest, NetworkCollectionGivesTheLocalEndStateAndSurvivesReloads) {
  alps::Collection collection;
  // Declared before the fixture, so that it is still there while the database is taken down.
  ThreadedLoader loader(collection.collection.records());
  Loaded f(collection, "NO_ENTRY_0=Huts\n", "de", false);
  TestDatabase& db = f.make();
  ASSERT_TRUE(db.loadNetworkTOCFile(loader, collection.collection.toc()));
  // One network collection at a time: a second is refused and the first stays.
  EXPECT_FALSE(db.loadNetworkTOCFile(loader, collection.collection.toc()));
  loader.drain();
  EXPECT_EQ(4u, db.shapeIds().size());
  EXPECT_EQ(4u, f.stage().countIcons());
  EXPECT_EQ(2u, f.stage().countLineStrings());
  EXPECT_EQ(1u, f.stage().countGroupNodes());
  EXPECT_EQ(5u, db.getOctreeSize());

  // A late second answer is not filed twice.
  loader.resend(alps::Summit);
  loader.drain();
  EXPECT_EQ(4u, f.stage().countIcons());

  // A local collection loads beside it, with ids of its own.
  alps::Collection local;
  // Starts from an empty collection, so the reference and the template have to be set again and
  // the new point is its only shape.
  local.collection = shapebuilder::ShapeCollection();
  local.collection.toc().setSpatialReference(alps::kSrs);
  local.collection.toc().shapeTemplates()[alps::kPointTemplate] = alps::pointTemplate();
  local.addPoint(0x10001, {"Peaks"}, "Spitz", alps::kEast, alps::kNorth, 900);
  local.write(f.folder, "local");
  // The base name is set on a running database, which is enough because it is read at each local
  // load.
  f.service.configuration->getConfiguration().setString("LOCAL_SHAPE_TOC_BASENAME_0", (f.folder / "local").string());
  ASSERT_TRUE(db.loadLocalTOCDatabase(""));
  EXPECT_EQ(5u, db.shapeIds().size());
  EXPECT_EQ(5u, f.stage().countIcons());
  EXPECT_EQ("Spitz", db.getShapeObject(0x10001)->getName());
  EXPECT_EQ("Gipfel", db.getShapeObject(alps::Summit)->getName());

  // A language change and a reload keep both.
  ASSERT_TRUE(db.selectLanguage("it"));
  ASSERT_TRUE(db.selectLanguage("de"));
  // Filing the shapes again asks the network loader again, so the counts are settled only after
  // its answers.
  loader.drain();
  EXPECT_EQ(5u, db.shapeIds().size());
  EXPECT_EQ(5u, f.stage().countIcons());
  EXPECT_EQ(2u, f.stage().countLineStrings());
  // Five points from the network, the unlisted hut among them, and one from the local collection.
  EXPECT_EQ(6u, db.getOctreeSize());
}

// Queries run while records arrive on the loader's thread (run this under
// ThreadSanitizer too).
TEST(ShapeLoadingTest, QueriesWhileNetworkRecordsArrive) {
  alps::Collection collection;
  for (std::uint32_t id = 100; id < 400; ++id)
    collection.addPoint(id, {"Peaks", "More"}, "Peak " + std::to_string(id), alps::kEast + id, alps::kNorth, 1000);
  ThreadedLoader loader(collection.collection.records());
  Loaded f(collection, "NO_ENTRY_0=Huts\n", "de", false);
  TestDatabase& db = f.make();
  std::atomic<bool> done{false};
  // The reader starts before the load, so its queries meet an empty, a filling and a reloading
  // database.
  std::thread reader([&] {
    while (!done) {
      const auto ids = db.filterShapes(db.filterByFreeformText("peak", false));
      // The ids may be gone by the time they are looked up, so the results are not checked; the
      // queries only have to cope.
      for (auto id : ids) {
        std::vector<Vector3<float>> points;
        db.getShapeGeometry(id, points);
        db.getShapeRenderableIDFromShapeID(id);
      }
      db.getShapeRenderableCount("Peaks");
    }
  });
  ASSERT_TRUE(db.loadNetworkTOCFile(loader, collection.collection.toc()));
  loader.drain();
  db.reload(false);
  loader.drain();
  done = true;
  reader.join();
  // The 300 added peaks and the collection's four listed shapes; the octree has the hut besides.
  EXPECT_EQ(304u, db.shapeIds().size());
  EXPECT_EQ(305u, db.getOctreeSize());
}

// ---- locks ----

// A renderer that checks, each time the database reaches for one of its
// stages, that another thread can take the database's mutex meanwhile: a
// service called under that mutex may wait for a lock whose holder is
// waiting for the database.
class ProbingRenderer : public HostRenderer {
public:
  // A std::thread destroyed without being joined ends the whole process.
  ~ProbingRenderer() override { joinProbes(); }

  // Null stops the probing.
  void probeWith(std::function<void()> query) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_query = std::move(query);
  }
  ShapeRenderStage* getNewShapeRenderStage() override {
    probe();
    return HostRenderer::getNewShapeRenderStage();
  }
  shp::SHPShapefileRenderer* getShapeRenderStage() override {
    probe();
    return HostRenderer::getShapeRenderStage();
  }
  void joinProbes() {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // The threads are taken out first and joined without the mutex, since probe() needs it to
      // add a thread meanwhile.
      threads.swap(m_threads);
    }
    for (std::thread& thread : threads)
      thread.join();
  }
  std::size_t probes() const { return m_probes; }
  std::size_t blocked() const { return m_blocked; }

private:
  // Runs the query on another thread while the caller waits here. If the caller holds the
  // database's mutex, the query cannot finish within the five seconds and is counted as blocked.
  // It needs its own thread because a mutex that can be locked again by its holder would hide the
  // problem.
  void probe() {
    std::function<void()> query;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      query = m_query;
    }
    if (!query)
      return;
    // Shared with the thread, which may set the value long after this function gave up waiting.
    // The future of a promise does not block when it is destroyed, as one from std::async would.
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    std::thread thread([query, finished] {
      query();
      finished->set_value();
    });
    ++m_probes;
    // A blocked query finishes once the caller lets go; it is joined later.
    if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
      ++m_blocked;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_threads.push_back(std::move(thread));
  }

  std::mutex m_mutex;
  std::function<void()> m_query;
  std::vector<std::thread> m_threads;
  std::atomic<std::size_t> m_probes{0};
  std::atomic<std::size_t> m_blocked{0};
};

TEST(ShapeLoadingTest, LoadingAndReloadsReachTheStagesWithTheDatabaseMutexFree) {
  Loaded f{alps::Collection()};
  auto renderer = std::make_shared<ProbingRenderer>();
  // Replaced before make(), which hands the fixture's renderer to the database.
  f.renderer = renderer;
  TestDatabase& db = f.make();
  // A weak pointer, because the database holds the renderer, and a strong one here would keep both
  // alive for good.
  renderer->probeWith([weak = std::weak_ptr<TestDatabase>(f.database)] {
    if (const auto database = weak.lock())
      database->listShapeCategories("", true);
  });
  ASSERT_TRUE(db.loadLocalTOCDatabase(""));
  db.reload(false);
  // Probing ends before the checks below, since f.stage() goes through the same overridden method.
  renderer->probeWith(nullptr);
  renderer->joinProbes();
  EXPECT_EQ(0u, renderer->blocked());
  // Shows that the stages were really reached under probing; with no probes, zero blocked would
  // mean nothing.
  EXPECT_GE(renderer->probes(), 10u);
  // And the load is whole.
  EXPECT_EQ(4u, db.shapeIds().size());
  EXPECT_EQ(4u, f.stage().countIcons());
  EXPECT_EQ(2u, f.stage().countLineStrings());
  EXPECT_EQ(1u, f.stage().countGroupNodes());
  EXPECT_EQ(5u, db.getOctreeSize());
}

// Reloads while records arrive: what was drawn for a load a reload emptied
// is taken back, so each shape ends with one renderable, one octree point
// and one handle in its entry.
TEST(ShapeLoadingTest, ReloadsWhileRecordsArriveLeaveOneRenderablePerShape) {
  alps::Collection collection;
  for (std::uint32_t id = 100; id < 300; ++id)
    collection.addPoint(id, {"Peaks"}, "Peak " + std::to_string(id), alps::kEast + id, alps::kNorth, 1000);
  ThreadedLoader loader(collection.collection.records());
  Loaded f(collection, "NO_ENTRY_0=Huts\n", "de", false);
  TestDatabase& db = f.make();
  ASSERT_TRUE(db.loadNetworkTOCFile(loader, collection.collection.toc()));
  // No drain in between, so answers asked for by one load can arrive after the next reload has
  // emptied it.
  for (int i = 0; i < 5; ++i)
    db.reload(false);
  loader.drain();
  // 200 added peaks and the four listed shapes. Icons come to the same number, because the hut's
  // makes up for the T-bar, which has none.
  EXPECT_EQ(204u, db.shapeIds().size());
  EXPECT_EQ(204u, f.stage().countIcons());
  EXPECT_EQ(2u, f.stage().countLineStrings());
  EXPECT_EQ(1u, f.stage().countGroupNodes());
  EXPECT_EQ(205u, db.getOctreeSize());
  EXPECT_EQ(201u, db.getShapeRenderableCount("Peaks")); // and the summit
  // The totals could still agree if one shape were drawn twice and another not at all, so each
  // added id is looked up as well.
  for (std::uint32_t id = 100; id < 300; ++id)
    EXPECT_NE(0u, db.getShapeRenderableIDFromShapeID(id)) << id;
}

} // namespace
