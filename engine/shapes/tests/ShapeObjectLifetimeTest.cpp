// A long list of places costs no shape object per place: the labels a list
// reads (name, category, class) come without one and agree with what an
// object reads, through class mappings and value prefixes; an object lives
// as long as someone holds it, and one given values of its own lives on.

#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/shapes/database/ShapeCatalogue.h"
#include "engine/shapes/tests/AlpsCollection.h"
#include "engine/shapes/tests/AlpsDatabase.h"
#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace shapedbtest;

namespace {

// Ids run from 1 to this count, so the tests can use kPlaces + 1 as an id that no place has.
constexpr std::uint32_t kPlaces = 3000;

// Peaks read their name from TITLE; huts prefix theirs; every category is
// prefixed.
const char* const kSettings = "NO_ENTRY_0=Huts\n"
                              "SHAPETREE/USE_CLASS_TO_SHAPETREE_MAPPING=1\n"
                              "SHAPETREE/CLASS_TO_SHAPETREE_0=peak:Peaks\n"
                              "SHAPETREE/CLASS_TO_SHAPETREE_1=hut:Cabins\n"
                              "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_VALUE_PREFIX_0=:category:C-\n"
                              "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_VALUE_PREFIX_1=hut:name:H-\n"
                              "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_REMAPPING_0=peak:TITLE:name\n";

// Every third id is a hut: 7 and 8 are peaks, 9 is a hut. The constructor of Places and the
// expected values both go by this rule.
bool isPeak(std::uint32_t id) { return id % 3 != 0; }

// service is declared before database, so it is built first and destroyed last, after the database
// made over it. A constructor cannot use ASSERT_TRUE, so the load result is kept in loaded and
// each test checks it first.
struct Places {
  Places() : service(kSettings) {
    alps::Collection c;
    c.collection = shapebuilder::ShapeCollection();
    c.collection.toc().setSpatialReference(alps::kSrs);
    shptoc::ShapeTemplate point = alps::pointTemplate();
    // Both fields must be added before point is assigned into the toc below, since that assignment
    // takes a copy.
    point.fieldDefs()["TITLE"] = {shptoc::ShapeTemplate::String, 0, 0};
    point.fieldDefs()["CATEGORY"] = {shptoc::ShapeTemplate::String, 0, 0};
    c.collection.toc().shapeTemplates()[alps::kPointTemplate] = point;
    // Name and TITLE differ on purpose, so a label shows which one was read. Place 3 goes under
    // Cabins, Group 3, with name "Place 3", TITLE "Title 3" and CATEGORY "cat3". Positions form a
    // grid 60 wide: id 61 lies one step east and one step north of the origin.
    for (std::uint32_t id = 1; id <= kPlaces; ++id)
      c.addPoint(id, {isPeak(id) ? "Peaks" : "Cabins", "Group " + std::to_string(id % 30)},
                 "Place " + std::to_string(id), alps::kEast + (id % 60) * 30.0, alps::kNorth + (id / 60) * 30.0,
                 1500, {{"TITLE", "Title " + std::to_string(id)}, {"CATEGORY", "cat" + std::to_string(id % 7)}});
    database = databaseOver(service, c);
    loaded = database->loadLocalTOCDatabase("");
  }
  ConfiguredService service;
  std::shared_ptr<TestDatabase> database;
  bool loaded = false;
};

} // namespace

TEST(ShapeObjectLifetimeTest, ListingEveryPlaceKeepsNoObjectAndReadsWhatAnObjectReads) {
  Places p;
  ASSERT_TRUE(p.loaded);
  TestDatabase& db = *p.database;
  const std::vector<ShapeDatabaseAPI::ShapeId> ids = db.shapeIds();
  ASSERT_EQ(kPlaces, ids.size());
  std::vector<ShapeLabel> labels(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i)
    ASSERT_TRUE(db.getShapeLabel(ids[i], labels[i])) << ids[i];
  // Counted before the first getShapeObject call, so any object here could only come from listing
  // or reading labels.
  EXPECT_EQ(0u, db.catalogue().objectCount());

  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto id = std::uint32_t(ids[i]);
    // Peak 7 gives "Title 7", as the H- prefix is set for huts only; hut 9 keeps its own name and
    // gives "H-Place 9".
    const std::string expectedName = isPeak(id) ? "Title " + std::to_string(id) : "H-Place " + std::to_string(id);
    EXPECT_EQ(expectedName, labels[i].name) << id;
    EXPECT_EQ("C-cat" + std::to_string(id % 7), labels[i].category) << id;
    EXPECT_EQ(isPeak(id) ? "peak" : "hut", labels[i].className) << id;
    // A sample of 31 of the 3000 places is compared with real objects; each is released at the end
    // of its pass.
    if (i % 97 == 0) {
      const std::shared_ptr<ShapeObject> object = db.getShapeObject(ids[i]);
      EXPECT_EQ(object->getName(), labels[i].name) << id;
      EXPECT_EQ(object->getCategory(), labels[i].category) << id;
      EXPECT_EQ(db.getClass(ids[i]), labels[i].className) << id;
    }
  }
  // Each object read above died with its holder; so did a scan's.
  EXPECT_EQ(0u, db.catalogue().objectCount());
  // An empty filter expression matches every place, which makes the scan visit them all.
  EXPECT_EQ(kPlaces, db.filterShapes(FilterExpression()).size());
  EXPECT_EQ(0u, db.catalogue().objectCount());

  // A failed lookup must return false and leave the caller's label as it was.
  ShapeLabel unknown;
  unknown.name = "untouched";
  EXPECT_FALSE(db.getShapeLabel(kPlaces + 1, unknown));
  EXPECT_FALSE(db.getShapeLabel(shapedatabase::InvalidShapeId, unknown));
  EXPECT_EQ("untouched", unknown.name);
}

TEST(ShapeObjectLifetimeTest, AnObjectIsTheSameWhileHeldAndGoesWithItsLastHolder) {
  Places p;
  ASSERT_TRUE(p.loaded);
  TestDatabase& db = *p.database;
  // A weak pointer sees the object without counting as a holder.
  std::weak_ptr<ShapeObject> watched;
  {
    const std::shared_ptr<ShapeObject> held = db.getShapeObject(7);
    watched = held;
    // Asking again while held must give the same pointer, not a second object for the same id.
    EXPECT_EQ(held, db.getShapeObject(7));
    EXPECT_EQ(1u, db.catalogue().objectCount());
    ShapeLabel label;
    ASSERT_TRUE(db.getShapeLabel(7, label));
    EXPECT_EQ("Title 7", label.name);
  }
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(0u, db.catalogue().objectCount());
  EXPECT_TRUE(db.shapeExists(7));
  // The place outlives its object: a new one is made on request and reads the same name.
  EXPECT_EQ("Title 7", db.getShapeObject(7)->getName());

  // Many made and let go one after the other leave nothing behind.
  for (std::uint32_t id = 1; id <= kPlaces; ++id)
    ASSERT_TRUE(db.getShapeObject(id));
  EXPECT_EQ(0u, db.catalogue().objectCount());
}

TEST(ShapeObjectLifetimeTest, AnObjectGivenAValueOfItsOwnIsKeptAndListedWithIt) {
  Places p;
  ASSERT_TRUE(p.loaded);
  TestDatabase& db = *p.database;
  // The only shared pointers here are temporaries gone by the end of the statement, so the count
  // of 1 below shows that the changed object is held elsewhere.
  std::dynamic_pointer_cast<ShapeLibShapeObject>(db.getShapeObject(8))->setAttributeValue("name", "Neuer Gipfel");
  EXPECT_EQ(1u, db.catalogue().objectCount());
  EXPECT_EQ("Neuer Gipfel", db.getShapeObject(8)->getName());
  ShapeLabel label;
  ASSERT_TRUE(db.getShapeLabel(8, label));
  EXPECT_EQ("Neuer Gipfel", label.name);
  // Only the name was set, so the category still comes from the data: 8 % 7 is 1, prefixed with
  // C-.
  EXPECT_EQ("C-cat1", label.category);
  EXPECT_EQ("peak", label.className);
  // The search must see the object's own name, as no stored name or title contains "neuer".
  const auto found = db.filterShapes(db.filterByFreeformText("neuer", false));
  EXPECT_EQ(std::vector<ShapeDatabaseAPI::ShapeId>{8}, found);

  // Forgotten as a reload forgets them: the data's name again.
  db.forgetObjects();
  EXPECT_EQ(0u, db.catalogue().objectCount());
  ASSERT_TRUE(db.getShapeLabel(8, label));
  EXPECT_EQ("Title 8", label.name);
}
