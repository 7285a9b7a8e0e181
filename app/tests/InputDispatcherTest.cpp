// Input dispatchers and the viewer's input path without a dataset: the click
// radius, which interests an event matches, the stack's order, acceptance and
// hiding, picking with its block and injected entities, and bad input.

#include "app/KorvaneInputDispatcher.h"
#include "app/KorvaneViewer.h"
#include "app/StoredEvent.h"
#include "app/ViewerInput.h"
#include "bridge/core/GeoCoordinate.h"
#include "bridge/core/KorvaneEntity.h"

#include "tests/support/NullRenderer.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>

#include <memory>
#include <vector>

namespace {

using Dispatcher = KorvaneInputDispatcher;

// Gives the tests an offscreen QApplication, an owner for made-up events and a coordinate to
// inject them with. Member order matters: m_env comes before m_app and is destroyed after it,
// while m_owner comes later and goes before the application does.
class InputDispatcherTest : public ::testing::Test {
protected:
  InputDispatcherTest() {
    // Qt picks its platform plugin while the QApplication is constructed, so the variable has to
    // be set first; otherwise the tests would need a display.
    m_env.setVariable("QT_QPA_PLATFORM", "offscreen");
    m_app = std::make_unique<QApplication>(m_argc, m_argv);
  }

  // Lets queued calls run, including ones posted by other queued calls. The number of passes is
  // fixed, so a test cannot hang here.
  static void turn() {
    for (int i = 0; i < 5; ++i)
      QCoreApplication::processEvents();
  }

  // The button argument is the one that changed, buttons the ones held down. A move therefore
  // passes NoButton and puts its drag buttons in the last argument. The event gets m_owner as its
  // parent, so tests do not delete it.
  StoredEvent* event(QEvent::Type type, Qt::MouseButton button, QPoint position,
                     Qt::MouseButtons buttons = Qt::NoButton) {
    StoredEvent::Fields f;
    f.type = type;
    f.button = button;
    f.buttons = buttons;
    f.position = position;
    return new StoredEvent(f, &m_owner);
  }

  testsupport::TestEnvironment m_env;
  // QApplication keeps references to argc and argv, so they are members declared before m_app
  // rather than locals of the constructor.
  int m_argc = 1;
  char m_name[8] = "korvane";
  char* m_argv[2] = {m_name, nullptr};
  std::unique_ptr<QApplication> m_app;
  QObject m_owner;
  qmlbridge::GeoCoordinate m_coordinate;
};

TEST_F(InputDispatcherTest, ClickNeedsTheReleaseWithinTheRadiusOfItsPress) {
  struct Case {
    int radius;
    QPoint press, release;
    bool click;
  };
  // The distance is the sum of the horizontal and vertical offsets, and it must be less than the
  // radius. With radius 10, (104, 95) is 4 + 5 = 9 away and clicks, while (95, 105) is 5 + 5 = 10
  // away and does not, although the straight line is only about 7. Radius 0 rules out even a
  // release on the spot, since 0 is not less than 0.
  const std::vector<Case> cases = {
      {10, {100, 100}, {100, 100}, true}, {10, {100, 100}, {109, 100}, true},
      {10, {100, 100}, {104, 95}, true},  {10, {100, 100}, {110, 100}, false},
      {10, {100, 100}, {95, 105}, false}, {10, {100, 100}, {100, 90}, false},
      {3, {10, 10}, {11, 11}, true},      {3, {10, 10}, {12, 11}, false},
      {0, {10, 10}, {10, 10}, false},
  };
  for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
    for (const Case& c : cases) {
      Dispatcher d;
      d.setInterests(Dispatcher::TerrainAllMouse);
      d.setClickRadius(c.radius);
      QSignalSpy left(&d, &Dispatcher::terrainLeftClicked);
      QSignalSpy right(&d, &Dispatcher::terrainRightClicked);
      QSignalSpy released(&d, button == Qt::LeftButton ? &Dispatcher::terrainLeftReleased
                                                       : &Dispatcher::terrainRightReleased);
      d.inject(event(QEvent::MouseButtonPress, button, c.press), &m_coordinate);
      d.inject(event(QEvent::MouseButtonRelease, button, c.release), &m_coordinate);
      // The click has to come from the button that was used. The release signal is expected in
      // both outcomes, so a release too far away loses only its click.
      const QSignalSpy& clicks = button == Qt::LeftButton ? left : right;
      const QSignalSpy& other = button == Qt::LeftButton ? right : left;
      EXPECT_EQ(clicks.count(), c.click ? 1 : 0)
          << "button " << button << " radius " << c.radius << " release " << c.release.x() << "," << c.release.y();
      EXPECT_EQ(other.count(), 0);
      EXPECT_EQ(released.count(), 1);
    }
  }
}

TEST_F(InputDispatcherTest, EventsMatchTheirInterestBitsOnly) {
  struct Case {
    QEvent::Type type;
    Qt::MouseButton button;
    Qt::MouseButtons buttons;
    int bits;
  };
  // A press and its release share one bit: 96 is 64 + 32 and 160 is 128 + 32 for the left button,
  // so interest in clicks alone matches both. A move with both buttons held yields just the left
  // bit, 16. Middle button, touch and a move without buttons match nothing.
  const std::vector<Case> cases = {
      {QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 96},
      {QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, 1536},
      {QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, 0},
      {QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 160},
      {QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, 2560},
      {QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, 4096},
      {QEvent::MouseButtonDblClick, Qt::RightButton, Qt::RightButton, 8192},
      {QEvent::MouseMove, Qt::NoButton, Qt::LeftButton | Qt::RightButton, 16},
      {QEvent::MouseMove, Qt::NoButton, Qt::RightButton, 256},
      {QEvent::MouseMove, Qt::NoButton, Qt::NoButton, 0},
      {QEvent::KeyPress, Qt::NoButton, Qt::NoButton, 65536},
      {QEvent::KeyRelease, Qt::NoButton, Qt::NoButton, 131072},
      {QEvent::Wheel, Qt::NoButton, Qt::NoButton, 16384},
      {QEvent::HoverEnter, Qt::NoButton, Qt::NoButton, 2},
      {QEvent::HoverLeave, Qt::NoButton, Qt::NoButton, 4},
      {QEvent::HoverMove, Qt::NoButton, Qt::NoButton, 1},
      {QEvent::TouchBegin, Qt::NoButton, Qt::NoButton, 0},
  };
  for (const Case& c : cases) {
    StoredEvent* e = event(c.type, c.button, {5, 5}, c.buttons);
    EXPECT_EQ(int(Dispatcher::interestsOf(*e)), c.bits) << "event type " << c.type;
    // A dispatcher interested in everything else leaves the event alone.
    Dispatcher d;
    // The event's own bits are taken out of the full set. Where the expected value is 0 nothing is
    // taken out, so a dispatcher interested in everything must still leave that event unaccepted.
    d.setInterests(Dispatcher::Interests(Dispatcher::TerrainAllMouse | Dispatcher::Keys) &
                   ~Dispatcher::Interests(c.bits));
    d.inject(e, &m_coordinate);
    EXPECT_FALSE(e->accepted()) << "event type " << c.type;
  }
  // The key bits, 65536 and 131072, lie outside this mask, which is why the loop adds Keys. The
  // drag masks hold move, press and release without the click bit: 208 is 16 + 64 + 128, and 3328
  // is 256 + 1024 + 2048.
  EXPECT_EQ(int(Dispatcher::TerrainAllMouse), 32759);
  EXPECT_EQ(int(Dispatcher::TerrainLeftDrag), 208);
  EXPECT_EQ(int(Dispatcher::TerrainRightDrag), 3328);
}

TEST_F(InputDispatcherTest, APressForTheClickOnlyPassesOnUnlessAutoAccepted) {
  for (const bool autoAccept : {false, true}) {
    Dispatcher d;
    d.setInterests(Dispatcher::TerrainLeftClick);
    d.setAutoAccept(autoAccept);
    QSignalSpy pressed(&d, &Dispatcher::terrainLeftPressed);
    QSignalSpy clicked(&d, &Dispatcher::terrainLeftClicked);
    StoredEvent* press = event(QEvent::MouseButtonPress, Qt::LeftButton, {50, 50});
    d.inject(press, &m_coordinate);
    // Interest in clicks matches the press, but does not ask for the pressed signal.
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_EQ(press->accepted(), autoAccept);
    // The press position was kept: a release far from (0, 0) is a click.
    StoredEvent* release = event(QEvent::MouseButtonRelease, Qt::LeftButton, {52, 51});
    // From (50, 50) this is 2 + 1 = 3 pixels away, within the default radius. Measured from (0, 0)
    // it would be 103.
    d.inject(release, &m_coordinate);
    EXPECT_EQ(clicked.count(), 1);
    // With auto-accept off, even the release that produced the click stays unaccepted and can go
    // on to a layer below.
    EXPECT_EQ(release->accepted(), autoAccept);
  }
}

TEST_F(InputDispatcherTest, MovesTrackTheLastPositionWhateverTheInterests) {
  Dispatcher d;
  QSignalSpy spy(&d, &Dispatcher::lastPositionChanged);
  // No interests have been set yet: the position is still recorded and announced, but the event is
  // not accepted.
  StoredEvent* move = event(QEvent::HoverMove, Qt::NoButton, {7, 9});
  d.inject(move, &m_coordinate);
  EXPECT_EQ(d.lastPosition(), QPoint(7, 9));
  EXPECT_EQ(spy.count(), 1);
  EXPECT_FALSE(move->accepted());
  // A drag with both buttons reaches both move signals.
  d.setInterests(Dispatcher::Interests(Dispatcher::TerrainLeftMove) | Dispatcher::TerrainRightMove);
  QSignalSpy left(&d, &Dispatcher::terrainLeftMoved);
  QSignalSpy right(&d, &Dispatcher::terrainRightMoved);
  // interestsOf reports only the left move bit for this event, yet with both interests set each
  // move signal has to come once.
  d.inject(event(QEvent::MouseMove, Qt::NoButton, {8, 9}, Qt::LeftButton | Qt::RightButton), &m_coordinate);
  EXPECT_EQ(left.count(), 1);
  EXPECT_EQ(right.count(), 1);
}

TEST_F(InputDispatcherTest, TheStackOffersEventsTopFirstUntilOneAccepts) {
  KorvaneViewer viewer;
  Dispatcher bottom, top;
  bottom.setViewer(&viewer);
  top.setViewer(&viewer);
  bottom.setInterests(Dispatcher::TerrainLeftDrag);
  top.setInterests(Dispatcher::TerrainLeftDrag);
  // The order of activation is the order on the stack, so the one activated last ends up on top
  // and hides the other.
  bottom.setActive(true);
  top.setActive(true);
  // Queued: nothing changes in this turn.
  EXPECT_FALSE(bottom.active());
  turn();
  EXPECT_TRUE(bottom.active());
  EXPECT_TRUE(top.active());
  EXPECT_TRUE(bottom.hidden());
  EXPECT_FALSE(top.hidden());
  EXPECT_EQ(viewer.currentInputDispatcher(), &top);

  QSignalSpy bottomPressed(&bottom, &Dispatcher::terrainLeftPressed);
  // Records who saw a press, in order: 1 for the top dispatcher, 0 for the bottom one.
  std::vector<int> order;
  bool ignoreOnTop = false;
  // Emitting the signal leaves the event accepted unless the handler calls ignore(), which is how
  // a handler passes it down. The latitude shows that the injected coordinate reaches the handler.
  QObject::connect(&top, &Dispatcher::terrainLeftPressed, [&](StoredEvent* e, qmlbridge::GeoCoordinate* c) {
    order.push_back(1);
    EXPECT_DOUBLE_EQ(c->lat(), 46.5);
    if (ignoreOnTop)
      e->ignore();
  });
  QObject::connect(&bottom, &Dispatcher::terrainLeftPressed, [&] { order.push_back(0); });

  viewer.input().injectEvent(event(QEvent::MouseButtonPress, Qt::LeftButton, {1, 1}), 46.5, 8.25, 1200.0f);
  EXPECT_EQ(order, std::vector<int>({1}));
  ignoreOnTop = true;
  viewer.input().injectEvent(event(QEvent::MouseButtonPress, Qt::LeftButton, {1, 1}), 46.5, 8.25, 1200.0f);
  // The leading 1 is from the first press, which stopped at the top. The second press adds 1 and
  // then 0, as the top one ignored it.
  EXPECT_EQ(order, std::vector<int>({1, 1, 0}));

  // Deactivating the top one makes the bottom one current and shown again.
  top.setActive(false);
  // Deactivation is queued as well, so the stack changes only after this.
  turn();
  EXPECT_FALSE(top.active());
  EXPECT_FALSE(bottom.hidden());
  EXPECT_EQ(viewer.currentInputDispatcher(), &bottom);
}

TEST_F(InputDispatcherTest, DestroyedDispatchersAreSkippedAndDroppedAtTheNextChange) {
  KorvaneViewer viewer;
  Dispatcher bottom;
  bottom.setInterests(Dispatcher::MouseWheel);
  // Pushing directly takes effect at once, unlike setActive, so no turn is needed before the
  // checks.
  viewer.input().pushInputDispatcher(&bottom);
  auto top = std::make_unique<Dispatcher>();
  top->setInterests(Dispatcher::MouseWheel);
  viewer.input().pushInputDispatcher(top.get());
  // A null push is ignored: the top dispatcher stays current.
  viewer.input().pushInputDispatcher(nullptr);
  EXPECT_EQ(viewer.currentInputDispatcher(), top.get());
  // Destroyed while still on the stack, without a pop. The wheel event below has to get past its
  // entry and reach the bottom dispatcher.
  top.reset();
  QSignalSpy wheel(&bottom, &Dispatcher::mouseWheelMoved);
  viewer.input().injectEvent(event(QEvent::Wheel, Qt::NoButton, {3, 3}), 47, 11, 0);
  EXPECT_EQ(wheel.count(), 1);
  // Popping null names no dispatcher, but it counts as a change and clears out the entry of the
  // destroyed one, which makes the bottom one current.
  viewer.input().popInputDispatcher(nullptr);
  EXPECT_EQ(viewer.currentInputDispatcher(), &bottom);
  // Pushed twice, popped once: gone entirely.
  viewer.input().pushInputDispatcher(&bottom);
  viewer.input().popInputDispatcher(&bottom);
  EXPECT_FALSE(viewer.input().isActive(&bottom));
  EXPECT_EQ(viewer.currentInputDispatcher(), nullptr);
}

// The stack takes only input layers: any other object leaves it as it is.
TEST_F(InputDispatcherTest, ObjectsThatAreNoInputLayerAreNotPushed) {
  KorvaneViewer viewer;
  Dispatcher layer;
  QObject plain;
  viewer.input().pushInputDispatcher(&layer);
  // Created after the valid push, so a count of 0 means the refused object caused no change
  // signal.
  QSignalSpy current(&viewer, &KorvaneViewer::currentInputDispatcherChanged);
  viewer.input().pushInputDispatcher(&plain);
  EXPECT_FALSE(viewer.input().isActive(&plain));
  EXPECT_EQ(viewer.currentInputDispatcher(), &layer);
  EXPECT_EQ(current.count(), 0);
}

TEST_F(InputDispatcherTest, BlockedPickingStillTellsEveryDispatcher) {
  KorvaneViewer viewer;
  Dispatcher bottom, top;
  viewer.input().pushInputDispatcher(&bottom);
  viewer.input().pushInputDispatcher(&top);
  qmlbridge::KorvaneEntity summit(qmlbridge::KorvaneEntity::Shape, nullptr);
  // One blocking dispatcher is enough to keep the viewer's own pick empty and the entity's picked
  // flag off, though both dispatchers still learn which entity it was.
  top.setBlockPicking(true);
  viewer.updatePickedEntity(20, 30, &summit);
  EXPECT_EQ(bottom.pickedEntity(), &summit);
  EXPECT_EQ(top.pickedEntity(), &summit);
  EXPECT_EQ(viewer.pickedEntity(), nullptr);
  EXPECT_FALSE(summit.picked());

  top.setBlockPicking(false);
  QSignalSpy changed(&viewer, &KorvaneViewer::pickedEntityChanged);
  viewer.updatePickedEntity(20, 30, &summit);
  EXPECT_EQ(viewer.pickedEntity(), &summit);
  EXPECT_TRUE(summit.picked());
  EXPECT_EQ(summit.pickPosition(), QPoint(20, 30));
  viewer.input().cancelPickedEntity();
  EXPECT_EQ(viewer.pickedEntity(), nullptr);
  EXPECT_FALSE(summit.picked());
  // One change for the pick and one for its cancellation.
  EXPECT_EQ(changed.count(), 2);
}

TEST_F(InputDispatcherTest, AnInjectedEntityHoldsOffRenderedPickingUntilCancelled) {
  KorvaneViewer viewer;
  qmlbridge::KorvaneEntity overlay(qmlbridge::KorvaneEntity::Other, nullptr);
  qmlbridge::KorvaneEntity track(qmlbridge::KorvaneEntity::Track, nullptr);
  // Identifier 7 resolves to the track, so when the rendered pick below has no effect, the reason
  // is the injected entity and not an unknown identifier.
  viewer.input().addRenderableResolver([&](quint64 id) { return id == 7 ? &track : nullptr; });
  viewer.injectPickedEntity(5, 6, &overlay);
  EXPECT_EQ(viewer.pickedEntity(), &overlay);
  viewer.input().processPickedRenderables(1, 1, {7});
  // The ordinary cancel does not remove an injected entity either; that takes
  // cancelInjectedPickedEntity.
  viewer.input().cancelPickedEntity();
  EXPECT_EQ(viewer.pickedEntity(), &overlay);
  viewer.cancelInjectedPickedEntity();
  EXPECT_EQ(viewer.pickedEntity(), nullptr);
  // The same call as before now gets through, since nothing injected is left.
  viewer.input().processPickedRenderables(1, 1, {7});
  EXPECT_EQ(viewer.pickedEntity(), &track);
}

TEST_F(InputDispatcherTest, PickingTakesTheFirstIdentifierThatResolvesShapesBeforeTracks) {
  KorvaneViewer viewer;
  qmlbridge::KorvaneEntity shape(qmlbridge::KorvaneEntity::Shape, nullptr);
  qmlbridge::KorvaneEntity track(qmlbridge::KorvaneEntity::Track, nullptr);
  // Logs each question to a resolver, 's' for shapes and 't' for tracks, so the test can check the
  // order as well as the result.
  std::vector<std::pair<char, quint64>> asked;
  viewer.input().addRenderableResolver([&](quint64 id) {
    asked.emplace_back('s', id);
    return id == 3 ? &shape : nullptr;
  });
  viewer.input().addRenderableResolver([&](quint64 id) {
    asked.emplace_back('t', id);
    return id == 2 || id == 3 ? &track : nullptr;
  });
  // The order of identifiers outranks that of resolvers. Nobody knows 9, the track resolver knows
  // 2, and the search ends there: 3 is not asked for, though the shape resolver would have
  // answered it.
  viewer.input().processPickedRenderables(4, 4, {9, 2, 3});
  EXPECT_EQ(viewer.pickedEntity(), &track);
  const std::vector<std::pair<char, quint64>> expected = {{'s', 9}, {'t', 9}, {'s', 2}, {'t', 2}};
  EXPECT_EQ(asked, expected);
  // Both resolvers know 3, so the one registered first wins.
  viewer.input().processPickedRenderables(4, 4, {3});
  EXPECT_EQ(viewer.pickedEntity(), &shape);
  // An empty list means nothing lies under the pointer and clears the pick.
  viewer.input().processPickedRenderables(4, 4, {});
  EXPECT_EQ(viewer.pickedEntity(), nullptr);
  QSignalSpy clicked(&viewer, &KorvaneViewer::entityLeftClicked);
  // The pick was just cleared, so the simulated click has to set the entity as picked by itself,
  // besides emitting its signal.
  viewer.simulateEntityLeftClick(&shape);
  EXPECT_EQ(viewer.pickedEntity(), &shape);
  EXPECT_EQ(clicked.count(), 1);
}

TEST_F(InputDispatcherTest, QueuedEventsCopyTheirFieldsAndOnlyPositionedOnesAskForPicking) {
  KorvaneViewer viewer;
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, "A");
  // A key event has no position: it asks for no picking and is stored at (-1, -1).
  ASSERT_TRUE(viewer.input().queueEvent(&key));
  EXPECT_FALSE(viewer.input().pickRequested());
  QSignalSpy buttons(&viewer, &KorvaneViewer::mouseButtonsChanged);
  // Fractional positions are rounded, not cut off: (10.6, 20.4) is stored as (11, 20).
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10.6, 20.4), Qt::LeftButton, Qt::LeftButton,
                    Qt::ControlModifier);
  ASSERT_TRUE(viewer.input().queueEvent(&press));
  EXPECT_TRUE(viewer.input().pickRequested());
  // The viewer's button state changes when the event is queued, before anything takes it from the
  // queue.
  EXPECT_EQ(buttons.count(), 1);
  EXPECT_EQ(viewer.mouseButtons(), Qt::MouseButtons(Qt::LeftButton));
  QEvent other(QEvent::FocusIn);
  // Event types that are not input are refused, so the queue below holds two events, in the order
  // they came.
  EXPECT_FALSE(viewer.input().queueEvent(&other));

  const std::vector<StoredEvent*> events = viewer.input().takeQueuedEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]->type(), int(QEvent::KeyPress));
  EXPECT_EQ(events[0]->position(), QPoint(-1, -1));
  EXPECT_EQ(events[0]->key(), int(Qt::Key_A));
  EXPECT_EQ(events[0]->text(), "A");
  EXPECT_EQ(events[0]->modifiers(), int(Qt::ShiftModifier));
  EXPECT_EQ(events[1]->position(), QPoint(11, 20));
  EXPECT_EQ(events[1]->button(), int(Qt::LeftButton));
  EXPECT_EQ(events[1]->buttons(), int(Qt::LeftButton));
  // Taking the events empties the queue, so none can be handed out twice.
  EXPECT_TRUE(viewer.input().takeQueuedEvents().empty());

  // Cancelled events are deleted in a later turn.
  ASSERT_TRUE(viewer.input().queueEvent(&key));
  // The last child is the event just queued. The QPointer turns null once that object is deleted,
  // which makes the deletion visible.
  QPointer<StoredEvent> cancelled = viewer.findChildren<StoredEvent*>().last();
  viewer.input().cancelStoredEvents();
  EXPECT_TRUE(viewer.input().takeQueuedEvents().empty());
  // Asks for deferred deletions by name, because processEvents leaves them pending when no event
  // loop is running.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(cancelled.isNull());
}

TEST_F(InputDispatcherTest, SkyAndBadInputAreHarmless) {
  KorvaneViewer viewer;
  Dispatcher d;
  d.setInterests(Dispatcher::TerrainAllMouse);
  viewer.input().pushInputDispatcher(&d);
  // Starts as true, so the later check also fails if the handler is not reached.
  bool valid = true;
  QObject::connect(&d, &Dispatcher::terrainHoverMove,
                   [&](StoredEvent*, qmlbridge::GeoCoordinate* c) { valid = c->valid(); });
  // Latitude 91 and longitude 181 lie just outside the ranges of 90 and 180 degrees. The event is
  // still delivered, with a coordinate marked invalid.
  viewer.input().injectEvent(event(QEvent::HoverMove, Qt::NoButton, {2, 2}), 91, 181, 0);
  EXPECT_FALSE(valid);
  // For the null event here, and the null event and null coordinate below, running through without
  // a crash is the whole check.
  viewer.input().injectEvent(nullptr, 1, 2, 3);
  d.inject(nullptr, &m_coordinate);
  d.inject(event(QEvent::MouseButtonPress, Qt::LeftButton, {1, 1}), nullptr);
  EXPECT_EQ(StoredEvent::fromEvent(nullptr, &m_owner), nullptr);
  // A wheel without a dataset is ignored entirely.
  QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  // Goes through the viewer's own event handling rather than queueEvent, and leaves nothing in the
  // queue.
  QCoreApplication::sendEvent(&viewer, &wheel);
  EXPECT_TRUE(viewer.input().takeQueuedEvents().empty());
  // A dispatcher without a viewer may be activated.
  Dispatcher lonely;
  lonely.setActive(true);
  turn();
  // With no viewer there is no stack to join, so it stays inactive even after the queued call has
  // run.
  EXPECT_FALSE(lonely.active());
}

} // namespace

namespace {

// A ground that rises to the east: each pixel column one metre, each pixel
// a thousandth of a degree; the top 100 rows are sky.
class SlopeRenderer : public testsupport::NullRenderer {
public:
  TerrainCoordinates getTerrainCoordinates(int x, int y, ShapeRenderableID markerMs) override {
    // Records the request before the sky check, so pixels over the sky are logged too and an empty
    // list proves that nobody asked.
    asked.push_back(QPoint(x, y));
    markers += markerMs != 0 ? 1 : 0;
    TerrainCoordinates at;
    if (y < 100)
      return at;
    // Pixel (200, 300) gives latitude 36.7, longitude -104.8 and height 3200, so a swap of x and y
    // shows up in the results.
    at.latitude = 37.0 - y * 0.001;
    at.longitude = -105.0 + x * 0.001;
    at.height = 3000.0 + x;
    return at;
  }
  std::vector<QPoint> asked;
  int markers = 0;
};

} // namespace

// The coordinate under the pointer: none before the pointer came (not the
// coordinate's default place), then the ground under the last pointer
// position after every drawn frame, also after the pointer left the item
// (a drag holds it), and none again over the sky.
TEST_F(InputDispatcherTest, TheCursorCoordinateIsTheGroundUnderTheLastPointerPosition) {
  ViewerInput input(&m_owner);
  SlopeRenderer renderer;
  // Fetched once and kept: the tests below expect this same object to follow the pointer.
  qmlbridge::GeoCoordinate* cursor = input.cursorCoordinate();
  EXPECT_FALSE(cursor->valid()) << cursor->lat() << " " << cursor->lon();
  input.deliver(renderer);
  turn();
  EXPECT_FALSE(cursor->valid()) << "a frame before the pointer came found a ground";
  // Without a pointer position the renderer is not asked at all, so no made-up pixel is looked up.
  EXPECT_TRUE(renderer.asked.empty());

  struct Step {
    const char* name;
    QPoint pointer;
    bool inside;
    bool valid;
  } steps[] = {
      {"over the ground", {200, 300}, true, true},
      {"elsewhere on the ground", {640, 500}, true, true},
      {"left the item, held by a drag", {700, 520}, false, true},
      {"over the sky", {640, 40}, true, false},
      {"back on the ground", {10, 900}, true, true},
  };
  // The steps share one input, so their order counts: the sky comes after valid ground to show
  // that the old coordinate is dropped, and the last step shows that it comes back.
  for (const Step& step : steps) {
    input.setContainsMouse(step.inside);
    input.setCursorPosition(step.pointer);
    input.deliver(renderer);
    // Lets queued updates of the coordinate run before it is read.
    turn();
    ASSERT_FALSE(renderer.asked.empty()) << step.name;
    EXPECT_EQ(renderer.asked.back(), step.pointer) << step.name;
    EXPECT_EQ(cursor->valid(), step.valid) << step.name;
    if (step.valid) {
      EXPECT_DOUBLE_EQ(cursor->lat(), 37.0 - step.pointer.y() * 0.001) << step.name;
      EXPECT_DOUBLE_EQ(cursor->lon(), -105.0 + step.pointer.x() * 0.001) << step.name;
      EXPECT_DOUBLE_EQ(cursor->height(), 3000.0 + step.pointer.x()) << step.name;
    }
  }
  // Height markers are counted over all the steps, so a single request with a nonzero marker
  // identifier would fail here.
  EXPECT_EQ(renderer.markers, 0) << "the pointer's ground shows no height marker";
}
