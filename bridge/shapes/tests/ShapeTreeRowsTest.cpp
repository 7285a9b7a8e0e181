// The tree keeps a row per shape and makes a shape's object when something
// reads it: switches, late records and regroupings reach the rows without
// objects, and an object made afterwards carries what its row went through.

#include "bridge/shapes/tests/ShapeTestSupport.h"

#include "bridge/shapes/ShapeClass.h"
#include "bridge/shapes/ShapeCollection.h"

#include <QSignalSpy>

#include <string>

using qmlbridge::ShapeCollection;
using qmlbridge::ShapeDatabase;

namespace {

class ShapeTreeRowsTest : public shapetest::ShapeBridgeTest {
protected:
  // Places 1..count in category "places", every one drawn; renderable 1000 + id.
  void addDrawnPlaces(std::uint64_t count) {
    bridgetest::FakeShapeRenderer::State drawn;
    drawn.enabled = true;
    for (std::uint64_t id = 1; id <= count; ++id) {
      shapes().add(id, "place", "Place " + std::to_string(id), "places");
      renderer().setState(ShapeRenderableID(1000 + id), drawn);
    }
  }
  ShapeCollection* category(const QString& name) const {
    for (ShapeCollection* found : database->categoryList())
      if (found->name() == name)
        return found;
    return nullptr;
  }
};

TEST_F(ShapeTreeRowsTest, SwitchesOverTheWholeTreeMakeNoObject) {
  addDrawnPlaces(300);
  shapes().add(301, "hut", "Hut", "huts");
  attach();
  EXPECT_EQ(database->madeShapeCount(), 0u);
  EXPECT_EQ(database->shapeObjects()->count(), 301);
  ShapeCollection* places = category("places");
  ASSERT_NE(places, nullptr);
  EXPECT_EQ(places->shapeCount(), 300);
  EXPECT_EQ(places->state(), ShapeCollection::On);
  EXPECT_EQ(database->classByInternalName("place")->shapes()->count(), 300);

  // A category's switch, the database's toggle and a list's switch.
  places->toggle();
  EXPECT_EQ(places->state(), ShapeCollection::Off);
  for (std::uint64_t id = 1; id <= 300; ++id)
    ASSERT_FALSE(renderer().state(ShapeRenderableID(1000 + id)).enabled) << id;
  EXPECT_TRUE(database->isScaleUpdatePending());
  database->toggleCategory("places");
  EXPECT_EQ(places->state(), ShapeCollection::On);
  EXPECT_TRUE(renderer().state(1150).enabled);
  database->classByInternalName("place")->shapes()->setRendering(false);
  EXPECT_EQ(places->state(), ShapeCollection::Off);
  bridgetest::processEvents();
  EXPECT_EQ(database->shapeObjects()->renderingState(), qmlbridge::CheckBox::Unchecked);
  // Clearing a flag nobody set touches no row.
  places->highlight(false);
  database->shapeObjects()->setFaded(false);
  EXPECT_EQ(database->madeShapeCount(), 0u);

  // An object made now carries its row's switch, chosen by a person: a
  // later change of the renderer's state does not overrule it.
  qmlbridge::ShapeObject* place = places->shape(9);
  EXPECT_EQ(database->madeShapeCount(), 1u);
  EXPECT_EQ(place->id(), 10u);
  EXPECT_EQ(place->name(), "Place 10");
  EXPECT_EQ(place->category(), "places");
  EXPECT_FALSE(place->rendering());
  EXPECT_EQ(place->renderableId(), 1010u);
  EXPECT_EQ(database->resolve(10), place);
  EXPECT_EQ(database->resolveRenderable(1010), place);
  // The object counts on its category where the row did.
  place->setRendering(true);
  EXPECT_EQ(places->state(), ShapeCollection::Semi);
  places->enable();
  EXPECT_EQ(places->state(), ShapeCollection::On);
  EXPECT_EQ(database->madeShapeCount(), 1u);
  place->setRendering(false);
  EXPECT_EQ(places->state(), ShapeCollection::Semi);
  EXPECT_FALSE(renderer().state(1010).enabled);
}

TEST_F(ShapeTreeRowsTest, QmlReadsACategoryRowByRow) {
  addDrawnPlaces(50);
  attach();
  ShapeCollection* places = category("places");
  QQmlListProperty<qmlbridge::ShapeObject> list = places->shapeObjects();
  EXPECT_EQ(list.count(&list), 50);
  EXPECT_EQ(database->madeShapeCount(), 0u);
  EXPECT_EQ(list.at(&list, 3)->name(), "Place 4");
  EXPECT_EQ(list.at(&list, 3), list.at(&list, 3));
  EXPECT_EQ(database->madeShapeCount(), 1u);
  EXPECT_EQ(database->shapeObjects()->getShape(3), list.at(&list, 3));

  // Every object, as a caller of shapes() asks: the counts stay true.
  EXPECT_EQ(places->shapes().size(), 50u);
  EXPECT_EQ(database->madeShapeCount(), 50u);
  places->shape(0)->setRendering(false);
  EXPECT_EQ(places->state(), ShapeCollection::Semi);
  places->enable();
  EXPECT_EQ(places->state(), ShapeCollection::On);
}

// A streamed record can come after the tree: the row takes the renderable,
// the drawn state and the category it brings, as an object would, and a
// row a person hid before stays hidden.
TEST_F(ShapeTreeRowsTest, ALateRecordReachesItsRowWithoutMakingTheObject) {
  shapes().add(1, "place", "One", "places");
  shapes().add(2, "place", "Late", "places").renderable = 0;
  shapes().add(3, "place", "Hidden", "places").renderable = 0;
  bridgetest::FakeShapeRenderer::State drawn;
  drawn.enabled = true;
  renderer().setState(1001, drawn);
  attach();
  ShapeCollection* places = category("places");
  EXPECT_EQ(places->state(), ShapeCollection::Semi);
  QSignalSpy regrouped(database, &ShapeDatabase::categoriesChanged);
  database->toggleCategory("places"); // 1 off, 2 and 3 on while they have no renderable
  database->setRowRendering(2, false); // row 3, shape 3: hidden again
  EXPECT_EQ(places->state(), ShapeCollection::Semi);

  // The records come, drawn: shape 2 joins the huts.
  shapes().entries[1].renderable = 1002;
  shapes().shapeOfRenderable[1002] = 2;
  shapes().entries[2].renderable = 1003;
  shapes().shapeOfRenderable[1003] = 3;
  shapes().recordCategories[2] = "huts";
  renderer().setState(1002, drawn);
  renderer().setState(1003, drawn);
  renderer().made = {1002, 1003};
  Camera camera;
  database->setCamera(camera);
  database->updateShapeScale();
  EXPECT_TRUE(renderer().state(1002).enabled) << "chosen on before its record";
  EXPECT_FALSE(renderer().state(1003).enabled) << "hidden before its record";
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return regrouped.count() == 1; }));
  EXPECT_EQ(database->madeShapeCount(), 0u);
  ASSERT_NE(category("huts"), nullptr);
  EXPECT_EQ(category("huts")->shapeCount(), 1);
  EXPECT_EQ(category("huts")->state(), ShapeCollection::On);
  EXPECT_EQ(category("places")->shapeCount(), 2);
  EXPECT_EQ(category("places")->state(), ShapeCollection::Off);
  EXPECT_EQ(database->resolveRenderable(1002)->category(), "huts");
  EXPECT_EQ(database->madeShapeCount(), 1u);
}

// What a person switched on rows without objects outlives a language
// change, which makes the tree anew.
TEST_F(ShapeTreeRowsTest, ALanguageChangeKeepsTheSwitchesOfRowsWithoutObjects) {
  addDrawnPlaces(20);
  attach();
  database->setRowRendering(4, false);
  database->setRowRendering(7, false);
  database->retranslate();
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return !database->isMakingTree() && category("places"); }));
  bridgetest::processEvents();
  EXPECT_EQ(category("places")->state(), ShapeCollection::Semi);
  EXPECT_FALSE(renderer().state(1005).enabled);
  EXPECT_FALSE(renderer().state(1008).enabled);
  EXPECT_TRUE(renderer().state(1006).enabled);
  EXPECT_EQ(database->madeShapeCount(), 0u);
  EXPECT_FALSE(shape(5)->rendering());
}

} // namespace
