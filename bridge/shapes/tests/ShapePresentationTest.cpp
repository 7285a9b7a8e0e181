// Interface icons of ski-area shapes, clusters by attribute value, the
// nested hierarchy of clusters, and screen overlays with their positions
// and indexes.

#include "bridge/shapes/tests/ShapeTestSupport.h"

#include "bridge/shapes/ClusteredShapeObjects.h"
#include "bridge/shapes/HierarchicalShapeObjectList.h"
#include "bridge/shapes/ShapeCollection.h"
#include "bridge/shapes/ShapeDatabaseIndex.h"
#include "bridge/shapes/ShapeIconResolver.h"
#include "bridge/shapes/ShapeOverlay.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

using Shape = qmlbridge::ShapeObject;
using qmlbridge::ClusteredShapeObjects;
using qmlbridge::HierarchicalShapeObjectList;
using qmlbridge::ShapeIconResolver;
using qmlbridge::ShapeObjectList;
using qmlbridge::ShapeOverlay;
using qmlbridge::ShapeOverlayList;

namespace {

class ShapeIconTest : public shapetest::ShapeBridgeTest {
protected:
  void SetUp() override {
    shapes().add(1, "c", "Chair", "x", {{"category", "Lifte"}, {"type", "Sessellift"}});
    shapes().add(2, "c", "Blue", "x", {{"category", "Pisten"}, {"difficulty", "Blau (leicht)"}});
    shapes().add(3, "c", "blue", "x", {{"category", "Pisten"}, {"difficulty", "blau (leicht)"}});
    shapes().add(4, "c", "Hut", "x", {{"category", "Skihütte"}});
    shapes().add(5, "c", "Tow", "x", {{"category", "Lifte"}, {"type", "Tellerlift"}});
    shapes().add(6, "c", "Peak", "x", {{"category", "Gipfel"}});
    attach();
  }
  ShapeIconResolver resolver;
};

TEST_F(ShapeIconTest, ResolvesByCategoryAndKindInBothSets) {
  EXPECT_EQ(resolver.resolve(shape(1)), "icons/diaries_lifticons/diarieicon_lifte_chair.png");
  EXPECT_EQ(resolver.resolve(shape(1), ShapeIconResolver::Favorites), "icons/configuration_navi/config_lifte_chair.png");
  EXPECT_EQ(resolver.resolve(shape(1), ShapeIconResolver::Overlay), "icons/configuration_navi/config_lifte_chair.png");
  EXPECT_EQ(resolver.resolve(shape(2)), "icons/diaries_lifticons/diarieicon_pisten_blue.png");
  EXPECT_EQ(resolver.resolve(shape(3)), "");
  EXPECT_EQ(resolver.resolve(shape(4)), "icons/configuration_navi/config_huetten.png");
  EXPECT_EQ(resolver.resolve(shape(5)), "");
  EXPECT_EQ(resolver.resolve(shape(6)), "");
  EXPECT_EQ(resolver.resolve(static_cast<Shape*>(nullptr)), "");
}

TEST_F(ShapeIconTest, ACollectionShowsItsSecondMembersIcon) {
  qmlbridge::ShapeCollection collection("c", nullptr);
  EXPECT_EQ(resolver.resolve(&collection), "");
  EXPECT_EQ(resolver.resolve(static_cast<qmlbridge::ShapeCollection*>(nullptr)), "");
  collection.add(shape(1));
  EXPECT_EQ(resolver.resolve(&collection), "icons/diaries_lifticons/diarieicon_lifte_chair.png");
  collection.add(shape(2));
  EXPECT_EQ(resolver.resolve(&collection), "icons/diaries_lifticons/diarieicon_pisten_blue.png");
}

class ShapeClusterTest : public shapetest::ShapeBridgeTest {
protected:
  void SetUp() override {
    shapes().add(1, "c", "r", "Lifte", {{"level", "[2]Red"}, {"type", "Gondel"}, {"category", "Lifte"}});
    shapes().add(2, "c", "b1", "Lifte", {{"level", "[1]Blue"}, {"type", "Sessel"}, {"category", "Lifte"}});
    shapes().add(3, "c", "b2", "Pisten", {{"level", "[1]Blue"}, {"type", "Abfahrt"}, {"category", "Pisten"}});
    shapes().add(4, "c", "none", "Pisten", {{"type", "Abfahrt"}, {"category", "Pisten"}});
    shapes().add(5, "c", "open", "Pisten", {{"level", "[abc"}, {"type", "Route"}, {"category", "Pisten"}});
    attach();
  }
};

TEST_F(ShapeClusterTest, SplitsByKeyInLocaleOrderAndNamesByTheRest) {
  ClusteredShapeObjects clusters;
  QSignalSpy changed(&clusters, &ClusteredShapeObjects::clustersChanged);
  clusters.setSource(database->shapeObjects());
  EXPECT_TRUE(clusters.clusterList().empty()); // no attribute yet
  clusters.setAttribute("level");
  EXPECT_EQ(clusters.clusterNames(), (QStringList{"", "Blue", "Red", "[abc"}));
  ASSERT_EQ(clusters.clusterList().size(), 4u);
  EXPECT_EQ(clusters.clusterList()[1]->count(), 2);
  EXPECT_EQ(clusters.clusterList()[1]->name(), "Blue");
  EXPECT_EQ(clusters.clusterList()[0]->getShape(0), shape(4));

  QString key, name;
  ClusteredShapeObjects::splitValue("[01]Easy", key, name);
  EXPECT_EQ(key, "01");
  EXPECT_EQ(name, "Easy");

  // A new tree regroups; the old cluster lists go later.
  QPointer<ShapeObjectList> old = clusters.clusterList()[0];
  changed.clear();
  database->generateShapeTree();
  EXPECT_GE(changed.count(), 1);
  EXPECT_EQ(clusters.clusterList().size(), 4u);
  bridgetest::processEvents();
  EXPECT_FALSE(old);
}

TEST_F(ShapeClusterTest, HierarchyNestsOneLevelPerAttribute) {
  QQmlEngine engine;
  QQmlComponent delegate(&engine);
  delegate.setData("import QtQml 2.15\nQtObject {}", QUrl());
  HierarchicalShapeObjectList root;
  root.setShapes(database->shapeObjects());
  root.setAttributes({"category", "type"});
  EXPECT_TRUE(root.childList().empty()); // no delegate yet
  EXPECT_EQ(root.rowCount(), 5);         // the input's rows, unchanged
  root.setDelegate(&delegate);
  EXPECT_TRUE(root.childList().empty()); // the delegate alone does not rebuild
  root.setAttributes({"category", "type", "level"});
  root.setAttributes({"category", "type"});
  ASSERT_EQ(root.childList().size(), 2u);
  HierarchicalShapeObjectList* lifts = root.childList()[0];
  EXPECT_EQ(lifts->level(), 1);
  EXPECT_EQ(lifts->attributes(), QStringList{"type"});
  EXPECT_EQ(lifts->delegate(), &delegate);
  EXPECT_EQ(lifts->rowCount(), 2);
  ASSERT_EQ(lifts->childList().size(), 2u);
  EXPECT_EQ(lifts->childList()[0]->level(), 2);
  EXPECT_TRUE(lifts->childList()[0]->childList().empty());
  HierarchicalShapeObjectList* slopes = root.childList()[1];
  ASSERT_EQ(slopes->childList().size(), 2u); // Abfahrt, Route
  EXPECT_EQ(slopes->childList()[0]->rowCount(), 2);

  QSignalSpy children(&root, &HierarchicalShapeObjectList::childrenChanged);
  database->generateShapeTree(); // reset (clear), then rows (rebuild)
  EXPECT_GE(children.count(), 2);
  EXPECT_EQ(root.childList().size(), 2u);
}

class ShapeOverlayTest : public shapetest::ShapeBridgeTest {
protected:
  void SetUp() override {
    shapes().add(1, "c", "first", "x", {{"xmlid", "10"}});
    shapes().add(3, "c", "third", "x", {{"xmlid", "30"}});
    attach();
    index = database->createIndex("deepsearchID", {"xmlid"});
    overlays = std::make_unique<ShapeOverlayList>(nullptr, index, nullptr);
  }
  qmlbridge::ShapeDatabaseIndex* index = nullptr;
  std::unique_ptr<ShapeOverlayList> overlays;
};

TEST_F(ShapeOverlayTest, UnknownIdentifiersMakeNoOverlayAndNoRow) {
  QSignalSpy changed(overlays.get(), &ShapeOverlayList::changed);
  overlays->setShapeIds({"10", "unknown", "30"});
  EXPECT_EQ(changed.count(), 1);
  ASSERT_EQ(overlays->overlayList().size(), 2u);
  EXPECT_EQ(overlays->overlayList()[0]->index(), 0);
  EXPECT_EQ(overlays->overlayList()[1]->index(), 2);
  EXPECT_EQ(overlays->overlayList()[1]->shape(), shape(3));
  EXPECT_EQ(overlays->overlay(2), overlays->overlayList()[1]);
  EXPECT_EQ(overlays->overlay(1), nullptr); // its identifier had no shape
  EXPECT_EQ(overlays->overlay(7), nullptr);
  EXPECT_EQ(overlays->overlay(-1), nullptr);

  overlays->setHighlightIndex(2);
  EXPECT_FALSE(overlays->overlayList()[0]->highlight());
  EXPECT_TRUE(overlays->overlayList()[1]->highlight());

  QPointer<ShapeOverlay> old = overlays->overlayList()[0];
  overlays->clear();
  EXPECT_TRUE(overlays->overlayList().empty());
  EXPECT_EQ(changed.count(), 2);
  bridgetest::processEvents();
  EXPECT_FALSE(old);
}

TEST_F(ShapeOverlayTest, PositionsFollowTheRendererRoundedHalfAwayFromZero) {
  overlays->setShapeIds({"10"});
  ShapeOverlay* overlay = overlays->overlay(0);
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->x(), 600);
  EXPECT_EQ(overlay->y(), 400);
  EXPECT_TRUE(overlay->visible());
  renderer().change(1001, [](auto& s) {
    s.hasMarker = true;
    s.markerX = 10.5f;
    s.markerY = -2.5f;
  });
  QSignalSpy moved(overlay, &ShapeOverlay::positionChanged);
  QSignalSpy shown(overlay, &ShapeOverlay::visibilityChanged);
  overlays->updatePositions(Camera());
  EXPECT_EQ(overlay->x(), 11);
  EXPECT_EQ(overlay->y(), -3);
  EXPECT_EQ(moved.count(), 1);
  overlays->updatePositions(Camera());
  EXPECT_EQ(moved.count(), 1); // unchanged: no signal
  EXPECT_EQ(shown.count(), 0);

  renderer().change(1001, [](auto& s) { s.hasMarker = false; });
  overlays->updatePositions(Camera());
  EXPECT_FALSE(overlay->visible());
  EXPECT_EQ(shown.count(), 1);
  EXPECT_EQ(overlay->x(), 11);

  // An overlay whose shape went with a tree rebuild turns invisible.
  renderer().change(1001, [](auto& s) { s.hasMarker = true; });
  overlays->updatePositions(Camera());
  database->generateShapeTree();
  bridgetest::processEvents();
  overlays->updatePositions(Camera());
  EXPECT_EQ(overlay->shape(), nullptr);
  EXPECT_FALSE(overlay->visible());
}

} // namespace
