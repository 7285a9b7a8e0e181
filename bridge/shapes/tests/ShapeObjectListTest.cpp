// The list model of shapes: its roles, the four aggregated check states and
// their once-per-turn recomputation, writing a flag to every member, and
// members that are destroyed or cleared.

#include "bridge/shapes/tests/ShapeTestSupport.h"

#include "tests/support/bridge/QmlTestSupport.h"

#include <QPointer>
#include <QQmlEngine>
#include <QSignalSpy>

using qmlbridge::CheckBox;
using Shape = qmlbridge::ShapeObject;
using qmlbridge::ShapeObjectList;

namespace {

// Three shapes go in before attach(), and only renderable 1001, that of shape 1, is drawn. Shape 1
// therefore renders while shapes 2 and 3 do not, and that difference lets the tests below reach a
// Mixed state.
class ShapeObjectListTest : public shapetest::ShapeBridgeTest {
protected:
  void SetUp() override {
    shapes().add(1, "c", "Drawn", "x");
    shapes().add(2, "c", "Hidden", "y");
    shapes().add(3, "c", "Third", "y");
    bridgetest::FakeShapeRenderer::State drawn;
    drawn.enabled = true;
    renderer().setState(1001, drawn);
    attach();
  }
};

TEST_F(ShapeObjectListTest, NewListIsEmptyAndUnchecked) {
  ShapeObjectList list;
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.fadedState(), CheckBox::Unchecked);
  EXPECT_EQ(list.bolState(), CheckBox::Unchecked);
  EXPECT_EQ(list.highlightState(), CheckBox::Unchecked);
  EXPECT_EQ(list.renderingState(), CheckBox::Unchecked);
  EXPECT_FALSE(list.faded() || list.bold() || list.highlight() || list.rendering());
  QSignalSpy rendering(&list, &ShapeObjectList::renderingChanged);
  list.setRendering(true); // nothing to write
  // The turn has to run before the count: the aggregates are recomputed later, so a signal still
  // on its way would otherwise be missed.
  bridgetest::processEvents();
  EXPECT_EQ(rendering.count(), 0);
}

TEST_F(ShapeObjectListTest, AggregatesOncePerTurnAndWritesEveryMember) {
  ShapeObjectList list;
  QSignalSpy rendering(&list, &ShapeObjectList::renderingChanged);
  list.append(shape(1));
  list.append(shape(2));
  EXPECT_EQ(list.renderingState(), CheckBox::Unchecked); // not before the next turn
  bridgetest::processEvents();
  EXPECT_EQ(list.renderingState(), CheckBox::Mixed);
  // The plain flag is true only when the state is Checked; Mixed reads as false.
  EXPECT_FALSE(list.rendering());
  // Two appends in the same turn share one recomputation, so the step from Unchecked to Mixed is
  // announced once.
  EXPECT_EQ(rendering.count(), 1);

  list.setRendering(true);
  // The members and the renderer are written at once, even 1002, which was off before. Only the
  // list's own state waits for the next turn.
  EXPECT_TRUE(renderer().state(1001).enabled);
  EXPECT_TRUE(renderer().state(1002).enabled);
  bridgetest::processEvents();
  EXPECT_EQ(list.renderingState(), CheckBox::Checked);
  EXPECT_TRUE(list.rendering());
  EXPECT_EQ(rendering.count(), 2);

  list.setFaded(true);
  list.setBold(true);
  bridgetest::processEvents();
  EXPECT_EQ(list.fadedState(), CheckBox::Checked);
  EXPECT_EQ(list.bolState(), CheckBox::Checked);
  // A change made on a member directly, past the list, also asks for a recomputation. With shape 1
  // bold and shape 2 not, Checked becomes Mixed.
  shape(2)->setBold(false);
  bridgetest::processEvents();
  EXPECT_EQ(list.bolState(), CheckBox::Mixed);
}

TEST_F(ShapeObjectListTest, HighlightOfMembersAloneDoesNotRecompute) {
  ShapeObjectList list;
  list.append(shape(1));
  bridgetest::processEvents();
  shape(1)->setHighlight(true);
  bridgetest::processEvents();
  // Shape 1 is highlighted by now, but nothing asked the list to look again, so the state is still
  // the one computed after the append.
  EXPECT_EQ(list.highlightState(), CheckBox::Unchecked);
  list.append(shape(2));
  bridgetest::processEvents();
  // The append asks for a recomputation, and that reads the highlight of all members: shape 1 on
  // and shape 2 off give Mixed.
  EXPECT_EQ(list.highlightState(), CheckBox::Mixed);
}

TEST_F(ShapeObjectListTest, RolesAndLookups) {
  ShapeObjectList list;
  const std::vector<Shape*> members{shape(1), shape(2)};
  QSignalSpy inserted(&list, &ShapeObjectList::rowsInserted);
  list.append(members.begin(), members.end());
  // An empty range must return without announcing rows, which is why one insertion is counted for
  // the two calls.
  list.append(members.end(), members.end());
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(list.rowCount(), 2);
  const QHash<int, QByteArray> roles = list.roleNames();
  // The numbers are fixed here on purpose. The list's own roles start at Qt::UserRole + 1, which
  // is 257, and end at 259, so 260 below is the first one unknown.
  EXPECT_EQ(roles.value(257), "name");
  EXPECT_EQ(roles.value(258), "category");
  EXPECT_EQ(roles.value(259), "shapeObject");
  EXPECT_EQ(list.data(list.index(1), Qt::DisplayRole).toString(), "Hidden");
  EXPECT_EQ(list.data(list.index(1), 257).toString(), "Hidden");
  EXPECT_EQ(list.data(list.index(0), 258).toString(), "x");
  EXPECT_EQ(list.data(list.index(0), 259).value<QObject*>(), shape(1));
  EXPECT_FALSE(list.data(list.index(0), 260).isValid());
  // Row 2 is one past the end of a list of two. Like an unknown role or an invalid index, it
  // yields an invalid QVariant.
  EXPECT_FALSE(list.data(list.index(2), 257).isValid());
  EXPECT_FALSE(list.data(QModelIndex(), 257).isValid());
  EXPECT_TRUE(list.contains(shape(2)));
  EXPECT_FALSE(list.contains(shape(3)));
  EXPECT_EQ(list.getShape(1), shape(2));
}

TEST_F(ShapeObjectListTest, ADestroyedMemberLeavesEveryRow) {
  ShapeObjectList list;
  list.append(shape(1));
  list.append(shape(3));
  list.append(shape(1));
  QSignalSpy count(&list, &ShapeObjectList::countChanged);
  QSignalSpy removed(&list, &ShapeObjectList::rowsRemoved);
  // Shape 1 sits in rows 0 and 2 with shape 3 between them, so its rows cannot leave as one range:
  // there are two removals, each with its own countChanged.
  delete shape(1);
  EXPECT_EQ(removed.count(), 2);
  EXPECT_EQ(count.count(), 2);
  ASSERT_EQ(list.count(), 1);
  EXPECT_EQ(list.getShape(0), shape(3));
}

// The lift of every part of a long day: one shape held in many rows in a
// row leaves them in one removal per run, in one pass over the list.
TEST_F(ShapeObjectListTest, ADestroyedMemberHeldManyTimesLeavesRunByRun) {
  ShapeObjectList list;
  for (Shape* member : {shape(1), shape(1), shape(1), shape(3), shape(1), shape(1)})
    list.append(member);
  QSignalSpy removed(&list, &ShapeObjectList::rowsRemoved);
  delete shape(1);
  ASSERT_EQ(removed.count(), 2);
  EXPECT_EQ(removed[0][1].toInt(), 0);
  EXPECT_EQ(removed[0][2].toInt(), 2);
  // Row numbers refer to the list as it is by then. Once rows 0 to 2 are gone, shape 3 is row 0
  // and the former rows 4 and 5 are rows 1 and 2.
  EXPECT_EQ(removed[1][1].toInt(), 1);
  EXPECT_EQ(removed[1][2].toInt(), 2);
  ASSERT_EQ(list.count(), 1);
  EXPECT_EQ(list.getShape(0), shape(3));
}

TEST_F(ShapeObjectListTest, ClearingDisconnectsAndOptionallyDeletes) {
  ShapeObjectList list;
  list.append(shape(1));
  list.append(shape(2));
  bridgetest::processEvents();
  // A QPointer turns null when its object is destroyed, so it can tell a kept member from a
  // deleted one.
  QPointer<Shape> first = shape(1);
  QSignalSpy reset(&list, &ShapeObjectList::modelReset);
  QSignalSpy count(&list, &ShapeObjectList::countChanged);
  list.clear(false);
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(count.count(), 1);
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.renderingState(), CheckBox::Mixed); // kept until the next request
  QSignalSpy rendering(&list, &ShapeObjectList::renderingChanged);
  // Shape 1 was drawn, so this is a real change. Were the list still connected, it would recompute
  // over no members, go from Mixed to Unchecked and emit.
  first->setRendering(false);
  bridgetest::processEvents();
  EXPECT_EQ(rendering.count(), 0); // disconnected
  EXPECT_TRUE(first);

  list.append(first.data());
  list.clear(true);
  EXPECT_TRUE(first); // later, not now
  // The deletion is only posted by clear(true); running the turn carries it out.
  bridgetest::processEvents();
  EXPECT_FALSE(first);
}

TEST_F(ShapeObjectListTest, QmlCreatesListsAndReadsTheirCount) {
  // Declared before the object made with it, so that the engine is destroyed last.
  QQmlEngine engine;
  auto made = bridgetest::createQml(engine, "ShapeObjectList { name: \"mine\" }");
  ASSERT_TRUE(made.object) << made.errors.toStdString();
  auto* list = qobject_cast<ShapeObjectList*>(made.object.get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->name(), "mine");
  list->append(shape(1));
  // The properties are read by name through the meta-object, as QML reads them. The count is
  // current right after the append, with no turn run.
  EXPECT_EQ(list->property("count").toInt(), 1);
  EXPECT_EQ(list->property("bolState").toInt(), 0);
}

} // namespace
