/*
 * Checks the splash screen service, which starts a chain of subsystems in the background as soon
 * as it is built and turns their progress into events for a waiting thread. Engine supplies the
 * chain and a gate that can hold the first start still, so a test can look at a known moment
 * before letting it run on. runSplashLoop then plays the splash thread and collects events up to
 * the final one. Further tests cover failures, time-outs, a service dropped early, a second start
 * and the startup settings.
 */
#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemProviderRegistry.h"
#include "engine/foundation/framework/SubsystemStartupProgress.h"
#include "engine/foundation/ini/EncipheredIni.h"
#include "engine/foundation/registry/Image.h"
#include "engine/foundation/services/SubsystemStartupSplashScreenAPI.h"
#include "engine/foundation/util/Log.h"
#include "engine/foundation/util/NdCrypt.h"
#include "tests/support/Gate.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

struct SplashProbeAPI {
  virtual ~SplashProbeAPI() = default;
};

namespace {

using Names = std::vector<std::string>;
using Event = SplashScreenAPI::EventType;

using testsupport::Gate;

// Three services A <- B <- C behind "appEngine"; the first may wait at a gate
// and one may fail. A background start may still be running when a test
// ends: the engine opens the gate and waits for every start to end before
// its manager goes, so the services are checked for leaks too.
struct Engine {
  // Held by unique_ptr so that the destructor can give up ownership and leave the manager alive
  // when a start does not end.
  std::unique_ptr<SubsystemManager> owned = std::make_unique<SubsystemManager>();
  SubsystemManager& manager = *owned;
  std::shared_ptr<Gate> gate;
  std::shared_ptr<std::vector<std::string>> started = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::mutex> startedMutex = std::make_shared<std::mutex>();
  // Filled by splash(); the destructor waits on these, so a start made without splash() would not
  // be waited for.
  std::vector<std::shared_ptr<SubsystemStartupProgress>> starts;

  explicit Engine(bool gated = false, const std::string& failing = "") {
    if (gated)
      gate = std::make_shared<Gate>();
    add("A", {}, failing);
    add("B", {"A"}, failing);
    add("C", {"B"}, failing);
  }
  ~Engine() {
    if (gate)
      gate->open();
    // A failed start counts as ended too. Opening the gate must come first, or a gated start could
    // not reach either state.
    for (const auto& start : starts)
      if (!testsupport::waitFor([&] { return start->hasError() || start->isStartupComplete(); }, 120.0)) {
        // Deleting the manager under a running start would be a fault of
        // its own: keep it and say why.
        ADD_FAILURE() << "a background start did not end";
        (void)owned.release();
        return;
      }
  }

  void add(const std::string& name, const Names& required, const std::string& failing) {
    auto subsystem = manager.createSubsystem(name, required, {});
    // A raw pointer, because the subsystem keeps the callback: a shared_ptr captured in it would
    // make the subsystem own itself and never be freed.
    Subsystem* raw = subsystem.get();
    // These locals shadow the members, so [=] copies the shared pointers and not this. The
    // callback then stays usable even if the Engine is gone. Only A gets the gate; B and C wait
    // for A through their dependencies.
    auto gate = name == "A" ? this->gate : nullptr;
    auto started = this->started;
    auto mutex = startedMutex;
    subsystem->setInitializationCallback([=] {
      if (gate)
        gate->enterAndWait();
      std::lock_guard<std::mutex> lock(*mutex);
      // Recorded before the failure check, so a failing subsystem is listed too: with B failing
      // the list is A, B.
      started->push_back(name);
      if (name == failing) {
        raw->setLastError("db broken");
        return false;
      }
      return true;
    });
  }
  // Building the service already launches the start, so its progress object is stored at once. If
  // the constructor throws, nothing is added and the destructor waits for the earlier starts
  // alone.
  std::shared_ptr<SubsystemStartupSplashScreenAPI> splash() {
    auto splash = std::make_shared<SubsystemStartupSplashScreenAPI>(Names{"C"}, manager);
    starts.push_back(splash->getStartupProgress());
    return splash;
  }
};

// Three parallel lists: index i holds an event with the progress and message read just after it,
// which may already belong to a later step.
struct SplashRun {
  std::vector<Event> events;
  std::vector<float> progress;
  std::vector<std::string> messages;
};

// What a splash thread sees: events until Error or Finished.
SplashRun runSplashLoop(SplashScreenAPI& splash) {
  SplashRun run;
  for (;;) {
    const Event event = splash.waitForSplashEvent();
    run.events.push_back(event);
    run.progress.push_back(splash.getProgress());
    run.messages.push_back(splash.getLastMessage());
    if (event == SplashScreenAPI::Error || event == SplashScreenAPI::Finished)
      return run;
  }
}

} // namespace

// The numbers are fixed one by one, including the jump from 2 to 4, so reordering these events or
// shifting them by a new value fails here.
TEST(SplashScreenAPI, EventNumbers) {
  EXPECT_EQ(SplashScreenAPI::Message, 0);
  EXPECT_EQ(SplashScreenAPI::Progress, 1);
  EXPECT_EQ(SplashScreenAPI::OpenGLCallback, 2);
  EXPECT_EQ(SplashScreenAPI::Warning, 4);
  EXPECT_EQ(SplashScreenAPI::Error, 5);
  EXPECT_EQ(SplashScreenAPI::Finished, 6);
  EXPECT_EQ(sizeof(SplashScreenAPI::EventType), 4u);
}

TEST(SubsystemStartupSplashScreenAPI, ProgressEventsThenFinished) {
  Engine engine(true);
  auto splash = engine.splash();
  engine.gate->waitEntered();
  EXPECT_EQ(splash->getProgress(), 0.0f);
  // The step the start is at, not a time-out.
  EXPECT_EQ(splash->getLastMessage(), "Subsystem A starting...");
  engine.gate->open();

  const SplashRun run = runSplashLoop(*splash);
  ASSERT_FALSE(run.events.empty());
  EXPECT_EQ(run.events.back(), SplashScreenAPI::Finished);
  EXPECT_EQ(run.progress.back(), 1.0f);
  for (std::size_t i = 0; i + 1 < run.events.size(); ++i) {
    // Only progress comes before the end; never a message, warning or OpenGL call.
    EXPECT_EQ(run.events[i], SplashScreenAPI::Progress);
    // Read after the event, so a step may already have followed it.
    EXPECT_LE(run.progress[i], run.progress[i + 1]);
    EXPECT_EQ(run.messages[i].rfind("Subsystem ", 0), 0u) << run.messages[i];
  }
  // Four subsystems start, A, B, C and appEngine, so there are at most four progress events and
  // the final one. Steps that pass between two waits can merge, which makes fewer events valid.
  EXPECT_LE(run.events.size(), 5u);
  EXPECT_EQ(*engine.started, (Names{"A", "B", "C"}));
  EXPECT_TRUE(splash->getRootSubsystem()->isInitialized());
  EXPECT_EQ(splash->getRootSubsystem()->getSubsystemName(), "appEngine");
  EXPECT_EQ(splash->getLastMessage(), "Subsystem appEngine successfully started.");
  // After the final event every wait answers it again at once.
  EXPECT_EQ(splash->waitForSplashEvent(), SplashScreenAPI::Finished);
}

TEST(SubsystemStartupSplashScreenAPI, FailingServiceGivesErrorWithItsLastError) {
  // Declared before the engine, so it is destroyed after it and still captures what the background
  // start logs until that has ended.
  testsupport::LogCapture capture;
  Engine engine(false, "B");
  auto splash = engine.splash();
  const SplashRun run = runSplashLoop(*splash);
  EXPECT_EQ(run.events.back(), SplashScreenAPI::Error);
  for (std::size_t i = 0; i + 1 < run.events.size(); ++i)
    EXPECT_EQ(run.events[i], SplashScreenAPI::Progress);
  EXPECT_EQ(splash->getLastMessage(), "db broken");
  EXPECT_EQ(splash->waitForSplashEvent(), SplashScreenAPI::Error);
  EXPECT_EQ(*engine.started, (Names{"A", "B"}));
  EXPECT_FALSE(splash->getRootSubsystem()->isInitialized());
}

TEST(SubsystemStartupSplashScreenAPI, NoStartupOrderFailsAtOnce) {
  testsupport::LogCapture capture;
  SubsystemManager manager;
  // The unknown name leaves no order to run, so the first wait answers Error with progress still 0
  // instead of blocking.
  SubsystemStartupSplashScreenAPI splash({"GhostAPI"}, manager);
  EXPECT_EQ(splash.waitForSplashEvent(), SplashScreenAPI::Error);
  EXPECT_EQ(splash.getLastMessage(), "No valid startup order found.");
  EXPECT_EQ(splash.getProgress(), 0.0f);
  EXPECT_EQ(capture.count(" [e] No subsystem with the name GhostAPI is registered with the SubsystemManager."), 1u);
}

TEST(SubsystemStartupSplashScreenAPI, AWaitWithoutProgressWarnsAndReportsProgress) {
  const int saved = DEBUG_WARNING_LEVEL;
  DEBUG_WARNING_LEVEL = 10;
  Engine engine(true);
  auto splash = engine.splash();
  // A is held at the gate, so no step can arrive and the 0.01 second limit must run out. The
  // warning's text says 30 seconds even with this limit.
  splash->setProgressWaitSeconds(0.01f);
  engine.gate->waitEntered();
  {
    testsupport::LogCapture capture;
    EXPECT_EQ(splash->waitForSplashEvent(), SplashScreenAPI::Progress);
    EXPECT_EQ(capture.count(" [w 10] waitForSplashEvent took over 30 seconds."), 1u);
  }
  engine.gate->open();
  // A long limit for the rest, so a slow run does not time out again.
  splash->setProgressWaitSeconds(600);
  EXPECT_EQ(runSplashLoop(*splash).events.back(), SplashScreenAPI::Finished);
  DEBUG_WARNING_LEVEL = saved;
}

TEST(SubsystemStartupSplashScreenAPI, QuietOperations) {
  const int saved = DEBUG_INFO_LEVEL;
  DEBUG_INFO_LEVEL = 10;
  Engine engine;
  auto splash = engine.splash();
  runSplashLoop(*splash);
  testsupport::LogCapture capture;
  EXPECT_TRUE(splash->executeOpenGLThreadCallback());
  EXPECT_TRUE(splash->initializeAppEngine());
  EXPECT_EQ(capture.count(" [i 10] OpenGL function called."), 1u);
  EXPECT_EQ(capture.count(" [i 10] AppEngine initialized."), 1u);

  auto image = splash->getLastImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(image, splash->getLastImage());
  EXPECT_EQ(image->getWidth(), 320u);
  EXPECT_EQ(image->getHeight(), 160u);
  EXPECT_EQ(image->getFormat(), Image::ThreeBytesPerPixel);
  // Three bytes per pixel with no row padding: 320 * 160 * 3 = 153600.
  EXPECT_EQ(image->getByteCount(), 320u * 160u * 3u);
  DEBUG_INFO_LEVEL = saved;
}

TEST(SubsystemStartupSplashScreenAPI, StartGoesOnWhenTheServiceIsDropped) {
  Engine engine(true);
  auto splash = engine.splash();
  auto root = splash->getRootSubsystem();
  engine.gate->waitEntered();
  // The start is inside A's callback at this point, so the test shows that it does not depend on
  // the service object. root and engine.starts hold what the checks and the destructor still need.
  splash.reset();
  engine.gate->open();
  ASSERT_TRUE(testsupport::waitFor([&] { return root->isInitialized(); }));
  EXPECT_EQ(*engine.started, (Names{"A", "B", "C"}));
}

TEST(SubsystemStartupSplashScreenAPI, OneRootPerManager) {
  Engine engine;
  auto splash = engine.splash();
  testsupport::LogCapture capture;
  try {
    engine.splash();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Subystem appEngine already registered!");
  }
}

// The provider hands out its API once. The second manager is new but uses the same provider, which
// refuses and logs it; the splash then shows the general message naming the failed subsystem and
// the root.
TEST(SubsystemStartupSplashScreenAPI, SecondEngineStartFromTheSameProvidersEndsWithError) {
  struct Provider : SubsystemAPIProvider<SplashProbeAPI> {
    Provider() : SubsystemAPIProvider("SplashProbeAPI", "vanilla") {}
    bool createAPIInstance(std::shared_ptr<Subsystem>, std::shared_ptr<SplashProbeAPI>& out) override {
      out = std::make_shared<SplashProbeAPI>();
      return true;
    }
  } provider;
  SubsystemProviderRegistry registry;
  registry.registerProvider(&provider);
  testsupport::LogCapture capture;

  // Each manager goes after its splash, before the provider.
  std::unique_ptr<SubsystemManager> first = registry.createSubsystemManager();
  SubsystemStartupSplashScreenAPI firstSplash({"SplashProbeAPI"}, *first);
  EXPECT_EQ(runSplashLoop(firstSplash).events.back(), SplashScreenAPI::Finished);

  std::unique_ptr<SubsystemManager> second = registry.createSubsystemManager();
  SubsystemStartupSplashScreenAPI secondSplash({"SplashProbeAPI"}, *second);
  EXPECT_EQ(runSplashLoop(secondSplash).events.back(), SplashScreenAPI::Error);
  EXPECT_EQ(secondSplash.getLastMessage(),
            "Subsystem SplashProbeAPI failed to initialize, startup of appEngine failed.");
  EXPECT_EQ(capture.count(" [e] API of subsystem SplashProbeAPI[ flavor vanilla] already created!"), 1u);
}

TEST(SubsystemStartupSplashScreenAPI, MissingStartupSettingsGiveEmptyParameters) {
  testsupport::TempDir dir;
  Engine engine;
  SubsystemParameters parameters;
  // The file need not exist: startup settings are looked for in config.startup beside the file
  // named here, and this test writes neither.
  parameters.configPath = (dir / "config.cfg").string();
  engine.manager.setParameters(parameters);
  auto splash = engine.splash();
  EXPECT_EQ(splash->getParameter("SPLASHSCREEN/LOADSCREEN"), "");
  EXPECT_EQ(splash->getParameter(""), "");
}

TEST(SubsystemStartupSplashScreenAPI, ReadsTheEncipheredStartupSettings) {
  ndCrypt::enableEncryption();
  testsupport::TempDir dir;
  dir.write("config.startup", enciphered_ini::encipher("[SPLASHSCREEN]\nLOADSCREEN_2 = qrc:/x.jpg\n"
                                                       "BASE = qrc:/img\nSPLASH = ${SPLASHSCREEN/BASE}/s.png\n"));
  Engine engine;
  SubsystemParameters parameters;
  parameters.configPath = (dir / "config.cfg").string();
  engine.manager.setParameters(parameters);
  auto splash = engine.splash();
  EXPECT_EQ(splash->getParameter("SPLASHSCREEN/LOADSCREEN_2"), "qrc:/x.jpg");
  // The reference names section and key, so BASE gives qrc:/img and the whole value becomes
  // qrc:/img/s.png.
  EXPECT_EQ(splash->getParameter("SPLASHSCREEN/SPLASH"), "qrc:/img/s.png");
  // LOADSCREEN_2 must not answer for LOADSCREEN: keys match in full, not by prefix.
  EXPECT_EQ(splash->getParameter("SPLASHSCREEN/LOADSCREEN"), "");
  EXPECT_EQ(runSplashLoop(*splash).events.back(), SplashScreenAPI::Finished);
}

TEST(SubsystemStartupSplashScreenAPI, BadStartupSettingsCountAsMissing) {
  ndCrypt::enableEncryption();
  const std::string zlibRejects = [] {
    // Scrambled like a real file, but the stream after the header is no zlib data.
    std::string bytes = enciphered_ini::encipher("KEY = value\n");
    // Starts at 4 to leave the header as it is; xor with a non-zero constant changes every byte
    // after it.
    for (std::size_t i = 4; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    return bytes;
  }();
  const std::pair<const char*, std::string> cases[] = {
      {"plain text", "[SPLASHSCREEN]\nLOADSCREEN = qrc:/x.jpg\n"},
      {"damaged stream", zlibRejects},
      {"too short", "ab"},
      {"empty", ""},
      {"other identification", enciphered_ini::encipher("LOADSCREEN = x\n", "OTHERVIS")},
  };
  for (const auto& [what, content] : cases) {
    testsupport::TempDir dir;
    dir.write("config.startup", content);
    Engine engine;
    SubsystemParameters parameters;
    parameters.configPath = (dir / "config.cfg").string();
    engine.manager.setParameters(parameters);
    testsupport::LogCapture capture;
    std::shared_ptr<SubsystemStartupSplashScreenAPI> splash;
    ASSERT_NO_THROW(splash = engine.splash()) << what;
    EXPECT_EQ(splash->getParameter("SPLASHSCREEN/LOADSCREEN"), "") << what;
    // The three lookups cover the keys used in the table, with and without a section, so content
    // accepted by mistake would show up under one of them.
    EXPECT_EQ(splash->getParameter("LOADSCREEN"), "") << what;
    EXPECT_EQ(splash->getParameter("KEY"), "") << what;
    EXPECT_EQ(runSplashLoop(*splash).events.back(), SplashScreenAPI::Finished) << what;
  }
}
