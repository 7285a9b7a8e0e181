#pragma once
// Shared by the facade's tests: the sample region's start-up parameters and a
// stand-in that takes a registered provider's place, waits at a gate or
// refuses to start, and otherwise lets the real provider start its service.

#include "engine/foundation/framework/Subsystem.h"
#include "engine/foundation/framework/SubsystemParameters.h"
#include "engine/foundation/framework/SubsystemProvider.h"
#include "engine/foundation/framework/SubsystemProviderRegistry.h"
#include "engine/renderer/tests/RendererTestSupport.h"
#include "tests/support/Gate.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

namespace facadetest {

// The parameters of a start over the sample region, its configuration
// written into env.
inline SubsystemParameters sampleParameters(testsupport::TestEnvironment& env) {
  const auto config =
      env.dir().write("dataset/config.ini", renderertest::sampleConfiguration("TERRAIN_NAME_0=blanca\n"));
  SubsystemParameters parameters;
  parameters.basePath = KORVANE_SAMPLE_DIR;
  parameters.configPath = config.string();
  return parameters;
}

class StandInProvider : public SubsystemProvider {
public:
  // Takes the place of the registered provider of `name`; call after the
  // facade has registered every provider and before it starts.
  explicit StandInProvider(SubsystemProvider& real)
      : SubsystemProvider(real.getSubsystemName(), real.getSubsystemFlavor(), real.getDependencies(),
                          real.getOptionalDependencies()),
        m_real(real) {}
  ~StandInProvider() override { detachFromSubsystems(); }

  static std::unique_ptr<StandInProvider> replace(const std::string& name) {
    SubsystemProviderRegistry& registry = SubsystemProvider::globalRegistry();
    for (SubsystemProvider* provider : registry.listProviders())
      if (provider->getSubsystemName() == name) {
        registry.unregisterProvider(provider);
        return std::make_unique<StandInProvider>(*provider);
      }
    throw std::runtime_error("no provider for " + name);
  }

  bool initialize(std::shared_ptr<Subsystem> subsystem) override {
    startupThread = static_cast<pid_t>(syscall(SYS_gettid));
    if (gate)
      gate->enterAndWait();
    if (refuse) {
      subsystem->setLastError(subsystem->getSubsystemName() + " refused to start.");
      return false;
    }
    return m_real.initialize(subsystem);
  }
  bool shutdown(std::shared_ptr<Subsystem> subsystem) override { return m_real.shutdown(subsystem); }
  void onSubsystemEvent(std::shared_ptr<Subsystem> subsystem, const std::string& dependencyName,
                        Subsystem::SubsystemEvent event) override {
    m_real.onSubsystemEvent(subsystem, dependencyName, event);
  }

  testsupport::Gate* gate = nullptr;
  bool refuse = false;
  // The thread that started this service: the engine's start-up thread.
  std::atomic<pid_t> startupThread{0};

private:
  SubsystemProvider& m_real;
};

// Only the first engine start of a process can succeed, and the providers
// keep their services as long as the process: a case that starts an engine
// runs `body` in a new process of this program, so that the program passes
// run whole as each case does alone.
template <class Body> void inOwnProcess(Body body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT((body(), std::exit(::testing::Test::HasFailure() ? 1 : 0)), ::testing::ExitedWithCode(0), "");
}

// Whether the thread of that id still runs in this process.
inline bool threadAlive(pid_t thread) {
  return access(("/proc/self/task/" + std::to_string(thread)).c_str(), F_OK) == 0;
}

// Ids of this process's threads right now.
inline std::set<pid_t> threadIds() {
  std::set<pid_t> ids;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.')
        ids.insert(static_cast<pid_t>(std::stoi(entry->d_name)));
    closedir(tasks);
  }
  return ids;
}

} // namespace facadetest
