#pragma once
// Publishes a service object made beforehand (the engine facade's display
// information) to the framework like any provider-made service. Owned by
// whoever made it; leaves the provider registry when destroyed.

#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemProvider.h"

#include <memory>
#include <string>

template <class T>
class InstanceAPIProvider : public SubsystemProvider {
public:
  InstanceAPIProvider(const std::string& name, const std::string& flavor, std::shared_ptr<T> instance)
      : SubsystemProvider(name, flavor, {}, {}), m_instance(std::move(instance)) {}
  ~InstanceAPIProvider() override { detachFromSubsystems(); }

  // Never fails: hands the instance to the subsystem and registers it for T.
  bool initialize(std::shared_ptr<Subsystem> subsystem) override {
    subsystem->setAPI<T>(m_instance);
    subsystem->getManager()->template registerSubsystemAPI<T>(subsystem.get());
    return true;
  }

  bool shutdown(std::shared_ptr<Subsystem>) override { return true; }

private:
  std::shared_ptr<T> m_instance;
};
