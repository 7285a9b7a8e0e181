/*
 * Drives service providers through registration, startup, events, failure and shutdown, with a
 * fake provider whose creation step is scripted. Providers go into a registry or straight into a
 * manager; the manager holds a subsystem for each, and starting that subsystem calls back into the
 * provider's createAPIInstance. Results are read from the provider's counters, the startup job and
 * the captured log. Providers also enter a process-wide registry while they live, so most tests
 * build a local registry or manager of their own. Where a capture begins decides which log lines
 * are counted.
 */
#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemProvider.h"
#include "engine/foundation/framework/SubsystemProviderRegistry.h"
#include "engine/foundation/framework/SubsystemStartupProgress.h"
#include "engine/foundation/util/Log.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <sstream>

// Service interfaces live in the global namespace, as the real ones do.
template <int N>
struct ProbeAPI {
  // N serves only to make each instantiation a type of its own, so that one test can hold several
  // services and lease each by its type.
  virtual ~ProbeAPI() = default;
};

namespace {

using Names = std::vector<std::string>;

// How a creation attempt ends. The two standard exceptions are kept apart because createCatching
// treats them differently: with catchAnyOther off it turns a runtime_error into a failed creation
// but lets a logic_error through. ThrowOther throws an int, which has no message to report.
enum class Behaviour { Succeed, ReturnFalse, ThrowRuntime, ThrowLogic, ThrowOther };

// Provider that plays one Behaviour and records what is asked of it. catches routes creation
// through createCatching; catchAnyOther is passed on there and has no effect while catches is
// false.
template <int N>
class ProbeProvider : public SubsystemAPIProvider<ProbeAPI<N>> {
public:
  using Base = SubsystemAPIProvider<ProbeAPI<N>>;
  ProbeProvider(const std::string& name, Behaviour behaviour = Behaviour::Succeed, bool catchAnyOther = false,
                bool catches = false)
      : Base(name, "vanilla"), m_behaviour(behaviour), m_catchAnyOther(catchAnyOther), m_catches(catches) {}

  int creations = 0;
  std::vector<std::pair<std::string, int>> events;
  // May stay empty: it is tested before the call. It runs only for DependencyInitialized, after
  // the event has been recorded.
  std::function<void(std::shared_ptr<Subsystem>)> onInitializedDependency;

  // Gives the provider's own reference, so a test can check that a manager hands out the same
  // object and that a failed start left none. The this-> is needed because the base class depends
  // on N.
  std::shared_ptr<ProbeAPI<N>> api() const { return this->m_api; }

  void onSubsystemEvent(std::shared_ptr<Subsystem> subsystem, const std::string& name,
                        Subsystem::SubsystemEvent event) override {
    // The event is stored as an int, so expectations can be written as plain pairs such as
    // {"TracksAPI", 0}.
    events.emplace_back(name, event);
    if (event == Subsystem::DependencyInitialized && onInitializedDependency)
      onInitializedDependency(subsystem);
  }

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem> subsystem, std::shared_ptr<ProbeAPI<N>>& out) override {
    // Counted before the outcome is chosen, so failed attempts count too. A count that stays at 1
    // therefore proves that a later start never got as far as this method.
    ++creations;
    auto create = [&]() -> bool {
      switch (m_behaviour) {
      case Behaviour::Succeed: out = std::make_shared<ProbeAPI<N>>(); return true;
      case Behaviour::ReturnFalse: subsystem->setLastError("no luck"); return false;
      case Behaviour::ThrowRuntime: throw std::runtime_error("no PACKAGENAME");
      case Behaviour::ThrowLogic: throw std::logic_error("bad logic");
      case Behaviour::ThrowOther: throw 7;
      }
      // Reached only for a value outside the enumeration, since each case above returns or throws.
      return false;
    };
    // Without createCatching an exception leaves this method and ends up in the startup job, which
    // is the uncaught half of the failure table below.
    return m_catches ? SubsystemProvider::createCatching(subsystem, m_catchAnyOther, create) : create();
  }

private:
  Behaviour m_behaviour;
  bool m_catchAnyOther;
  bool m_catches;
};

// Writes a pointer as a stream does, which is the form expected in the registry's error lines.
std::string address(const void* pointer) {
  std::ostringstream out;
  out << pointer;
  return out.str();
}

std::vector<SubsystemProvider*> globalList() { return SubsystemProvider::globalRegistry().listProviders(); }

// Runs the group of name in the background and waits for its end.
std::shared_ptr<SubsystemStartupProgress> startAndWait(SubsystemManager& manager, const std::string& name) {
  auto job = manager.startupSubsystemInBackground(name);
  job->waitForCompletion(600);
  // The result of the wait above is not looked at; this loop goes on while updates are reported
  // and the startup is not complete. A failed job is returned like any other, for the caller to
  // inspect.
  while (job->waitForProgressUpdate() && !job->isStartupComplete())
    ;
  return job;
}

} // namespace

TEST(SubsystemProvider, ProvidersEnterAndLeaveTheGlobalRegistry) {
  // The process-wide list may already hold providers, so the test compares with this snapshot: the
  // two new ones must follow it in order of construction, and the list must equal it again after
  // the block.
  const auto before = globalList();
  testsupport::LogCapture capture;
  {
    ProbeProvider<1> a("AlphaAPI");
    ProbeProvider<2> b("BetaAPI");
    auto expected = before;
    expected.push_back(&a);
    expected.push_back(&b);
    EXPECT_EQ(globalList(), expected);
    EXPECT_EQ(capture.count(" [i 10] Registering provider for subsystem AlphaAPI[vanilla]"), 1u);
  }
  EXPECT_EQ(globalList(), before);
  // The destructors take the providers out of the registry; had one not been found there, an error
  // line would show up here.
  EXPECT_EQ(capture.errLines().size(), 0u);
}

TEST(SubsystemProviderRegistry, AnInstanceIsListedOnce) {
  ProbeProvider<1> a("AlphaAPI");
  SubsystemProviderRegistry registry;
  // Started after the provider was built, because the constructor registers it globally and logs
  // the same info line, which would raise the count below to 3.
  testsupport::LogCapture capture;
  registry.registerProvider(&a);
  registry.registerProvider(&a);
  registry.registerProvider(nullptr);
  EXPECT_EQ(registry.listProviders(), (std::vector<SubsystemProvider*>{&a}));
  // The info line is logged for the refused second call as well, hence 2. The null pointer neither
  // enters the list nor adds an error line.
  EXPECT_EQ(capture.count(" [i 10] Registering provider for subsystem AlphaAPI[vanilla]"), 2u);
  EXPECT_EQ(capture.count(" [e] Provider instance " + address(&a) + " was already registered."), 1u);
  EXPECT_EQ(capture.errLines().size(), 1u);
}

TEST(SubsystemProviderRegistry, RemovalMovesTheLastProviderIntoTheGap) {
  ProbeProvider<1> a("A");
  ProbeProvider<2> b("B");
  ProbeProvider<3> c("C");
  ProbeProvider<4> stranger("D");
  using List = std::vector<SubsystemProvider*>;
  struct Case {
    SubsystemProvider* removed;
    List expected;
  };
  // The last entry fills the hole and the list shrinks by one, so order is not kept: removing a
  // from {a, b, c} moves c to the front and gives {c, b}. Removing c, already last, moves nothing.
  // The stranger leaves the list as it was and is reported.
  const Case cases[] = {{&a, {&c, &b}}, {&b, {&a, &c}}, {&c, {&a, &b}}, {&stranger, {&a, &b, &c}}};
  for (const auto& testCase : cases) {
    SubsystemProviderRegistry registry;
    for (SubsystemProvider* provider : List{&a, &b, &c})
      registry.registerProvider(provider);
    testsupport::LogCapture capture;
    registry.unregisterProvider(testCase.removed);
    EXPECT_EQ(registry.listProviders(), testCase.expected);
    const bool listed = testCase.removed != &stranger;
    EXPECT_EQ(capture.count(" [e] Unregister called for provider instance " + address(testCase.removed) +
                            ", which was not registered."),
              listed ? 0u : 1u);
  }

  SubsystemProviderRegistry empty;
  testsupport::LogCapture capture;
  // An empty registry stays silent here, whereas the filled one above logs an error for a provider
  // it does not know.
  empty.unregisterProvider(&a);
  EXPECT_EQ(capture.err(), "");
}

TEST(SubsystemProviderRegistry, ManagerGetsASubsystemPerProvider) {
  ProbeProvider<1> first("FirstAPI");
  ProbeProvider<2> second("SecondAPI");
  first.addDependency("SecondAPI");
  // Added twice on purpose: the provider keeps both entries, but the subsystem made from it lists
  // the dependency once.
  first.addDependency("SecondAPI");
  first.addOptionalDependency("ThirdAPI");
  EXPECT_EQ(first.getDependencies(), (Names{"SecondAPI", "SecondAPI"}));

  SubsystemProviderRegistry registry;
  registry.registerProvider(&first);
  registry.registerProvider(&second);
  auto manager = registry.createSubsystemManager();
  // Subsystems come in the order of registration, even though FirstAPI requires SecondAPI, which
  // is registered after it. No provider exists for ThirdAPI; being optional, it does not keep
  // FirstAPI from starting.
  EXPECT_EQ(manager->listSubsystems(), (Names{"FirstAPI", "SecondAPI"}));
  auto subsystem = manager->getSubsystem("FirstAPI");
  EXPECT_EQ(subsystem->listRequiredDependencies(), (Names{"SecondAPI"}));
  EXPECT_EQ(subsystem->listOptionalDependencies(), (Names{"ThirdAPI"}));

  EXPECT_TRUE(manager->startupSubsystem("FirstAPI"));
  EXPECT_EQ(first.creations, 1);
  // The subsystem must hand out the very object the provider keeps, not a second one.
  EXPECT_EQ(subsystem->getAPI<ProbeAPI<1>>(), first.api());
  EXPECT_EQ(manager->leaseAPI<ProbeAPI<2>>(), second.api());

  EXPECT_TRUE(SubsystemProviderRegistry().createSubsystemManager()->listSubsystems().empty());
}

TEST(SubsystemProvider, DependenciesAreFixedOnceRegistered) {
  ProbeProvider<1> provider("AlphaAPI");
  provider.addDependency("BetaAPI");
  SubsystemManager manager;
  provider.registerWith(manager);
  // Both methods have the same signature, so member pointers let one body check that each is
  // refused after registerWith.
  for (auto add : {&SubsystemProvider::addDependency, &SubsystemProvider::addOptionalDependency}) {
    try {
      (provider.*add)("GammaAPI");
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Can not add dependency to already registered subsystem.");
    }
  }
  // A refused name must not be stored either: the lists are still those from before registration.
  EXPECT_EQ(provider.getDependencies(), (Names{"BetaAPI"}));
  EXPECT_TRUE(provider.getOptionalDependencies().empty());
}

TEST(SubsystemProvider, TwoProvidersForOneNameFailTheManager) {
  ProbeProvider<1> a("SameAPI");
  ProbeProvider<2> b("SameAPI");
  SubsystemProviderRegistry registry;
  registry.registerProvider(&a);
  registry.registerProvider(&b);
  testsupport::LogCapture capture;
  try {
    // The clash surfaces here and not at registerProvider, because the registry compares
    // instances, not names. Both providers are therefore still listed afterwards.
    registry.createSubsystemManager();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Subystem SameAPI already registered!");
  }
  EXPECT_EQ(registry.listProviders().size(), 2u);
}

TEST(SubsystemProvider, CycleFailsTheManager) {
  ProbeProvider<1> a("AlphaAPI");
  ProbeProvider<2> b("BetaAPI");
  a.addDependency("BetaAPI");
  b.addDependency("AlphaAPI");
  SubsystemProviderRegistry registry;
  registry.registerProvider(&a);
  registry.registerProvider(&b);
  testsupport::LogCapture capture;
  EXPECT_THROW(registry.createSubsystemManager(), std::runtime_error);
  // AlphaAPI is registered while BetaAPI is still unknown, which is allowed. Only adding BetaAPI
  // closes the circle, so the error names the second provider.
  EXPECT_EQ(capture.count(" [e] Subystem BetaAPI registration failed!"), 1u);
}

TEST(SubsystemProvider, AServiceIsMadeOncePerProvider) {
  ProbeProvider<1> provider("AlphaAPI");
  SubsystemProviderRegistry registry;
  registry.registerProvider(&provider);
  auto firstManager = registry.createSubsystemManager();
  ASSERT_TRUE(firstManager->startupSubsystem("AlphaAPI"));

  // Both managers use the same provider, which still holds the service made for the first one. The
  // second start is refused before createAPIInstance is called, so creations stays at 1 while the
  // second manager's subsystem ends as InitializationFailed.
  auto secondManager = registry.createSubsystemManager();
  testsupport::LogCapture capture;
  auto job = startAndWait(*secondManager, "AlphaAPI");
  EXPECT_TRUE(job->hasError());
  EXPECT_EQ(provider.creations, 1);
  const auto errors = capture.errLines();
  // Guards the two index accesses below; further error lines may follow them.
  ASSERT_GE(errors.size(), 2u);
  EXPECT_NE(errors[0].find(" [e] API of subsystem AlphaAPI[ flavor vanilla] already created!"), std::string::npos);
  EXPECT_NE(errors[1].find(" [e] Initialization of AlphaAPI failed."), std::string::npos);
  EXPECT_EQ(secondManager->getSubsystem("AlphaAPI")->getInitializationState(), Subsystem::InitializationFailed);
}

TEST(SubsystemProvider, FailuresOfCreationAndWhatTheJobReports) {
  struct Case {
    Behaviour behaviour;
    bool catches, catchAnyOther;
    Names errorLines; // in order, after the time stamp
    std::string jobError;
  };
  // In the first three cases creation reports failure, and each stage above adds its own line, so
  // the cause comes first and the job's startup message last. The job's error is the cause, for
  // example "no luck" from setLastError. An exception that gets through skips those stages and
  // leaves one line; the job then carries the exception's text, or the generic message for the
  // thrown int.
  const Case cases[] = {
      {Behaviour::ReturnFalse, false, false,
       {"Failure to create subsystem API.", "Initialization of AlphaAPI failed.",
        "Subsystem AlphaAPI failed to initialize, startup of AlphaAPI failed."},
       "no luck"},
      {Behaviour::ThrowRuntime, true, false,
       {"no PACKAGENAME", "Failure to create subsystem API.", "Initialization of AlphaAPI failed.",
        "Subsystem AlphaAPI failed to initialize, startup of AlphaAPI failed."},
       "no PACKAGENAME"},
      {Behaviour::ThrowOther, true, true,
       {"Unknown exception occured.", "Failure to create subsystem API.", "Initialization of AlphaAPI failed.",
        "Subsystem AlphaAPI failed to initialize, startup of AlphaAPI failed."},
       "Unknown exception occured."},
      // Uncaught: the job ends failed with the message instead of leaving its waiters hanging.
      {Behaviour::ThrowRuntime, false, false, {"Unhandled exception during subsystem startup!"}, "no PACKAGENAME"},
      {Behaviour::ThrowLogic, true, false, {"Unhandled exception during subsystem startup!"}, "bad logic"},
      {Behaviour::ThrowOther, true, false,
       {"Unhandled exception during subsystem startup!"},
       "Unhandled exception during subsystem startup!"},
  };
  for (const auto& testCase : cases) {
    ProbeProvider<1> provider("AlphaAPI", testCase.behaviour, testCase.catchAnyOther, testCase.catches);
    SubsystemManager manager;
    provider.registerWith(manager);
    testsupport::LogCapture capture;
    auto job = startAndWait(manager, "AlphaAPI");
    EXPECT_TRUE(job->hasError());
    EXPECT_EQ(job->getError(), testCase.jobError);
    const auto errors = capture.errLines();
    // Has to stop the test on a mismatch, since the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(errors.size(), testCase.errorLines.size()) << testCase.jobError;
    for (std::size_t i = 0; i < errors.size(); ++i)
      EXPECT_NE(errors[i].find(" [e] " + testCase.errorLines[i]), std::string::npos) << errors[i];
    EXPECT_FALSE(manager.getSubsystem("AlphaAPI")->isInitialized());
    EXPECT_FALSE(provider.api());
  }
}

TEST(SubsystemProvider, ShutdownReleasesOnlyAnUnsharedService) {
  ProbeProvider<1> provider("AlphaAPI");
  testsupport::LogCapture capture;
  EXPECT_FALSE(provider.shutdown(nullptr));
  {
    SubsystemManager manager;
    provider.registerWith(manager);
    ASSERT_TRUE(manager.startupSubsystem("AlphaAPI"));
    // The running subsystem shares the service, so shutdown refuses and the provider keeps its
    // reference.
    EXPECT_FALSE(provider.shutdown(manager.getSubsystem("AlphaAPI")));
    EXPECT_TRUE(provider.api());
  }
  // Checked after the block, so lines logged while the manager is destroyed are included.
  EXPECT_EQ(capture.count(" [e] API of subsystem AlphaAPI[ flavor vanilla] is still in use during shutdown!"), 2u);
  // A weak reference, because a shared one held by the test would itself count as a user and make
  // the shutdown below fail.
  std::weak_ptr<ProbeAPI<1>> service = provider.api();
  EXPECT_TRUE(provider.shutdown(nullptr));
  EXPECT_TRUE(service.expired());
}

TEST(SubsystemProvider, DefaultEventHandlerOnlyLogs) {
  // The level is global to the process. It is raised so that the level 100 line gets logged, and
  // put back at the end for the tests that follow.
  const int saved = DEBUG_INFO_LEVEL;
  DEBUG_INFO_LEVEL = 100;
  // Leaves onSubsystemEvent alone so that the inherited handler runs. That handler must cope with
  // the null subsystem passed below, and it logs the event as its number, here 1.
  struct Plain : SubsystemAPIProvider<ProbeAPI<1>> {
    Plain() : SubsystemAPIProvider("ConfigurationAPI", "vanilla") {}
    bool createAPIInstance(std::shared_ptr<Subsystem>, std::shared_ptr<ProbeAPI<1>>&) override { return false; }
  } provider;
  testsupport::LogCapture capture;
  provider.dispatchSubsystemEvent(nullptr, "NetworkAPI", Subsystem::DependencyInitializationFailed);
  EXPECT_EQ(capture.count(" [i 100] ConfigurationAPI received event 1"), 1u);
  DEBUG_INFO_LEVEL = saved;
}

TEST(SubsystemProvider, OptionalDependentLeasesTheServiceThatJustStarted) {
  // The renderer pattern: R lists T as optional, and T requires R.
  ProbeProvider<1> renderer("RendererAPI");
  ProbeProvider<2> tracks("TracksAPI");
  ProbeProvider<3> late("LateAPI");
  renderer.addOptionalDependency("TracksAPI");
  tracks.addDependency("RendererAPI");
  late.addOptionalDependency("TracksAPI");
  std::shared_ptr<ProbeAPI<2>> attached;
  renderer.onInitializedDependency = [&](std::shared_ptr<Subsystem> own) {
    // The handler receives the subsystem of the provider being told, not the one that has just
    // started; the latter is known by the name argument.
    EXPECT_EQ(own->getSubsystemName(), "RendererAPI");
    attached = own->getManager()->leaseAPI<ProbeAPI<2>>();
  };
  SubsystemProviderRegistry registry;
  for (SubsystemProvider* provider : std::vector<SubsystemProvider*>{&renderer, &tracks, &late})
    registry.registerProvider(provider);
  auto manager = registry.createSubsystemManager();
  // RendererAPI is started first because TracksAPI requires it. It is therefore already running
  // when TracksAPI comes up, and gets the event for its optional dependency. The lease inside the
  // handler works only if the new service is available before the event is sent.
  ASSERT_TRUE(manager->startupSubsystem("TracksAPI"));
  EXPECT_EQ(renderer.events, (std::vector<std::pair<std::string, int>>{{"TracksAPI", 0}}));
  EXPECT_EQ(attached, tracks.api());
  // LateAPI was not started when TracksAPI started, and never hears of it.
  ASSERT_TRUE(manager->startupSubsystem("LateAPI"));
  EXPECT_TRUE(late.events.empty());
}

TEST(SubsystemProvider, SubsystemOutlivingItsProviderFailsToStart) {
  // Declared outside the block so that its subsystem outlives the provider. Starting it must end
  // in a reported error instead of a call into the destroyed object.
  SubsystemManager manager;
  {
    ProbeProvider<1> provider("AlphaAPI");
    provider.registerWith(manager);
  }
  testsupport::LogCapture capture;
  auto job = startAndWait(manager, "AlphaAPI");
  EXPECT_TRUE(job->hasError());
  EXPECT_EQ(job->getError(), "Provider of subsystem AlphaAPI no longer exists.");
}
