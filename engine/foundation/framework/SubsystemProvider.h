#pragma once
// A provider knows how to make one engine service. Providers enter the one
// process-wide registry by themselves when constructed and leave it when
// destroyed; a SubsystemManager is built from whatever is registered.

#include "engine/foundation/framework/Subsystem.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class SubsystemManager;
class SubsystemProviderRegistry;

class SubsystemProvider {
public:
  SubsystemProvider(const std::string& name, const std::string& flavor, std::vector<std::string> dependencies,
                    std::vector<std::string> optionalDependencies);
  virtual ~SubsystemProvider();
  SubsystemProvider(const SubsystemProvider&) = delete;
  SubsystemProvider& operator=(const SubsystemProvider&) = delete;

  virtual bool initialize(std::shared_ptr<Subsystem> subsystem) = 0;
  virtual bool shutdown(std::shared_ptr<Subsystem> subsystem) = 0;
  // Runs on the start-up thread when an optional dependency has started or
  // failed; the default only logs.
  virtual void onSubsystemEvent(std::shared_ptr<Subsystem> subsystem, const std::string& dependencyName,
                                Subsystem::SubsystemEvent event);

  // Throw std::runtime_error once the provider has been registered with a manager.
  void addDependency(const std::string& name);
  void addOptionalDependency(const std::string& name);

  std::string getSubsystemName() const { return m_subsystemName; }
  std::string getSubsystemFlavor() const { return m_subsystemFlavor; }
  std::vector<std::string> getDependencies() const { return m_dependencies; }
  std::vector<std::string> getOptionalDependencies() const { return m_optionalDependencies; }

  // Creates this provider's subsystem in the manager and binds its callbacks
  // to this provider. Exceptions of the manager pass through.
  void registerWith(SubsystemManager& manager);

  bool dispatchInitialize(std::shared_ptr<Subsystem> subsystem);
  bool dispatchShutdown(std::shared_ptr<Subsystem> subsystem);
  void dispatchSubsystemEvent(std::shared_ptr<Subsystem> subsystem, const std::string& dependencyName,
                              Subsystem::SubsystemEvent event);

  // A new manager with a subsystem for every registered provider, its
  // services given the process-wide settings store.
  static std::unique_ptr<SubsystemManager> createSubsystemManager();
  static SubsystemProviderRegistry& globalRegistry();

protected:
  // Stops the callbacks bound by registerWith from reaching this object,
  // waiting for one that runs on another thread right now. The most derived
  // destructor with state of its own calls it first; calling it again is harmless.
  void detachFromSubsystems();

  // The error conventions of createAPIInstance: a std::runtime_error becomes
  // an error line with its message, the subsystem's last error and false;
  // with catchAnyOther, every other exception becomes "Unknown exception
  // occured." likewise. Without it other exceptions pass through.
  static bool createCatching(const std::shared_ptr<Subsystem>& subsystem, bool catchAnyOther,
                             const std::function<bool()>& create);

private:
  std::string m_subsystemName;
  std::string m_subsystemFlavor;
  bool m_registered = false;
  std::vector<std::string> m_dependencies;
  std::vector<std::string> m_optionalDependencies;
  // Callbacks hold a weak reference to this token, never to the provider.
  std::shared_ptr<SubsystemProvider*> m_binding;
};
