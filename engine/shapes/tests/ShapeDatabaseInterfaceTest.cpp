// What the shape database interface itself does, and the category and filter
// operations of the database built on it.

#include "engine/render/Camera.h"
#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

using namespace shapedbtest;

namespace {

// Records what the interface's own forms pass on.
class RecordingDatabase : public TestDatabase {
public:
  using TestDatabase::TestDatabase;
  using ShapeDatabaseAPI::calcDistance;
  using ShapeDatabaseAPI::getFlyToInformation;

  // An override hides the base's other overloads of the same name, so the using declarations above
  // are what keep the form without a camera callable on this class. The height of 7 is a marker
  // that shows the result travels back to the caller unchanged.
  FlyToInformation getFlyToInformation(const ShapeId& id, const Camera& camera) const override {
    flyToId = id;
    flyToFoV = camera.getFoV();
    FlyToInformation info;
    info.height = 7.0f;
    return info;
  }
  double calcDistance(const ShapeId& id, const Vector3<double>& position) const override {
    distanceId = id;
    distanceFrom = position;
    return 3.0;
  }

  // Mutable because the overrides that fill them are const.
  mutable ShapeId flyToId = 0;
  mutable double flyToFoV = 0.0;
  mutable ShapeId distanceId = 0;
  mutable Vector3<double> distanceFrom;
};

// Ten shapes m1..m10; the even ones are lifts with a capacity.
struct TenShapes {
  // The settings switch on the mapping and tie class "lift" to the tree path "Lifts", which is
  // what lets a class filter for "lift" find the shapes added below. "Trails" gets no mapping.
  TenShapes()
      : f("SHAPETREE/USE_CLASS_TO_SHAPETREE_MAPPING=1\nSHAPETREE/CLASS_TO_SHAPETREE_0=lift:Lifts\n") {
    // The data is uneven on purpose for the filter tests. "m1" occurs in the names of 1 and 10,
    // "Lift" is capitalised, odd shapes have no CAPACITY at all, and shape 4 alone has "High"
    // where the other lifts have "low".
    for (ShapeId id = 1; id <= 10; ++id) {
      if (id % 2 == 0)
        f.database->addShape(id, "Lifts", "m" + std::to_string(id),
                             {{"NAME", "Lift m" + std::to_string(id)}, {"CAPACITY", id == 4 ? "High" : "low"}});
      else
        f.database->addShape(id, "Trails", "m" + std::to_string(id), {{"NAME", "trail m" + std::to_string(id)}});
    }
  }
  using ShapeId = shapedatabase::ShapeId;
  DatabaseFixture f;
};

} // namespace

TEST(ShapeDatabaseInterfaceTest, ExpressionsHoldTheirPredicatesAndRecords) {
  EXPECT_TRUE(FilterExpression().evaluate());
  EXPECT_TRUE(BooleanExpression(true).evaluate());
  EXPECT_FALSE(BooleanExpression(false).evaluate());
  // A missing callback ends in the exception of an empty std::function; it does not count as true
  // or false.
  EXPECT_THROW(BooleanExpression(BooleanExpression::Callback()).evaluate(), std::bad_function_call);
  int calls = 0;
  // The counter is captured by reference, so both expressions advance the same one: the first
  // evaluation sees 1 and gives true, the second, through the copy, sees 2 and gives false.
  FilterExpression counting([&calls] { return ++calls % 2 == 1; });
  FilterExpression copy = counting; // copies share the predicate
  EXPECT_TRUE(counting.evaluate());
  EXPECT_FALSE(copy.evaluate());
  EXPECT_EQ(2, calls);

  // The explicit std::string fixes the type of the record, and reading it back below needs a
  // variable of that type.
  const OrderExpression order = ShapeDatabaseAPI::createOrderExpression(std::string("by name"));
  std::string record;
  int other = 0;
  EXPECT_TRUE(order.getInternalExpression(record));
  EXPECT_EQ("by name", record);
  // Asking for an int where a string is held is reported by the return value, with no conversion
  // and no exception. An expression without a record answers the same way.
  EXPECT_FALSE(order.getInternalExpression(other));
  EXPECT_FALSE(OrderExpression().getInternalExpression(record));
}

TEST(ShapeDatabaseInterfaceTest, SharedAttributesKeepTheFirstClassOrder) {
  // Read by class, the settings give A = x, y, z, y; B = z, y, w; C = y, z, Y. The repeated y in A
  // and the capital Y in C are there to test duplicates and case.
  DatabaseFixture f("SHAPE_DATABASE/SEARCHABLE_ATTRIBUTE_0=A:x\nSHAPE_DATABASE/SEARCHABLE_ATTRIBUTE_1=A:y\n"
                    "SHAPE_DATABASE/SEARCHABLE_ATTRIBUTE_2=A:z\nSHAPE_DATABASE/SEARCHABLE_ATTRIBUTE_3=A:y\n"
                    "SHAPE_DATABASE/SEARCHABLE_ATTRIBUTE_4=B:z\nSHAPE_DATABASE/SEARCHABLE_ATTRIBUTE_5=B:y\n"
                    "SHAPE_DATABASE/SEARCHABLE_ATTRIBUTE_6=B:w\nSHAPE_DATABASE/SEARCHABLE_ATTRIBUTE_7=C:y\n"
                    "SHAPE_DATABASE/SEARCHABLE_ATTRIBUTE_8=C:z\nSHAPE_DATABASE/SEARCHABLE_ATTRIBUTE_9=C:Y\n");
  using L = std::vector<std::string>;
  // The first class gives the order and the duplicates, the others just remove names. For A and B,
  // x goes because B lacks it, leaving y, z, y, and B's own w is not added. For B and C the order
  // is B's, so z comes before y. An unknown class has no attributes and so empties the result.
  const struct {
    L classes;
    L shared;
  } cases[] = {
      {{}, {}},
      {{"A"}, {"x", "y", "z", "y"}},
      {{"A", "B"}, {"y", "z", "y"}},
      {{"A", "B", "C"}, {"y", "z", "y"}},
      {{"B", "C"}, {"z", "y"}},
      {{"A", "Unknown"}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.shared, f.database->listSharedClassAttributes(c.classes));
    // Both lists come from the same SEARCHABLE_ATTRIBUTE settings here, so they have to agree.
    EXPECT_EQ(c.shared, f.database->listSharedSearchableClassAttributes(c.classes));
  }
}

TEST(ShapeDatabaseInterfaceTest, ShapesChangedRunsEverySlotInOrderOnTheCaller) {
  DatabaseFixture f;
  std::vector<std::string> calls;
  const std::thread::id caller = std::this_thread::get_id();
  auto first = f.database->connectShapesChangeSlot([&] { calls.push_back("first"); });
  // The returned connection is dropped, yet the slot stays connected: it still runs for the second
  // signal below. Disconnecting takes an explicit call, as for the first slot.
  f.database->connectShapesChangeSlot([&] {
    calls.push_back(std::this_thread::get_id() == caller ? "second on caller" : "second elsewhere");
  });
  f.database->shapesChanged();
  first.disconnect();
  // The join comes before the vector is read, so the push from the other thread needs no lock.
  std::thread([&] { f.database->shapesChanged(); }).join();
  EXPECT_EQ((std::vector<std::string>{"first", "second on caller", "second elsewhere"}), calls);
}

TEST(ShapeDatabaseInterfaceTest, DefaultCameraFormsPassOn) {
  ConfiguredService service;
  RecordingDatabase database(service.configuration, nullptr, nullptr, std::make_shared<HostRenderer>(), languages());
  database.start();
  // The form with just an id brings its own camera, whose field of view reaches the override as
  // 30, and hands back the override's result.
  EXPECT_EQ(7.0f, database.getFlyToInformation(5).height);
  EXPECT_EQ(5u, database.flyToId);
  EXPECT_DOUBLE_EQ(30.0, database.flyToFoV);
  Camera camera;
  camera.setPosition(Vector3<double>(1, 2, 3));
  // The form with a camera passes on the camera's position, which is why the override sees (1, 2,
  // 3).
  EXPECT_EQ(3.0, database.calcDistance(6, camera));
  EXPECT_EQ(6u, database.distanceId);
  EXPECT_EQ(Vector3<double>(1, 2, 3), database.distanceFrom);
}

TEST(ShapeDatabaseInterfaceTest, CategoriesOfTheTree) {
  DatabaseFixture f;
  f.database->addShape(1, "Lifts/Chair", "North", {{"NAME", "x"}});
  f.database->addShape(2, "Lifts", "Drag", {{"NAME", "x"}});
  EXPECT_EQ((std::vector<std::string>{"Lifts"}), f.database->listShapeCategories("", false));
  // Shapes are nodes of the tree too, so the recursive list names them after their group: shape 1
  // appears as "Lifts/Chair/North". Without recursion the list stops at the direct children.
  EXPECT_EQ((std::vector<std::string>{"Lifts", "Lifts/Chair", "Lifts/Chair/North", "Lifts/Drag"}),
            f.database->listShapeCategories("", true));
  // A leading slash is accepted, and the result is relative to the category asked for: "Chair",
  // not "Lifts/Chair".
  EXPECT_EQ((std::vector<std::string>{"Chair", "Drag"}), f.database->listShapeCategories("/Lifts", false));
  // Visited one by one: the same paths in the same order.
  f.database->addShape(3, "Lifts/Chair", "South", {{"NAME", "x"}});
  f.database->addShape(4, "Roads", "Pass", {{"NAME", "x"}});
  // Names may be empty: a place below a nameless group is "/Lone".
  f.database->getShapeTree().insertIntoHierarchy("Lone", ShapeTreePath{""});
  for (const char* path : {"", "/Lifts", "Lifts/Chair", "Roads/Pass"})
    for (const bool recursive : {false, true}) {
      // Filled by the visitor and compared whole, so a difference in order fails as well as a
      // missing path.
      std::vector<std::string> visited;
      f.database->visitShapeCategories(path, recursive,
                                       [&visited](const std::string& category) { visited.push_back(category); });
      EXPECT_EQ(f.database->listShapeCategories(path, recursive), visited) << path << " " << recursive;
    }
  const std::vector<std::string> all = f.database->listShapeCategories("", true);
  // Five entries from Lifts (the group, Chair, North, South, Drag), two from Roads, then the
  // nameless group and "/Lone" below it make nine.
  EXPECT_EQ(9u, all.size());
  EXPECT_NE(std::find(all.begin(), all.end(), "/Lone"), all.end());
  std::vector<std::string> unknown;
  std::size_t lines = 0;
  {
    const int saved = DEBUG_INFO_LEVEL;
    // The level is a global, so it is raised just for this call and put back afterwards; otherwise
    // later tests would run with the higher level.
    DEBUG_INFO_LEVEL = 50;
    testsupport::LogCapture log;
    unknown = f.database->listShapeCategories("Slopes", true);
    lines = log.count("Unknown shape category: Slopes");
    DEBUG_INFO_LEVEL = saved;
  }
  EXPECT_TRUE(unknown.empty());
  EXPECT_EQ(1u, lines);

  std::vector<std::string> journal;
  RecordingHandle handle(5, &journal);
  // The handle goes straight onto the tree entry, past attachRenderable. The category functions
  // find it there, but the mapping between shape and renderable ids does not learn of it, as the
  // lookups further down show.
  f.database->getShapeTreeEntry(1)->addShapeRenderableHandle(&handle);
  EXPECT_EQ(1u, f.database->getShapeRenderableCount("Lifts"));
  EXPECT_EQ((std::vector<ShapeRenderableID>{5}), f.database->getShapeRenderableIDs("Lifts"));
  EXPECT_FALSE(f.database->isRenderingEnabled("Lifts"));
  EXPECT_TRUE(f.database->enableShapeRendering("Lifts"));
  EXPECT_TRUE(f.database->isRenderingEnabled("Lifts/Chair"));
  // Slashes at both ends of a path are ignored, but case is not: "lifts" below finds nothing and
  // the call returns false.
  EXPECT_TRUE(f.database->disableShapeRendering("/Lifts/"));
  EXPECT_FALSE(handle.isRenderingEnabled());
  EXPECT_FALSE(f.database->enableShapeRendering("lifts"));
  EXPECT_FALSE(f.database->disableShapeRendering("Slopes"));
  EXPECT_FALSE(f.database->isRenderingSwitchable("Slopes"));
  EXPECT_TRUE(f.database->isRenderingSwitchable("Lifts"));
  // An unknown category gives a neutral value, here zero and an empty icon name, rather than an
  // exception.
  EXPECT_EQ(0u, f.database->getShapeRenderableCount("Slopes"));
  EXPECT_EQ("", f.database->getShapeCategoryIcon("Slopes"));
  // The first "disable" comes from attaching to a category that was not switched on, the "enable"
  // from switching Lifts on. Switching it off removes the highlight before it disables the
  // renderable.
  EXPECT_EQ((std::vector<std::string>{"disable 5", "enable 5", "unhighlight 5", "disable 5"}), journal);

  EXPECT_EQ(shapedatabase::InvalidShapeId, f.database->getShapeIDFromShapeRenderableID(5));
  EXPECT_EQ(0u, f.database->getShapeRenderableIDFromShapeID(1));
  // Id 3 is already in use by "South", which has no colour; the attributes of the later shape are
  // the ones that count. "#ff0000" has no alpha part, and the result gets an alpha of 1.
  f.database->addShape(3, "Slopes", "Red", {{"NAME", "x"}, {"COLOR", "#ff0000"}});
  EXPECT_EQ(Vector4<float>(1, 0, 0, 1), f.database->getShapeColor(3));
  EXPECT_FALSE(f.database->shapeExists(shapedatabase::InvalidShapeId));
  EXPECT_TRUE(f.database->shapeExists(1));
  // Reading the object of an unknown id throws, so a caller who is unsure of an id asks
  // shapeExists first.
  EXPECT_THROW(f.database->getShapeObject(77), std::runtime_error);
}

TEST(ShapeDatabaseInterfaceTest, FilterScansSkipAndLimit) {
  TenShapes t;
  auto& db = *t.f.database;
  using Ids = std::vector<shapedatabase::ShapeId>;
  // A maximum of 0 means no limit. With max 3 and skip 2, shapes 1 and 2 are passed over and 3, 4,
  // 5 returned; skipping all ten leaves an empty list, not an error.
  const struct {
    unsigned int max, skip;
    Ids ids;
  } cases[] = {
      {0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, {3, 2, {3, 4, 5}}, {0, 8, {9, 10}}, {0, 10, {}}, {1, 0, {1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.ids, db.filterShapes(FilterExpression(), c.max, c.skip));
  EXPECT_EQ((Ids{2, 4, 6, 8, 10}), db.filterShapes(db.filterByClassNameEquals("lift")));
  // Skip and maximum count matches, not scanned shapes: of the lifts 2, 4, 6, 8, 10 the first is
  // skipped and the next two are returned.
  EXPECT_EQ((Ids{4, 6}), db.filterShapes(db.filterByClassNameEquals("lift"), 2, 1));
}

TEST(ShapeDatabaseInterfaceTest, FilterPredicates) {
  TenShapes t;
  auto& db = *t.f.database;
  using Ids = std::vector<shapedatabase::ShapeId>;
  // The flag asks for case to be respected. Without it "LIFT" finds "Lift m2" and its like, with
  // it nothing.
  EXPECT_EQ((Ids{2, 4, 6, 8, 10}), db.filterShapes("LIFT", false));
  EXPECT_TRUE(db.filterShapes("LIFT", true).empty());
  EXPECT_EQ((Ids{1, 10}), db.filterShapes(db.filterByFreeformText("m1", true)));
  EXPECT_EQ(10u, db.filterShapes(db.filterByFreeformText("", true)).size());
  // Attribute name and value are both compared without regard to case, but the value has to match
  // as a whole: "hig" does not find "High".
  EXPECT_EQ((Ids{4}), db.filterShapes(db.filterByAttributeValueEquals("capacity", "HIGH")));
  EXPECT_TRUE(db.filterShapes(db.filterByAttributeValueEquals("capacity", "hig")).empty());
  EXPECT_EQ((Ids{2, 4, 6, 8, 10}), db.filterShapes(db.filterByAttributeExists("capacity")));
}

TEST(ShapeDatabaseInterfaceTest, AttributeExistsDoesNotDependOnEarlierReads) {
  TenShapes t;
  auto& db = *t.f.database;
  // Reading an attribute that most shapes lack, as an ordering by it would.
  for (shapedatabase::ShapeId id = 1; id <= 10; ++id)
    db.getShapeObject(id)->getAttributeValue("capacity");
  // The odd shapes were just asked for a capacity they lack. If such a read left an empty entry
  // behind, they would turn up here as well.
  EXPECT_EQ((std::vector<shapedatabase::ShapeId>{2, 4, 6, 8, 10}),
            db.filterShapes(db.filterByAttributeExists("capacity")));
  EXPECT_TRUE(db.filterShapes(db.filterByAttributeExists("length")).empty());
}

TEST(ShapeDatabaseInterfaceTest, PredicatesOutsideAScanSeeNoShape) {
  TenShapes t;
  auto& db = *t.f.database;
  // Preset to true, so that the false checked at the end can only come from the predicates.
  bool text = true, exists = true, value = true, cls = true;
  std::size_t lines = 0;
  {
    testsupport::LogCapture log;
    text = db.evaluateExpression(db.filterByFreeformText("m", false));
    exists = db.evaluateExpression(db.filterByAttributeExists("capacity"));
    value = db.evaluateExpression(db.filterByAttributeValueEquals("capacity", "low"));
    cls = db.evaluateExpression(db.filterByClassNameEquals("lift"));
    lines = log.count("Failed condition: m_CurrentFilterShape != 0");
  }
  EXPECT_FALSE(text || exists || value || cls);
  // Four predicates ran without a current shape and gave false, but just two of them log the
  // failed condition. The count pins that down.
  EXPECT_EQ(2u, lines);
}

TEST(ShapeDatabaseStageTest, CategoriesSwitchTheStageRenderablesAndReloadDeletesThem) {
  DatabaseFixture f;
  TestDatabase& db = *f.database;
  db.addShape(1, "Lifts/Chair", "North", {{"NAME", "x"}});
  db.addShape(2, "Slopes", "Blue", {{"NAME", "x"}});
  const ShapeRenderableID lift = db.stage().addGroupNode();
  const ShapeRenderableID slope = db.stage().addGroupNode();
  const ShapeRenderableID unrelated = db.stage().addGroupNode();
  // Group nodes start out enabled; without this check the next expectation would not show that
  // attaching is what hid the node.
  ASSERT_TRUE(db.stage().isRenderingEnabled(lift));
  db.attachRenderable(1, lift);
  db.attachRenderable(2, slope);
  // A category that was never switched on hides what is filed into it.
  EXPECT_FALSE(db.stage().isRenderingEnabled(lift));
  EXPECT_TRUE(db.enableShapeRendering("Lifts"));
  EXPECT_TRUE(db.stage().isRenderingEnabled(lift));
  EXPECT_FALSE(db.stage().isRenderingEnabled(slope));
  // The root counts as enabled although the slope is still hidden.
  EXPECT_TRUE(db.isRenderingEnabled(""));
  EXPECT_EQ(1u, db.getShapeIDFromShapeRenderableID(lift));
  EXPECT_EQ(slope, db.getShapeRenderableIDFromShapeID(2));
  EXPECT_EQ((std::vector<ShapeRenderableID>{lift, slope}), db.getShapeRenderableIDs(""));

  // Reloading removes the renderables attached to shapes from the stage, while a node that was not
  // attached survives. Their ids no longer lead to a shape either.
  db.reload(true);
  EXPECT_EQ(nullptr, db.stage().getShapeRenderableHandle(lift));
  EXPECT_EQ(nullptr, db.stage().getShapeRenderableHandle(slope));
  EXPECT_NE(nullptr, db.stage().getShapeRenderableHandle(unrelated));
  EXPECT_EQ(shapedatabase::InvalidShapeId, db.getShapeIDFromShapeRenderableID(lift));
}

TEST(ShapeDatabaseInterfaceTest, FreeTextFoldsOnlyAToZAndEmptyTextMatchesNamelessShapes) {
  DatabaseFixture f;
  auto& db = *f.database;
  // The literal is split after \xA4 because a hex escape takes in as many hex digits as follow,
  // and the "be" of "ber" would be read as two more.
  db.addShape(1, "Huts", "h1", {{"NAME", "gr\xC3\xA4" "ber lift"}});
  db.addShape(2, "Huts", "h2", {{"OTHER", "x"}});
  using Ids = std::vector<shapedatabase::ShapeId>;
  EXPECT_EQ((Ids{1}), db.filterShapes(db.filterByFreeformText("LIFT", false)));
  // The two bytes are a small a-umlaut in UTF-8 and match byte for byte. Its capital, C3 84, does
  // not find it even with case ignored.
  EXPECT_EQ((Ids{1}), db.filterShapes(db.filterByFreeformText("\xC3\xA4", false)));
  EXPECT_TRUE(db.filterShapes(db.filterByFreeformText("\xC3\x84", false)).empty());
  // Shape 2 has no NAME, and the empty text still matches it.
  EXPECT_EQ((Ids{1, 2}), db.filterShapes(db.filterByFreeformText("", false)));
}
