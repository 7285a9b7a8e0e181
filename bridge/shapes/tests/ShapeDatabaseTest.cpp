// The shape database bridge over fake services: the tree of classes,
// categories and layers and its rebuilds, search order, indexes, category
// and layer switches, picking, and the camera-driven scale update.

#include "bridge/shapes/tests/ShapeTestSupport.h"

#include "bridge/shapes/ShapeClass.h"
#include "bridge/shapes/ShapeCollection.h"
#include "bridge/shapes/ShapeDatabaseIndex.h"
#include "bridge/shapes/ShapeLayer.h"
#include "bridge/shapes/ShapeScale.h"

#include <QPointer>
#include <QSignalSpy>

#include <algorithm>

using Shape = qmlbridge::ShapeObject;
using qmlbridge::ShapeClass;
using qmlbridge::ShapeCollection;
using qmlbridge::ShapeDatabase;

namespace {

class ShapeDatabaseTest : public shapetest::ShapeBridgeTest {
protected:
  std::vector<QString> categoryNames() const {
    std::vector<QString> names;
    for (ShapeCollection* category : database->categoryList())
      names.push_back(category->name());
    return names;
  }
  std::vector<QString> names(const std::vector<Shape*>& found) const {
    std::vector<QString> result;
    for (Shape* shape : found)
      result.push_back(shape->name());
    return result;
  }
};

TEST_F(ShapeDatabaseTest, CategoriesAreOrderedByTheirTextCaseSensitively) {
  shapes().add(1, "c", "one", "b");
  shapes().add(2, "c", "two", "a");
  shapes().add(3, "c", "three", "b");
  attach();
  EXPECT_EQ(categoryNames(), (std::vector<QString>{"a", "b"}));
  EXPECT_EQ(database->categoryList()[1]->shapeCount(), 2);

  shapes().removeAll();
  shapes().add(1, "c", "one", "B");
  shapes().add(2, "c", "two", "a");
  database->generateShapeTree();
  EXPECT_EQ(categoryNames(), (std::vector<QString>{"B", "a"}));
}

TEST_F(ShapeDatabaseTest, RebuildKeepsClassesAndRemakesEverythingElseInSignalOrder) {
  shapes().add(1, "summit", "Zugspitze", "Gipfel");
  shapes().add(2, "lift", "Bahn", "Lifte");
  shapes().add(3, "summit", "Alpspitze", "Gipfel");
  shapes().translations["summit"] = "Gipfel (Klasse)";
  services.layers->layers = {{"Summits", "summit.png", "summitButton.png", true, true},
                             {"Lifts", "", "", false, false}};
  attach();

  ASSERT_EQ(database->classList().size(), 2u);
  ShapeClass* summits = database->classList()[0];
  EXPECT_EQ(summits->internalName(), "summit");
  EXPECT_EQ(summits->name(), "Gipfel (Klasse)");
  EXPECT_EQ(summits->shapes()->count(), 2);
  EXPECT_EQ(summits->shapes()->getShape(1)->name(), "Alpspitze");
  EXPECT_EQ(database->shapeObjects()->count(), 3);
  EXPECT_EQ(database->shapeObjects()->getShape(1)->name(), "Bahn"); // the engine's order
  ASSERT_EQ(database->layerList().size(), 2u);
  EXPECT_EQ(database->layerList()[0]->iconFile(), "summit.png");
  EXPECT_EQ(database->layerList()[0]->buttonIconFile(), "summitButton.png");
  EXPECT_TRUE(database->layerList()[0]->rendering());
  EXPECT_FALSE(database->layerList()[1]->switchable());

  std::vector<std::string> order;
  for (auto signal : {&ShapeDatabase::layersChanged, &ShapeDatabase::classesChanged,
                      &ShapeDatabase::categoriesChanged, &ShapeDatabase::shapesChanged}) {
    const char* name = signal == &ShapeDatabase::layersChanged       ? "layers"
                       : signal == &ShapeDatabase::classesChanged    ? "classes"
                       : signal == &ShapeDatabase::categoriesChanged ? "categories"
                                                                     : "shapes";
    QObject::connect(database, signal, database, [&order, name] { order.push_back(name); });
  }
  QPointer<Shape> oldShape = shape(1);
  QPointer<ShapeCollection> oldCategory = database->categoryList()[0];
  QPointer<qmlbridge::ShapeLayer> oldLayer = database->layerList()[0];
  shapes().removeAll();
  shapes().add(7, "lift", "Neue Bahn", "Lifte");
  database->generateShapeTree();
  EXPECT_EQ(order, (std::vector<std::string>{"layers", "classes", "categories", "shapes"}));

  ASSERT_EQ(database->classList().size(), 1u);
  EXPECT_EQ(database->classList()[0]->internalName(), "lift");
  EXPECT_EQ(database->classByInternalName("summit"), nullptr); // not in this tree
  EXPECT_EQ(summits->shapes()->count(), 0);
  EXPECT_EQ(database->resolve(1), nullptr);
  ASSERT_NE(database->resolve(7), nullptr);
  // The old shapes are gone at once, the categories and layers with the
  // next turn of the event loop.
  EXPECT_FALSE(oldShape);
  EXPECT_TRUE(oldCategory && oldLayer);
  bridgetest::processEvents();
  EXPECT_FALSE(oldCategory || oldLayer);

  shapes().add(8, "summit", "Wiederkehr", "Gipfel");
  database->generateShapeTree();
  EXPECT_EQ(database->classByInternalName("summit"), summits); // the same object again
  EXPECT_EQ(summits->shapes()->count(), 1);
}

// A category that took each dying member of the old tree on its own would
// search and shrink its whole list per member: quadratic for a long table.
TEST_F(ShapeDatabaseTest, ARebuildEmptiesTheOldCategoriesBeforeTheirShapesDie) {
  for (std::uint64_t id = 1; id <= 50; ++id)
    shapes().add(id, "summit", "Gipfel " + std::to_string(id), "Gipfel");
  attach();
  ASSERT_EQ(database->categoryList().size(), 1u);
  QPointer<ShapeCollection> oldCategory = database->categoryList()[0];
  ASSERT_EQ(oldCategory->shapeCount(), 50);
  QSignalSpy changed(oldCategory.data(), &ShapeCollection::shapeObjectsChanged);

  database->generateShapeTree();
  ASSERT_TRUE(oldCategory);
  EXPECT_EQ(oldCategory->shapeCount(), 0);
  bridgetest::processEvents();
  EXPECT_FALSE(oldCategory);
  EXPECT_EQ(changed.count(), 1);
  ASSERT_EQ(database->categoryList().size(), 1u);
  EXPECT_EQ(database->categoryList()[0]->shapeCount(), 50);
}

// A long table of contents makes hundreds of thousands of shapes: a
// connection from each to the database, the master list, its class and its
// category cost more than the shape. The tree follows its shapes through
// their database instead, and still sees every change.
TEST_F(ShapeDatabaseTest, TheTreeFollowsItsShapesWithoutAConnectionToAnyOfThem) {
  shapes().add(1, "summit", "Zugspitze", "Gipfel");
  shapes().add(2, "summit", "Alpspitze", "Gipfel");
  shapes().add(3, "lift", "Bahn", "Lifte");
  attach();
  for (Shape* shape : database->shapeObjects()->shapes())
    EXPECT_FALSE(QObject::disconnect(shape, nullptr, nullptr, nullptr)) << shape->name().toStdString();

  ShapeCollection* summits = database->categoryList()[0];
  ShapeClass* summitClass = shape(1)->shapeClass();
  ASSERT_EQ(summits->name(), "Gipfel");
  ASSERT_EQ(summits->state(), ShapeCollection::Off);
  shape(1)->setRendering(true);
  EXPECT_EQ(summits->state(), ShapeCollection::Semi) << "at once, as with a connection";
  EXPECT_TRUE(database->isScaleUpdatePending());
  shape(2)->setRendering(true);
  EXPECT_EQ(summits->state(), ShapeCollection::On);
  bridgetest::processEvents();
  EXPECT_EQ(viewer.updateRequests(), 1);
  EXPECT_EQ(database->shapeObjects()->renderingState(), qmlbridge::CheckBox::Mixed);
  EXPECT_EQ(summitClass->shapes()->renderingState(), qmlbridge::CheckBox::Checked);
  shape(3)->setBold(true);
  bridgetest::processEvents();
  EXPECT_EQ(database->shapeObjects()->bolState(), qmlbridge::CheckBox::Mixed);
  EXPECT_EQ(shape(3)->shapeClass()->shapes()->bolState(), qmlbridge::CheckBox::Checked);
  EXPECT_EQ(summitClass->shapes()->bolState(), qmlbridge::CheckBox::Unchecked);
}

TEST_F(ShapeDatabaseTest, TheViewerHandsOutItsDatabase) {
  EXPECT_EQ(viewer.shapeDatabase(), database);
  EXPECT_EQ(static_cast<qmlbridge::BridgeViewer&>(viewer).shapeDatabase(), database);
}

TEST_F(ShapeDatabaseTest, WithoutEngineTheTreeEmptiesAndStillSignals) {
  shapes().add(1, "c", "one", "a");
  attach();
  viewer.resetDataset();
  QSignalSpy layers(database, &ShapeDatabase::layersChanged);
  QSignalSpy shapesChanged(database, &ShapeDatabase::shapesChanged);
  database->generateShapeTree();
  EXPECT_EQ(layers.count(), 1);
  EXPECT_EQ(shapesChanged.count(), 1);
  EXPECT_EQ(database->shapeObjects()->count(), 0);
  EXPECT_TRUE(database->categoryList().empty());
  EXPECT_TRUE(database->search("one").empty());
  EXPECT_EQ(database->getShapeStyle(1001), ShapeStyle());
  EXPECT_EQ(database->getShapeLayerIcon("x"), "");
  EXPECT_FALSE(database->isRenderingEnabled(1001));
}

TEST_F(ShapeDatabaseTest, SearchPutsExactThenPrefixThenOtherMatches) {
  for (const char* name : {"xab", "Abc", "AB", "zzz", "ab"})
    shapes().add(shapes().entries.size() + 1, "c", name, "a");
  attach();
  // The two exact matches in the locale's order, whichever that is.
  const bool lowerFirst = QString::localeAwareCompare("ab", "AB") < 0;
  const std::vector<QString> exact = lowerFirst ? std::vector<QString>{"ab", "AB"} : std::vector<QString>{"AB", "ab"};
  EXPECT_EQ(names(database->search("ab")), (std::vector<QString>{exact[0], exact[1], "Abc", "xab"}));
  EXPECT_EQ(database->search("").size(), 5u);
  EXPECT_TRUE(database->search("nothing").empty());
}

TEST_F(ShapeDatabaseTest, IndexesAreNamedOnceAndDropped) {
  shapes().add(1, "c", "one", "a", {{"a", "x"}, {"b", "y"}});
  attach();
  auto* index = database->createIndex("ids", {"a"});
  EXPECT_EQ(database->createIndex("ids", {"b"}), index);
  EXPECT_EQ(index->indexAttributes(), QStringList{"a"});
  EXPECT_EQ(database->getIndex("ids"), index);
  ASSERT_NE(database->findIndexed("ids", "x"), nullptr);
  EXPECT_EQ(database->findIndexed("ids", "x")->shapeCount(), 1);
  EXPECT_EQ(database->findIndexed("nope", "x"), nullptr);
  EXPECT_EQ(database->getIndex("nope"), nullptr);
  database->dropIndex("nope");

  QPointer<qmlbridge::ShapeDatabaseIndex> dropped = index;
  database->dropIndex("ids");
  EXPECT_EQ(database->getIndex("ids"), nullptr);
  bridgetest::processEvents();
  EXPECT_FALSE(dropped);

  // An index destroyed by someone else leaves the map too.
  auto* other = database->createIndex("other", {"b"});
  delete other;
  EXPECT_EQ(database->getIndex("other"), nullptr);
}

TEST_F(ShapeDatabaseTest, ToggleCategoryFlipsEachShapeOnItsOwn) {
  shapes().add(1, "c", "one", "a");
  shapes().add(2, "c", "two", "a");
  shapes().add(3, "c", "three", "b");
  bridgetest::FakeShapeRenderer::State drawn;
  drawn.enabled = true;
  renderer().setState(1001, drawn);
  attach();
  database->toggleCategory("a");
  EXPECT_FALSE(renderer().state(1001).enabled);
  EXPECT_TRUE(renderer().state(1002).enabled);
  EXPECT_FALSE(shape(3)->rendering());
  database->toggleCategory("A"); // exact comparison
  EXPECT_TRUE(shape(2)->rendering());
}

TEST_F(ShapeDatabaseTest, LayerSwitchesGoToTheLayerService) {
  services.layers->layers = {{"Summits", "", "", false, true}};
  attach();
  qmlbridge::ShapeLayer* layer = database->layerList()[0];
  QSignalSpy changed(layer, &qmlbridge::ShapeLayer::renderingChanged);
  layer->setRendering(true); // unchanged
  layer->setRendering(false);
  layer->toggleRendering();
  layer->toggleRendering();
  EXPECT_EQ(changed.count(), 3);
  EXPECT_FALSE(layer->rendering());
  EXPECT_EQ(services.layers->journal,
            (std::vector<std::string>{"disable Summits", "enable Summits", "disable Summits"}));
}

TEST_F(ShapeDatabaseTest, PickedRenderablesResolveToTheirShapes) {
  shapes().add(1, "c", "one", "a");
  shapes().add(2, "c", "two", "a").renderable = 77;
  attach();
  EXPECT_EQ(database->resolveRenderable(77), shape(2));
  EXPECT_EQ(database->resolveRenderable(1001), shape(1));
  EXPECT_EQ(database->resolveRenderable(5), nullptr);
}

// A streamed shape's record can come after the tree was made: a pick of the
// renderable that came then finds the shape the engine says it draws, and
// the shape's object carries it from then on. A renderable the engine
// gives to a shape whose object carries another finds nothing.
TEST_F(ShapeDatabaseTest, APickFindsAShapeWhoseRenderableCameAfterTheTree) {
  shapes().add(1, "c", "one", "a");
  shapes().add(2, "c", "late", "a").renderable = 0;
  attach();
  EXPECT_EQ(database->resolveRenderable(1002), nullptr);

  shapes().entries[1].renderable = 1002;
  shapes().shapeOfRenderable[1002] = 2;
  shapes().shapeOfRenderable[1003] = 1;
  EXPECT_EQ(database->resolveRenderable(1002), shape(2));
  EXPECT_EQ(shape(2)->renderableId(), 1002u);
  EXPECT_EQ(database->resolveRenderable(1002), shape(2));
  EXPECT_EQ(database->resolveRenderable(1001), shape(1));
  EXPECT_EQ(database->resolveRenderable(1003), nullptr);
  EXPECT_EQ(database->resolveRenderable(0), nullptr);
}

// A streamed shape's record, and with it its category, may come after the
// tree was made: once the shape learns of it, the categories are grouped
// anew, with no category left without a name. A shape that keeps its
// category leaves the categories as they are.
TEST_F(ShapeDatabaseTest, AStreamedShapeJoinsItsCategoryWhenItsRecordComes) {
  shapes().add(1, "c", "one", "places");
  shapes().add(2, "c", "late", "").renderable = 0;
  attach();
  ASSERT_EQ(categoryNames(), (std::vector<QString>{"", "places"}));
  QSignalSpy changed(database, &ShapeDatabase::categoriesChanged);
  QPointer<ShapeCollection> before = database->categoryList()[1];

  // The language's signal makes every shape read its texts again.
  emit database->languageChanged();
  bridgetest::processEvents();
  EXPECT_EQ(changed.count(), 0) << "nothing moved";
  EXPECT_EQ(database->categoryList()[1], before.data());

  shapes().recordCategories[2] = "places";
  shapes().entries[1].renderable = 1002;
  EXPECT_EQ(shape(2)->renderableId(), 1002u);
  EXPECT_EQ(shape(2)->category(), "places");
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return changed.count() == 1; }));
  EXPECT_EQ(categoryNames(), std::vector<QString>{"places"});
  EXPECT_EQ(database->categoryList()[0]->shapeCount(), 2);
  bridgetest::processEvents();
  EXPECT_EQ(changed.count(), 1) << "one regrouping";
}

TEST_F(ShapeDatabaseTest, RepaintRequestsOfShapesAreCoalesced) {
  shapes().add(1, "c", "one", "a");
  shapes().add(2, "c", "two", "a");
  attach();
  shape(1)->setRendering(true);
  shape(2)->setRendering(true);
  shape(1)->setHighlight(true);
  EXPECT_EQ(viewer.updateRequests(), 0);
  bridgetest::processEvents();
  EXPECT_EQ(viewer.updateRequests(), 1);
}

Camera cameraAt(double x) {
  Camera camera;
  camera.setPosition(Vector3<double>(x, 0.0, 0.0));
  return camera;
}

// A view's camera: 800 by 600 pixels, 60 degrees wide.
Camera viewCamera() {
  Camera camera = cameraAt(6.38e6);
  camera.setFoV(60.0);
  camera.setResolution(800, 600, 0, 0, 1.0);
  return camera;
}

TEST_F(ShapeDatabaseTest, ShapesAreScaledOnlyOnceTheViewsFirstCameraCame) {
  shapes().add(1, "lift", "Gipfelbahn", "a");
  bridgetest::FakeShapeRenderer::State state;
  state.distance = 3000.0f;
  renderer().setState(1001, state);
  // A shown track's line is scaled by the same update; before the first
  // camera it became a block of the track's colour over the picture.
  struct Tracks : qmlbridge::TrackRenderables {
    std::vector<ShapeRenderableID> trackRenderableIds() const override { return {5000}; }
  } tracks;
  renderer().setState(5000, state);
  attach();
  database->setTrackRenderables(&tracks);
  // The shape turns visible before the first frame's camera arrives.
  database->triggerShapeScaleUpdate();
  BRIDGE_TRY_TRUE(!database->isScaleUpdatePending());
  database->updateShapeScale();
  for (const ShapeRenderableID id : {ShapeRenderableID(1001), ShapeRenderableID(5000)}) {
    EXPECT_EQ(renderer().state(id).style.scale, 1.0f) << id;
    EXPECT_EQ(renderer().state(id).styleWrites, 0) << id;
  }

  // The first camera brings the update.
  const Camera camera = viewCamera();
  database->setCamera(camera);
  EXPECT_TRUE(database->isScaleUpdatePending());
  BRIDGE_TRY_TRUE(!database->isScaleUpdatePending());
  const float wanted = qmlbridge::wantedScale(3000.0f, qmlbridge::scaleFactorOf(camera));
  EXPECT_GT(wanted, 1.5f);
  EXPECT_LT(wanted, 10.0f);
  EXPECT_FLOAT_EQ(renderer().state(1001).style.scale, wanted);
  EXPECT_FLOAT_EQ(renderer().state(5000).style.scale, wanted);
}

// A line still being built when the view came to rest is not drawn yet and
// so not sized; the frame that first draws it brings its size, without a
// turn of the view.
TEST_F(ShapeDatabaseTest, AShapeFirstDrawnAfterTheSizeUpdateIsSizedAfterThatFrame) {
  shapes().add(1, "trail", "Weg", "a");
  bridgetest::FakeShapeRenderer::State state;
  state.distance = 3000.0f;
  state.visible = false;
  renderer().setState(1001, state);
  attach();
  const Camera camera = viewCamera();
  database->setCamera(camera);
  BRIDGE_TRY_TRUE(!database->isScaleUpdatePending());
  EXPECT_EQ(renderer().state(1001).style.scale, 1.0f);

  // Frames at rest that draw what the one before drew start nothing.
  database->setCamera(camera);
  EXPECT_FALSE(database->isScaleUpdatePending());

  renderer().change(1001, [](auto& s) { s.visible = true; });
  ++renderer().visibilityGeneration;
  database->setCamera(camera);
  EXPECT_TRUE(database->isScaleUpdatePending());
  BRIDGE_TRY_TRUE(!database->isScaleUpdatePending());
  EXPECT_FLOAT_EQ(renderer().state(1001).style.scale, qmlbridge::wantedScale(3000.0f, qmlbridge::scaleFactorOf(camera)));
  database->setCamera(camera);
  EXPECT_FALSE(database->isScaleUpdatePending());
}

// A long table of contents lists far more places than a view draws, most
// of them without a record yet: a size update asks the renderer about the
// drawn ones only, and sizes each of them, a shape's, a track's, and one
// whose record came after the tree, while the undrawn and the waiting cost
// nothing. A record that came for an undrawn shape still reaches it.
TEST_F(ShapeDatabaseTest, ASizeUpdateAsksOnlyForWhatTheFrameDrew) {
  constexpr std::uint64_t kListed = 2000;
  for (std::uint64_t id = 1; id <= kListed; ++id)
    shapes().add(id, "place", "Place " + std::to_string(id), "places").renderable = id % 2 ? 1000 + id : 0;
  bridgetest::FakeShapeRenderer::State drawn;
  drawn.distance = 3000.0f;
  bridgetest::FakeShapeRenderer::State hidden = drawn;
  hidden.visible = false;
  renderer().setState(1007, drawn);
  renderer().setState(1009, hidden);
  renderer().setState(5000, drawn);
  renderer().setState(5001, hidden);
  renderer().setState(9000, drawn); // nobody's that the bridge knows
  struct Tracks : qmlbridge::TrackRenderables {
    std::vector<ShapeRenderableID> trackRenderableIds() const override { return {5001, 5000}; }
  } tracks;
  attach();
  database->setTrackRenderables(&tracks);
  const Camera camera = viewCamera();
  database->setCamera(camera);
  database->updateShapeScale();
  const float wanted = qmlbridge::wantedScale(3000.0f, qmlbridge::scaleFactorOf(camera));
  EXPECT_FLOAT_EQ(renderer().state(1007).style.scale, wanted);
  EXPECT_FLOAT_EQ(renderer().state(5000).style.scale, wanted);
  for (const ShapeRenderableID id : {1009, 5001, 9000})
    EXPECT_EQ(renderer().state(id).style.scale, 1.0f) << id;
  for (std::uint64_t id = 1; id <= kListed; ++id) {
    if (id != 7) {
      ASSERT_EQ(renderer().queries(1000 + id), 0) << id;
    }
  }
  EXPECT_EQ(renderer().queries(5001), 0);

  // Two records come: one of a shape in view, one of a shape out of it.
  shapes().entries[7].renderable = 7008; // shape 8
  shapes().shapeOfRenderable[7008] = 8;
  shapes().entries[9].renderable = 7010; // shape 10
  shapes().shapeOfRenderable[7010] = 10;
  shapes().recordCategories[10] = "huts";
  renderer().setState(7008, drawn);
  renderer().setState(7010, hidden);
  renderer().made = {7008, 7010};
  const int waitingAsked = shapes().renderableQueries;
  database->updateShapeScale();
  EXPECT_FLOAT_EQ(renderer().state(7008).style.scale, wanted);
  EXPECT_EQ(shape(8)->renderableId(), 7008u);
  EXPECT_EQ(shape(10)->renderableId(), 7010u);
  EXPECT_EQ(shape(10)->category(), "huts");
  EXPECT_EQ(renderer().queries(7010), 0);
  EXPECT_EQ(renderer().state(7010).style.scale, 1.0f);
  // The two shapes asked for their renderables once each, the thousand
  // still waiting for their records not at all.
  EXPECT_EQ(shapes().renderableQueries - waitingAsked, 2);

  // A frame later: the shape out of view comes into it.
  renderer().change(7010, [](auto& s) { s.visible = true; });
  database->updateShapeScale();
  EXPECT_FLOAT_EQ(renderer().state(7010).style.scale, wanted);
  EXPECT_EQ(shapes().renderableQueries - waitingAsked, 2);
}

// The engine files a record's renderable under its shape just after it
// made it: an update in between finds the shape at the next one.
TEST_F(ShapeDatabaseTest, ARenderableFiledAfterAnUpdateReachesItsShapeAtTheNext) {
  shapes().add(1, "place", "Hut", "").renderable = 0;
  shapes().add(2, "place", "Peak", "").renderable = 0;
  attach();
  database->setCamera(viewCamera());
  renderer().made = {7001};
  database->updateShapeScale();
  shapes().recordCategories[1] = "huts";
  EXPECT_EQ(shape(1)->category(), "");
  shapes().entries[0].renderable = 7001;
  shapes().shapeOfRenderable[7001] = 1;
  database->updateShapeScale();
  EXPECT_EQ(shape(1)->category(), "huts");
  // Not at every update for ever: one never filed is given up.
  renderer().made = {7001, 7002};
  for (int i = 0; i < 5; ++i)
    database->updateShapeScale();
  shapes().entries[1].renderable = 7002;
  shapes().shapeOfRenderable[7002] = 2;
  shapes().recordCategories[2] = "peaks";
  database->updateShapeScale();
  EXPECT_EQ(shape(2)->category(), "");
}

TEST_F(ShapeDatabaseTest, OnlyMovesBeyondTenMetresStartTheScaleTimer) {
  attach();
  database->setCamera(cameraAt(1000.0));
  EXPECT_TRUE(database->isScaleUpdatePending());
  BRIDGE_TRY_TRUE(!database->isScaleUpdatePending());
  database->setCamera(cameraAt(1010.0));
  EXPECT_FALSE(database->isScaleUpdatePending());
  database->setCamera(cameraAt(1005.0));
  database->setCamera(cameraAt(1010.01));
  EXPECT_TRUE(database->isScaleUpdatePending());

  EXPECT_FALSE(qmlbridge::cameraMovedEnough(cameraAt(0.0), cameraAt(10.0)));
  EXPECT_TRUE(qmlbridge::cameraMovedEnough(cameraAt(0.0), cameraAt(10.01)));
  Camera turned = cameraAt(0.0);
  turned.setLookAt(Vector3<double>(0, 0, 0), Vector3<double>(1, 0, 0), Vector3<double>(0, 0, 1));
  Camera straight = cameraAt(0.0);
  straight.setLookAt(Vector3<double>(0, 0, 0), Vector3<double>(0, 1, 0), Vector3<double>(0, 0, 1));
  EXPECT_TRUE(qmlbridge::cameraMovedEnough(straight, turned));
}

TEST_F(ShapeDatabaseTest, ScaleIsRewrittenOnlyWhenMoreThanTenPercentOff) {
  shapes().add(1, "c", "near", "a");
  shapes().add(2, "c", "off", "a");
  shapes().add(3, "c", "hidden", "a");
  auto scaled = [](float scale, bool visible) {
    bridgetest::FakeShapeRenderer::State state;
    state.style.scale = scale;
    state.visible = visible;
    return state;
  };
  renderer().setState(1001, scaled(1.05f, true));
  renderer().setState(1002, scaled(1.2f, true));
  renderer().setState(1003, scaled(1.2f, false));
  attach();

  EXPECT_FALSE(database->updateShapeScale(1001, 1.0f));
  EXPECT_TRUE(database->updateShapeScale(1002, 1.0f));
  EXPECT_FALSE(database->updateShapeScale(1003, 1.0f));
  EXPECT_EQ(renderer().state(1001).style.scale, 1.05f);
  EXPECT_EQ(renderer().state(1002).style.scale, 1.0f);
  EXPECT_EQ(renderer().state(1003).style.scale, 1.2f);

  // Far away: d / 2000 * k.
  renderer().change(1001, [](auto& s) { s.distance = 6000.0f; });
  EXPECT_TRUE(database->updateShapeScale(1001, 2.0f));
  EXPECT_FLOAT_EQ(renderer().state(1001).style.scale, 6.0f);
}

TEST_F(ShapeDatabaseTest, ScaleUpdateRepaintsOnceWhenAStyleChanged) {
  shapes().add(1, "c", "one", "a");
  shapes().add(2, "c", "two", "a");
  bridgetest::FakeShapeRenderer::State state;
  state.style.scale = 3.0f;
  renderer().setState(1001, state);
  renderer().setState(1002, state);
  attach();
  database->setCamera(viewCamera());
  database->updateShapeScale();
  EXPECT_EQ(renderer().state(1001).style.scale, 1.0f);
  EXPECT_EQ(renderer().state(1002).style.scale, 1.0f);
  EXPECT_EQ(viewer.updateRequests(), 1);
  database->updateShapeScale(); // nothing left to change
  EXPECT_EQ(viewer.updateRequests(), 1);

  // Track renderables join through their narrow interface.
  struct Tracks : qmlbridge::TrackRenderables {
    std::vector<ShapeRenderableID> trackRenderableIds() const override { return {5000}; }
  } tracks;
  renderer().setState(5000, state);
  database->setTrackRenderables(&tracks);
  database->updateShapeScale();
  EXPECT_EQ(renderer().state(5000).style.scale, 1.0f);
  EXPECT_EQ(viewer.updateRequests(), 2);

  viewer.resetDataset();
  renderer().setState(1001, state);
  database->updateShapeScale();
  EXPECT_EQ(renderer().state(1001).style.scale, 3.0f);
}

TEST_F(ShapeDatabaseTest, LanguageChangeRebuildsAndRereadsNames) {
  shapes().add(1, "c", "Gipfel", "a");
  attach();
  QPointer<Shape> before = shape(1);
  shapes().entries[0].name = "Summit";
  QSignalSpy rebuilt(database, &ShapeDatabase::shapesChanged);
  database->retranslate();
  ASSERT_TRUE(rebuilt.wait());
  ASSERT_NE(shape(1), nullptr);
  EXPECT_EQ(shape(1)->name(), "Summit");
  EXPECT_NE(shape(1), before.data());
  EXPECT_TRUE(database->isScaleUpdatePending());
}

// A language change reloads the engine's shapes, each drawn as its data
// says: what a person hid or showed stays so in the new tree, also for a
// streamed shape whose record comes after the tree. A shape nobody
// switched keeps what the engine says.
TEST_F(ShapeDatabaseTest, ALanguageChangeKeepsWhatAPersonSwitchedOnOrOff) {
  shapes().add(1, "c", "hidden", "a");
  shapes().add(2, "c", "shown", "a");
  shapes().add(3, "c", "untouched", "a");
  shapes().add(4, "c", "streamed", "a");
  bridgetest::FakeShapeRenderer::State drawn;
  drawn.enabled = true;
  renderer().setState(1001, drawn);
  renderer().setState(1003, drawn);
  renderer().setState(1004, drawn);
  attach();
  shape(1)->setRendering(false);
  shape(2)->setRendering(true);
  shape(4)->setRendering(false);
  ASSERT_FALSE(renderer().state(1001).enabled);
  ASSERT_TRUE(renderer().state(1002).enabled);

  // The reload: every renderable drawn as the data says, the streamed
  // shape's record not there yet.
  renderer().setState(1001, drawn);
  renderer().setState(1002, bridgetest::FakeShapeRenderer::State());
  shapes().entries[3].renderable = 0;
  QSignalSpy rebuilt(database, &ShapeDatabase::shapesChanged);
  database->retranslate();
  ASSERT_TRUE(rebuilt.wait());

  EXPECT_FALSE(shape(1)->rendering());
  EXPECT_FALSE(renderer().state(1001).enabled);
  EXPECT_TRUE(shape(2)->rendering());
  EXPECT_TRUE(renderer().state(1002).enabled);
  EXPECT_TRUE(shape(3)->rendering());
  EXPECT_TRUE(renderer().state(1003).enabled);
  EXPECT_EQ(database->categoryList()[0]->shapeCount(), 4);

  // The streamed record comes, and its renderable is drawn by default.
  shapes().entries[3].renderable = 1004;
  renderer().setState(1004, drawn);
  EXPECT_EQ(shape(4)->renderableId(), 1004u);
  EXPECT_FALSE(shape(4)->rendering());
  EXPECT_FALSE(renderer().state(1004).enabled);

  // Another rebuild still knows, and a new region's tree starts afresh.
  database->retranslate();
  ASSERT_TRUE(rebuilt.wait());
  EXPECT_FALSE(shape(1)->rendering());
  renderer().setState(1001, drawn);
  database->replaceShapeTree();
  ASSERT_TRUE(rebuilt.wait());
  EXPECT_TRUE(shape(1)->rendering());
}

// A start activates its region, announces its language and begins to
// stream in one pass of the event loop: each asked for a tree of its own,
// and a long table of contents was made four times over.
TEST_F(ShapeDatabaseTest, RequestsOfOnePassMakeOneTree) {
  shapes().add(1, "summit", "Zugspitze", "Gipfel");
  shapes().add(2, "lift", "Bahn", "Lifte");
  attach();
  QPointer<Shape> before = shape(1);
  QSignalSpy rebuilt(database, &ShapeDatabase::shapesChanged);
  database->requestShapeTree();
  database->retranslate();
  database->requestShapeTree();
  EXPECT_EQ(rebuilt.count(), 0) << "made in the next pass, not at once";
  EXPECT_EQ(shape(1), before.data());
  bridgetest::processEvents();
  bridgetest::processEvents();
  EXPECT_EQ(rebuilt.count(), 1);
  EXPECT_NE(shape(1), before.data());

  // A tree made at once meanwhile answers a pending request.
  database->requestShapeTree();
  database->generateShapeTree();
  EXPECT_EQ(rebuilt.count(), 2);
  bridgetest::processEvents();
  EXPECT_EQ(rebuilt.count(), 2);

  // Requests of a later pass make a tree of their own once the engine
  // lists other shapes.
  shapes().add(3, "summit", "Watzmann", "Gipfel");
  database->requestShapeTree();
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return rebuilt.count() == 3; }));
  EXPECT_EQ(database->shapeObjects()->count(), 3);
}

// A streamed start's first stream asks for the tree again; the records
// that came meanwhile reach the shapes they belong to without it, so a
// tree that lists what the engine lists stays. Another list of shapes, a
// new language or a new region makes a new one.
TEST_F(ShapeDatabaseTest, ARequestForTheShapesTheTreeListsKeepsTheTree) {
  shapes().add(1, "summit", "Zugspitze", "Gipfel");
  shapes().add(2, "lift", "Bahn", "").renderable = 0;
  attach();
  QPointer<Shape> kept = shape(1);
  QPointer<Shape> late = shape(2);
  QSignalSpy rebuilt(database, &ShapeDatabase::shapesChanged);
  QSignalSpy regrouped(database, &ShapeDatabase::categoriesChanged);

  // The late shape's record comes with the first stream.
  shapes().recordCategories[2] = "Lifte";
  shapes().entries[1].renderable = 1002;
  shapes().shapeOfRenderable[1002] = 2;
  renderer().made.push_back(1002);
  database->requestShapeTree();
  bridgetest::processEvents();
  bridgetest::processEvents();
  EXPECT_EQ(rebuilt.count(), 0);
  EXPECT_EQ(shape(1), kept.data());
  EXPECT_EQ(shape(2), late.data());
  // The next size update hands the record to its shape.
  database->setCamera(viewCamera());
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return regrouped.count() == 1; }));
  EXPECT_EQ(late->renderableId(), 1002u);
  EXPECT_EQ(late->category(), "Lifte");
  EXPECT_EQ(rebuilt.count(), 0);

  // The same order of other shapes is another list.
  shapes().entries[1].id = 3;
  database->requestShapeTree();
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return rebuilt.count() == 1; }));
  ASSERT_NE(shape(3), nullptr);
  EXPECT_EQ(shape(2), nullptr);
  kept = shape(1);

  database->retranslate();
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return rebuilt.count() == 2; }));
  EXPECT_FALSE(kept) << "a new language reads every text afresh";

  kept = shape(1);
  database->replaceShapeTree();
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return rebuilt.count() == 4; }));
  EXPECT_FALSE(kept);
  EXPECT_EQ(database->shapeObjects()->count(), 2);
}

// A new region takes the engine's objects of the old one away: its shapes
// go at once, before anybody can ask one of them, and the new region's
// tree comes with the next pass.
TEST_F(ShapeDatabaseTest, ANewRegionsTreeReplacesTheOldOneWhoseShapesGoAtOnce) {
  shapes().add(1, "summit", "Zugspitze", "Gipfel");
  attach();
  QPointer<Shape> old = shape(1);
  QSignalSpy changed(database, &ShapeDatabase::shapesChanged);
  shapes().removeAll();
  shapes().add(2, "summit", "Blanca Peak", "Gipfel");
  database->replaceShapeTree();
  EXPECT_FALSE(old);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(database->shapeObjects()->count(), 0);
  EXPECT_TRUE(database->categoryList().empty());
  EXPECT_EQ(database->resolve(1), nullptr);
  database->retranslate(); // the same pass: the same new tree
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return changed.count() == 2; }));
  ASSERT_NE(shape(2), nullptr);
  EXPECT_EQ(shape(2)->name(), "Blanca Peak");
  bridgetest::processEvents();
  EXPECT_EQ(changed.count(), 2);
}

// Two trees alive at once were twice the memory of a long table of
// contents: the old shapes are gone before the new ones are made, and
// whoever held one sees it go.
TEST_F(ShapeDatabaseTest, TheOldShapesAreGoneBeforeTheNewOnesAreMade) {
  for (std::uint64_t id = 1; id <= 20; ++id)
    shapes().add(id, id % 2 ? "summit" : "lift", "Ort " + std::to_string(id), id % 3 ? "a" : "b",
                 {{"height", std::to_string(id)}});
  attach();
  std::vector<QPointer<Shape>> old;
  for (Shape* shape : database->shapeObjects()->shapes())
    old.emplace_back(shape);
  ASSERT_EQ(old[0]->getAttributeValue("height"), "1");
  // Another list holding some of them, as a page's list or a filter does.
  qmlbridge::ShapeObjectList held;
  held.append(old[3].data());
  held.append(old[7].data());
  // As each old shape dies, the shapes of the new tree that live already,
  // and whether an old one still alive reads the engine: QML asks them
  // again as their neighbours leave the lists, and after a region change
  // the engine's objects they read are gone.
  std::vector<int> newWhenDying;
  int oldReading = 0;
  for (const QPointer<Shape>& shape : old)
    QObject::connect(shape.data(), &QObject::destroyed, database, [this, &old, &newWhenDying, &oldReading] {
      for (const QPointer<Shape>& alive : old)
        if (alive && !alive->getAttributeValue("height").isNull())
          ++oldReading;
      int made = 0;
      for (Shape* child : database->findChildren<Shape*>(QString(), Qt::FindDirectChildrenOnly))
        made += std::none_of(old.begin(), old.end(), [child](const QPointer<Shape>& was) { return was == child; });
      newWhenDying.push_back(made);
    });
  database->generateShapeTree();
  EXPECT_EQ(newWhenDying, std::vector<int>(20, 0));
  EXPECT_EQ(oldReading, 0);
  EXPECT_TRUE(std::all_of(old.begin(), old.end(), [](const QPointer<Shape>& shape) { return shape.isNull(); }));
  EXPECT_EQ(held.count(), 0);
  EXPECT_EQ(database->shapeObjects()->count(), 20);
}

} // namespace
