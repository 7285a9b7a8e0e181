#pragma once
// The process-wide list of providers, in order of registration. It owns no
// provider; each provider adds and removes itself.

#include <memory>
#include <mutex>
#include <vector>

class SubsystemManager;
class SubsystemProvider;

class SubsystemProviderRegistry {
public:
  void registerProvider(SubsystemProvider* provider);
  void unregisterProvider(SubsystemProvider* provider);

  // A new manager; every listed provider registers its subsystem with it, in
  // list order. An exception of a provider leaves and the manager is dropped.
  std::unique_ptr<SubsystemManager> createSubsystemManager();

  std::vector<SubsystemProvider*> listProviders() const;

private:
  // Providers may be constructed on several threads (function-local statics).
  mutable std::mutex m_mutex;
  std::vector<SubsystemProvider*> m_providers;
};
