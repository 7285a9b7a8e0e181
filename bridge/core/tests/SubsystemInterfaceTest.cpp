// Bridge objects over a viewer: made in the viewer's order, they attach when
// its dataset becomes ready, detach (with the engine already dropped) when
// it is reset, also after a failed start, and follow language changes.

#include "bridge/core/BridgeViewer.h"
#include "bridge/core/SubsystemInterface.h"
#include "tests/support/bridge/FakeEngine.h"
#include "tests/support/bridge/TestViewer.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/i18n/InternationalizationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "tests/support/Gate.h"
#include "tests/support/TestEnvironment.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using bridgetest::FakeEngine;
using bridgetest::TestViewer;
using qmlbridge::BridgeViewer;

namespace {

// Records the hooks that bridge objects receive from their viewer and compares the record with the
// exact expected sequence. Each Recorder writes its number, the hook and whether an engine was
// held at that moment, through this pointer, because the objects are made by a factory that is
// given only the viewer. The fixture points it at its own journal before a test and clears it
// afterwards, so a Recorder hook may run only in between. The tests drive a viewer with a fake
// engine through start, failed start, reset and language change.
std::vector<std::string>* g_journal = nullptr;

// Writes every hook it runs, with what the viewer offers at that moment.
template <int N>
class Recorder : public qmlbridge::SubsystemInterface {
public:
  Recorder(BridgeViewer* viewer, QObject* parent) : SubsystemInterface(viewer, parent) {}

protected:
  void onAttach() override { note("attach"); }
  void onDetach() override { note("detach"); }
  // A default-constructed QLocale reads the current default locale, so the entry shows whether the
  // locale had already been switched when the hook ran.
  void onLanguageChange() override { note("language " + QLocale().name().toStdString()); }

private:
  void note(const std::string& hook) {
    const bool held = hasKorvaneApplication();
    // The two accessors must agree inside every hook: the flag is true exactly when the pointer is
    // not null.
    EXPECT_EQ(held, getKorvaneApplication() != nullptr);
    g_journal->push_back(std::to_string(N) + " " + hook + (held ? " with engine" : " without engine"));
  }
};

// The six service objects of a viewer, in its order.
struct SixObjects {
  explicit SixObjects(TestViewer& viewer) {
    // The order of these calls is the order in which the hooks are expected. The number is part of
    // the type, since the call passes nothing but the viewer.
    qmlbridge::createSubsystemInterface<Recorder<1>>(viewer);
    qmlbridge::createSubsystemInterface<Recorder<2>>(viewer);
    qmlbridge::createSubsystemInterface<Recorder<3>>(viewer);
    qmlbridge::createSubsystemInterface<Recorder<4>>(viewer);
    qmlbridge::createSubsystemInterface<Recorder<5>>(viewer);
    qmlbridge::createSubsystemInterface<Recorder<6>>(viewer);
  }
};

// Builds the expected journal, for example "1 attach with engine" up to "6 attach with engine".
// Comparing whole vectors checks order and number of calls, and that no other hook ran.
std::vector<std::string> sixTimes(const std::string& hook) {
  std::vector<std::string> out;
  for (int i = 1; i <= 6; ++i)
    out.push_back(std::to_string(i) + " " + hook);
  return out;
}

class SubsystemInterfaceTest : public ::testing::Test {
protected:
  void SetUp() override { g_journal = &journal; }
  // Runs after the test body has ended, so the body's viewer and its objects are already destroyed
  // and cannot reach the cleared pointer.
  void TearDown() override { g_journal = nullptr; }

  testsupport::TestEnvironment env;
  std::vector<std::string> journal;
};

} // namespace

TEST_F(SubsystemInterfaceTest, AttachesInCreationOrderAndDetachesAfterTheEngineWasDropped) {
  TestViewer viewer;
  SixObjects objects(viewer);
  FakeEngine engine(env.dir().path());
  EXPECT_TRUE(journal.empty()) << "a new object starts detached";

  ASSERT_TRUE(viewer.attach(engine));
  EXPECT_EQ(journal, sixTimes("attach with engine"));

  journal.clear();
  viewer.resetDataset();
  // The engine is gone before the objects hear of the reset, so a detach hook gets a null
  // application and must not call services through it.
  EXPECT_EQ(journal, sixTimes("detach without engine"));
  EXPECT_FALSE(viewer.datasetReady());
}

TEST_F(SubsystemInterfaceTest, DetachesWithoutAttachWhenAFailedDatasetIsReset) {
  TestViewer viewer;
  SixObjects objects(viewer);
  FakeEngine engine(env.dir().path());
  // Refusing one service makes the whole start fail: no attach hook runs.
  engine.refuse("NavigationAPI");
  EXPECT_FALSE(viewer.attach(engine));
  EXPECT_TRUE(journal.empty());
  viewer.resetDataset();
  // The detach hooks run although attach never did, so onDetach must cope with state that onAttach
  // did not set up.
  EXPECT_EQ(journal, sixTimes("detach without engine"));

  // Without an engine a reset does nothing.
  journal.clear();
  viewer.resetDataset();
  EXPECT_TRUE(journal.empty());
}

TEST_F(SubsystemInterfaceTest, HoldsTheEngineBeforeTheDatasetIsReady) {
  TestViewer viewer;
  testsupport::Gate gate;
  FakeEngine engine(env.dir().path());
  // The start stops at this service until the gate opens. That keeps the engine half started while
  // the expectations below run, instead of leaving them to a race.
  engine.hold("ShapeLayerAPI", gate);
  auto* object = qmlbridge::createSubsystemInterface<Recorder<1>>(viewer);
  viewer.createDataset(engine.application());
  engine.start();
  // Waits until the start has really reached the gate, otherwise the checks could run before the
  // engine began.
  gate.waitEntered();
  EXPECT_TRUE(object->hasKorvaneApplication()) << "held while the engine still starts";
  EXPECT_EQ(object->getKorvaneApplication(), engine.application().get());
  EXPECT_EQ(object->getViewer(), &viewer);
  EXPECT_EQ(object->parent(), &viewer);
  // Must come before finishAttach, because the held start cannot complete while the gate is
  // closed.
  gate.open();
  ASSERT_TRUE(viewer.finishAttach());
  EXPECT_EQ(journal, std::vector<std::string>{"1 attach with engine"});
}

TEST_F(SubsystemInterfaceTest, AnObjectMadeWhileReadyStaysDetachedUntilTheNextChange) {
  TestViewer viewer;
  FakeEngine engine(env.dir().path());
  ASSERT_TRUE(viewer.attach(engine));
  // The dataset became ready before this object existed, so it missed the signal and no attach is
  // made up for it.
  qmlbridge::createSubsystemInterface<Recorder<1>>(viewer);
  EXPECT_TRUE(journal.empty());
  viewer.finishAttach(); // ready already: no second signal
  EXPECT_TRUE(journal.empty());
  viewer.resetDataset();
  // The reset still reaches the late object, a second way to get a detach without an attach.
  EXPECT_EQ(journal, std::vector<std::string>{"1 detach without engine"});
}

TEST_F(SubsystemInterfaceTest, FollowsLanguageChangesInCreationOrderAfterTheLocaleChanged) {
  TestViewer viewer;
  SixObjects objects(viewer);
  viewer.processLanguageChange("de");
  // The short name "de" arrives as the full locale de_DE, and the hooks run with no engine
  // present, so a language hook cannot count on one.
  EXPECT_EQ(journal, sixTimes("language de_DE without engine"));
}

TEST_F(SubsystemInterfaceTest, ReachesAServiceTheFakeEngineProvidesFromItsAttachHook) {
  // The seam: the accessor hands out the fake, not a real service.
  auto languages = std::make_shared<DummyInternationalization>(INIFile());
  InternationalizationAPI* reached = nullptr;
  struct Reader : qmlbridge::SubsystemInterface {
    Reader(BridgeViewer* viewer, QObject* parent) : SubsystemInterface(viewer, parent) {}
    InternationalizationAPI** out = nullptr;
    void onAttach() override { *out = getKorvaneApplication()->getInternationalizationAPI(); }
  };
  TestViewer viewer;
  FakeEngine engine(env.dir().path());
  engine.provide<InternationalizationAPI>("InternationalizationAPI", languages);
  auto* reader = qmlbridge::createSubsystemInterface<Reader>(viewer);
  // Has to be set before the attach, since onAttach writes through this pointer.
  reader->out = &reached;
  ASSERT_TRUE(viewer.attach(engine));
  EXPECT_EQ(reached, languages.get());
  // What no test provided is not there.
  EXPECT_THROW(engine.application()->getNavigationAPI(), std::runtime_error);
}

TEST(BridgeViewer, ConnectsOnlyAViewerThatHasBothSignals) {
  // A plain QObject that fulfils the viewer interface but declares neither signal, so connecting
  // to it must report false instead of passing unnoticed.
  struct Silent : QObject, BridgeViewer {
    QObject* viewerObject() override { return this; }
    KorvaneApplication* heldKorvaneApplication() const override { return nullptr; }
    bool datasetReady() const override { return false; }
    void updatePickedEntity(int, int, qmlbridge::KorvaneEntity*) override {}
    qmlbridge::KorvaneEntity* pickedEntity() const override { return nullptr; }
  } silent;
  qmlbridge::SubsystemInterface object(&silent, nullptr);
  EXPECT_FALSE(qmlbridge::connectToViewer(silent, &object));

  TestViewer viewer;
  qmlbridge::SubsystemInterface other(&viewer, nullptr);
  EXPECT_TRUE(qmlbridge::connectToViewer(viewer, &other));
}
