// The TOC loader and the record ingestion over a store of their own, without
// the database service: what a walk files, what a record draws, what a
// reload's epoch takes back, and what a detached network loader still
// delivers.

#include "engine/shapes/tests/AlpsCollection.h"
#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"

#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/shapes/database/OpenStatusTracker.h"
#include "engine/shapes/database/ShapeIngestion.h"
#include "engine/shapes/database/ShapeLoading.h"
#include "engine/shapes/database/ShapeStore.h"
#include "engine/shapes/database/ShapeTocLoader.h"
#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPShapefile.h"
#include "engine/shapes/shptoc/CollectionStamp.h"
#include "engine/shapes/shptoc/ShapeDataLoader.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "engine/shapes/shptoc/TocShapefile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace shapedbtest;

// What the loader reads of its database: the language and the encoding.
class Source : public ShapeObjectSource {
public:
  std::string getCurrentLanguageID() const override { return "de"; }
  bool isShapeTOCUTF8Encoded() const override { return true; }
  ShapeTreeEntry* getShapeTreeEntry(const shapedatabase::ShapeId&) const override { return nullptr; }
  std::string resolveIconPath(const std::string& name) const override { return name; }
};

// A network loader that keeps every callback it is given and answers no
// request by itself.
class HeldLoader : public shptoc::ShapeDataLoader {
public:
  void setCallback(Callback callback) override { callbacks.push_back(std::move(callback)); }
  void enqueueRequest(std::uint32_t id, float) override { requested.push_back(id); }
  void enqueueRequests(const std::vector<std::uint32_t>& ids, float priority) override {
    runs.push_back(ids.size());
    ShapeDataLoader::enqueueRequests(ids, priority);
  }
  std::vector<Callback> callbacks;
  std::vector<std::uint32_t> requested;
  // The length of each run of requests.
  std::vector<std::size_t> runs;
};

// A renderer that runs a hook each time the stage is asked for: ingestion
// asks after it has read a record and released the store's mutex, where a
// reload on another thread may come in.
class HookedRenderer : public HostRenderer {
public:
  ShapeRenderStage* getNewShapeRenderStage() override {
    if (beforeStage)
      beforeStage();
    return HostRenderer::getNewShapeRenderStage();
  }
  std::function<void()> beforeStage;
};

struct Parts {
  Parts()
      : service("LOCAL_SHAPE_TOC_BASENAME_0=alps\n"), store(service.configuration->getConfiguration()),
        tracker([](ShapeRenderableID, unsigned char) {}, [] { return OpenStatusTracker::Settings(); },
                service.env.dir().path(), false, nullptr),
        ingestion(store, renderer, &geography, tracker, *service.configuration, ""),
        loader(store, ingestion, renderer, *service.configuration, source, [this] { ++decorations; }) {
    const boost::filesystem::path folder = service.env.dir() / "shapes";
    alpsCollection.write(folder);
    base = (folder / "alps").string();
    service.configuration->getConfiguration().setString("LOCAL_SHAPE_TOC_BASENAME_0", base);
  }

  ShapeRenderStage& stage() { return *renderer.getNewShapeRenderStage(); }
  std::size_t drawn() { return stage().countIcons() + stage().countLineStrings(); }
  // The collection's TOC read and walked with no loader: every entry is
  // filed, no record asked for.
  ShapeCatalogue::Collection walkedWithoutRecords() {
    EXPECT_TRUE(loader.loadTocFile(base + ".toc"));
    const ShapeCatalogue::Collection collection = store.catalogue().current();
    loader.walk(collection);
    return collection;
  }
  std::string record(std::uint32_t id) const { return alpsCollection.collection.records().at(id); }

  alps::Collection alpsCollection;
  ConfiguredService service;
  Source source;
  GeographyAPI geography;
  HookedRenderer renderer;
  ShapeStore store;
  OpenStatusTracker tracker;
  ShapeIngestion ingestion;
  ShapeTocLoader loader;
  std::string base;
  int decorations = 0;
};

TEST(ShapeTocLoaderTest, LocalCollectionsFillTheStoreAndTheStageWithoutADatabase) {
  Parts parts;
  ASSERT_TRUE(parts.store.loading().beginLocalLoad(""));
  EXPECT_TRUE(parts.loader.loadLocalCollections(""));
  parts.store.loading().endLocalLoad();

  EXPECT_EQ(parts.store.catalogue().listed().size(), 5u);
  EXPECT_EQ(parts.store.catalogue().receivedIds().size(), 5u);
  EXPECT_EQ(parts.store.loading().pointCount(), 5u);
  // Three points and two lifts, the chair lift with its icon.
  EXPECT_EQ(parts.stage().countIcons(), 4u);
  EXPECT_EQ(parts.stage().countLineStrings(), 2u);
  EXPECT_EQ(parts.decorations, 1);
  EXPECT_EQ(parts.store.classOf(alps::Summit), "shapeobject");
  // The local loader is dropped once its collection is walked.
  EXPECT_EQ(parts.store.loading().activeLoader(), nullptr);
}

// A rebuild in place cut short between its renames: the new table with the
// old index and data. Its shapes would get other shapes' records or none;
// the collection is not loaded and a line says why. Only the builder's
// stamps decide: files that carry none load whatever the table's header
// word, which nothing else reads; a stamped file beside an unstamped one is
// another build's.
TEST(ShapeTocLoaderTest, ACollectionWhoseFilesComeFromTwoBuildsIsNotLoaded) {
  struct Case {
    const char* what;
    bool mixed;             // the table of another build, stamped
    bool stamped;           // index and data carry the build's stamp
    std::uint32_t header;   // the header word of an unstamped table
    bool indexStamped;      // with stamped false: the index stamped alone
    bool loads;
    bool kept = false;      // the old table, a new index and data, and the old ones kept by the rebuild
  };
  const Case cases[] = {
      {"one build", false, true, 0, false, true},
      {"two builds", true, true, 0, false, false},
      {"no stamps", false, false, 0, false, true},
      {"no stamps, a header word", false, false, 0x12345678, false, true},
      {"no stamps, a header word of all ones", false, false, 0xFFFFFFFF, false, true},
      {"a stamped index beside unstamped data", false, false, 0x5EED0001, true, false},
      {"the old table with the index and data its rebuild kept", false, true, 0, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Parts parts;
    if (!c.stamped) {
      std::vector<shapebuilder::IndexEntry> entries;
      const auto& collection = parts.alpsCollection.collection;
      shapebuilder::writeFile(parts.base + ".dat", shapebuilder::encodeData(collection.records(), entries));
      shapebuilder::writeFile(parts.base + ".idx",
                              c.indexStamped ? shapebuilder::encodeIndex(entries, c.header)
                                             : shapebuilder::encodeIndex(entries));
      shptoc::TocFile toc = collection.toc();
      toc.setHeaderWord(c.header);
      shapebuilder::writeFile(parts.base + ".toc", shapebuilder::encodeToc(toc, 2));
    }
    if (c.mixed) {
      alps::Collection rebuilt;
      rebuilt.addPoint(0x10009, {"Peaks"}, "Neuer Gipfel", alps::kEast + 50, alps::kNorth + 50, 1100);
      const boost::filesystem::path other = parts.service.env.dir() / "rebuilt";
      rebuilt.write(other);
      boost::filesystem::copy_file(other / "alps.toc", parts.base + ".toc",
                                   boost::filesystem::copy_options::overwrite_existing);
    }
    if (c.kept) {
      shptoc::TocFile toc;
      toc.read(parts.base + ".toc");
      alps::Collection rebuilt;
      rebuilt.addPoint(0x10009, {"Peaks"}, "Neuer Gipfel", alps::kEast + 50, alps::kNorth + 50, 1100);
      const boost::filesystem::path other = parts.service.env.dir() / "rebuilt";
      rebuilt.write(other);
      for (const char* ext : {".idx", ".dat"}) {
        boost::filesystem::rename(parts.base + ext, shptoc::keptPath(parts.base + ext, toc.getHeaderWord()));
        boost::filesystem::copy_file(other / (std::string("alps") + ext), parts.base + ext);
      }
    }
    testsupport::LogCapture log;
    ASSERT_TRUE(parts.store.loading().beginLocalLoad(""));
    parts.loader.loadLocalCollections("");
    parts.store.loading().endLocalLoad();
    EXPECT_EQ(parts.store.catalogue().receivedIds().size(), c.loads ? 5u : 0u);
    EXPECT_EQ(parts.drawn(), c.loads ? 6u : 0u);
    EXPECT_EQ(log.count("ShapeTOC " + parts.base +
                        ": a rebuild was cut short; loading the collection as it was before, from the index and "
                        "data the rebuild kept"),
              c.kept ? 1u : 0u);
    EXPECT_EQ(log.count("ShapeTOC " + parts.base +
                        ": its .toc, .idx and .dat come from different builds (a rebuild was cut short); "
                        "build the collection again"),
              c.loads ? 0u : 1u);
  }
}

// A data file cut short with its first bytes, and the build's stamp in
// them, intact: the records the index places beyond its end are said in one
// line and the collection is not filed, so no shape stands without its
// record (without a name or category, found by no search).
TEST(ShapeTocLoaderTest, ACollectionWhoseDataIsCutShortIsNotLoaded) {
  struct Case {
    const char* what;
    std::size_t cut; // bytes taken from the end of the data file
    std::size_t beyond;
  };
  const Case cases[] = {
      {"whole", 0, 0},
      {"the last byte gone", 1, 1},
      {"only the FourCC and the stamp left", std::string::npos, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Parts parts;
    const std::string data = testsupport::readFile(parts.base + ".dat");
    const std::size_t keep = c.cut == std::string::npos ? 12 : data.size() - c.cut;
    shapebuilder::writeFile(parts.base + ".dat", data.substr(0, keep));
    testsupport::LogCapture log;
    ASSERT_TRUE(parts.store.loading().beginLocalLoad(""));
    parts.loader.loadLocalCollections("");
    parts.store.loading().endLocalLoad();
    const bool loads = c.beyond == 0;
    EXPECT_EQ(parts.store.catalogue().listed().size(), loads ? 5u : 0u);
    EXPECT_EQ(parts.store.catalogue().receivedIds().size(), loads ? 5u : 0u);
    EXPECT_EQ(parts.store.catalogue().tree().findEntry({"Peaks"}) != nullptr, loads);
    EXPECT_EQ(log.count("ShapeTOC " + parts.base + ": " + std::to_string(c.beyond) +
                        " of 5 records lie beyond the end of its .dat (the file was cut short); build the "
                        "collection again"),
              loads ? 0u : 1u);
    EXPECT_EQ(log.count("error reading from data stream"), 0u) << "one line, not one a shape";
  }
}

TEST(ShapeTocLoaderTest, RecordsOfAnOlderLoadAreTakenBackAndOnlyTheFirstOfAShapeDraws) {
  struct Case {
    const char* name;
    bool reloadBetween;
    bool twice;
    std::size_t drawn;
    std::size_t points;
  };
  const Case cases[] = {
      {"current load", false, false, 1, 1},
      {"a reload between reading and filing", true, false, 0, 0},
      {"the same record twice", false, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parts parts;
    const ShapeCatalogue::Collection collection = parts.walkedWithoutRecords();
    EXPECT_TRUE(parts.store.catalogue().requestedIds().empty());
    if (c.reloadBetween)
      parts.renderer.beforeStage = [&parts] {
        std::lock_guard<std::recursive_mutex> lock(parts.store.mutex());
        parts.store.advanceEpoch();
      };
    parts.ingestion.ingest(alps::Summit, parts.record(alps::Summit), collection);
    if (c.twice)
      parts.ingestion.ingest(alps::Summit, parts.record(alps::Summit), collection);
    EXPECT_EQ(parts.drawn(), c.drawn);
    EXPECT_EQ(parts.store.loading().pointCount(), c.points);
    EXPECT_EQ(parts.store.catalogue().renderableOf(alps::Summit) != 0, c.drawn != 0);
  }
}

TEST(ShapeTocLoaderTest, NetworkRecordsArriveOnlyAsAskedAndNotAfterTheLoaderIsDetached) {
  Parts parts;
  shptoc::TocFile toc;
  toc.read(parts.base + ".toc");
  HeldLoader network;
  ASSERT_TRUE(parts.loader.loadNetwork(network, toc));
  // A second network loader is refused.
  HeldLoader other;
  EXPECT_FALSE(parts.loader.loadNetwork(other, toc));
  ASSERT_EQ(network.callbacks.size(), 1u);
  EXPECT_EQ(network.requested.size(), 5u);
  const shptoc::ShapeDataLoader::Callback deliver = network.callbacks.front();

  deliver(alps::Summit, parts.record(alps::Summit));
  EXPECT_EQ(parts.drawn(), 1u);
  // A shape nobody asked for: dropped.
  deliver(99, parts.record(alps::Hut));
  EXPECT_EQ(parts.drawn(), 1u);

  parts.loader.detachNetworkLoader();
  // The loader's own callback is switched off, and a copy a thread still
  // holds reaches nothing.
  EXPECT_EQ(network.callbacks.size(), 2u);
  deliver(alps::Hut, parts.record(alps::Hut));
  EXPECT_EQ(parts.drawn(), 1u);
  EXPECT_FALSE(parts.store.catalogue().wasReceived(alps::Hut));
}

// A table of contents made in memory: point shapes (ids from 1, or one id
// for all) in `groups` groups below the German root, `perGroup` each.
shptoc::TocFile generatedToc(std::size_t groups, std::size_t perGroup, std::uint32_t sharedId = 0,
                             const std::string& srs = alps::kSrs) {
  shptoc::TocFile toc;
  toc.setSpatialReference(srs);
  toc.shapeTemplates()[alps::kPointTemplate] = alps::pointTemplate();
  shptoc::GroupEntry& root = toc.getRootGroup("DE");
  std::uint32_t id = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    shptoc::GroupEntry& group = root.subGroups()["Group " + std::to_string(g)];
    for (std::size_t i = 0; i < perGroup; ++i) {
      shptoc::ShapeEntry entry;
      entry.id = sharedId ? sharedId : ++id;
      entry.name = "Place " + std::to_string(id);
      entry.templateIndex = alps::kPointTemplate;
      group.entries().push_back(entry);
    }
  }
  return toc;
}

// One id repeated a thousand times is filed in a bounded number of places
// and asked for once; one warning counts the repeats left out.
TEST(ShapeTocLoaderTest, AShapeRepeatedThroughTheTableIsFiledInABoundedNumberOfPlaces) {
  // Outlives the parts: the loader detaches from it when it goes.
  HeldLoader network;
  Parts parts;
  testsupport::LogCapture capture;
  ASSERT_TRUE(parts.loader.loadNetwork(network, generatedToc(10, 100, 7)));
  EXPECT_EQ(parts.store.catalogue().listed().size(), ShapeTocLoader::kMaxPlacesPerShape);
  EXPECT_EQ(parts.store.catalogue().filingsOf(7), ShapeTocLoader::kMaxPlacesPerShape);
  EXPECT_EQ(network.requested, std::vector<std::uint32_t>{7});
  EXPECT_EQ(capture.count("936 entries of a shape table of contents are left out: each repeats a shape already "
                          "filed in 64 places"),
            1u)
      << capture.out();
}

// Many groups side by side: each filed once in its own tree entry, and the
// log names the first thousand groups and counts the rest in one line.
TEST(ShapeTocLoaderTest, ManyGroupsAreFiledEachOnceWithABoundedTrace) {
  // Outlives the parts: the loader detaches from it when it goes.
  HeldLoader network;
  Parts parts;
  testsupport::LogCapture capture;
  ASSERT_TRUE(parts.loader.loadNetwork(network, generatedToc(5000, 2)));
  EXPECT_EQ(parts.store.catalogue().listed().size(), 10000u);
  // Each asked for once, in filing order, in runs.
  const std::vector<ShapeCatalogue::ShapeId> filed = parts.store.catalogue().listed();
  EXPECT_EQ(network.requested, std::vector<std::uint32_t>(filed.begin(), filed.end()));
  std::vector<std::size_t> runs(10000 / ShapeTocLoader::kRequestRun, ShapeTocLoader::kRequestRun);
  runs.push_back(10000 % ShapeTocLoader::kRequestRun);
  EXPECT_EQ(network.runs, runs);
  const ShapeTreeEntry* root = parts.store.catalogue().tree().getRoot();
  ASSERT_EQ(root->getChildren().size(), 5000u);
  for (const ShapeTreeEntry* group : root->getChildren())
    EXPECT_EQ(group->getChildren().size(), 2u) << group->getName();
  EXPECT_EQ(capture.count("enumerating subgroup: "), shptoc::GroupEntry::kTracedGroups) << capture.out();
  EXPECT_EQ(capture.count("enumerated 5000 subgroups, the first 1000 of them named above"), 1u);
}

// A large table names many more shapes than ever get a record: its
// entries are filed and asked for, but no shape object (an OGR feature, its
// copy in the layer, a data port) is made until its record arrives or
// someone asks for the shape; then it has its entry's name and path.
TEST(ShapeTocLoaderTest, ATableMakesAShapesObjectOnlyWhenItsRecordArrivesOrItIsAskedFor) {
  HeldLoader network;
  Parts parts;
  // The point template with the fields the shapes' names and group paths
  // are kept in, under the names the field mapping gives them now.
  shptoc::TocFile toc = generatedToc(100, 50);
  shptoc::ShapeTemplate& points = toc.shapeTemplates()[alps::kPointTemplate];
  shp::SHPFieldMapping& mapping = *shp::SHPFieldMapping::getInstance();
  points.fieldDefs()[mapping.getMappedField("NAME")] = {shptoc::ShapeTemplate::String, 0, 0};
  points.fieldDefs()[mapping.getMappedField("GROUP") + "_L_0"] = {shptoc::ShapeTemplate::String, 0, 0};
  ASSERT_TRUE(parts.loader.loadNetwork(network, toc));
  EXPECT_EQ(parts.store.catalogue().listed().size(), 5000u);
  EXPECT_EQ(network.requested.size(), 5000u);
  const ShapeCatalogue::Collection collection = parts.store.loading().networkCollection();
  ASSERT_TRUE(collection.shapefile);
  const auto objectsMade = [&collection] {
    std::size_t made = 0;
    for (const auto& shapefile : collection.shapefile->getShapefiles())
      made += shapefile.second->getObjects().size();
    return made;
  };
  EXPECT_EQ(objectsMade(), 0u);
  EXPECT_EQ(collection.shapefile->declaredCount(), 5000u);
  EXPECT_EQ(collection.shapefile->findObject(1), nullptr);
  EXPECT_TRUE(collection.shapefile->knows(5000));
  EXPECT_FALSE(collection.shapefile->knows(5001));

  // A record: its shape's object is made and drawn, and only that one.
  ASSERT_EQ(network.callbacks.size(), 1u);
  const std::string wkb = alps::wkbOf(alps::point(alps::kEast, alps::kNorth, 2000));
  network.callbacks.front()(1, shapebuilder::encodeRecord(points, {}, wkb));
  EXPECT_EQ(parts.drawn(), 1u);
  EXPECT_EQ(objectsMade(), 1u);
  EXPECT_NE(collection.shapefile->findObject(1), nullptr);

  // A shape asked for without its record: made then, named and placed as
  // its entry says.
  shp::SHPObject* asked = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(parts.store.mutex());
    asked = collection.shapefile->getObject(4999);
  }
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->getDataPort()->getName(), "Place 4999");
  EXPECT_EQ(asked->getDataPort()->getGroups(), std::vector<std::string>{"Group 99"});
  EXPECT_EQ(objectsMade(), 2u);
  EXPECT_EQ(collection.shapefile->declaredCount(), 4998u);
  EXPECT_EQ(collection.shapefile->getObject(5001), nullptr);
}

// A projection text that is refused leaves the collection's places out,
// and says why; the load itself goes on.
TEST(ShapeTocLoaderTest, ARefusedProjectionTextLeavesOutOnlyThePlaces) {
  // Outlives the parts: the loader detaches from it when it goes.
  HeldLoader network;
  Parts parts;
  testsupport::LogCapture capture;
  std::string srs = alps::kSrs;
  while (srs.size() < 100000)
    srs += " +towgs84=0,0,0";
  ASSERT_TRUE(parts.loader.loadNetwork(network, generatedToc(3, 2, 0, srs)));
  EXPECT_TRUE(parts.store.catalogue().listed().empty());
  EXPECT_TRUE(network.requested.empty());
  EXPECT_EQ(capture.count("the places of a shape table of contents are left out: its projection text is refused "
                          "(a PROJ.4 text longer than 2048 bytes)"),
            1u)
      << capture.out();
}

// A well-formed projection that PROJ cannot use: the shapefile of its
// template cannot be made, tried once, and its places are left out.
TEST(ShapeTocLoaderTest, AnUnusableProjectionLeavesOutItsTemplatesPlacesTriedOnce) {
  HeldLoader network;
  Parts parts;
  testsupport::LogCapture capture;
  ASSERT_TRUE(parts.loader.loadNetwork(network, generatedToc(3, 2, 0, "+proj=nonsense")));
  EXPECT_TRUE(parts.store.catalogue().listed().empty());
  EXPECT_TRUE(network.requested.empty());
  EXPECT_EQ(capture.count("the places of template 0 of a shape table of contents are left out: attaching to "
                          "shapefile object failed"),
            1u)
      << capture.out();
}

} // namespace
