#pragma once
// Engine services started by a test as if its process were new. Every
// provider enters the one process-wide registry and keeps the service it
// made for its own life: a second start in one process fails, and providers
// that other tests registered join the start-up group. The providers here
// are the test's own objects in a registry of the test's own, and the
// services they made go with them.
//
// Declare the object before the manager it creates and before whatever holds
// the services, so that those go first.

#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemProvider.h"
#include "engine/foundation/framework/SubsystemProviderRegistry.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class Providers {
public:
  Providers() = default;
  Providers(const Providers&) = delete;
  Providers& operator=(const Providers&) = delete;
  // The last one added goes first: a service before the ones it uses.
  ~Providers() {
    while (!m_providers.empty()) {
      m_registry.unregisterProvider(m_providers.back().get());
      m_providers.pop_back();
    }
  }

  template <class P, class... Args>
  P& add(Args&&... args) {
    auto provider = std::make_unique<P>(std::forward<Args>(args)...);
    P& added = *provider;
    m_registry.registerProvider(provider.get());
    m_providers.push_back(std::move(provider));
    return added;
  }

  // Lists a provider the test keeps itself; it must outlive the manager.
  void use(SubsystemProvider& provider) { m_registry.registerProvider(&provider); }

  // How many providers of that subsystem the process-wide registry lists.
  static std::size_t registered(const std::string& name) {
    std::size_t count = 0;
    for (SubsystemProvider* provider : SubsystemProvider::globalRegistry().listProviders())
      count += provider->getSubsystemName() == name;
    return count;
  }

  // A manager of these providers alone, with a settings store of its own.
  std::unique_ptr<SubsystemManager> createSubsystemManager() {
    return m_registry.createSubsystemManager();
  }

private:
  SubsystemProviderRegistry m_registry;
  std::vector<std::unique_ptr<SubsystemProvider>> m_providers;
};

} // namespace testsupport
