#pragma once
// The provider of a service interface T: a concrete provider supplies only
// createAPIInstance. The provider keeps the service it made for its whole
// life and refuses to make a second one.

#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemProvider.h"
#include "engine/foundation/util/Log.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

template <class T>
class SubsystemAPIProvider : public SubsystemProvider {
public:
  SubsystemAPIProvider(const std::string& name, const std::string& flavor)
      : SubsystemProvider(name, flavor, {}, {}) {}
  SubsystemAPIProvider(const std::string& name, const std::string& flavor,
                       std::vector<std::string> dependencies,
                       std::vector<std::string> optionalDependencies = {})
      : SubsystemProvider(name, flavor, std::move(dependencies), std::move(optionalDependencies)) {}
  ~SubsystemAPIProvider() override { detachFromSubsystems(); }

  bool initialize(std::shared_ptr<Subsystem> subsystem) override {
    if (m_api) {
      LOG_ERROR("API of subsystem " << getSubsystemName() << "[ flavor " << getSubsystemFlavor()
                                    << "] already created!");
      return false;
    }
    // Exceptions pass through to whoever runs the start-up.
    if (!createAPIInstance(subsystem, m_api)) {
      LOG_ERROR("Failure to create subsystem API.");
      return false;
    }
    subsystem->setAPI<T>(m_api);
    subsystem->getManager()->template registerSubsystemAPI<T>(subsystem.get());
    return true;
  }

  bool shutdown(std::shared_ptr<Subsystem>) override {
    if (m_api && m_api.use_count() == 1) {
      m_api.reset();
      return true;
    }
    LOG_ERROR("API of subsystem " << getSubsystemName() << "[ flavor " << getSubsystemFlavor()
                                  << "] is still in use during shutdown!");
    return false;
  }

protected:
  // Makes the service into out (the provider's own m_api) and returns true;
  // on failure records the reason with Subsystem::setLastError and returns false.
  virtual bool createAPIInstance(std::shared_ptr<Subsystem> subsystem, std::shared_ptr<T>& out) = 0;

  std::shared_ptr<T> m_api;
};
