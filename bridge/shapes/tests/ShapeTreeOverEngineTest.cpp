// The shape tree over the real shape database on a generated collection of
// many places: the tree holds no engine object per place, and a place still
// reads its texts, class and attributes, each read making an object only
// for as long as it takes.

#include "bridge/shapes/ShapeClass.h"
#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeObjectList.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/shapes/database/ShapeCatalogue.h"
#include "engine/shapes/tests/AlpsCollection.h"
#include "engine/shapes/tests/AlpsDatabase.h"
#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/FakeEngine.h"
#include "tests/support/bridge/FakeShapeServices.h"
#include "tests/support/bridge/TestViewer.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kPlaces = 2000;

// Huts prefix their names and say where their card is.
struct World {
  World()
      : service("NO_ENTRY_0=Huts\n"
                "SHAPETREE/USE_CLASS_TO_SHAPETREE_MAPPING=1\n"
                "SHAPETREE/CLASS_TO_SHAPETREE_0=hut:Cabins\n"
                "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_VALUE_PREFIX_0=hut:name:H-\n") {
    alps::Collection c;
    c.collection = shapebuilder::ShapeCollection();
    c.collection.toc().setSpatialReference(alps::kSrs);
    shptoc::ShapeTemplate point = alps::pointTemplate();
    point.fieldDefs()["QML"] = {shptoc::ShapeTemplate::String, 0, 0};
    point.fieldDefs()["HEIGHT"] = {shptoc::ShapeTemplate::String, 0, 0};
    c.collection.toc().shapeTemplates()[alps::kPointTemplate] = point;
    for (std::uint32_t id = 1; id <= kPlaces; ++id)
      c.addPoint(id, {id % 2 ? "Cabins" : "Peaks", "Group " + std::to_string(id % 20)}, "Place " + std::to_string(id),
                 alps::kEast + (id % 50) * 40.0, alps::kNorth + (id / 50) * 40.0, 2000,
                 {{"QML", "card" + std::to_string(id) + ".qml"}, {"HEIGHT", std::to_string(1000 + id)}});
    database = shapedbtest::databaseOver(service, c);
    if (!database->loadLocalTOCDatabase("") || database->shapeIds().size() != kPlaces)
      return;
    engine = std::make_unique<bridgetest::FakeEngine>(service.env.dir() / "dataset");
    fakes.provideTo(*engine, database);
    if (!viewer.attach(*engine))
      return;
    bridge = qmlbridge::createSubsystemInterface<qmlbridge::ShapeDatabase>(viewer);
    ready = bridge != nullptr;
  }

  shapedbtest::ConfiguredService service;
  std::shared_ptr<shapedbtest::TestDatabase> database;
  bridgetest::FakeShapeServices fakes;
  std::unique_ptr<bridgetest::FakeEngine> engine;
  bridgetest::TestViewer viewer;
  qmlbridge::ShapeDatabase* bridge = nullptr;
  bool ready = false;
};

} // namespace

TEST(ShapeTreeOverEngineTest, ATreeOfManyPlacesHoldsNoEngineObjectAndReadsThePlacesWhenAsked) {
  World w;
  ASSERT_TRUE(w.ready);
  w.bridge->generateShapeTree();
  ASSERT_EQ(int(kPlaces), w.bridge->shapeObjects()->count());
  EXPECT_EQ(0u, w.database->catalogue().objectCount());

  for (const std::uint32_t id : {1u, 2u, 777u, kPlaces}) {
    qmlbridge::ShapeObject* place = w.bridge->resolve(id);
    ASSERT_NE(place, nullptr) << id;
    const bool hut = id % 2 != 0;
    EXPECT_EQ(QString::fromStdString((hut ? "H-Place " : "Place ") + std::to_string(id)), place->name()) << id;
    ASSERT_NE(place->shapeClass(), nullptr);
    EXPECT_EQ(hut ? "hut" : "shapeobject", place->shapeClass()->internalName()) << id;
    EXPECT_EQ(QString::fromStdString("card" + std::to_string(id) + ".qml"), place->qmlInfo()) << id;
    EXPECT_EQ(QString::number(1000 + id), place->getAttributeValue("height")) << id;
    EXPECT_TRUE(place->getAttributeValue("nope").isNull()) << id;
    EXPECT_EQ(0u, w.database->catalogue().objectCount()) << "after reading " << id;
  }
  // A rebuild holds none either.
  w.bridge->generateShapeTree();
  bridgetest::processEvents();
  EXPECT_EQ(int(kPlaces), w.bridge->shapeObjects()->count());
  EXPECT_EQ(0u, w.database->catalogue().objectCount());
}

// A value the engine gives one object of its own lives on with it and
// reaches the tree's place when the texts are read again.
TEST(ShapeTreeOverEngineTest, APlaceReadsAgainWhatTheEngineKeptForIt) {
  World w;
  ASSERT_TRUE(w.ready);
  w.bridge->generateShapeTree();
  qmlbridge::ShapeObject* place = w.bridge->resolve(4);
  ASSERT_NE(place, nullptr);
  EXPECT_EQ("Place 4", place->name());
  std::dynamic_pointer_cast<ShapeLibShapeObject>(w.database->getShapeObject(4))->setAttributeValue("name", "Neu");
  QSignalSpy strings(place, &qmlbridge::ShapeObject::stringsChanged);
  emit w.bridge->languageChanged();
  EXPECT_EQ(1, strings.count());
  EXPECT_EQ("Neu", place->name());
  EXPECT_EQ("Neu", place->getAttributeValue("name"));
  EXPECT_EQ(1u, w.database->catalogue().objectCount());
}

namespace {

struct Listed {
  std::uint64_t id;
  QString name;
  QString category;
  QString className;
  bool operator==(const Listed& other) const {
    return id == other.id && name == other.name && category == other.category && className == other.className;
  }
};

std::vector<Listed> listed(const qmlbridge::ShapeDatabase& bridge) {
  std::vector<Listed> out;
  for (const qmlbridge::ShapeObject* shape : bridge.shapeObjects()->shapes())
    out.push_back({shape->id(), shape->name(), shape->category(),
                   shape->shapeClass() ? shape->shapeClass()->internalName() : QString()});
  return out;
}

// Runs the event loop until the requested tree is made, counting the passes
// in which it was still being made and the events posted meanwhile that ran
// before it was done.
struct Passes {
  int whileMaking = 0;
  int othersAnswered = 0;
  bool listShownEarly = false;
};

Passes waitForTheTree(qmlbridge::ShapeDatabase& bridge) {
  Passes passes;
  bridgetest::processEvents();
  for (int i = 0; i < 1000 && bridge.isMakingTree(); ++i) {
    ++passes.whileMaking;
    passes.listShownEarly = passes.listShownEarly || bridge.shapeObjects()->count() != 0;
    QMetaObject::invokeMethod(
        &bridge,
        [&passes, &bridge] {
          if (bridge.isMakingTree())
            ++passes.othersAnswered;
        },
        Qt::QueuedConnection);
    bridgetest::processEvents();
  }
  return passes;
}

} // namespace

// A long list is made a part at a time, other events answered between the
// parts, and shown once, whole and as a tree made at once shows it.
TEST(ShapeTreeOverEngineTest, ARequestedLongTreeIsMadeInPartsAndShownWhole) {
  World w;
  ASSERT_TRUE(w.ready);
  w.bridge->generateShapeTree();
  const std::vector<Listed> atOnce = listed(*w.bridge);
  ASSERT_EQ(kPlaces, atOnce.size());

  w.bridge->setShapesPerPass(300);
  QSignalSpy shown(w.bridge, &qmlbridge::ShapeDatabase::shapesChanged);
  w.bridge->retranslate();
  const Passes passes = waitForTheTree(*w.bridge);
  EXPECT_FALSE(w.bridge->isMakingTree());
  EXPECT_GE(passes.whileMaking, 5);
  EXPECT_GE(passes.othersAnswered, 4);
  EXPECT_FALSE(passes.listShownEarly);
  EXPECT_EQ(1, shown.count());
  EXPECT_TRUE(listed(*w.bridge) == atOnce);
  EXPECT_EQ(2u, w.bridge->classList().size());
  EXPECT_EQ(0u, w.database->catalogue().objectCount());
}

// What happens to the tree while it is being made: a new region drops its
// shapes at once; a new language starts it afresh, keeping what a person
// chose on the tree before; a request that lists the same shapes lets it go on.
TEST(ShapeTreeOverEngineTest, ATreeBeingMadeIsDroppedRestartedOrKeptAsTheRequestAsks) {
  World w;
  ASSERT_TRUE(w.ready);
  w.bridge->generateShapeTree();
  qmlbridge::ShapeObject* chosen = w.bridge->resolve(7);
  ASSERT_NE(chosen, nullptr);
  const bool drawn = chosen->rendering();
  ASSERT_EQ(drawn, w.bridge->resolve(8)->rendering());
  chosen->setRendering(!drawn);
  ASSERT_EQ(!drawn, chosen->rendering());
  w.bridge->setShapesPerPass(300);

  // A language change, then a plain request while its tree is made: the
  // shapes of its first part live on into the tree.
  w.bridge->retranslate();
  bridgetest::processEvents();
  ASSERT_TRUE(w.bridge->isMakingTree());
  QPointer<qmlbridge::ShapeObject> early = w.bridge->resolve(1);
  ASSERT_FALSE(early.isNull());
  w.bridge->requestShapeTree();
  waitForTheTree(*w.bridge);
  ASSERT_EQ(int(kPlaces), w.bridge->shapeObjects()->count());
  EXPECT_EQ(early.data(), w.bridge->resolve(1));
  ASSERT_NE(w.bridge->resolve(7), nullptr);
  EXPECT_EQ(!drawn, w.bridge->resolve(7)->rendering());

  // A language change in the middle of one: made again, the choice kept.
  w.bridge->retranslate();
  bridgetest::processEvents();
  ASSERT_TRUE(w.bridge->isMakingTree());
  early = w.bridge->resolve(1);
  w.bridge->retranslate();
  waitForTheTree(*w.bridge);
  EXPECT_TRUE(early.isNull());
  ASSERT_EQ(int(kPlaces), w.bridge->shapeObjects()->count());
  EXPECT_EQ(!drawn, w.bridge->resolve(7)->rendering());
  EXPECT_EQ(drawn, w.bridge->resolve(8)->rendering());

  // A new region in the middle of one: its shapes go at once.
  w.bridge->retranslate();
  bridgetest::processEvents();
  ASSERT_TRUE(w.bridge->isMakingTree());
  early = w.bridge->resolve(1);
  ASSERT_FALSE(early.isNull());
  w.bridge->replaceShapeTree();
  EXPECT_TRUE(early.isNull());
  EXPECT_FALSE(w.bridge->isMakingTree());
  EXPECT_EQ(nullptr, w.bridge->resolve(1));
  waitForTheTree(*w.bridge);
  EXPECT_EQ(int(kPlaces), w.bridge->shapeObjects()->count());
  EXPECT_NE(nullptr, w.bridge->resolve(1));
}
