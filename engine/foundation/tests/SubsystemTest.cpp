/*
 * Checks how named subsystems are registered, put in order by their dependencies and started, and
 * how SubsystemParameters derives its default paths and its text form. Most manager cases use
 * Recorder, whose callbacks append each subsystem's name to one shared list, so a test can compare
 * that list with the expected start order. A case first registers subsystems, then starts or
 * queries them through the manager, and finally checks states, recorded names and log lines. Where
 * log lines are counted, the capture is created before the calls that write them.
 */
#include "engine/foundation/framework/Subsystem.h"
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemParameters.h"
#include "engine/foundation/tests/FoundationTestSupport.h"
#include "engine/foundation/util/Log.h"
#include "tests/support/LogCapture.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <sstream>

namespace {

using Names = std::vector<std::string>;

using foundationtest::InfoLevel;

// A manager whose subsystems record the order in which they start.
struct Recorder {
  SubsystemManager manager;
  Names started;

  // Dependencies are given by name and may refer to subsystems that are added later or not at all.
  // If createSubsystem throws, the exception passes through and no callback is set, so a refused
  // subsystem can't show up in the recorded names.
  std::shared_ptr<Subsystem> add(const std::string& name, const Names& required = {}, const Names& optional = {},
                                 bool succeeds = true) {
    auto subsystem = manager.createSubsystem(name, required, optional);
    // The callback keeps a raw pointer to this Recorder, so a Recorder must not be copied or moved
    // after the first add, and its subsystems must not be initialized once it is gone.
    subsystem->setInitializationCallback([this, name, succeeds] {
      // The name is recorded before the result is returned, so a subsystem that is set to fail
      // still appears in the list.
      started.push_back(name);
      return succeeds;
    });
    return subsystem;
  }

  // A, B and D are linked through C and form one group, while E has no links. A and B are added
  // before the subsystems they need, so an order that merely followed registration would be wrong.
  void addExample() {
    add("A", {"B", "C"});
    add("B", {"C"});
    add("D", {"C"});
    add("C");
    add("E");
  }
};

// Reduces the pointers to names, so that an order can be compared with a literal list and is
// readable when a check fails.
Names names(const std::vector<std::shared_ptr<Subsystem>>& order) {
  Names result;
  for (const auto& subsystem : order)
    result.push_back(subsystem->getSubsystemName());
  return result;
}

} // namespace

TEST(Subsystem, DefaultCallbackFailsAndLeavesLastErrorEmpty) {
  SubsystemManager manager;
  auto subsystem = manager.createSubsystem("Lonely", {}, {});
  EXPECT_EQ(subsystem->getInitializationState(), Subsystem::NotInitialized);
  // Without a callback of its own a subsystem can't start. The failure shows in the return value
  // and the state, while the error text stays empty, so an empty text doesn't mean success.
  EXPECT_FALSE(subsystem->initialize());
  EXPECT_EQ(subsystem->getInitializationState(), Subsystem::InitializationFailed);
  EXPECT_FALSE(subsystem->isInitialized());
  EXPECT_EQ(subsystem->getLastError(), "");
  EXPECT_EQ(subsystem->getManager(), &manager);
}

TEST(Subsystem, InitializedIsFinalAndFailedRunsAgain) {
  SubsystemManager manager;
  auto subsystem = manager.createSubsystem("Flaky", {}, {});
  int calls = 0;
  // Returns false on the first call and true on the second. The third initialize must answer true
  // from the state alone, which is why calls ends at 2 and not 3.
  subsystem->setInitializationCallback([&] { return ++calls >= 2; });
  EXPECT_FALSE(subsystem->initialize());
  EXPECT_TRUE(subsystem->initialize());
  EXPECT_TRUE(subsystem->initialize());
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(subsystem->isInitialized());
}

TEST(Subsystem, CallbackExceptionPassesThroughAndKeepsTheState) {
  SubsystemManager manager;
  auto subsystem = manager.createSubsystem("Thrower", {}, {});
  subsystem->setInitializationCallback([]() -> bool { throw std::runtime_error("boom"); });
  EXPECT_THROW(subsystem->initialize(), std::runtime_error);
  // An exception is not recorded as a failure: the state is still NotInitialized, where a callback
  // returning false would give InitializationFailed.
  EXPECT_EQ(subsystem->getInitializationState(), Subsystem::NotInitialized);

  // An empty function is accepted here and only shows when initialize calls it, as
  // std::bad_function_call.
  subsystem->setInitializationCallback(Subsystem::InitializationCallback());
  EXPECT_THROW(subsystem->initialize(), std::bad_function_call);
}

TEST(Subsystem, DependencyListsKeepOrderWithoutDuplicates) {
  SubsystemManager manager;
  auto subsystem = manager.createSubsystem("X", {"B", "A", "B"}, {"Q", "P", "Q"});
  // A is already listed, so this changes neither its place nor the length. The first B, A, B
  // shrinks to B, A, and only C is appended.
  subsystem->addRequiredDependency("A");
  subsystem->addRequiredDependency("C");
  EXPECT_EQ(subsystem->listRequiredDependencies(), (Names{"B", "A", "C"}));
  EXPECT_EQ(subsystem->listOptionalDependencies(), (Names{"Q", "P"}));
}

TEST(Subsystem, EventsReachOnlyAnInitializedSubsystem) {
  SubsystemManager manager;
  auto subsystem = manager.createSubsystem("Listener", {}, {});
  std::vector<std::pair<std::string, int>> heard;
  subsystem->setSubsystemEventCallback(
      [&](const std::string& name, Subsystem::SubsystemEvent event) { heard.emplace_back(name, event); });
  // The subsystem isn't initialized yet, so this event is dropped and not stored: after the second
  // event below the list holds one entry, not two.
  subsystem->submitSubsystemEvent("Other", Subsystem::DependencyInitialized);
  EXPECT_TRUE(heard.empty());
  subsystem->setInitializationCallback([] { return true; });
  ASSERT_TRUE(subsystem->initialize());
  subsystem->submitSubsystemEvent("Other", Subsystem::DependencyInitializationFailed);
  ASSERT_EQ(heard.size(), 1u);
  // The pair stores the event as an int, and 1 is the value of DependencyInitializationFailed.
  EXPECT_EQ(heard[0], std::make_pair(std::string("Other"), 1));
}

TEST(SubsystemManager, StartupOrderOfTheExampleGroups) {
  Recorder recorder;
  recorder.addExample();
  // Whichever member is asked for, the answer is the whole group in the same order. C needs
  // nothing, B needs C, and A needs both. D needs only C and could come earlier, but the expected
  // order puts it last.
  for (const char* name : {"A", "B", "C", "D"}) {
    std::vector<std::shared_ptr<Subsystem>> order;
    ASSERT_TRUE(recorder.manager.getStartupOrder(name, order)) << name;
    EXPECT_EQ(names(order), (Names{"C", "B", "A", "D"})) << name;
  }
  std::vector<std::shared_ptr<Subsystem>> order;
  ASSERT_TRUE(recorder.manager.getStartupOrder("E", order));
  EXPECT_EQ(names(order), (Names{"E"}));

  // B needs only C, yet A and D start too, because a start covers the whole group.
  EXPECT_TRUE(recorder.manager.startupSubsystem("B"));
  EXPECT_EQ(recorder.started, (Names{"C", "B", "A", "D"}));
}

TEST(SubsystemManager, RegistrationLogsTheGraph) {
  // The lines counted below carry level 100, so the level is set before anything is registered.
  InfoLevel info(100);
  testsupport::LogCapture capture;
  Recorder recorder;
  recorder.add("A", {"B", "C"});
  recorder.add("B");
  EXPECT_EQ(capture.count(" [i 100] Adding dependency B"), 1u);
  EXPECT_EQ(capture.count(" [i 100] Adding dependency C"), 1u);
  // B and C become nodes as soon as A names them. Registering B later therefore leaves the graph
  // text unchanged, and the two registrations write the same line twice.
  EXPECT_EQ(capture.count(" [i 100] Subsystems. Subsystems: [(A)(B)(C)]; "), 2u);
}

TEST(SubsystemManager, DuplicateNameIsRefused) {
  testsupport::LogCapture capture;
  Recorder recorder;
  auto first = recorder.add("X");
  try {
    recorder.add("X");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    // The spelling of the message is part of the check, so it has to change together with the text
    // that is thrown.
    EXPECT_STREQ(e.what(), "Subystem X already registered!");
  }
  EXPECT_EQ(capture.count(" [e] Subystem X already registered!"), 1u);
  EXPECT_EQ(recorder.manager.getSubsystem("X"), first);

  // Direct registration reports a duplicate by returning false with a message of its own, where
  // createSubsystem throws.
  EXPECT_FALSE(recorder.manager.registerSubsystem(std::make_shared<Subsystem>("X", recorder.manager)));
  EXPECT_EQ(capture.count(" [e] Failure to register X because a subsystem by this name was already registered."), 1u);
}

TEST(SubsystemManager, CycleIsRefusedAndTheManagerStaysUsable) {
  testsupport::LogCapture capture;
  Recorder recorder;
  try {
    // The smallest possible cycle: a subsystem that requires itself.
    recorder.add("Self", {"Self"});
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Subystem Self registration failed!");
  }
  EXPECT_EQ(capture.count(" [e] Adding subsystem Self introduced cycle in dependency graph! "
                          "Registration of subsystem failed."),
            1u);
  EXPECT_EQ(recorder.manager.getSubsystem("Self"), nullptr);

  recorder.add("A", {"B"});
  recorder.add("B");
  recorder.add("C", {"D"});
  // C already requires D, although D isn't registered yet, so a D that requires C closes the
  // cycle.
  EXPECT_THROW(recorder.add("D", {"C"}), std::runtime_error);
  // The refused registration left nothing behind in the graph.
  recorder.add("D", {"A"});
  // C needs D, D needs A and A needs B, which gives B, A, D, C. Had the refused edge from D to C
  // stayed, the second attempt to add D would have been a cycle again.
  EXPECT_TRUE(recorder.manager.startupSubsystem("C"));
  EXPECT_EQ(recorder.started, (Names{"B", "A", "D", "C"}));
}

TEST(SubsystemManager, MissingRequiredDependencyFailsTheWholeGroup) {
  testsupport::LogCapture capture;
  Recorder recorder;
  recorder.add("A", {"Ghost"});
  recorder.add("B", {"A"}, {"Phantom"});
  // Shares only the optional name Phantom with B. It can start although B's group can't, so a
  // common optional dependency doesn't tie subsystems together.
  recorder.add("Alone", {}, {"Phantom"});
  std::vector<std::shared_ptr<Subsystem>> order;
  EXPECT_FALSE(recorder.manager.getStartupOrder("B", order));
  EXPECT_FALSE(recorder.manager.startupSubsystem("B"));
  // The missing dependency is found before the first callback runs, so no part of the group is
  // left started.
  EXPECT_TRUE(recorder.started.empty());
  // One line comes from getStartupOrder and one from startupSubsystem.
  EXPECT_EQ(capture.count(" [e] No subsystem with the name Ghost is registered with the SubsystemManager."), 2u);

  // An optional dependency nobody offers changes nothing.
  EXPECT_TRUE(recorder.manager.startupSubsystem("Alone"));
}

TEST(SubsystemManager, UnknownNameCannotStart) {
  testsupport::LogCapture capture;
  SubsystemManager manager;
  std::vector<std::shared_ptr<Subsystem>> order;
  EXPECT_FALSE(manager.getStartupOrder("Nope", order));
  EXPECT_FALSE(manager.startupSubsystem("Nope"));
  EXPECT_EQ(capture.count(" [e] Subsystem Nope startup failed, because it is not registered."), 2u);
}

TEST(SubsystemManager, StartingAStartedGroupRunsNoCallback) {
  Recorder recorder;
  recorder.addExample();
  ASSERT_TRUE(recorder.manager.startupSubsystem("A"));
  // Emptied so that only callbacks run by the second start would show up. D was already started
  // together with A.
  recorder.started.clear();
  EXPECT_TRUE(recorder.manager.startupSubsystem("D"));
  EXPECT_TRUE(recorder.started.empty());
}

TEST(SubsystemManager, FailureStopsTheSynchronousStart) {
  testsupport::LogCapture capture;
  Recorder recorder;
  recorder.add("A", {"B"});
  recorder.add("B", {"C"}, {}, false);
  recorder.add("C");
  EXPECT_FALSE(recorder.manager.startupSubsystem("A"));
  // B is called and fails, so A, which needs it, is never called.
  EXPECT_EQ(recorder.started, (Names{"C", "B"}));
  // The failure doesn't undo earlier starts: C stays initialized.
  EXPECT_TRUE(recorder.manager.getSubsystem("C")->isInitialized());
  EXPECT_FALSE(recorder.manager.getSubsystem("A")->isInitialized());
}

TEST(SubsystemManager, AreDependenciesInitialized) {
  Recorder recorder;
  recorder.add("A", {"B", "Ghost", "C"}, {"Optional"});
  recorder.add("B");
  recorder.add("C");
  // The old entries show that both lists are emptied before they are filled, even when the name is
  // unknown.
  std::vector<std::string> uninitialized{"stale"}, unregistered{"stale"};
  EXPECT_FALSE(recorder.manager.areDependenciesInitialized("Nope", uninitialized, unregistered));
  EXPECT_TRUE(uninitialized.empty());
  EXPECT_EQ(unregistered, (Names{"Nope"}));

  recorder.manager.getSubsystem("C")->initialize();
  EXPECT_FALSE(recorder.manager.areDependenciesInitialized("A", uninitialized, unregistered));
  EXPECT_EQ(uninitialized, (Names{"B"}));
  // Ghost is reported as unregistered and not also as uninitialized. The name Optional isn't
  // registered either but appears in neither list, since only required dependencies count.
  EXPECT_EQ(unregistered, (Names{"Ghost"}));

  // B itself hasn't been started. The question is only about its dependencies, and it has none.
  EXPECT_TRUE(recorder.manager.areDependenciesInitialized("B", uninitialized, unregistered));
  EXPECT_TRUE(uninitialized.empty() && unregistered.empty());
}

TEST(SubsystemManager, OptionalDependentsHearStartAndFailureInRegistrationOrder) {
  Recorder recorder;
  std::vector<std::string> heard;
  // R1 and R2 list T as optional; T requires both, so they start first.
  for (const char* name : {"R1", "R2"}) {
    // T requires R1 and R1 lists T as optional. This is no cycle, because only required
    // dependencies determine the order.
    auto listener = recorder.add(name, {}, {"T", "U"});
    listener->setSubsystemEventCallback([&heard, name](const std::string& dependency, Subsystem::SubsystemEvent e) {
      heard.push_back(std::string(name) + ":" + dependency + ":" + std::to_string(e));
    });
  }
  recorder.add("T", {"R1", "R2"});
  // Requiring R1 puts U into the same group as T, so its failure makes the start of T return
  // false.
  recorder.add("U", {"R1"}, {}, false);
  // One group: R1, R2, T, then U, which fails.
  EXPECT_FALSE(recorder.manager.startupSubsystem("T"));
  EXPECT_EQ(recorder.started, (Names{"R1", "R2", "T", "U"}));
  // Event 0 reports a start and 1 a failure. Both listeners are initialized by then, which is
  // needed for an event to reach them.
  EXPECT_EQ(heard, (Names{"R1:T:0", "R2:T:0", "R1:U:1", "R2:U:1"}));
}

TEST(SubsystemManager, DependentNotYetStartedHearsNothingNowOrLater) {
  Recorder recorder;
  int events = 0;
  auto late = recorder.add("Late", {}, {"Early"});
  late->setSubsystemEventCallback([&](const std::string&, Subsystem::SubsystemEvent) { ++events; });
  recorder.add("Early");
  // Late isn't initialized at this point, so the event is lost, and starting Late afterwards
  // doesn't deliver it.
  ASSERT_TRUE(recorder.manager.startupSubsystem("Early"));
  ASSERT_TRUE(recorder.manager.startupSubsystem("Late"));
  EXPECT_EQ(events, 0);
}

TEST(SubsystemManager, ServiceTypeRegisteredTwiceKeepsTheFirst) {
  testsupport::LogCapture capture;
  SubsystemManager manager;
  auto first = manager.createSubsystem("First", {}, {});
  auto second = manager.createSubsystem("Second", {}, {});
  EXPECT_TRUE(manager.registerSubsystemAPI("9ProbeAPI", first.get()));
  EXPECT_FALSE(manager.registerSubsystemAPI("9ProbeAPI", second.get()));
  EXPECT_EQ(capture.count(" [w 10] API for 9ProbeAPI registered twice."), 1u);
  // The log line contains the object's address, which differs from run to run, so the expected
  // text is built here.
  std::ostringstream address;
  address << static_cast<const void*>(first.get());
  EXPECT_EQ(capture.count(" [i 10] Registered subsystem " + address.str() + " for API with typeid 9ProbeAPI"), 1u);
}

TEST(SubsystemParameters, DefaultsAndStartupSettingsPath) {
  const SubsystemParameters parameters;
  // The defaults depend on the directory the test runs in, so the expected paths are built from
  // it.
  const std::string cwd = boost::filesystem::current_path().string();
  EXPECT_EQ(parameters.basePath, cwd);
  EXPECT_EQ(parameters.configPath, (boost::filesystem::path(cwd) / "config.ini").string());
  EXPECT_EQ(parameters.startupSettingsPath(), (boost::filesystem::path(cwd) / "config.startup").string());
  EXPECT_EQ(parameters.proxyPort, -1);
  EXPECT_TRUE(parameters.initialRegion.empty() && parameters.registryAppName.empty());
  EXPECT_TRUE(parameters.proxyHostName.empty() && parameters.getCoverageStoragePaths().empty());

  // Only the last extension of the file name is replaced, so config.x.cfg keeps its .x. A name
  // without an extension gets one added, and the dot in the directory a.b is left alone.
  const std::pair<const char*, const char*> cases[] = {
      {"/data/region/config.ini", "/data/region/config.startup"},
      {"/data/region/config.cfg", "/data/region/config.startup"},
      {"/data/region/config", "/data/region/config.startup"},
      {"/data/a.b/config.x.cfg", "/data/a.b/config.x.startup"},
  };
  SubsystemParameters copy = parameters;
  for (const auto& [config, startup] : cases) {
    // The startup path is worked out from the current configPath on each call, so one object can
    // serve every case.
    copy.configPath = config;
    EXPECT_EQ(copy.startupSettingsPath(), startup) << config;
  }
}

TEST(SubsystemParameters, TextForm) {
  SubsystemParameters parameters;
  parameters.basePath = "/b";
  parameters.configPath = "/b/c.cfg";
  parameters.initialRegion = "Tirol";
  parameters.registryAppName = "App";
  parameters.proxyHostName = "proxy";
  parameters.proxyPort = 3128;
  // Set although the expected text has no line for it: the printed form leaves the coverage paths
  // out.
  parameters.coverageStoragePaths.push_back("/cover");
  std::ostringstream out;
  out << parameters;
  EXPECT_EQ(out.str(), "SubsystemParameters {\n"
                       "  basePath       : '/b'\n"
                       "  configPath     : '/b/c.cfg'\n"
                       "  initialRegion  : 'Tirol'\n"
                       "  registryAppName: 'App'\n"
                       "  proxyHostName  : 'proxy'\n"
                       "  proxyPort      : 3128\n"
                       "}");
}
