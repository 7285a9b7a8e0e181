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
using qmlbridge::ShapeOverlayRows;

namespace {

// Shapes 2 and 3 differ only in the capital letter of their difficulty. Shape 5 has a category
// that is known but a type without an icon, and shape 6 has a category without one.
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
  // Without a second argument the diary set is used. Favorites and Overlay below share the other
  // set, so the same chair lift gives a different path there.
  EXPECT_EQ(resolver.resolve(shape(1)), "icons/diaries_lifticons/diarieicon_lifte_chair.png");
  EXPECT_EQ(resolver.resolve(shape(1), ShapeIconResolver::Favorites), "icons/configuration_navi/config_lifte_chair.png");
  EXPECT_EQ(resolver.resolve(shape(1), ShapeIconResolver::Overlay), "icons/configuration_navi/config_lifte_chair.png");
  EXPECT_EQ(resolver.resolve(shape(2)), "icons/diaries_lifticons/diarieicon_pisten_blue.png");
  // The attribute text is matched exactly, capitals included: "Blau (leicht)" finds the blue slope
  // and "blau (leicht)" finds nothing. A miss gives an empty string, not a default icon.
  EXPECT_EQ(resolver.resolve(shape(3)), "");
  // A hut is recognised by its category alone, and the default set gives it the icon from the
  // navigation folder.
  EXPECT_EQ(resolver.resolve(shape(4)), "icons/configuration_navi/config_huetten.png");
  EXPECT_EQ(resolver.resolve(shape(5)), "");
  EXPECT_EQ(resolver.resolve(shape(6)), "");
  // The cast picks the overload for a single shape, since a bare nullptr would fit the one for
  // collections too.
  EXPECT_EQ(resolver.resolve(static_cast<Shape*>(nullptr)), "");
}

TEST_F(ShapeIconTest, ACollectionShowsItsSecondMembersIcon) {
  qmlbridge::ShapeCollection collection("c", nullptr);
  EXPECT_EQ(resolver.resolve(&collection), "");
  EXPECT_EQ(resolver.resolve(static_cast<qmlbridge::ShapeCollection*>(nullptr)), "");
  collection.add(shape(1));
  // With a single member there is no second to ask, so the first one's icon is used. Adding shape
  // 2 then moves the choice to it.
  EXPECT_EQ(resolver.resolve(&collection), "icons/diaries_lifticons/diarieicon_lifte_chair.png");
  collection.add(shape(2));
  EXPECT_EQ(resolver.resolve(&collection), "icons/diaries_lifticons/diarieicon_pisten_blue.png");
}

// Level values have the form "[key]name". Shape 4 has no level and shape 5 has a bracket that is
// not closed, to cover the two irregular cases.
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
  // The key in brackets sorts and the text after it names: key 1 puts Blue before key 2, Red,
  // although the red shape was added first. A missing level makes a cluster with an empty name,
  // and "[abc", lacking its closing bracket, is kept whole as the name.
  EXPECT_EQ(clusters.clusterNames(), (QStringList{"", "Blue", "Red", "[abc"}));
  ASSERT_EQ(clusters.clusterList().size(), 4u);
  EXPECT_EQ(clusters.clusterList()[1]->count(), 2);
  EXPECT_EQ(clusters.clusterList()[1]->name(), "Blue");
  EXPECT_EQ(clusters.clusterList()[0]->getShape(0), shape(4));

  QString key, name;
  // The key stays text, so the leading zero of "01" is not lost.
  ClusteredShapeObjects::splitValue("[01]Easy", key, name);
  EXPECT_EQ(key, "01");
  EXPECT_EQ(name, "Easy");

  // A new tree regroups; the old cluster lists go later.
  QPointer<ShapeObjectList> old = clusters.clusterList()[0];
  changed.clear();
  database->generateShapeTree();
  // At least one, because a rebuild may announce itself in several steps and their number is not
  // fixed here.
  EXPECT_GE(changed.count(), 1);
  EXPECT_EQ(clusters.clusterList().size(), 4u);
  bridgetest::processEvents();
  EXPECT_FALSE(old);
}

TEST_F(ShapeClusterTest, HierarchyNestsOneLevelPerAttribute) {
  QQmlEngine engine;
  QQmlComponent delegate(&engine);
  delegate.setData("import QtQml 2.15\nQtObject {}", QUrl());
  // Declared after the engine and the delegate, so it is destroyed before what it points to.
  HierarchicalShapeObjectList root;
  root.setShapes(database->shapeObjects());
  root.setAttributes({"category", "type"});
  EXPECT_TRUE(root.childList().empty()); // no delegate yet
  EXPECT_EQ(root.rowCount(), 5);         // the input's rows, unchanged
  root.setDelegate(&delegate);
  EXPECT_TRUE(root.childList().empty()); // the delegate alone does not rebuild
  // With the delegate in place, setting attributes does rebuild. Going to three and back to two
  // gives each call a list that differs from the one before.
  root.setAttributes({"category", "type", "level"});
  root.setAttributes({"category", "type"});
  // One child per category, Lifte and Pisten.
  ASSERT_EQ(root.childList().size(), 2u);
  HierarchicalShapeObjectList* lifts = root.childList()[0];
  EXPECT_EQ(lifts->level(), 1);
  // Each level splits by the first attribute and passes on the rest: the root has category and
  // type, its children have type, and theirs have none left and so no children.
  EXPECT_EQ(lifts->attributes(), QStringList{"type"});
  EXPECT_EQ(lifts->delegate(), &delegate);
  EXPECT_EQ(lifts->rowCount(), 2);
  ASSERT_EQ(lifts->childList().size(), 2u);
  EXPECT_EQ(lifts->childList()[0]->level(), 2);
  EXPECT_TRUE(lifts->childList()[0]->childList().empty());
  HierarchicalShapeObjectList* slopes = root.childList()[1];
  ASSERT_EQ(slopes->childList().size(), 2u); // Abfahrt, Route
  // Abfahrt holds shapes 3 and 4. The level attribute, which only shape 3 has of the two, no
  // longer plays a part.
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
    // The index finds a shape by the text of its "xmlid" attribute. It comes from the database, so
    // it can only be made once attach() has run.
    index = database->createIndex("deepsearchID", {"xmlid"});
    overlays = std::make_unique<ShapeOverlayList>(nullptr, index, nullptr);
  }
  qmlbridge::ShapeDatabaseIndex* index = nullptr;
  // The list is given no parent, so this pointer alone owns it.
  std::unique_ptr<ShapeOverlayList> overlays;
};

TEST_F(ShapeOverlayTest, UnknownIdentifiersMakeNoOverlayAndNoRow) {
  QSignalSpy changed(overlays.get(), &ShapeOverlayList::changed);
  overlays->setShapeIds({"10", "unknown", "30"});
  // One signal for the whole list of identifiers, not one per overlay.
  EXPECT_EQ(changed.count(), 1);
  ASSERT_EQ(overlays->overlayList().size(), 2u);
  EXPECT_EQ(overlays->overlayList()[0]->index(), 0);
  // The index of an overlay is its place in the identifiers given, not in overlayList(). "30" was
  // third, so it keeps 2 although it is the second overlay made.
  EXPECT_EQ(overlays->overlayList()[1]->index(), 2);
  EXPECT_EQ(overlays->overlayList()[1]->shape(), shape(3));
  EXPECT_EQ(overlays->overlay(2), overlays->overlayList()[1]);
  EXPECT_EQ(overlays->overlay(1), nullptr); // its identifier had no shape
  EXPECT_EQ(overlays->overlay(7), nullptr);
  EXPECT_EQ(overlays->overlay(-1), nullptr);

  // Counted in the same way as index(): 2 means the third identifier, which here is the second
  // overlay.
  overlays->setHighlightIndex(2);
  EXPECT_FALSE(overlays->overlayList()[0]->highlight());
  EXPECT_TRUE(overlays->overlayList()[1]->highlight());

  QPointer<ShapeOverlay> old = overlays->overlayList()[0];
  overlays->clear();
  EXPECT_TRUE(overlays->overlayList().empty());
  EXPECT_EQ(changed.count(), 2);
  // clear() empties the list at once but leaves the overlays to be deleted in the next turn, so
  // anything still holding one does not lose it during the call.
  bridgetest::processEvents();
  EXPECT_FALSE(old);
}

TEST_F(ShapeOverlayTest, PositionsFollowTheRendererRoundedHalfAwayFromZero) {
  overlays->setShapeIds({"10"});
  ShapeOverlay* overlay = overlays->overlay(0);
  ASSERT_NE(overlay, nullptr);
  // Where an overlay stands before the renderer has given it a place; it already counts as
  // visible.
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
  // Halves go away from zero: 10.5 becomes 11 and -2.5 becomes -3, where rounding half up would
  // give -2.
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
  // Losing the marker hides the overlay but keeps its last position.
  EXPECT_EQ(overlay->x(), 11);

  // An overlay whose shape went with a tree rebuild turns invisible.
  renderer().change(1001, [](auto& s) { s.hasMarker = true; });
  // Makes the overlay visible again first, so that it has something to lose when its shape goes.
  overlays->updatePositions(Camera());
  database->generateShapeTree();
  // The old shapes are deleted in a later turn, so it must run before the overlay can find its
  // shape gone. The renderer still has a marker for 1001; the missing shape alone hides the
  // overlay.
  bridgetest::processEvents();
  overlays->updatePositions(Camera());
  EXPECT_EQ(overlay->shape(), nullptr);
  EXPECT_FALSE(overlay->visible());
}


// A route passing the same two points ten thousand times each.
TEST_F(ShapeOverlayTest, ARouteOfManyStepsMakesARowPerMarkerThatCanBeSeen) {
  QStringList ids;
  // Even places get "10" and odd ones "30", so place 12345 belongs to shape 3. The unknown
  // identifier takes place 20000, which is why that lookup gives null.
  for (int i = 0; i < 20000; ++i)
    ids << (i % 2 == 0 ? "10" : "30");
  ids << "unknown";
  overlays->setShapeIds(ids);
  ASSERT_EQ(overlays->overlayList().size(), 20000u);
  EXPECT_EQ(overlays->overlay(12345)->index(), 12345);
  EXPECT_EQ(overlays->overlay(12345)->shape(), shape(3));
  EXPECT_EQ(overlays->overlay(20000), nullptr);
  QAbstractItemModel* rows = overlays->shownOverlays();
  // Before the first frame every marker waits at the same place: the last
  // one lies on top of all others.
  ASSERT_EQ(rows->rowCount(), 1);
  EXPECT_EQ(overlays->shownList()[0]->index(), 19999);

  renderer().change(1001, [](auto& s) {
    s.hasMarker = true;
    s.markerX = 100.0f;
    s.markerY = 200.0f;
  });
  renderer().change(1003, [](auto& s) {
    s.hasMarker = true;
    s.markerX = 300.0f;
    s.markerY = 200.0f;
  });
  QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
  overlays->updatePositions(Camera());
  EXPECT_EQ(overlays->overlay(0)->x(), 100);
  EXPECT_EQ(overlays->overlay(19999)->x(), 300);
  ASSERT_EQ(rows->rowCount(), 2);
  // The even places now all lie at x 100 and the odd ones at x 300. Only the last of each pile
  // gets a row, 19998 and 19999, and rows stay in route order.
  EXPECT_EQ(overlays->shownList()[0]->index(), 19998);
  EXPECT_EQ(overlays->shownList()[1]->index(), 19999);
  EXPECT_EQ(rows->data(rows->index(0, 0), ShapeOverlayRows::OverlayRole).value<QObject*>(), overlays->overlay(19998));
  EXPECT_EQ(rows->roleNames().value(ShapeOverlayRows::OverlayRole), QByteArray("overlay"));
  // The marker on top stayed and keeps its item: one row came, none went.
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(removed.count(), 0);

  overlays->updatePositions(Camera()); // nothing moved
  // A frame in which nothing moved must leave the rows alone, or a view would remake its items
  // each time.
  EXPECT_EQ(inserted.count(), 1);

  renderer().change(1003, [](auto& s) { s.hasMarker = false; });
  overlays->updatePositions(Camera());
  // Every odd place loses its marker, but only 19999 had a row, so one removal is enough and the
  // other row stays.
  EXPECT_FALSE(overlays->overlay(19999)->visible());
  ASSERT_EQ(rows->rowCount(), 1);
  EXPECT_EQ(overlays->shownList()[0]->index(), 19998);
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(reset.count(), 0);

  overlays->clear();
  EXPECT_EQ(rows->rowCount(), 0);
  // Gone in turn, not with the list: each overlay destroyed with its
  // deletion still posted searches every posted event.
  bridgetest::processEvents();
}

// Markers of an ordinary route all show, however close, unless one lies
// exactly on another; a later one stays on top.
TEST_F(ShapeOverlayTest, OnlyAMarkerExactlyUnderALaterOneIsLeftOut) {
  struct Case {
    float secondX;
    // Places in the route, not shape identifiers: 1 is "30" and 2 is the last "10".
    std::vector<int> shown;
  };
  // The route passes "10", "30", "10": the first "10" always lies under
  // the last; "30" only when it rounds to the same pixel.
  const std::vector<Case> cases{{11.0f, {1, 2}}, {10.6f, {1, 2}}, {10.4f, {2}}, {10.0f, {2}}, {-10.0f, {1, 2}}};
  // The other marker is at x 10. Of the second positions, 10.6 rounds to 11 and stays visible,
  // while 10.4 rounds to 10 and is covered.
  for (const Case& c : cases) {
    renderer().change(1001, [](auto& s) {
      s.hasMarker = true;
      s.markerX = 10.0f;
      s.markerY = 20.0f;
    });
    renderer().change(1003, [&](auto& s) {
      s.hasMarker = true;
      s.markerX = c.secondX;
      s.markerY = 20.0f;
    });
    // Makes new overlays for each case, so no position is carried over from the one before.
    overlays->setShapeIds({"10", "30", "10"});
    overlays->updatePositions(Camera());
    std::vector<int> shown;
    for (ShapeOverlay* overlay : overlays->shownList())
      shown.push_back(overlay->index());
    EXPECT_EQ(shown, c.shown) << "second marker at x " << c.secondX;
  }
}

// So many points on screen that they cover it: the first in route order
// and the highlighted one get items, no more.
class ManyShapeOverlayTest : public shapetest::ShapeBridgeTest {
protected:
  // A hundred more than the list will show, so the limit is certain to be passed.
  static constexpr int kShapes = ShapeOverlayList::kMaxShownOverlays + 100;
  void SetUp() override {
    for (int i = 1; i <= kShapes; ++i) {
      shapes().add(ShapeId(i), "c", "point " + std::to_string(i), "x", {{"xmlid", std::to_string(i)}});
      renderer().change(ShapeRenderableID(1000 + i), [i](auto& s) {
        s.hasMarker = true;
        // Lays the markers out in a grid of 100 to a row, 12 apart: number 1 is at (12, 0) and
        // number 100 at (0, 12). No two share a place, so a missing row can only come from the
        // limit and not from one marker covering another.
        s.markerX = float(i % 100) * 12.0f;
        s.markerY = float(i / 100) * 12.0f;
      });
    }
    attach();
    index = database->createIndex("deepsearchID", {"xmlid"});
    overlays = std::make_unique<ShapeOverlayList>(nullptr, index, nullptr);
    QStringList ids;
    for (int i = 1; i <= kShapes; ++i)
      ids << QString::number(i);
    // Identifiers start at 1 and places at 0, so point i has index i - 1.
    overlays->setShapeIds(ids);
    overlays->updatePositions(Camera());
  }
  using ShapeId = qmlbridge::ShapeDatabase::ShapeId;
  qmlbridge::ShapeDatabaseIndex* index = nullptr;
  std::unique_ptr<ShapeOverlayList> overlays;
};

TEST_F(ManyShapeOverlayTest, RowsStayBoundedAndTheHighlightedMarkerAlwaysShows) {
  // The limit applies to the rows shown; an overlay still exists for every identifier.
  ASSERT_EQ(overlays->overlayList().size(), std::size_t(kShapes));
  const std::vector<ShapeOverlay*>& shown = overlays->shownList();
  ASSERT_EQ(shown.size(), std::size_t(ShapeOverlayList::kMaxShownOverlays));
  EXPECT_EQ(shown.front()->index(), 0);
  EXPECT_EQ(shown.back()->index(), ShapeOverlayList::kMaxShownOverlays - 1);

  overlays->setHighlightIndex(kShapes - 1);
  // The last point lies beyond the limit, so it is added as one extra row at the end rather than
  // taking the place of another. The rows follow at once, without a new frame.
  ASSERT_EQ(overlays->shownList().size(), std::size_t(ShapeOverlayList::kMaxShownOverlays) + 1);
  EXPECT_EQ(overlays->shownList().back()->index(), kShapes - 1);
  EXPECT_TRUE(overlays->shownList().back()->highlight());

  overlays->setHighlightIndex(3);
  // Place 3 is among the first ones and has a row already, so the extra row goes and the number
  // falls back to the limit.
  ASSERT_EQ(overlays->shownList().size(), std::size_t(ShapeOverlayList::kMaxShownOverlays));
  EXPECT_TRUE(overlays->overlay(3)->highlight());
}

// The pages' repeater makes one item per row and follows the rows.
TEST_F(ShapeOverlayTest, ARepeaterMakesAnItemPerShownMarkerAndMovesIt) {
  QQmlEngine engine;
  QQmlComponent component(&engine);
  // The property is undefined until the test sets it, so the model falls back to an empty array.
  // The delegate reads the overlay through the model's "overlay" role and binds its x, so a moved
  // overlay moves its item.
  component.setData("import QtQuick 2.15\n"
                    "Item {\n"
                    "  property var overlayList\n"
                    "  property alias count: repeater.count\n"
                    "  function markerAt(row) { return repeater.itemAt(row) }\n"
                    "  Repeater {\n"
                    "    id: repeater\n"
                    "    model: overlayList ? overlayList.shownOverlays : []\n"
                    "    delegate: Item {\n"
                    "      readonly property var overlay: model.overlay\n"
                    "      objectName: \"marker_\" + overlay.index\n"
                    "      x: overlay.x\n"
                    "    }\n"
                    "  }\n"
                    "}\n",
                    QUrl());
  std::unique_ptr<QObject> root(component.create());
  ASSERT_TRUE(root) << component.errorString().toStdString();
  root->setProperty("overlayList", QVariant::fromValue<QObject*>(overlays.get()));
  QStringList ids;
  for (int i = 0; i < 3000; ++i)
    ids << (i % 2 == 0 ? "10" : "30");
  overlays->setShapeIds(ids);
  // All 3000 markers still wait at the same place, so the last one covers the others and one item
  // is made.
  EXPECT_EQ(root->property("count").toInt(), 1);
  renderer().change(1001, [](auto& s) {
    s.hasMarker = true;
    s.markerX = 40.0f;
  });
  renderer().change(1003, [](auto& s) {
    s.hasMarker = true;
    s.markerX = 70.0f;
  });
  overlays->updatePositions(Camera());
  EXPECT_EQ(root->property("count").toInt(), 2);
  // Calls the QML function by name. Its argument and its result both travel as QVariant, and the
  // item is taken out as a QObject.
  const auto markerAt = [&](int row) {
    QVariant item;
    QMetaObject::invokeMethod(root.get(), "markerAt", Q_RETURN_ARG(QVariant, item), Q_ARG(QVariant, row));
    return item.value<QObject*>();
  };
  QObject* marker = markerAt(0);
  ASSERT_NE(marker, nullptr);
  // 2998 is the last even place, so it is the topmost marker of "10", at x 40; 2999 is that of
  // "30".
  EXPECT_EQ(marker->objectName(), "marker_2998");
  EXPECT_EQ(markerAt(1)->objectName(), "marker_2999");
  EXPECT_EQ(marker->property("x").toInt(), 40);
  renderer().change(1001, [](auto& s) { s.markerX = 45.0f; });
  overlays->updatePositions(Camera());
  // The pointer fetched before the move is used again here, which works only because a move within
  // the same rows neither removes nor remakes the item.
  EXPECT_EQ(marker->property("x").toInt(), 45); // the same item, moved
  overlays->clear();
  EXPECT_EQ(root->property("count").toInt(), 0);
  // Carries out the deletions posted by clear() before the fixture is taken down.
  bridgetest::processEvents();
}

} // namespace
