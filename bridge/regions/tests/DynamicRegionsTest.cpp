// The dynamic regions facade over fake region services: the sorted list and
// its signals at attach, the change states with the engine switch on the
// worker thread and every signal back on the GUI thread in order, failed and
// needless switches, detach, the region texts and the region buttons.

#include "bridge/regions/DynamicRegion.h"
#include "bridge/regions/DynamicRegions.h"
#include "bridge/regions/Region.h"
#include "bridge/regions/RegionTypes.h"

#include "app/common/QmlRegistration.h"
#include "bridge/regions/tests/FakeRegionServices.h"
#include "tests/support/Gate.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/FakeEngine.h"
#include "tests/support/bridge/QmlTestSupport.h"
#include "tests/support/bridge/TestViewer.h"
#include "tests/support/Wait.h"

#include <QLocale>
#include <QPointer>
#include <QQmlEngine>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using bridgetest::FakeEngine;
using bridgetest::TestViewer;
using qmlbridge::DynamicRegion;
using qmlbridge::DynamicRegions;
using regiontest::FakeDynamicRegions;
using regiontest::FakeRegion;
using regiontest::FakeRegionSelection;

namespace {

// Tests name regions to the engine by position in this list: 0 is beta, 1 is alpha and 2 is gamma.
// The facade lists them as alpha, Beta, Gamma, so a list position must not be taken for an engine
// index.
std::vector<FakeRegion> threeRegions() {
  // Engine order differs from name order.
  return {{"Beta", "sec-b", "beta", "ski", "b.png", {"AT"}},
          {"alpha", "sec-a", "alpha", "mtb", "a.png", {"DE", "AT"}},
          {"Gamma", "sec-g", "gamma", "trekking", "g.png", {}}};
}

std::vector<std::string> names(const DynamicRegions& regions) {
  std::vector<std::string> out;
  for (DynamicRegion* region : regions.regionList())
    out.push_back(region->name().toStdString());
  return out;
}

class DynamicRegionsTest : public ::testing::Test {
protected:
  // Builds the services, the engine and the facade but does not attach, so a test can call
  // record() before attach() to catch the attach signals or after it to leave them out. The active
  // value is an engine index. The two proxy entries differ only in letter case, for the region
  // button test.
  void make(std::vector<FakeRegion> list, unsigned active, std::vector<std::string> categories = {"ski", "mtb"}) {
    service = std::make_shared<FakeDynamicRegions>(std::move(list), std::move(categories), active);
    selection = std::make_shared<FakeRegionSelection>(std::vector<FakeRegionSelection::Entry>{
        {"Blanca", "blanca.png", "blanca"}, {"<proxy>", "", "p1"}, {"<PROXY>", "", "p2"}});
    engine = std::make_unique<FakeEngine>(env.dir().path());
    engine->provide<DynamicRegionsAPI>("DynamicRegionsAPI", service);
    engine->provide<RegionSelectionAPI>("RegionSelectionAPI", selection);
    regions = qmlbridge::createSubsystemInterface<DynamicRegions>(viewer);
    viewer.setDynamicRegions(regions);
  }
  // A failed ASSERT in a helper returns from the helper only; the test body goes on after it.
  void attach() { ASSERT_TRUE(viewer.attach(*engine)); }

  // Every signal of the facade by name, with whether it came on this thread.
  void record() {
    // The connections below name no receiver object, so each lambda runs directly on the thread
    // that emits. That is what lets the thread check see a signal sent from the worker. The
    // lambdas copy this local functor, which would be gone by the time a signal arrives.
    auto note = [this](const std::string& name) {
      journal.push_back(name);
      if (QThread::currentThread() != qApp->thread())
        offThread.push_back(name);
    };
    QObject::connect(regions, &DynamicRegions::regionsChanged, [=] { note("regions"); });
    QObject::connect(regions, &DynamicRegions::currentRegionChanged, [=] { note("current"); });
    QObject::connect(regions, &DynamicRegions::targetRegionChanged, [=] { note("target"); });
    QObject::connect(regions, &DynamicRegions::changingChanged, [=] { note("changing"); });
    QObject::connect(regions, &DynamicRegions::beforeChanging, [=] { note("before"); });
    QObject::connect(regions, &DynamicRegions::afterChanging, [=] { note("after"); });
    QObject::connect(regions, &DynamicRegions::regionActivated, [=](DynamicRegion* region) {
      // A null region is written out as a word, so a test can tell an activation without a region
      // from no activation at all.
      note("activated " + (region ? region->internalName().toStdString() : std::string("null")));
    });
  }
  DynamicRegion* byName(const char* internalName) { return regions->resolveRegionName(internalName); }
  // Pending -> Running -> Idle, as the viewer drives it.
  void runChange() {
    // Only moves a change that is already pending. The switch runs on the worker and its end comes
    // back through the event loop, so the loop has to be pumped until the facade is idle.
    regions->triggerChange();
    ASSERT_TRUE(bridgetest::processEventsUntil([&] { return !regions->changing(); }));
  }

  testsupport::TestEnvironment env;
  std::shared_ptr<FakeDynamicRegions> service;
  std::shared_ptr<FakeRegionSelection> selection;
  std::unique_ptr<FakeEngine> engine;
  TestViewer viewer;
  DynamicRegions* regions = nullptr;
  std::vector<std::string> journal;
  std::vector<std::string> offThread;
};

} // namespace

TEST_F(DynamicRegionsTest, AttachListsRegionsInNameOrderWithTheActiveOneCurrent) {
  // Locale-aware: letter case does not come first as in byte order.
  QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  make(threeRegions(), 2);
  record();
  attach();

  EXPECT_EQ(names(*regions), (std::vector<std::string>{"alpha", "Beta", "Gamma"}));
  ASSERT_NE(regions->currentRegion(), nullptr);
  EXPECT_EQ(regions->currentRegion()->index(), 2u);
  EXPECT_TRUE(regions->currentRegion()->selected());
  EXPECT_FALSE(byName("alpha")->selected());
  // The activation is announced at attach as well, although the engine was already on this region
  // and no switch is made.
  EXPECT_EQ(journal, (std::vector<std::string>{"regions", "current", "activated gamma"}));
  EXPECT_TRUE(service->switchCalls().empty()) << "attaching never switches the engine";
  EXPECT_FALSE(regions->changing());
  // Found by engine index whatever the list order.
  EXPECT_EQ(regions->resolveRegionIndex(0), byName("beta"));
  EXPECT_EQ(regions->resolveRegionIndex(99), nullptr);
  EXPECT_EQ(regions->resolveRegionSection("sec-a"), byName("alpha"));
  // Sections compare exactly, unlike the list order, which ignores the precedence of capitals.
  EXPECT_EQ(regions->resolveRegionSection("SEC-A"), nullptr);
  EXPECT_EQ(regions->resolveRegionName("nowhere"), nullptr);
}

TEST_F(DynamicRegionsTest, DatasetWithoutRegionsListsNothingAndActivatesNothing) {
  make({}, DynamicRegionsAPI::InvalidRegionIndex);
  record();
  attach();
  EXPECT_TRUE(regions->regionList().empty());
  EXPECT_EQ(regions->currentRegion(), nullptr);
  // The current region is signalled although it was null before and stays null, but no activation
  // follows.
  EXPECT_EQ(journal, (std::vector<std::string>{"regions", "current"}));
}

TEST_F(DynamicRegionsTest, ChangeSwitchesOnTheWorkerAndSignalsBackOnTheGuiThreadInOrder) {
  make(threeRegions(), 2);
  attach();
  record();
  DynamicRegion* alpha = byName("alpha");
  DynamicRegion* gamma = byName("gamma");

  // Activating runs up to the pending state at once, without the event loop: the target is set and
  // the change announced, then it waits for the trigger.
  alpha->activate();
  EXPECT_EQ(journal, (std::vector<std::string>{"target", "before", "changing"}));
  EXPECT_TRUE(regions->changing());
  EXPECT_EQ(regions->targetRegion(), alpha);
  EXPECT_TRUE(service->switchCalls().empty()) << "nothing switches before the viewer triggers";

  // Dropped while pending: no new target, no second change.
  journal.clear();
  // Beta turns its own flag on before the facade drops the request, so for a while two regions can
  // claim to be selected. The end of the change clears the flag again, as checked further down.
  byName("beta")->activate();
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(regions->targetRegion(), alpha);
  EXPECT_TRUE(byName("beta")->selected()) << "keeps its own flag until the change recomputes it";

  runChange();
  // Alpha is second in the engine's order, so its index is 1 although it comes first in the sorted
  // list.
  EXPECT_EQ(service->switchCalls(), std::vector<unsigned>{1});
  ASSERT_EQ(service->switchThreads().size(), 1u);
  EXPECT_NE(service->switchThreads()[0], std::this_thread::get_id()) << "the engine switch blocks, off the GUI thread";
  // The current region is settled before the activation and the after signal go out, and changing
  // turns false last. A listener to any of the earlier signals therefore still sees a change under
  // way.
  EXPECT_EQ(journal, (std::vector<std::string>{"current", "activated alpha", "after", "changing"}));
  EXPECT_TRUE(offThread.empty());
  EXPECT_EQ(regions->currentRegion(), alpha);
  EXPECT_TRUE(alpha->selected());
  EXPECT_FALSE(gamma->selected());
  EXPECT_FALSE(byName("beta")->selected());

  // Idle again: the next change is accepted.
  journal.clear();
  gamma->activate();
  EXPECT_TRUE(regions->changing());
  runChange();
  // The fake's log keeps growing over the test: 1 from the change to alpha, then 2 from the one to
  // gamma.
  EXPECT_EQ(service->switchCalls(), (std::vector<unsigned>{1, 2}));
  EXPECT_EQ(regions->currentRegion(), gamma);
}

TEST_F(DynamicRegionsTest, FailedSwitchKeepsThePreviousRegionAndStillAnnouncesIt) {
  make(threeRegions(), 2);
  attach();
  record();
  service->failSwitches(true);
  byName("beta")->activate();
  runChange();
  // The refused call is logged too, which proves that the switch was tried and not skipped.
  EXPECT_EQ(service->switchCalls(), std::vector<unsigned>{0});
  EXPECT_EQ(regions->currentRegion(), byName("gamma"));
  EXPECT_TRUE(byName("gamma")->selected());
  EXPECT_FALSE(byName("beta")->selected());
  // The signals are the same as for a successful change; only the activated region differs. A
  // listener cannot take the after signal as proof that the target was reached.
  EXPECT_EQ(journal,
            (std::vector<std::string>{"target", "before", "changing", "current", "activated gamma", "after", "changing"}));
}

TEST_F(DynamicRegionsTest, ChangeToTheActiveRegionSwitchesNothingButSignalsAsAlways) {
  make(threeRegions(), DynamicRegionsAPI::InvalidRegionIndex);
  attach();
  EXPECT_EQ(regions->currentRegion(), nullptr);
  // The engine turns to a region behind the bridge's back; the bridge asks
  // for that same one.
  service->setActiveRegion(1, nullptr);
  // Counted after the direct call above, so the comparison holds whether or not the fake logs that
  // call as a switch.
  const auto callsBefore = service->switchCalls().size();
  record();
  byName("alpha")->activate();
  runChange();
  EXPECT_EQ(service->switchCalls().size(), callsBefore);
  EXPECT_EQ(journal,
            (std::vector<std::string>{"target", "before", "changing", "current", "activated alpha", "after", "changing"}));
  // The facade had no current region before, so it must have taken this one over from the engine
  // although it made no switch itself.
  EXPECT_EQ(regions->currentRegion(), byName("alpha"));
}

TEST_F(DynamicRegionsTest, SelectedRegionIgnoresActivateAndTriggerNeedsAPendingChange) {
  make(threeRegions(), 2);
  attach();
  record();
  // Gamma is current and its flag is already on, so activating it sends nothing and leaves nothing
  // pending for the trigger to start.
  byName("gamma")->activate();
  regions->triggerChange();
  bridgetest::processEvents();
  EXPECT_TRUE(journal.empty());
  EXPECT_FALSE(regions->changing());
  EXPECT_TRUE(service->switchCalls().empty());
}

TEST_F(DynamicRegionsTest, ActivationForAnUnknownIndexHasNoTargetAndTheEngineRefusesIt) {
  make(threeRegions(), 2);
  attach();
  record();
  // The slot is invoked by name to pass an index that no region object has. Caller and facade
  // share a thread, so it runs at once and the state can be checked on the next line.
  QMetaObject::invokeMethod(regions, "handleActivation", Q_ARG(int, 7));
  EXPECT_TRUE(regions->changing());
  EXPECT_EQ(regions->targetRegion(), nullptr);
  runChange();
  // The facade passes the index on unchecked against its own list. The engine's refusal is what
  // keeps gamma current.
  EXPECT_EQ(service->switchCalls(), std::vector<unsigned>{7});
  EXPECT_EQ(regions->currentRegion(), byName("gamma"));
}

TEST_F(DynamicRegionsTest, DetachReleasesTheRegionsAndForgetsCurrentAndTarget) {
  make(threeRegions(), 2);
  attach();
  QPointer<DynamicRegion> alpha = byName("alpha");
  alpha->activate();
  // Recording starts after the activation, so the journal holds the detach signals alone. Changing
  // falls back to false here without a signal of its own, and no after signal closes the abandoned
  // change.
  record();
  viewer.resetDataset();
  EXPECT_FALSE(regions->changing());
  EXPECT_TRUE(regions->regionList().empty());
  EXPECT_EQ(regions->currentRegion(), nullptr);
  EXPECT_EQ(regions->targetRegion(), nullptr);
  EXPECT_EQ(journal, (std::vector<std::string>{"regions", "current", "target"}));
  bridgetest::processEvents();
  // The pointer clears itself when the object is destroyed, which needs a turn of the event loop.
  // Until then a holder of the region still has a live object.
  EXPECT_TRUE(alpha.isNull()) << "released by deferred deletion";

  // A trigger after the detach has nothing pending.
  regions->triggerChange();
  bridgetest::processEvents();
  EXPECT_TRUE(service->switchCalls().empty());
}

TEST_F(DynamicRegionsTest, ChangeQueuedBeforeADetachEndsQuietly) {
  make(threeRegions(), 2);
  attach();
  byName("alpha")->activate();
  regions->triggerChange();
  // The trigger has already queued the switch, and the detach does not take it back: the engine
  // still gets the call, as the wait below shows.
  viewer.resetDataset();
  record();
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return service->switchCalls().size() == 1; }));
  // The engine logs its call before the results have travelled back to this thread. The extra
  // turns give late signals a chance to show up in the journal.
  for (int i = 0; i < 20; ++i)
    bridgetest::processEvents();
  // The job's result finds no regions and its end finds nothing changing.
  EXPECT_EQ(journal, (std::vector<std::string>{"current", "activated null"}));
  EXPECT_FALSE(regions->changing());
}

TEST_F(DynamicRegionsTest, EngineDroppedDuringASlowSwitchLivesUntilTheGuiThreadHandledItsEnd) {
  make(threeRegions(), 2);
  testsupport::Gate gate;
  service->holdSwitches(&gate);
  attach();
  // A weak pointer watches the engine without keeping it alive, so its expiry shows when the last
  // real owner let go.
  std::weak_ptr<KorvaneApplication> watch = engine->application();
  byName("alpha")->activate();
  regions->triggerChange();
  // Waits until the worker is inside the switch. Letting go of the engine earlier would test a
  // queued switch instead of a running one.
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return gate.entered(); }));

  // The viewer and everyone else let go of the engine while it switches.
  viewer.resetDataset();
  engine.reset();
  bridgetest::processEvents();
  EXPECT_FALSE(watch.expired()) << "the running switch holds the engine that owns its service";

  gate.open();
  ASSERT_TRUE(testsupport::waitFor([&] { return !service->switchCalls().empty(); }));
  EXPECT_TRUE(testsupport::holdsFor([&] { return !watch.expired(); }, 0.05))
      << "not let go on the worker thread";
  // The release is expected only once this thread's event loop runs again, so the engine is not
  // destroyed on the worker.
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return watch.expired(); }));
  EXPECT_EQ(service->switchCalls(), std::vector<unsigned>{1});
  EXPECT_FALSE(regions->changing());
  EXPECT_EQ(regions->currentRegion(), nullptr);
}

TEST_F(DynamicRegionsTest, FacadeDestroyedDuringASlowSwitchWaitsForItAndThenLetsTheEngineGo) {
  make(threeRegions(), 2);
  testsupport::Gate gate;
  service->holdSwitches(&gate);
  attach();
  std::weak_ptr<KorvaneApplication> watch = engine->application();
  byName("beta")->activate();
  regions->triggerChange();
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return gate.entered(); }));
  viewer.resetDataset();
  engine.reset();

  std::atomic<bool> heldWhileWaiting{false};
  // Deleting the facade blocks this thread until the switch ends, so another thread has to open
  // the gate. Opening it here after the delete would never be reached. The opener first watches
  // that the engine stays alive while the switch is held.
  std::thread opener([&] {
    heldWhileWaiting = testsupport::holdsFor([&] { return !watch.expired(); }, 0.05);
    gate.open();
  });
  // The viewer is made to forget the facade before it is deleted.
  viewer.setDynamicRegions(nullptr);
  delete regions;
  regions = nullptr;
  // The opener uses the gate and the watch by reference, so it must end before they go out of
  // scope. Joining also makes its result final before it is read.
  opener.join();
  EXPECT_TRUE(heldWhileWaiting);
  EXPECT_EQ(service->switchCalls(), std::vector<unsigned>{0}) << "the switch ran to its end";
  // No events are processed after the delete, so the reference must have been dropped by the
  // destructor itself and not by a queued call.
  EXPECT_TRUE(watch.expired()) << "the facade held the engine's last reference";
}

TEST_F(DynamicRegionsTest, ActivateByInternalNameStartsAChangeForThatRegion) {
  make(threeRegions(), 2);
  attach();
  regions->activateByInternalName("Alpha");
  EXPECT_FALSE(regions->changing()) << "internal names compare exactly";
  regions->activateByInternalName("alpha");
  EXPECT_TRUE(regions->changing());
  EXPECT_EQ(regions->targetRegion(), byName("alpha"));
}

TEST(DynamicRegionTest, TextsAreReadOnceAndCategoriesPrettified) {
  // The category list has an empty entry in the middle, which gives mtb index 2 and lets a region
  // without a category match index 1. The category ski-touring is not listed and gives -1.
  FakeDynamicRegions service({{"Blanca", "s1", "blanca", "mtb", "blanca.png", {"ES", "FR"}},
                              {"Peak", "s2", "peak", "", "", {}},
                              {"Other", "s3", "other", "ski-touring", "o.png", {}}},
                             {"ski", "", "mtb"}, 0);
  DynamicRegion blanca(nullptr, 0, service);
  EXPECT_EQ(blanca.index(), 0u);
  EXPECT_EQ(blanca.name(), "Blanca");
  EXPECT_EQ(blanca.section(), "s1");
  EXPECT_EQ(blanca.internalName(), "blanca");
  EXPECT_EQ(blanca.prettyCategory(), "MTB");
  EXPECT_EQ(blanca.decoratedName(), "Blanca (MTB)");
  EXPECT_EQ(blanca.categoryIndex(), 2);
  EXPECT_EQ(blanca.imageName(), "image://asset/images/blanca.png");
  EXPECT_EQ(blanca.countries(), (QStringList{"ES", "FR"}));
  EXPECT_FALSE(blanca.selected());

  DynamicRegion peak(nullptr, 1, service);
  EXPECT_EQ(peak.categoryIndex(), 1) << "an empty category finds the first empty entry";
  DynamicRegion other(nullptr, 2, service);
  EXPECT_EQ(other.categoryIndex(), -1);
  EXPECT_EQ(other.prettyCategory(), "ski-touring");

  // Only the exact lower-case keys are translated. The row Trekking shows it, as it stays
  // unchanged while trekking becomes Berg; skiing shows that a key does not match as a prefix.
  // Unknown and empty texts come back as they are.
  const std::vector<std::pair<QString, QString>> table = {
      {"mtb", "MTB"}, {"trekking", "Berg"}, {"ski", "Ski"}, {"MTB", "MTB"}, {"Ski", "Ski"}, {"skiing", "skiing"},
      {"Trekking", "Trekking"}, {"", ""}};
  for (const auto& row : table)
    EXPECT_EQ(DynamicRegion::prettyCategoryOf(row.first), row.second) << row.first.toStdString();
}

TEST(DynamicRegionTest, SelectedFlagSignalsAndActivatesOnlyWhenTurnedOn) {
  FakeDynamicRegions service({{"A", "", "a", "", "", {}}}, {}, 0);
  DynamicRegion region(nullptr, 0, service);
  std::vector<std::string> seen;
  QObject::connect(&region, &DynamicRegion::selectedChanged, [&] { seen.push_back("selected"); });
  QObject::connect(&region, &DynamicRegion::activated, [&](int index) { seen.push_back("activated " + std::to_string(index)); });
  region.setSelected(false);
  EXPECT_TRUE(seen.empty());
  region.setSelected(true);
  region.setSelected(true);
  region.setSelected(false);
  region.activate();
  region.activate();
  // Traced: false on a fresh region and the repeated true send nothing. Turning on sends both
  // signals, turning off only the first. The first activate turns the flag on again with both, and
  // the second finds it on and stays silent.
  EXPECT_EQ(seen, (std::vector<std::string>{"selected", "activated 0", "selected", "selected", "activated 0"}));
}

TEST_F(DynamicRegionsTest, RegionButtonsReadTheServiceLiveAndPostTheirMoves) {
  make(threeRegions(), 2);
  qmlbridge::Region before(0, &viewer, nullptr);
  EXPECT_EQ(before.name(), "") << "nothing to read before the dataset is ready";
  // Must do nothing without a ready dataset. The exact lists of moves and events at the end would
  // show any trace of it.
  before.flyTo();
  attach();

  // The numbers index the selection entries made in the fixture: 0 is Blanca, 1 and 2 the two
  // placeholder spellings, and 9 lies past the end and reads as an empty name.
  qmlbridge::Region blanca(0, &viewer, nullptr), proxy(1, &viewer, nullptr), upper(2, &viewer, nullptr),
      outside(9, &viewer, nullptr);
  EXPECT_EQ(blanca.name(), "Blanca");
  EXPECT_EQ(blanca.imageName(), "blanca.png");
  EXPECT_EQ(blanca.internalName(), "blanca");
  EXPECT_FALSE(blanca.isProxy());
  EXPECT_TRUE(proxy.isProxy());
  EXPECT_FALSE(upper.isProxy()) << "the placeholder name compares case-sensitively";
  EXPECT_EQ(outside.name(), "");

  blanca.flyTo();
  blanca.jumpTo();
  EXPECT_EQ(selection->moves, (std::vector<std::string>{"fly 0", "jump 0"}));
  // Flying and jumping report the same event, so the analytics do not tell the two moves apart.
  const std::vector<QStringList> expected = {{"region_event", "blanca", "", "-1"}, {"region_event", "blanca", "", "-1"}};
  EXPECT_EQ(viewer.analyticsEvents(), expected);
}

TEST(RegionTypesTest, TheThreeTypesAreKnownButNotCreatableFromQml) {
  qmlbridge::registerRegionTypes(QmlRegistration::standard());
  QQmlEngine engine;
  for (const char* type : {"DynamicRegion", "DynamicRegions", "Region"}) {
    const bridgetest::QmlObject made = bridgetest::createQml(engine, QByteArray(type) + " {}");
    EXPECT_EQ(made.object, nullptr) << type;
    // A null object alone could also come from a misspelt or unregistered type. The message shows
    // that the type is known and refused on purpose.
    EXPECT_TRUE(made.errors.contains("type not available for QML instantiation")) << made.errors.toStdString();
  }
}

TEST(DynamicRegionsWithoutService, AttachListsNothingAndAChangeEndsWithoutSwitching) {
  testsupport::TestEnvironment env;
  FakeEngine engine(env.dir().path());
  TestViewer viewer;
  auto* regions = qmlbridge::createSubsystemInterface<DynamicRegions>(viewer);
  ASSERT_TRUE(viewer.attach(engine));
  EXPECT_TRUE(regions->regionList().empty());
  EXPECT_EQ(regions->currentRegion(), nullptr);
  QMetaObject::invokeMethod(regions, "handleActivation", Q_ARG(int, 0));
  // Checked before the trigger, because the wait below would succeed at once if no change had
  // begun.
  ASSERT_TRUE(regions->changing());
  regions->triggerChange();
  // Without a service there is nothing to switch, yet the change must still run to its end, or the
  // facade would stay busy and drop every later request.
  EXPECT_TRUE(bridgetest::processEventsUntil([&] { return !regions->changing(); }));
}
