/*
 * Keeps a list of raw provider pointers and builds a manager by having the providers register
 * their subsystems with it. Access to the list goes through one mutex, while the providers' own
 * registration work runs outside it. A provider must stay alive while a manager is being built
 * from the list.
 */
#include "engine/foundation/framework/SubsystemProviderRegistry.h"

#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemProvider.h"
#include "engine/foundation/util/Log.h"

#include <algorithm>

void SubsystemProviderRegistry::registerProvider(SubsystemProvider* provider) {
  if (!provider)
    return;
  LOG_INFO(10, "Registering provider for subsystem " << provider->getSubsystemName() << "["
                                                     << provider->getSubsystemFlavor() << "]");
  std::lock_guard<std::mutex> lock(m_mutex);
  if (std::find(m_providers.begin(), m_providers.end(), provider) != m_providers.end()) {
    LOG_ERROR("Provider instance " << static_cast<const void*>(provider) << " was already registered.");
    return;
  }
  m_providers.push_back(provider);
}

void SubsystemProviderRegistry::unregisterProvider(SubsystemProvider* provider) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_providers.empty())
    return;
  const auto found = std::find(m_providers.begin(), m_providers.end(), provider);
  if (found == m_providers.end()) {
    LOG_ERROR("Unregister called for provider instance " << static_cast<const void*>(provider)
                                                         << ", which was not registered.");
    return;
  }
  // The last element takes the free place: later providers change order.
  *found = m_providers.back();
  // Removing B from A, B, C, D leaves A, D, C. A provider that is itself last is assigned to
  // itself, then dropped.
  m_providers.pop_back();
}

std::unique_ptr<SubsystemManager> SubsystemProviderRegistry::createSubsystemManager() {
  auto manager = std::make_unique<SubsystemManager>();
  // The size is read anew under the mutex on each pass, so a provider added meanwhile is still
  // reached. registerWith runs unlocked because the mutex is not recursive: a provider constructed
  // inside that call would otherwise deadlock.
  for (std::size_t index = 0;; ++index) {
    SubsystemProvider* provider = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (index >= m_providers.size())
        break;
      provider = m_providers[index];
    }
    provider->registerWith(*manager);
  }
  return manager;
}

std::vector<SubsystemProvider*> SubsystemProviderRegistry::listProviders() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_providers;
}
