#include "engine/foundation/framework/SubsystemProvider.h"

#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemProviderRegistry.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

const char* const kUnknownException = "Unknown exception occured.";

// Lets a bound callback reach its provider only while the provider lives; a
// subsystem may outlive the provider it was made by (a manager lives on after
// the engine that owned the display information provider).
std::shared_ptr<SubsystemProvider*> lockProvider(const std::weak_ptr<SubsystemProvider*>& binding,
                                                 const std::shared_ptr<Subsystem>& subsystem) {
  auto provider = binding.lock();
  if (!provider) {
    const std::string message = "Provider of subsystem " + subsystem->getSubsystemName() + " no longer exists.";
    LOG_ERROR(message);
    subsystem->setLastError(message);
  }
  return provider;
}

} // namespace

SubsystemProvider::SubsystemProvider(const std::string& name, const std::string& flavor,
                                     std::vector<std::string> dependencies,
                                     std::vector<std::string> optionalDependencies)
    : m_subsystemName(name), m_subsystemFlavor(flavor), m_dependencies(std::move(dependencies)),
      m_optionalDependencies(std::move(optionalDependencies)),
      m_binding(std::make_shared<SubsystemProvider*>(this)) {
  globalRegistry().registerProvider(this);
}

SubsystemProvider::~SubsystemProvider() {
  detachFromSubsystems();
  globalRegistry().unregisterProvider(this);
}

SubsystemProviderRegistry& SubsystemProvider::globalRegistry() {
  // Made before the first provider, so it is destroyed after the last one
  // that lives until process exit.
  static SubsystemProviderRegistry s_GlobalSubsystemRegistry;
  return s_GlobalSubsystemRegistry;
}

std::unique_ptr<SubsystemManager> SubsystemProvider::createSubsystemManager() {
  std::unique_ptr<SubsystemManager> manager = globalRegistry().createSubsystemManager();
  // The process-wide providers serve the process-wide configuration.
  manager->setSettings(*INIFile::instance());
  return manager;
}

void SubsystemProvider::detachFromSubsystems() {
  if (!m_binding)
    return;
  std::weak_ptr<SubsystemProvider*> watch = m_binding;
  m_binding.reset();
  // A callback that locked the token before the reset is still running on
  // the start-up thread; this object must stay whole until it returns.
  while (!watch.expired())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void SubsystemProvider::addDependency(const std::string& name) {
  if (m_registered)
    throw std::runtime_error("Can not add dependency to already registered subsystem.");
  m_dependencies.push_back(name);
}

void SubsystemProvider::addOptionalDependency(const std::string& name) {
  if (m_registered)
    throw std::runtime_error("Can not add dependency to already registered subsystem.");
  m_optionalDependencies.push_back(name);
}

void SubsystemProvider::registerWith(SubsystemManager& manager) {
  const std::vector<std::string> required = m_dependencies;
  const std::vector<std::string> optional = m_optionalDependencies;
  std::shared_ptr<Subsystem> subsystem = manager.createSubsystem(m_subsystemName, required, optional);

  // Weak references both ways: the subsystem holds its callbacks, and a
  // callback holding the subsystem would keep it alive for ever.
  const std::weak_ptr<SubsystemProvider*> binding = m_binding;
  const std::weak_ptr<Subsystem> weakSubsystem = subsystem;
  subsystem->setInitializationCallback([binding, weakSubsystem]() -> bool {
    const auto self = weakSubsystem.lock();
    if (!self)
      return false;
    const auto provider = lockProvider(binding, self);
    return provider && (*provider)->dispatchInitialize(self);
  });
  subsystem->setShutdownCallback([binding, weakSubsystem]() -> bool {
    const auto self = weakSubsystem.lock();
    if (!self)
      return false;
    const auto provider = lockProvider(binding, self);
    return provider && (*provider)->dispatchShutdown(self);
  });
  subsystem->setSubsystemEventCallback(
      [binding, weakSubsystem](const std::string& name, Subsystem::SubsystemEvent event) {
        const auto self = weakSubsystem.lock();
        if (!self)
          return;
        if (const auto provider = binding.lock())
          (*provider)->dispatchSubsystemEvent(self, name, event);
      });
  m_registered = true;
}

bool SubsystemProvider::dispatchInitialize(std::shared_ptr<Subsystem> subsystem) {
  if (!initialize(subsystem)) {
    LOG_ERROR("Initialization of " << m_subsystemName << " failed.");
    return false;
  }
  return true;
}

bool SubsystemProvider::dispatchShutdown(std::shared_ptr<Subsystem> subsystem) { return shutdown(subsystem); }

void SubsystemProvider::dispatchSubsystemEvent(std::shared_ptr<Subsystem> subsystem,
                                               const std::string& dependencyName, Subsystem::SubsystemEvent event) {
  onSubsystemEvent(subsystem, dependencyName, event);
}

void SubsystemProvider::onSubsystemEvent(std::shared_ptr<Subsystem>, const std::string&,
                                         Subsystem::SubsystemEvent event) {
  LOG_INFO(100, m_subsystemName << " received event " << static_cast<int>(event));
}

bool SubsystemProvider::createCatching(const std::shared_ptr<Subsystem>& subsystem, bool catchAnyOther,
                                       const std::function<bool()>& create) {
  try {
    return create();
  } catch (const std::runtime_error& e) {
    LOG_ERROR(e.what());
    subsystem->setLastError(e.what());
    return false;
  } catch (...) {
    if (!catchAnyOther)
      throw;
    LOG_ERROR(kUnknownException);
    subsystem->setLastError(kUnknownException);
    return false;
  }
}
