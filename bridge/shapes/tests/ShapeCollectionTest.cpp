// Collections and merged collections: the Off, Semi, On state, operations
// on every member, clearing, and that neither ever holds a destroyed shape
// (a merged collection follows its sources).

#include "bridge/shapes/tests/ShapeTestSupport.h"

#include "bridge/shapes/ShapeCollection.h"

#include <QPointer>
#include <QSignalSpy>

using qmlbridge::MergedShapeCollection;
using qmlbridge::ShapeCollection;
using Shape = qmlbridge::ShapeObject;

namespace {

// Four shapes for every test: 1 and 2 in category "a" and drawn, 3 and 4 in "b" and not drawn. A
// shape's renderable is 1000 plus its identifier, so 1001 belongs to shape 1. Expected states
// below rest on this start.
class ShapeCollectionTest : public shapetest::ShapeBridgeTest {
protected:
  void SetUp() override {
    for (int id = 1; id <= 4; ++id)
      shapes().add(id, "c", "S" + std::to_string(id), id <= 2 ? "a" : "b");
    bridgetest::FakeShapeRenderer::State drawn;
    drawn.enabled = true;
    renderer().setState(1001, drawn);
    renderer().setState(1002, drawn);
    // Comes last, so that the tree made here finds the shapes and their drawn states in place.
    attach();
  }
};

// Walks two drawn members through On, Semi and Off by switching the shapes themselves, then back
// through toggle(), which switches everything off only from On.
TEST_F(ShapeCollectionTest, StateFollowsTheMembersRendering) {
  ShapeCollection collection("mine", nullptr);
  QSignalSpy state(&collection, &ShapeCollection::stateChanged);
  QSignalSpy added(&collection, &ShapeCollection::added);
  collection.add(shape(1));
  collection.add(shape(2));
  EXPECT_EQ(collection.state(), ShapeCollection::On);
  EXPECT_EQ(added.count(), 2);
  EXPECT_EQ(collection.shapeCount(), 2);
  shape(2)->setRendering(false);
  EXPECT_EQ(collection.state(), ShapeCollection::Semi);
  shape(1)->setRendering(false);
  EXPECT_EQ(collection.state(), ShapeCollection::Off);

  collection.toggle(); // Off: everything on
  EXPECT_EQ(collection.state(), ShapeCollection::On);
  // The toggle must reach the renderer, not just the collection's own state.
  EXPECT_TRUE(renderer().state(1002).enabled);
  shape(1)->setRendering(false);
  collection.toggle(); // Semi: everything on
  EXPECT_EQ(collection.state(), ShapeCollection::On);
  collection.toggle(); // On: everything off
  EXPECT_EQ(collection.state(), ShapeCollection::Off);
  EXPECT_FALSE(renderer().state(1001).enabled);

  QSignalSpy cleared(&collection, &ShapeCollection::cleared);
  collection.clear();
  // An empty collection is Semi, neither On nor Off, and a toggle leaves it so.
  EXPECT_EQ(collection.state(), ShapeCollection::Semi);
  EXPECT_EQ(cleared.count(), 1);
  collection.clear(); // empty: nothing
  EXPECT_EQ(cleared.count(), 1);
  collection.toggle();
  EXPECT_EQ(collection.state(), ShapeCollection::Semi);
}

// Uses shapes 3 and 4, which start undrawn, so that an enabled renderable can only come from
// enable().
TEST_F(ShapeCollectionTest, OperationsReachEveryMember) {
  ShapeCollection collection("mine", nullptr);
  collection.add(shape(3));
  collection.add(shape(4));
  collection.enable();
  EXPECT_TRUE(renderer().state(1003).enabled && renderer().state(1004).enabled);
  collection.highlight(true);
  collection.setFaded(true);
  collection.setBold(true);
  EXPECT_TRUE(renderer().state(1004).highlighted && renderer().state(1004).faded && renderer().state(1004).bold);
  collection.disable();
  EXPECT_FALSE(renderer().state(1003).enabled);
  collection.flyTo();
  // Two members, one flight: the collection is flown to as a whole, not member by member.
  EXPECT_EQ(services.navigation->calls.size(), 1u);
  ShapeCollection().flyTo(); // empty: nothing
  EXPECT_EQ(services.navigation->calls.size(), 1u);
}

TEST_F(ShapeCollectionTest, ADestroyedMemberLeavesTheCollection) {
  ShapeCollection collection("mine", nullptr);
  collection.add(shape(1));
  collection.add(shape(3));
  // Made after the two additions, so it counts the deletion alone.
  QSignalSpy changed(&collection, &ShapeCollection::shapeObjectsChanged);
  delete shape(3);
  EXPECT_EQ(changed.count(), 1);
  ASSERT_EQ(collection.shapeCount(), 1);
  EXPECT_EQ(collection.shape(0), shape(1));
  // Shape 1 is drawn and 3 was not, so the state goes from Semi to On: a dead member no longer
  // counts.
  EXPECT_EQ(collection.state(), ShapeCollection::On);
}

TEST_F(ShapeCollectionTest, MergedCollectionHoldsSharedShapesOnceAndFollowsItsSources) {
  ShapeCollection first("first", nullptr);
  // On the heap because the test deletes it while it is still a source.
  auto* second = new ShapeCollection("second", nullptr);
  first.add(shape(1));
  first.add(shape(2));
  second->add(shape(2));
  second->add(shape(3));
  MergedShapeCollection merged;
  QSignalSpy assigned(&merged, &ShapeCollection::assigned);
  merged.addCollection(&first);
  merged.addCollection(second);
  // Shapes 1 and 2 joined with 2 and 3 make three members, not four. With 3 undrawn the state is
  // Semi.
  EXPECT_EQ(merged.shapeCount(), 3);
  EXPECT_EQ(merged.state(), ShapeCollection::Semi);
  EXPECT_EQ(assigned.count(), 2);
  EXPECT_TRUE(merged.name().isEmpty());

  second->add(shape(4));
  EXPECT_EQ(merged.shapeCount(), 4);
  delete second;
  EXPECT_EQ(merged.collections().size(), 1u);
  // Shapes 3 and 4 go with their source, while 2 stays because the first collection still holds
  // it.
  EXPECT_EQ(merged.shapeCount(), 2);

  // Clearing drops the sources as well as the members, so a later addition to one of them changes
  // nothing here.
  merged.clear();
  EXPECT_EQ(merged.shapeCount(), 0);
  EXPECT_EQ(merged.state(), ShapeCollection::Semi);
  first.add(shape(3)); // no longer a source
  EXPECT_EQ(merged.shapeCount(), 0);
}

TEST_F(ShapeCollectionTest, ATreeRebuildLeavesNoDeadShapeInCollectionsKeptByPages) {
  ShapeCollection page("page", nullptr);
  MergedShapeCollection merged;
  page.add(shape(1));
  page.add(shape(4));
  merged.addCollection(&page);
  // Turns null when the shape is destroyed, which shows that the rebuild really killed it.
  QPointer<Shape> old = shape(1);
  database->generateShapeTree(); // a region change
  bridgetest::processEvents();
  ASSERT_FALSE(old);
  // The new tree has shapes with the same identifiers, but a page's collection does not take them
  // up in place of the old ones.
  EXPECT_EQ(page.shapeCount(), 0);
  EXPECT_EQ(merged.shapeCount(), 0);
  // Operations on what is left reach nothing dead.
  page.setBold(true);
  merged.setBold(true);
  merged.flyTo();
  page.toggle();
  EXPECT_TRUE(services.navigation->calls.empty());
}

TEST_F(ShapeCollectionTest, StateStaysTrueThroughDuplicatesAssignmentsAndDeaths) {
  ShapeCollection collection("mine", nullptr);
  // Shape 1 is held twice, and both entries count: on, off, on gives Semi.
  collection.assign({shape(1), shape(3), shape(1)});
  EXPECT_EQ(collection.state(), ShapeCollection::Semi);
  shape(3)->setRendering(true); // assigned members are watched as well
  EXPECT_EQ(collection.state(), ShapeCollection::On);
  shape(1)->setRendering(false);
  EXPECT_EQ(collection.state(), ShapeCollection::Semi);
  delete shape(3);
  // Both entries left are shape 1, switched off above, hence two members and Off. Its own deletion
  // then takes both away at once.
  EXPECT_EQ(collection.shapeCount(), 2);
  EXPECT_EQ(collection.state(), ShapeCollection::Off);
  delete shape(1);
  EXPECT_EQ(collection.shapeCount(), 0);
  EXPECT_EQ(collection.state(), ShapeCollection::Semi);
  collection.add(shape(2));
  EXPECT_EQ(collection.state(), ShapeCollection::On);
  // A fresh count must agree with the state kept up change by change.
  collection.rebuildState();
  EXPECT_EQ(collection.state(), ShapeCollection::On);
}

// The tree's categories count their members in the shapes themselves; a
// member added later by a page turns one into an ordinary collection, and
// the state stays true through both.
TEST_F(ShapeCollectionTest, ATreeCategoryStaysTrueThroughSwitchesAndAPagesAddition) {
  ShapeCollection* a = nullptr;
  ShapeCollection* b = nullptr;
  for (ShapeCollection* category : database->categoryList())
    (category->name() == "a" ? a : b) = category;
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->state(), ShapeCollection::On);
  EXPECT_EQ(b->state(), ShapeCollection::Off);
  shape(1)->setRendering(false);
  EXPECT_EQ(a->state(), ShapeCollection::Semi);
  shape(1)->setRendering(false); // unchanged: counted once
  shape(2)->setRendering(false);
  EXPECT_EQ(a->state(), ShapeCollection::Off);
  shape(3)->setRendering(true);
  EXPECT_EQ(b->state(), ShapeCollection::Semi);
  a->rebuildState();
  EXPECT_EQ(a->state(), ShapeCollection::Off);
  shape(1)->setRendering(true);
  EXPECT_EQ(a->state(), ShapeCollection::Semi);

  // A shape of another category, added and watched as any page's member.
  a->add(shape(4));
  EXPECT_EQ(a->shapeCount(), 3);
  // Shape 1 is on, 2 and 4 are off.
  EXPECT_EQ(a->state(), ShapeCollection::Semi);
  shape(2)->setRendering(true);
  // Shape 4 now belongs to both collections, so one switch must move both states. Shape 3 is
  // already on, which makes b On too.
  shape(4)->setRendering(true);
  EXPECT_EQ(a->state(), ShapeCollection::On);
  EXPECT_EQ(b->state(), ShapeCollection::On);
  shape(4)->setRendering(false);
  EXPECT_EQ(a->state(), ShapeCollection::Semi);
  EXPECT_EQ(b->state(), ShapeCollection::Semi);
}

// The list property is the way QML fills a collection; it changes the same members as add() and
// clear() but signals differently.
TEST_F(ShapeCollectionTest, QmlListAppendsAndClears) {
  ShapeCollection collection("mine", nullptr);
  QSignalSpy changed(&collection, &ShapeCollection::shapeObjectsChanged);
  QSignalSpy added(&collection, &ShapeCollection::added);
  QSignalSpy cleared(&collection, &ShapeCollection::cleared);
  QQmlListProperty<Shape> list = collection.shapeObjects();
  list.append(&list, shape(1));
  list.append(&list, nullptr);
  // The null was not taken in as a member.
  EXPECT_EQ(list.count(&list), 1);
  EXPECT_EQ(list.at(&list, 0), shape(1));
  list.clear(&list);
  EXPECT_EQ(collection.shapeCount(), 0);
  // Two appends and a clear give three change signals in all, though the null append added
  // nothing. The added and cleared signals stay silent on this path.
  EXPECT_EQ(changed.count(), 3);
  EXPECT_EQ(added.count(), 0);
  EXPECT_EQ(cleared.count(), 0);
}

} // namespace
