#pragma once
// A dataset engine for bridge tests: a real KorvaneApplication whose
// start-up makes only the services the test hands in. Constructing it takes
// every provider the facade registered out of the process-wide registry (the
// seam), so the start-up runs on the facade's own thread and splash service
// but over fakes; the destructor puts the real providers back. The real
// facade stays for the end-to-end tests, which simply do not use this.
//
// Threads: the test's (GUI) thread; the start-up runs in the background as
// in the program.

#include "engine/foundation/framework/Subsystem.h"
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemProvider.h"

#include <boost/filesystem/path.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class KorvaneApplication;
class SubsystemProvider;

namespace testsupport {
class Gate;
}

namespace bridgetest {

class FakeEngine {
public:
  // `folder` is the dataset's base folder (no configuration needs to be there).
  explicit FakeEngine(const boost::filesystem::path& folder);
  ~FakeEngine();
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  // Before start(): the engine offers `service` as its service T, under the
  // subsystem name `name` ("NavigationAPI", ...).
  template <class T>
  void provide(const std::string& name, std::shared_ptr<T> service) {
    m_pending[name] = [name, service](std::vector<std::string> dependencies) -> std::unique_ptr<SubsystemProvider> {
      return std::make_unique<ServiceProvider<T>>(name, service, std::move(dependencies));
    };
  }
  // Before start(): the start-up fails with "<name> refused to start." when
  // it reaches that subsystem.
  void refuse(const std::string& name);
  // Before start(): the start-up waits at that subsystem until the gate opens.
  void hold(const std::string& name, testsupport::Gate& gate);

  // Starts the engine in the background. The subsystems the start-up
  // requires and no test provided start empty: their accessors throw. The
  // start-up starts only what it requires, so those depend on every other
  // provided service.
  void start();

  // Shared with the viewer that holds it, as in the program.
  std::shared_ptr<KorvaneApplication> application() const { return m_application; }

private:
  // Hands a test's service to the framework like any provider-made one.
  template <class T>
  class ServiceProvider : public SubsystemProvider {
  public:
    ServiceProvider(const std::string& name, std::shared_ptr<T> service, std::vector<std::string> dependencies)
        : SubsystemProvider(name, "fake", std::move(dependencies), {}), m_service(std::move(service)) {}
    ~ServiceProvider() override { detachFromSubsystems(); }
    bool initialize(std::shared_ptr<Subsystem> subsystem) override {
      subsystem->setAPI<T>(m_service);
      subsystem->getManager()->template registerSubsystemAPI<T>(subsystem.get());
      return true;
    }
    bool shutdown(std::shared_ptr<Subsystem>) override { return true; }

  private:
    std::shared_ptr<T> m_service;
  };

  using MakeProvider = std::function<std::unique_ptr<SubsystemProvider>(std::vector<std::string>)>;
  void standIn(const std::string& name, bool refuse, testsupport::Gate* gate);

  boost::filesystem::path m_folder;
  std::shared_ptr<KorvaneApplication> m_application;
  std::vector<SubsystemProvider*> m_realProviders;
  // By subsystem name; made by start().
  std::map<std::string, MakeProvider> m_pending;
  std::vector<std::unique_ptr<SubsystemProvider>> m_providers;
};

} // namespace bridgetest
