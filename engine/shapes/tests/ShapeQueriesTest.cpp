// The queries over a store filled by the TOC loader, without the database
// service: categories and their switches, identifiers, objects and classes,
// geometry, distances and fly-to, and what they answer without geography or
// render stage.

#include "engine/shapes/tests/AlpsCollection.h"
#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"

#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/render/Camera.h"
#include "engine/shapes/database/OpenStatusTracker.h"
#include "engine/shapes/database/ShapeIngestion.h"
#include "engine/shapes/database/ShapeLoading.h"
#include "engine/shapes/database/ShapeQueries.h"
#include "engine/shapes/database/ShapeStore.h"
#include "engine/shapes/database/ShapeTocLoader.h"
#include "engine/shapes/database/ShapeTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace shapedbtest;

// What the objects read of their database; entries come from the queries.
class QueriedSource : public ShapeObjectSource {
public:
  std::string getCurrentLanguageID() const override { return "de"; }
  bool isShapeTOCUTF8Encoded() const override { return true; }
  // Answers null until the fixture has set queries, so a lookup made while the store is still
  // being put together finds no entry instead of following a null pointer.
  ShapeTreeEntry* getShapeTreeEntry(const shapedatabase::ShapeId& id) const override {
    return queries ? queries->entryOf(id) : nullptr;
  }
  std::string resolveIconPath(const std::string& name) const override { return name; }
  // Borrowed. The source and the queries refer to each other, so this link can only be set once
  // both exist; QueriedStore holds both and sets it in its constructor.
  const ShapeQueries* queries = nullptr;
};

// The alps collection loaded with its records into a store of its own.
struct QueriedStore {
  // Members are built in the order they are declared below, whatever the order of this list, so a
  // new member must be declared after what it is given: the store takes the service's
  // configuration, the ingestion the store and the tracker, the loader the ingestion. The checks
  // in the body are EXPECTs because gtest's ASSERT macros return from the function, which does not
  // compile in a constructor.
  QueriedStore()
      : service("FLYTO_DISTANCE_FIELD=FLY\n"), store(service.configuration->getConfiguration()),
        tracker([](ShapeRenderableID, unsigned char) {}, [] { return OpenStatusTracker::Settings(); },
                service.env.dir().path(), false, nullptr),
        ingestion(store, renderer, &geography, tracker, *service.configuration, ""),
        loader(store, ingestion, renderer, *service.configuration, source, [] {}),
        queries(store, source, *service.configuration, &geography, &renderer) {
    source.queries = &queries;
    const boost::filesystem::path folder = service.env.dir() / "shapes";
    alps::Collection().write(folder);
    // The collection must be on disk and its base name, without an extension, in the configuration
    // before loadLocalCollections runs. The loader already exists at this point, so it has to read
    // the key when it loads and not when it is built.
    service.configuration->getConfiguration().setString("LOCAL_SHAPE_TOC_BASENAME_0", (folder / "alps").string());
    EXPECT_TRUE(store.loading().beginLocalLoad(""));
    EXPECT_TRUE(loader.loadLocalCollections(""));
    store.loading().endLocalLoad();
  }

  ConfiguredService service;
  QueriedSource source;
  GeographyAPI geography;
  HostRenderer renderer;
  ShapeStore store;
  OpenStatusTracker tracker;
  ShapeIngestion ingestion;
  ShapeTocLoader loader;
  ShapeQueries queries;
};

// Sorts a copy, so a test can compare which names are listed without depending on the order in
// which the store lists them.
std::vector<std::string> sortedNames(std::vector<std::string> list) {
  std::sort(list.begin(), list.end());
  return list;
}

TEST(ShapeQueriesTest, CategoriesListAndSwitchByPath) {
  QueriedStore f;
  // An empty path lists the top level; a category's name lists what lies directly below it.
  EXPECT_EQ(sortedNames(f.queries.listShapeCategories("", false)),
            (std::vector<std::string>{"Food", "Hotels", "Lifts", "Peaks"}));
  EXPECT_EQ(sortedNames(f.queries.listShapeCategories("Lifts", false)),
            (std::vector<std::string>{"Chair lifts", "T-bar"}));
  EXPECT_TRUE(f.queries.listShapeCategories("Slopes", true).empty());

  struct Case {
    const char* path;
    bool known;
  };
  for (const Case& c : {Case{"Lifts/Chair lifts", true}, Case{"Peaks", true}, Case{"Slopes", false}}) {
    SCOPED_TRACE(c.path);
    // For a known path both switches answer true and the state follows them. Slopes is unknown:
    // both answer false, and rendering still reads as off after enabling, which is why that check
    // expects c.known and not true.
    EXPECT_EQ(f.queries.disableShapeRendering(c.path), c.known);
    EXPECT_FALSE(f.queries.isRenderingEnabled(c.path));
    EXPECT_EQ(f.queries.enableShapeRendering(c.path), c.known);
    EXPECT_EQ(f.queries.isRenderingEnabled(c.path), c.known);
    EXPECT_EQ(f.queries.getShapeRenderableCount(c.path) > 0, c.known);
    // Count and id list have to agree for the unknown category too, where both are 0.
    EXPECT_EQ(f.queries.getShapeRenderableIDs(c.path).size(), std::size_t(f.queries.getShapeRenderableCount(c.path)));
  }
}

TEST(ShapeQueriesTest, ObjectsAreMadeOnceAndIdentifiersTranslateBothWays) {
  QueriedStore f;
  const std::shared_ptr<ShapeLibShapeObject> summit = f.queries.object(alps::Summit);
  ASSERT_TRUE(summit);
  // Comparing shared pointers compares addresses, so this holds only if the second call hands out
  // the object made by the first.
  EXPECT_EQ(summit, f.queries.object(alps::Summit));
  EXPECT_THROW(f.queries.object(99), std::runtime_error);
  EXPECT_TRUE(f.queries.shapeExists(alps::Hut));
  EXPECT_FALSE(f.queries.shapeExists(99));
  EXPECT_FALSE(f.queries.shapeExists(shapedatabase::InvalidShapeId));

  ASSERT_NE(f.queries.entryOf(alps::Hut), nullptr);
  EXPECT_EQ(f.queries.entryOf(99), nullptr);
  EXPECT_EQ(f.queries.classOf(alps::Hut), "shapeobject");
  // A class the vocabulary does not know holds no shape.
  EXPECT_FALSE(f.queries.belongsToClass(alps::Hut, "lift"));

  for (const std::uint32_t id : {alps::Summit, alps::Hut, alps::ChairLift, alps::TBar}) {
    const ShapeRenderableID renderable = f.queries.renderableOfShape(id);
    // Id 0 stands for no renderable, so it is ruled out before the way back is tried.
    EXPECT_NE(renderable, 0u) << id;
    EXPECT_EQ(f.queries.shapeOfRenderable(renderable), id);
  }
  EXPECT_EQ(f.queries.shapeOfRenderable(123456789u), shapedatabase::InvalidShapeId);
}

TEST(ShapeQueriesTest, GeometryDistanceAndFlyToReadTheStoredShapes) {
  QueriedStore f;
  std::vector<Vector3<float>> points;
  const std::string own = f.queries.geometry(alps::ChairLift, points);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_FLOAT_EQ(points[1].x, float(alps::kEast + 10));
  EXPECT_FLOAT_EQ(points[1].z, 1500.0f * f.renderer.getShapeZScale());
  // The vector still holds the lift's three vertices here, so finding it empty afterwards shows
  // that a failed lookup clears the caller's vector.
  EXPECT_EQ(f.queries.geometry(99, points), std::string());
  EXPECT_TRUE(points.empty());
  // With a longlat reference x is the longitude and y the latitude, both in degrees.
  f.queries.geometryInSrs(alps::ChairLift, points, "+proj=longlat +datum=wgs84 +ellps=wgs84");
  ASSERT_EQ(points.size(), 3u);
  EXPECT_NEAR(points[0].x, 11.3, 0.2);
  EXPECT_NEAR(points[0].y, 46.5, 0.2);

  Vector3<double> at;
  // The summit's easting and northing at height 100 in cartesian coordinates. The summit must lie
  // within one unit of it, and the same point then serves to measure the T-bar.
  ASSERT_TRUE(f.geography.transformProjectedToCartesian(Vector3<float>(alps::kEast, alps::kNorth, 100.0f), alps::kSrs,
                                                        at));
  EXPECT_LT(f.queries.distance(alps::Summit, at), 1.0);
  const double toLift = f.queries.distance(alps::TBar, at);
  EXPECT_GT(toLift, 90.0);
  EXPECT_LT(toLift, 160.0);

  // A point's own viewing distance from the configured field; a small line
  // the least distance, half of it as height.
  Camera camera;
  const FlyToInformation summit = f.queries.flyToInformation(alps::Summit, camera);
  EXPECT_FLOAT_EQ(summit.distance, 123.0f);
  EXPECT_NEAR(summit.target.lat, 46.5, 0.2);
  const FlyToInformation lift = f.queries.flyToInformation(alps::ChairLift, camera);
  EXPECT_FLOAT_EQ(lift.distance, 500.0f);
  EXPECT_FLOAT_EQ(lift.height, 250.0f);
}

TEST(ShapeQueriesTest, WithoutGeographyOrStageDistancesFailAndHeightsTakeTheDefaultScale) {
  QueriedStore f;
  // Reads the same filled store as f.queries but has neither geography nor renderer, so a
  // difference in the answers comes from those two null pointers alone.
  ShapeQueries bare(f.store, f.source, *f.service.configuration, nullptr, nullptr);
  std::vector<Vector3<float>> points;
  bare.geometry(alps::ChairLift, points);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_FLOAT_EQ(points[0].z, 150.0f);
  // Both overloads, cartesian and geodetic, report failure as -1, which cannot be mistaken for a
  // real distance.
  EXPECT_EQ(bare.distance(alps::Summit, Vector3<double>(0, 0, 0)), -1.0);
  EXPECT_EQ(bare.distance(alps::Summit, GeodCoordT<double>(46.5, 11.3), 0.0), -1.0);
  Camera camera;
  const FlyToInformation failed = bare.flyToInformation(alps::Summit, camera);
  // A failed fly-to must equal a default-constructed result, whatever its default values are, so
  // no numbers are written down here.
  const FlyToInformation none;
  EXPECT_EQ(failed.distance, none.distance);
  EXPECT_EQ(failed.height, none.height);
}

} // namespace
