// Indexes filing shapes by attribute keys, the staggered search, QML
// filters with and without decide, and the highlighter's targets.

#include "bridge/shapes/tests/ShapeTestSupport.h"

#include "bridge/shapes/ShapeCollection.h"
#include "bridge/shapes/ShapeDatabaseIndex.h"
#include "bridge/shapes/ShapeDatabaseSearch.h"
#include "bridge/shapes/ShapeFilter.h"
#include "bridge/shapes/ShapeHighlighter.h"
#include "tests/support/bridge/QmlTestSupport.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>

using Shape = qmlbridge::ShapeObject;
using qmlbridge::ShapeCollection;
using qmlbridge::ShapeDatabaseIndex;
using qmlbridge::ShapeDatabaseSearch;
using qmlbridge::ShapeFilter;
using qmlbridge::ShapeHighlighter;
using qmlbridge::ShapeObjectList;

namespace {

// Keeps the list's own order and repeats, so comparing the result with a vector checks order as
// well as content.
std::vector<QString> namesOf(const ShapeObjectList& list) {
  std::vector<QString> names;
  for (Shape* shape : list.shapes())
    names.push_back(shape->name());
  return names;
}

std::vector<QString> namesOf(const ShapeCollection& collection) {
  std::vector<QString> names;
  for (Shape* shape : collection.shapes())
    names.push_back(shape->name());
  return names;
}

class ShapeIndexTest : public shapetest::ShapeBridgeTest {};

// A slash follows a non-empty prefix even when the next value is missing, and an empty prefix adds
// none. So a=x alone gives "x/", b=y alone gives "y", and both give "x/y". Shape 4 has neither
// value and is filed nowhere, since no empty key appears.
TEST_F(ShapeIndexTest, KeysJoinValuesAfterNonEmptyPrefixes) {
  shapes().add(1, "c", "both", "k", {{"a", "x"}, {"b", "y"}});
  shapes().add(2, "c", "firstOnly", "k", {{"a", "x"}});
  shapes().add(3, "c", "secondOnly", "k", {{"b", "y"}});
  shapes().add(4, "c", "none", "k");
  shapes().add(5, "c", "both2", "k", {{"a", "x"}, {"b", "y"}});
  attach();
  ShapeDatabaseIndex* index = database->createIndex("ab", {"a", "b"});
  std::vector<QString> keys;
  for (const auto& entry : index->collections())
    keys.push_back(entry.first);
  // The keys come out sorted, not in filing order: shape 1 is added first and has the key "x/y",
  // yet "x/" leads.
  EXPECT_EQ(keys, (std::vector<QString>{"x/", "x/y", "y"}));
  EXPECT_EQ(namesOf(*index->find("x/y")), (std::vector<QString>{"both", "both2"}));
  EXPECT_EQ(namesOf(*index->find("x/")), (std::vector<QString>{"firstOnly"}));
  EXPECT_EQ(namesOf(*index->find("y")), (std::vector<QString>{"secondOnly"}));
  EXPECT_EQ(index->find("x/y")->name(), "x/y");
}

TEST_F(ShapeIndexTest, ACollectionAskedForEarlyFillsWithALaterTree) {
  shapes().add(1, "c", "one", "k", {{"id", "a1"}});
  attach();
  ShapeDatabaseIndex* index = database->createIndex("ids", {"id"});
  // Asking for a key that no shape has yields a named, empty collection instead of null, so a
  // caller can hold on to it before its shapes exist.
  ShapeCollection* early = index->find("zz");
  ASSERT_NE(early, nullptr);
  EXPECT_EQ(early->name(), "zz");
  EXPECT_EQ(early->shapeCount(), 0);
  ShapeCollection* a1 = index->find("a1");
  EXPECT_EQ(a1->shapeCount(), 1);

  QSignalSpy added(early, &ShapeCollection::added);
  shapes().add(2, "c", "two", "k", {{"id", "zz"}});
  // Shape 2 reaches the index only with this new tree. The rebuild replaces the shape objects but
  // must keep the collection objects, as pointers handed out earlier are still in use.
  database->generateShapeTree();
  EXPECT_EQ(index->find("zz"), early);
  ASSERT_EQ(early->shapeCount(), 1);
  EXPECT_EQ(early->shape(0), shape(2));
  EXPECT_EQ(added.count(), 1);
  // Still one: the rebuilt shape takes the place of the old tree's object instead of being filed
  // beside it.
  EXPECT_EQ(a1->shapeCount(), 1);
  EXPECT_EQ(a1->shape(0), shape(1)); // the new tree's object
}

TEST_F(ShapeIndexTest, FollowsRemovalsOfItsList) {
  shapes().add(1, "c", "one", "k", {{"id", "a"}});
  shapes().add(2, "c", "two", "k", {{"id", "a"}});
  attach();
  ShapeObjectList list;
  list.append(shape(1));
  list.append(shape(2));
  // Built straight on a list, without the database creating it. The index is declared after the
  // list, so it is destroyed first and doesn't outlive its source.
  ShapeDatabaseIndex index(&list, {"id"}, nullptr);
  EXPECT_EQ(index.find("a")->shapeCount(), 2);
  QSignalSpy assigned(index.find("a"), &ShapeCollection::assigned);
  // The shape is deleted directly, with no call to the list or the index. Both have to notice, or
  // the collection would keep a dangling pointer.
  delete shape(2);
  EXPECT_EQ(index.find("a")->shapeCount(), 1);
  EXPECT_GE(assigned.count(), 1);
}

// 75 matches make portions of 30, 30 and 15 at the portion size the search starts with. The padded
// numbers make text order equal numeric order, so "Hut 00" is first and "Hut 74" last. "Summit" is
// there to be left out of a search for "hut".
class ShapeSearchTest : public shapetest::ShapeBridgeTest {
protected:
  void SetUp() override {
    for (int i = 0; i < 75; ++i)
      shapes().add(i + 1, "c", QString("Hut %1").arg(i, 2, 10, QChar('0')).toStdString(), "k");
    shapes().add(100, "c", "Summit", "k");
    attach();
    search.setShapeDatabase(database);
  }
  ShapeDatabaseSearch search;
};

TEST_F(ShapeSearchTest, ShowsResultsInPortions) {
  search.setStaggerDelay(100);
  QElapsedTimer clock;
  clock.start();
  search.setSearchString("hut");
  // The first portion is there as soon as the setter returns, before events are processed.
  // Matching ignores case, as "hut" finds "Hut 00".
  EXPECT_EQ(search.shapes()->count(), 30);
  EXPECT_EQ(search.shapes()->getShape(0)->name(), "Hut 00");
  bridgetest::processEventsUntil([&] { return search.shapes()->count() >= 60; });
  EXPECT_EQ(search.shapes()->count(), 60);
  // The second portion is due after one delay of 100 ms and the third after two. The bounds of 90
  // and 190 leave 10 ms for timer inaccuracy.
  EXPECT_GE(clock.elapsed(), 90);
  BRIDGE_TRY_EQ(search.shapes()->count(), 75);
  EXPECT_GE(clock.elapsed(), 190);
  EXPECT_EQ(search.shapes()->getShape(74)->name(), "Hut 74");
}

TEST_F(ShapeSearchTest, StaggerCountZeroShowsAllAtOnceAndEmptyTextNothing) {
  QSignalSpy count(&search, &ShapeDatabaseSearch::staggerCountChanged);
  search.setStaggerCount(-1);
  search.setStaggerCount(0);
  search.setStaggerCount(0);
  // Three calls, one signal: setting 0 again is no change, and the negative count doesn't show up
  // as a change of its own.
  EXPECT_EQ(count.count(), 1);
  search.setStaggerDelay(0);
  // A delay of 0 is not taken over; the property still reads 250.
  EXPECT_EQ(search.staggerDelay(), 250);
  search.setSearchString("hut");
  EXPECT_EQ(search.shapes()->count(), 75);
  search.setSearchString("");
  EXPECT_EQ(search.shapes()->count(), 0);
  search.setSearchString("summit");
  EXPECT_EQ(search.shapes()->count(), 1);
}

TEST_F(ShapeSearchTest, SearchesAgainAfterATreeRebuildWithoutDeadResults) {
  search.setSearchString("hut"); // 45 still pending
  shapes().removeAll();
  shapes().add(1, "c", "Hut neu", "k");
  database->generateShapeTree();
  bridgetest::processEvents();
  EXPECT_EQ(namesOf(*search.shapes()), (std::vector<QString>{"Hut neu"}));
  // The predicate is never true, so this waits out the full 400 ms, longer than the 250 ms delay.
  // A timer left from the first search would fire in that time and push the count above 1.
  bridgetest::processEventsUntil([] { return false; }, 400); // an old portion timer fires
  EXPECT_EQ(search.shapes()->count(), 1);

  delete database;
  // The fixture's pointer is cleared too, so that it doesn't dangle after the delete.
  database = nullptr;
  EXPECT_EQ(search.shapeDatabase(), nullptr);
}

class ShapeFilterTest : public shapetest::ShapeBridgeTest {
protected:
  void SetUp() override {
    shapes().add(1, "c", "Sessel", "Lifte");
    shapes().add(2, "c", "Abfahrt", "Pisten");
    shapes().add(3, "c", "Gondel", "Lifte");
    shapes().add(4, "c", "Alm", "Huetten");
    bridgetest::FakeShapeRenderer::State drawn;
    drawn.enabled = true;
    // Shape n is drawn by renderable 1000 + n. The states are set before attaching, so the shapes
    // start out enabled.
    for (ShapeRenderableID id = 1001; id <= 1004; ++id)
      renderer().setState(id, drawn);
    attach();
  }
  // A fixture member, so it outlives the QML objects that the tests hold in local variables.
  QQmlEngine engine;
};

TEST_F(ShapeFilterTest, DecideSplitsTheInputAndSortsOnRequest) {
  auto made = bridgetest::createQml(engine, "ShapeFilter { function decide(s) { return s.category === 'Lifte' } }");
  ASSERT_TRUE(made.object) << made.errors.toStdString();
  auto* filter = qobject_cast<ShapeFilter*>(made.object.get());
  QSignalSpy output(filter, &ShapeFilter::outputChanged);
  filter->setShapes(database->shapeObjects());
  // One signal covers both output lists. With no delay set, the filter has already run when
  // setShapes returns.
  EXPECT_EQ(output.count(), 1);
  EXPECT_EQ(namesOf(*filter->insideShapes()), (std::vector<QString>{"Sessel", "Gondel"}));
  EXPECT_EQ(namesOf(*filter->outsideShapes()), (std::vector<QString>{"Abfahrt", "Alm"}));
  filter->setSort(true);
  EXPECT_EQ(namesOf(*filter->insideShapes()), (std::vector<QString>{"Gondel", "Sessel"}));

  // The input's rows follow: a new tree refilters.
  database->generateShapeTree();
  EXPECT_EQ(filter->insideShapes()->count(), 2);
  // Gondel, shape 3, is first by name. Comparing pointers shows that the result holds the new
  // tree's object and not the old one.
  EXPECT_EQ(filter->insideShapes()->getShape(0), shape(3));
}

TEST_F(ShapeFilterTest, WithoutDecideEveryShapeIsInside) {
  ShapeFilter filter;
  filter.setShapes(database->shapeObjects());
  EXPECT_EQ(filter.insideShapes()->count(), 4);
  EXPECT_EQ(filter.outsideShapes()->count(), 0);
}

// Each update starts the delay afresh. If the 200 ms still ran from setShapes, the output would
// come about 150 ms after the last update, which starts at about 50 ms, and miss the bound of 190.
TEST_F(ShapeFilterTest, ABurstOfUpdatesWithinTheDelayFiltersOnce) {
  ShapeFilter filter;
  filter.setDelay(200);
  QSignalSpy output(&filter, &ShapeFilter::outputChanged);
  filter.setShapes(database->shapeObjects());
  QElapsedTimer clock;
  clock.start();
  filter.update();
  bridgetest::processEventsUntil([] { return false; }, 50);
  filter.update();
  const qint64 last = clock.elapsed();
  filter.update();
  EXPECT_EQ(output.count(), 0);
  BRIDGE_TRY_EQ(output.count(), 1);
  EXPECT_GE(clock.elapsed() - last, 190);
  // Longer than the delay, so a second run still queued from the burst would show up here.
  bridgetest::processEventsUntil([] { return false; }, 300);
  EXPECT_EQ(output.count(), 1);
}

// The highlighter's targets are the rejected shapes, so its on value is false, which hides them,
// and its off value true shows them again once they leave the list.
TEST_F(ShapeFilterTest, AHighlighterHidesWhatTheFilterRejects) {
  auto made = bridgetest::createQml(engine, "QtObject {\n"
                                            "  property ShapeFilter filter: ShapeFilter {\n"
                                            "    property string wanted: 'Lifte'\n"
                                            "    function decide(s) { return s.category === wanted }\n"
                                            "  }\n"
                                            "  property ShapeHighlighter hider: ShapeHighlighter {\n"
                                            "    shapes: filter.outsideShapes\n"
                                            "    properties: ['renderingExt']\n"
                                            "    onValues: [false]\n"
                                            "    offValues: [true]\n"
                                            "  }\n"
                                            "}");
  ASSERT_TRUE(made.object) << made.errors.toStdString();
  auto* filter = qvariant_cast<ShapeFilter*>(made.object->property("filter"));
  ASSERT_NE(filter, nullptr);
  filter->setShapes(database->shapeObjects());
  EXPECT_TRUE(renderer().state(1001).enabled);
  EXPECT_FALSE(renderer().state(1002).enabled);
  EXPECT_FALSE(renderer().state(1004).enabled);
  EXPECT_FALSE(shape(2)->visible());

  filter->setProperty("wanted", "Pisten");
  // Runs decide again with the new text: shape 2 moves inside and gets the off value, while 1 and
  // 3 move outside and are hidden.
  filter->update();
  EXPECT_TRUE(renderer().state(1002).enabled);
  EXPECT_FALSE(renderer().state(1001).enabled);
  EXPECT_TRUE(shape(2)->renderingExt());

  // Deleting the highlighter gives its remaining targets the off value, so shapes 1, 3 and 4 are
  // drawn again.
  delete made.object->property("hider").value<QObject*>();
  for (ShapeRenderableID id = 1001; id <= 1004; ++id)
    EXPECT_TRUE(renderer().state(id).enabled) << id;
}

TEST_F(ShapeFilterTest, HighlighterTargetsGetOnAndOffValues) {
  // On the heap so that it can be deleted below while the shapes and the list are still alive.
  auto* highlighter = new ShapeHighlighter;
  highlighter->setPrimary(shape(1));
  EXPECT_TRUE(shape(1)->highlight());
  highlighter->setPrimary(shape(2));
  EXPECT_FALSE(shape(1)->highlight());
  EXPECT_TRUE(shape(2)->highlight());
  highlighter->setSecondary(shape(2));
  highlighter->setPrimary(nullptr);
  // Shape 2 is still the secondary target; a shape loses the on value only when no target refers
  // to it any more.
  EXPECT_TRUE(shape(2)->highlight());

  ShapeObjectList list;
  list.append(shape(3));
  highlighter->setShapes(&list);
  EXPECT_TRUE(shape(3)->highlight());
  list.append(shape(4));
  EXPECT_TRUE(shape(4)->highlight());
  // The shapes outlive this clear, as shape 3 is appended again below; they only stop being
  // targets.
  list.clear(false);
  EXPECT_FALSE(shape(3)->highlight());
  EXPECT_FALSE(shape(4)->highlight());

  list.append(shape(3));
  // The old property must be switched off on the current targets before the new ones take over, or
  // highlight would stay set with nothing left to reset it. Without on values given, both new
  // properties become true.
  highlighter->setProperties({"bold", "faded"});
  EXPECT_FALSE(shape(3)->highlight());
  EXPECT_FALSE(shape(2)->highlight());
  EXPECT_TRUE(shape(3)->bold() && shape(3)->faded());
  // Values pair with properties by position: bold gets true, faded gets false.
  highlighter->setOnValues({true, false});
  EXPECT_TRUE(shape(3)->bold());
  EXPECT_FALSE(shape(3)->faded());

  QPointer<Shape> gone = shape(2);
  delete highlighter;
  EXPECT_FALSE(shape(3)->bold());
  EXPECT_FALSE(gone->bold());
}

} // namespace
