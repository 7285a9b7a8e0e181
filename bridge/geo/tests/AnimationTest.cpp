// The animation protocol, sequences, flights over the harness's navigation
// service (arrivals reported from another thread), shape traversals and
// tours over a list model.

#include "bridge/core/GeoCoordinate.h"
#include "bridge/geo/FlyTo.h"
#include "bridge/geo/GeoCoordinateSource.h"
#include "bridge/geo/KorvaneAnimation.h"
#include "bridge/geo/Navigation.h"
#include "bridge/geo/ShapeAnimationSequence.h"
#include "bridge/geo/ShapeTraversalAnimation.h"
#include "bridge/geo/tests/GeoTestSupport.h"
#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeObjectList.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/FakeNavigation.h"
#include "tests/support/bridge/FakeShapeServices.h"

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using bridgetest::FakeNavigation;
using bridgetest::processEvents;
using qmlbridge::FlyTo;
using qmlbridge::GeoCoordinate;
using qmlbridge::KorvaneAnimation;
using qmlbridge::KorvaneAnimationSequence;
using qmlbridge::ShapeAnimationSequence;
using qmlbridge::ShapeTraversalAnimation;

namespace {

// The order of the protocol's signals.
struct Journal {
  // The lambdas capture this and have no context object, so the connections last as long as the
  // animation. Keep the journal where it was built, and let the animation send nothing once the
  // journal is gone.
  explicit Journal(KorvaneAnimation& a) {
    QObject::connect(&a, &KorvaneAnimation::started, [this] { events.push_back("started"); });
    QObject::connect(&a, &KorvaneAnimation::stopped, [this] { events.push_back("stopped"); });
    QObject::connect(&a, &KorvaneAnimation::canceled, [this] { events.push_back("canceled"); });
    QObject::connect(&a, &KorvaneAnimation::completed, [this] { events.push_back("completed"); });
    QObject::connect(&a, &KorvaneAnimation::runningChanged, [this] { events.push_back("running"); });
    QObject::connect(&a, &KorvaneAnimation::pausedChanged, [this] { events.push_back("paused"); });
  }
  // Swapping leaves events empty, so each check sees just the signals since the previous take().
  std::vector<std::string> take() {
    std::vector<std::string> e;
    e.swap(events);
    return e;
  }
  std::vector<std::string> events;
};

using Events = std::vector<std::string>;

// Ends by itself when told, and may refuse to start.
class Step : public KorvaneAnimation {
public:
  // Set before start(): onStart() then returns false and the animation does not run.
  bool refuse = false;
  void finish() { notifyCompleted(); }
  void cut() { notifyCanceled(); }

protected:
  bool onStart() override { return !refuse; }
};

// Makes addChild() callable from the tests and records each child the sequence announces. The
// announcement comes before the child runs, so startedChildren can be one ahead of the child that
// is running.
class Sequence : public KorvaneAnimationSequence {
public:
  using KorvaneAnimationSequence::addChild;
  std::vector<unsigned long> startedChildren;

protected:
  void onStartedChild(unsigned long index) override { startedChildren.push_back(index); }
};

// Shape services, the harness's navigation and the real geography behind a
// ready viewer, with the viewer's shape database built.
class AnimationWorld : public ::testing::Test {
protected:
  // Prepares the data and services but leaves the engine unattached; a test calls attach() itself
  // before it uses shape(). The database is connected to the viewer here, before the engine
  // arrives.
  void SetUp() override {
    // A 1000 m line north from (47, 11) on the default sphere, in four vertices.
    auto& line = shapeServices.database->add(7, "Piste", "Talabfahrt", "Pisten");
    // A vertex is (longitude, latitude, height). With 111319.49 m to a degree, each third of the
    // line is 333.33 m or about 0.002994 degrees. A float near 47 moves in steps of about 0.4 m,
    // which is why the length is later compared with a tolerance.
    for (int i = 0; i <= 3; ++i)
      line.vertices.emplace_back(11.0f, 47.0f + float(i) * 1000.0f / 3.0f / 111319.49f, 0.0f);
    auto& other = shapeServices.database->add(8, "Piste", "Kammweg", "Pisten");
    other.vertices = {{11.1f, 47.1f, 0.0f}, {11.1f, 47.1f + 500.0f / 111319.49f, 0.0f}};
    world.provide<ShapeDatabaseAPI>("ShapeDatabaseAPI", shapeServices.database);
    world.provide<KorvaneRendererAPI>("KorvaneRendererAPI", shapeServices.renderer);
    world.provide<ShapeLayerAPI>("ShapeLayerAPI", shapeServices.layers);
    world.provide<NavigationAPI>("NavigationAPI", navigation);
    world.provide<GeographyAPI>("GeographyAPI", std::make_shared<GeographyAPI>());
    database = new qmlbridge::ShapeDatabase(&world.viewer, &world.viewer);
    qmlbridge::connectToViewer(world.viewer, database);
  }
  // The shape tree is built only once the engine is attached, and resolving shape 7 proves that it
  // worked. Dropping the recorded navigation calls last lets a test compare only the calls it
  // causes itself.
  void attach() {
    ASSERT_TRUE(world.attach());
    database->generateShapeTree();
    ASSERT_NE(database->resolve(7), nullptr);
    navigation->takeCalls();
  }
  qmlbridge::ShapeObject* shape(int id) { return database->resolve(qmlbridge::ShapeDatabase::ShapeId(id)); }

  geotest::EngineViewer world;
  bridgetest::FakeShapeServices shapeServices;
  std::shared_ptr<FakeNavigation> navigation = std::make_shared<FakeNavigation>();
  qmlbridge::ShapeDatabase* database = nullptr;
};

} // namespace

TEST(KorvaneAnimation, FollowsTheProtocolOnlyWithAViewer) {
  QObject viewer;
  Step a;
  Journal journal(a);
  a.start();
  a.stop();
  EXPECT_TRUE(journal.take().empty()) << "no viewer: nothing";
  a.setViewer(&viewer);
  a.start();
  a.start();
  // The running property changes before started is sent, so a handler of started already reads
  // running as true. The second start() adds nothing.
  EXPECT_EQ(journal.take(), (Events{"running", "started"}));
  a.pause();
  a.pause();
  EXPECT_TRUE(a.paused());
  a.setPaused(false);
  // Three calls give two signals: the second pause() changes nothing, and setPaused(false) acts as
  // the resume.
  EXPECT_EQ(journal.take(), (Events{"paused", "paused"}));
  a.pause();
  a.stop();
  // The first paused comes from pause(), the second from stop(), which clears the flag before
  // running drops.
  EXPECT_EQ(journal.take(), (Events{"paused", "paused", "running", "stopped", "canceled"}));
  EXPECT_FALSE(a.paused());
  a.stop();
  EXPECT_TRUE(journal.take().empty()) << "a stopped animation stays quiet";

  a.setRunning(true);
  // An animation that ends by itself sends the same running and stopped as a stop, with completed
  // in the place of canceled.
  a.finish();
  EXPECT_EQ(journal.take(), (Events{"running", "started", "running", "stopped", "completed"}));
  // On a stopped animation startOrResume() is a plain start, so the journal shows started and no
  // paused.
  a.startOrResume();
  QObject other;
  a.setViewer(&other);
  EXPECT_EQ(journal.take(), (Events{"running", "started", "running", "stopped", "canceled"}))
      << "a new viewer stops the running animation";
  a.refuse = true;
  a.start();
  EXPECT_FALSE(a.running());
}

TEST(KorvaneAnimationSequence, RunsItsChildrenInTurn) {
  QObject viewer;
  Sequence sequence;
  sequence.setViewer(&viewer);
  Journal journal(sequence);
  sequence.start();
  EXPECT_FALSE(sequence.running()) << "no children: refused";
  auto* first = new Step;
  auto* second = new Step;
  // Each child gets its viewer here, because without one its start() would do nothing.
  for (Step* s : {first, second}) {
    s->setViewer(&viewer);
    sequence.addChild(s);
  }
  // The sequence becomes the QObject parent and so deletes the two steps made with new.
  EXPECT_EQ(first->parent(), &sequence);
  // Indexes count from 0, so with two children 1 is the last one that can be started.
  sequence.startAt(2);
  EXPECT_FALSE(sequence.running()) << "past the last child";

  sequence.start();
  EXPECT_TRUE(first->running());
  EXPECT_EQ(sequence.startedChildren, (std::vector<unsigned long>{0}));
  first->finish();
  EXPECT_FALSE(second->running()) << "the next child starts on the next pass";
  EXPECT_EQ(sequence.startedChildren, (std::vector<unsigned long>{0, 1}));
  processEvents();
  EXPECT_TRUE(second->running());
  journal.take();
  // The last child's end completes the sequence within the same call; only the step from one child
  // to the next needs an event loop pass.
  second->finish();
  EXPECT_EQ(journal.take(), (Events{"running", "stopped", "completed"}));

  sequence.startAt(1);
  EXPECT_TRUE(second->running());
  EXPECT_FALSE(first->running());
  // A child that is canceled ends the whole sequence as canceled; the sequence does not move on to
  // another child.
  second->cut();
  EXPECT_EQ(journal.take(), (Events{"running", "started", "running", "stopped", "canceled"}));

  // The sequence does not take over its child's refusal: it is left running with no child at work
  // until stop() ends it.
  first->refuse = true;
  sequence.start();
  EXPECT_TRUE(sequence.running()) << "a refusing first child still counts as running";
  sequence.stop();
  EXPECT_FALSE(sequence.running());
}

TEST(KorvaneAnimationSequence, StoppingReportsTheCancellationOnce) {
  QObject viewer;
  Sequence sequence;
  sequence.setViewer(&viewer);
  auto* child = new Step;
  child->setViewer(&viewer);
  sequence.addChild(child);
  sequence.start();
  // Connected after start(), so the journal holds only what stop() causes. Stopping also stops the
  // child, whose own cancellation must not make the sequence report a second time.
  Journal journal(sequence);
  sequence.stop();
  EXPECT_EQ(journal.take(), (Events{"running", "stopped", "canceled"}));
  EXPECT_FALSE(child->running());
}

TEST_F(AnimationWorld, AFlightCompletesOnTheGuiThreadWhenTheServiceReportsFromAnother) {
  attach();
  FlyTo flight;
  flight.setViewer(&world.viewer);
  flight.position()->setLatLon(47.25, 11.5);
  QThread* thread = nullptr;
  int completions = 0;
  // Without a context object the lambda runs in whichever thread emits completed, so
  // currentThread() tells where the flight really ended.
  QObject::connect(&flight, &KorvaneAnimation::completed, [&] {
    thread = QThread::currentThread();
    ++completions;
  });
  const int repaints = world.viewer.updateRequests();
  flight.start();
  EXPECT_TRUE(flight.running());
  // The numbers are latitude, longitude, height and distance. The flight was given only a
  // position, so 500 and 750 are its defaults.
  EXPECT_EQ(navigation->takeCalls(), (Events{"flyTo 47.25 11.5 500 750 callback"}));
  EXPECT_GT(world.viewer.updateRequests(), repaints);

  // The service has reported by the time this returns, but the flight learns of it only when the
  // GUI thread's event loop runs. That is why it is still running on the next line.
  ASSERT_TRUE(navigation->fireFromAnotherThread(true));
  EXPECT_TRUE(flight.running()) << "handed over by a queued call";
  BRIDGE_TRY_EQ(completions, 1);
  EXPECT_EQ(thread, QThread::currentThread());
  EXPECT_FALSE(flight.running());
}

TEST_F(AnimationWorld, PausingCancelsTheTransitionButNotTheFlight) {
  attach();
  FlyTo flight;
  flight.setViewer(&world.viewer);
  flight.start();
  Journal journal(flight);
  navigation->takeCalls();
  flight.pause();
  // Lets the callback of the canceled transition arrive. The flight has to tell this cancellation
  // from one made by the user, or each pause would end it.
  processEvents();
  EXPECT_EQ(navigation->takeCalls(), (Events{"cancelTransition"}));
  EXPECT_TRUE(flight.running());
  EXPECT_TRUE(flight.paused());
  EXPECT_EQ(journal.take(), (Events{"paused"})) << "the pause's own cancellation ends nothing";

  // Resuming does not continue the old transition: it asks for a new flight to the same goal, here
  // the position, height and distance of an untouched FlyTo.
  flight.resume();
  EXPECT_EQ(navigation->takeCalls(), (Events{"flyTo 50.734 7.09981 500 750 callback"}));
  flight.pause();
  flight.stop();
  processEvents();
  // The three paused signals come from resume(), from the second pause() and from stop() clearing
  // the flag.
  EXPECT_EQ(journal.take(), (Events{"paused", "paused", "paused", "running", "stopped", "canceled"}))
      << "the stop clears paused first and reports once";

  flight.start();
  // The same false result that a pause ignores ends a flight that is not paused, and it is
  // reported as canceled.
  ASSERT_TRUE(navigation->fireFromAnotherThread(false)); // a gesture ends it
  BRIDGE_TRY_EQ(flight.running(), false);
  EXPECT_EQ(journal.take(), (Events{"running", "started", "running", "stopped", "canceled"}));
}

TEST_F(AnimationWorld, ARunningFlightTurnsToANewGoal) {
  attach();
  FlyTo flight;
  flight.setViewer(&world.viewer);
  flight.start();
  navigation->takeCalls();
  // A change of goal during the flight cancels the old transition first and then asks for a new
  // one with all current values, so the order of the two calls matters.
  flight.setHeight(900.0);
  EXPECT_EQ(navigation->takeCalls(), (Events{"cancelTransition", "flyTo 50.734 7.09981 900 750 callback"}));
  // The flight also watches its position object, so changing the coordinate in place redirects it
  // just as a setter does.
  flight.position()->setLatLon(46.0, 10.0);
  EXPECT_EQ(navigation->takeCalls(), (Events{"cancelTransition", "flyTo 46 10 900 750 callback"}));
  EXPECT_TRUE(flight.running());
  processEvents();
  EXPECT_TRUE(flight.running()) << "the replaced flights' cancellations are stale";
  // Only the callback of the latest flyTo counts; the two earlier ones were delivered just above
  // and ended nothing.
  navigation->fireFromAnotherThread(true);
  BRIDGE_TRY_EQ(flight.running(), false);

  flight.setDistance(100.0);
  EXPECT_TRUE(navigation->takeCalls().empty()) << "a stopped flight stays stopped";
}

TEST_F(AnimationWorld, TargetsAreCoordinatesShapesAndNonEmptyLists) {
  attach();
  FlyTo flight;
  flight.setViewer(&world.viewer);
  GeoCoordinate goal;
  goal.setLatLonHeight(46.75, 9.5, 10.0);
  flight.setTarget(QVariant::fromValue<QObject*>(&goal));
  EXPECT_EQ(flight.position()->lat(), 46.75);

  qmlbridge::ShapeObjectList empty;
  flight.setTarget(QVariant::fromValue<QObject*>(&empty));
  EXPECT_EQ(flight.position()->lat(), 46.75) << "an empty list keeps the position";

  qmlbridge::ShapeObjectList list;
  list.append(shape(8));
  // Created after the first two targets, so the counts cover the list alone: one signal each for
  // height and distance.
  QSignalSpy height(&flight, &FlyTo::heightChanged), distance(&flight, &FlyTo::distanceChanged);
  flight.setTarget(QVariant::fromValue<QObject*>(&list));
  EXPECT_EQ(height.count(), 1);
  EXPECT_EQ(distance.count(), 1);
  EXPECT_EQ(flight.height(), 1500.0);
  EXPECT_EQ(flight.distance(), 800.0);
  // Shape 8's line starts at 47.1, 11.1, so this goal is not read from its vertices. The tour
  // below flies to the same view for shape 7.
  EXPECT_FLOAT_EQ(float(flight.position()->lat()), 47.5f);
  EXPECT_FLOAT_EQ(float(flight.position()->lon()), 11.25f);
}

// The viewer alone satisfies the base protocol. The refusal comes from the flight's own start,
// which needs the engine's navigation service.
TEST(FlyTo, RefusesWithoutAnEngine) {
  bridgetest::TestViewer viewer;
  FlyTo flight;
  flight.setViewer(&viewer);
  flight.start();
  EXPECT_FALSE(flight.running());
}

TEST_F(AnimationWorld, ATraversalWalksTheLineAtItsSpeed) {
  attach();
  ShapeTraversalAnimation traversal;
  traversal.setViewer(&world.viewer);
  traversal.setShape(shape(7));
  ASSERT_EQ(traversal.points().size(), 4u);
  EXPECT_NEAR(traversal.length(), 1000.0, 2.0);
  std::vector<float> fractions;
  Vector3<float> last;
  QObject::connect(&traversal, &ShapeTraversalAnimation::positionChanged, [&](float t, float x, float y, float z) {
    fractions.push_back(t);
    last = Vector3<float>(x, y, z);
  });
  traversal.start();
  // Calls the timer's slot by name and at once, so each call is one step and the test does not
  // depend on real time.
  QMetaObject::invokeMethod(&traversal, "onTimeout");
  EXPECT_FLOAT_EQ(float(traversal.currentLength()), 17.5f) << "350 m/s in 50 ms";
  // A length outside the range from 0 to length() is dropped, not clamped to the nearer end.
  traversal.setCurrentLength(traversal.length() + 1.0);
  EXPECT_FLOAT_EQ(float(traversal.currentLength()), 17.5f) << "beyond the end: ignored";
  traversal.setCurrentLength(-1.0);
  EXPECT_FLOAT_EQ(float(traversal.currentLength()), 17.5f);

  QSignalSpy completed(&traversal, &KorvaneAnimation::completed);
  // 1000 m at 17.5 m a step takes about 58 steps, so the limit of 100 is reached only if the
  // traversal fails to end.
  while (traversal.running() && fractions.size() < 100)
    QMetaObject::invokeMethod(&traversal, "onTimeout");
  EXPECT_EQ(completed.count(), 1);
  // The last step would pass the end (58 x 17.5 = 1015 m) and is cut to the length, so the final
  // fraction is 1 and the position is the last vertex.
  EXPECT_FLOAT_EQ(fractions.back(), 1.0f);
  const Vector3<float> end = traversal.points().back();
  EXPECT_EQ(last.x, end.x);
  EXPECT_EQ(last.y, end.y);
  EXPECT_EQ(traversal.currentLength(), 0.0) << "starts from the beginning next time";
}

TEST_F(AnimationWorld, ATourFliesToEachSegmentAndTraversesIt) {
  attach();
  qmlbridge::ShapeObjectList empty;
  QStandardItemModel model(3, 1);
  // The tour finds the shape of a row through this role name, which has to match
  // setShapeProperty() below.
  model.setItemRoleNames({{Qt::UserRole + 1, "shape"}});
  model.setData(model.index(0, 0), QVariant::fromValue<QObject*>(shape(8)), Qt::UserRole + 1);
  model.setData(model.index(1, 0), QVariant::fromValue<QObject*>(&empty), Qt::UserRole + 1);
  model.setData(model.index(2, 0), QVariant::fromValue<QObject*>(shape(7)), Qt::UserRole + 1);

  ShapeAnimationSequence tour;
  tour.setViewer(&world.viewer);
  tour.setShapeProperty("shape");
  tour.setModel(QVariant::fromValue<QObject*>(&model));
  // Row 1 holds an empty list and makes no segment, so segments 0 and 1 stand for rows 0 and 2.
  ASSERT_EQ(tour.segmentCount(), 2);
  EXPECT_EQ(tour.segmentRow(0), 0);
  EXPECT_EQ(tour.segmentRow(1), 2);
  // Each segment has two children, the flight and then the traversal, so segment 1 owns children 2
  // and 3. The cast of child(3) below relies on this.
  ASSERT_EQ(tour.childCount(), 4);

  std::vector<std::pair<int, float>> updates;
  QObject::connect(&tour, &ShapeAnimationSequence::segmentUpdated,
                   [&](qmlbridge::ShapeObject*, int row, float t) { updates.emplace_back(row, t); });
  QSignalSpy segments(&tour, &ShapeAnimationSequence::segmentStarted);
  navigation->takeCalls();
  // The whole part selects the segment and the rest the place on its line: 1.5 is segment 1 from
  // half its length, about 500 m.
  tour.startAtSegment(1.5);
  EXPECT_EQ(tour.currentShape(), shape(7));
  ASSERT_EQ(segments.count(), 1);
  // The signal carries the model row, 2, and not the segment number, 1.
  EXPECT_EQ(segments.at(0).at(1).toInt(), 2);
  EXPECT_EQ(navigation->takeCalls(), (Events{"flyTo 47.5 11.25 1500 800 callback"}));
  auto* traversal = static_cast<ShapeTraversalAnimation*>(tour.child(3));
  EXPECT_NEAR(traversal->currentLength(), traversal->length() / 2, 1.0) << "from its middle";

  navigation->fireFromAnotherThread(true);
  BRIDGE_TRY_TRUE(traversal->running());
  // One step leads from about 500 m to 517.5 m, a fraction of about 0.5175. The tour's position
  // then lies that far north of latitude 47.
  QMetaObject::invokeMethod(traversal, "onTimeout");
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates.back().first, 2);
  EXPECT_GT(updates.back().second, 0.5f);
  EXPECT_NEAR(tour.position()->lat(), 47.0 + (traversal->currentLength()) / 111319.49, 1e-4);

  // Paused in the traversal: resuming flies there again, then goes on.
  const double pausedAt = traversal->currentLength();
  tour.pause();
  EXPECT_TRUE(traversal->paused());
  navigation->takeCalls();
  // The traversal stays paused at its place while the new flight is under way, and goes on only
  // after the arrival is reported.
  tour.resume();
  EXPECT_EQ(navigation->takeCalls(), (Events{"flyTo 47.5 11.25 1500 800 callback"}));
  navigation->fireFromAnotherThread(true);
  BRIDGE_TRY_TRUE(!traversal->paused());
  EXPECT_EQ(traversal->currentLength(), pausedAt);
  QSignalSpy completed(&tour, &KorvaneAnimation::completed);
  // About 482 m are left, which is 28 steps. Completing this traversal also completes the tour, as
  // it is the last child.
  for (int i = 0; i < 100 && traversal->running(); ++i)
    QMetaObject::invokeMethod(traversal, "onTimeout");
  EXPECT_EQ(completed.count(), 1);
  EXPECT_EQ(tour.currentShape(), nullptr);

  // The empty list and shape 7 remain, which makes one segment with two children. There is no
  // child(3) any more, so the traversal pointer must not be used from here on.
  model.removeRow(0);
  EXPECT_EQ(tour.segmentCount(), 1) << "rebuilt on the model's change";
}

TEST_F(AnimationWorld, ACoordinateSourceReadsAShapeObjectsLineInDegrees) {
  attach();
  qmlbridge::GeoCoordinateSource source(QVariant::fromValue<QObject*>(shape(8)), nullptr);
  // The constructor reads its input at once, so no event loop pass is needed. The vertex and the
  // entry are both floats, which lets the values be compared exactly.
  ASSERT_EQ(source.count(), 2);
  EXPECT_EQ(source.getEntries()[0].lat, 47.1f) << "y is the latitude";
  EXPECT_EQ(source.getEntries()[0].lon, 11.1f);
  EXPECT_EQ(source.getEntries()[0].height, 0.0f);
}
