/*
 * Registers subsystems, orders their start-up and leads a service key to the subsystem that serves
 * it. Registration feeds the dependency graph and refuses cycles; start-up takes the order from
 * that graph and gives it to a job, run on the caller's thread or on one of its own. Leasing a
 * service starts its subsystem on demand. The service registry has its own mutex, while the
 * subsystem table and the graph are used without a lock, so registration should be complete before
 * a background start-up runs.
 */
#include "engine/foundation/framework/SubsystemManager.h"

#include "engine/foundation/framework/SubsystemStartupJob.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"

#include <pthread.h>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

SubsystemManager::SubsystemManager() : m_ownSettings(std::make_unique<INIFile>()), m_settings(m_ownSettings.get()) {}

SubsystemManager::~SubsystemManager() = default;

// Throws where registerSubsystem returns false, so a caller always gets a registered subsystem.
// The name is checked first to give a duplicate its own message.
std::shared_ptr<Subsystem> SubsystemManager::createSubsystem(const std::string& name,
                                                             const std::vector<std::string>& requiredDependencies,
                                                             const std::vector<std::string>& optionalDependencies) {
  if (m_subsystems.count(name)) {
    const std::string message = "Subystem " + name + " already registered!";
    LOG_ERROR(message);
    throw std::runtime_error(message);
  }
  auto subsystem = std::make_shared<Subsystem>(name, *this);
  for (const auto& dependency : requiredDependencies)
    subsystem->addRequiredDependency(dependency);
  for (const auto& dependency : optionalDependencies)
    subsystem->addOptionalDependency(dependency);
  if (!registerSubsystem(subsystem)) {
    const std::string message = "Subystem " + name + " registration failed!";
    LOG_ERROR(message);
    throw std::runtime_error(message);
  }
  return subsystem;
}

bool SubsystemManager::registerSubsystem(std::shared_ptr<Subsystem> subsystem) {
  if (!subsystem)
    return false;
  const std::string name = subsystem->getSubsystemName();
  if (m_subsystems.count(name)) {
    LOG_ERROR("Failure to register " << name << " because a subsystem by this name was already registered.");
    return false;
  }
  const std::vector<std::string> required = subsystem->listRequiredDependencies();
  for (const auto& dependency : required)
    LOG_INFO(100, "Adding dependency " << dependency);

  // A refused registration leaves the graph as it was, so the manager stays usable.
  DependencyGraph before(m_graph);
  // Required names that are not registered yet get a vertex too, so subsystems may be registered
  // in any order. The gap matters only when an order is asked for.
  m_graph.addDependencies(name, required);
  // The graph had no cycle before this call, so one found now comes from the new edges. If B
  // requires A, registering A with B as a requirement is refused.
  if (m_graph.detectCycles()) {
    LOG_ERROR("Adding subsystem " << name
                                  << " introduced cycle in dependency graph! Registration of subsystem failed.");
    m_graph = std::move(before);
    return false;
  }

  // Plain pointers suffice because the table filled below shares ownership of the subsystem. This
  // comes after the cycle check, so a refused subsystem leaves no entry behind. Optional
  // dependencies stay out of the graph: they neither affect the order nor count as cycles.
  for (const auto& dependency : subsystem->listOptionalDependencies())
    m_optionalDependents.emplace(dependency, subsystem.get());
  m_subsystems[name] = subsystem;
  LOG_INFO(100, "Subsystems. " << m_graph);
  return true;
}

bool SubsystemManager::getStartupOrder(const std::string& name,
                                       std::vector<std::shared_ptr<Subsystem>>& order) const {
  if (!m_subsystems.count(name)) {
    LOG_ERROR("Subsystem " << name << " startup failed, because it is not registered.");
    return false;
  }
  // Cannot meet a cyclic graph, as registration keeps cycles out. The names cover the whole
  // connected group, so they may include subsystems that the named one does not require.
  const std::vector<std::string> names = m_graph.getStartupOrder(name);
  order.clear();
  for (const auto& member : names) {
    const auto found = m_subsystems.find(member);
    // A name that was required but never registered ends up here: with only A registered and A
    // requiring B, starting A fails on B. The order may already be partly filled by then, so it is
    // of use only when true is returned.
    if (found == m_subsystems.end()) {
      LOG_ERROR("No subsystem with the name " << member << " is registered with the SubsystemManager.");
      return false;
    }
    order.push_back(found->second);
  }
  return true;
}

// Blocks until the job is done.
bool SubsystemManager::startupSubsystem(const std::string& name) {
  std::vector<std::shared_ptr<Subsystem>> order;
  if (!getStartupOrder(name, order))
    return false;
  SubsystemStartupJob job(order, *this);
  return job.execute();
}

// Never returns null: when no order is found or no thread can be made, the caller gets a job built
// from the error message and can treat it like any other.
std::shared_ptr<SubsystemStartupProgress> SubsystemManager::startupSubsystemInBackground(const std::string& name) {
  std::vector<std::shared_ptr<Subsystem>> order;
  if (!getStartupOrder(name, order))
    return std::make_shared<SubsystemStartupJob>("No valid startup order found.", *this);

  auto job = std::make_shared<SubsystemStartupJob>(order, *this);
  try {
    // The thread keeps its own reference: the job outlives a caller that
    // drops it while the start-up runs.
    std::thread thread([job] {
      pthread_setname_np(pthread_self(), "startup");
      job->execute();
    });
    // Nobody joins this thread. The subsystems in the order refer back to this manager, so it has
    // to outlive the start-up.
    thread.detach();
  } catch (const std::system_error& e) {
    const std::string message = std::string("Could not start the start-up thread: ") + e.what();
    LOG_ERROR(message);
    return std::make_shared<SubsystemStartupJob>(message, *this);
  }
  return job;
}

void SubsystemManager::submitSubsystemEvent(const std::string& name, Subsystem::SubsystemEvent event) {
  const auto range = m_optionalDependents.equal_range(name);
  // Goes to each subsystem that listed the name as optional; those not Initialized themselves drop
  // the event and do not get it later.
  for (auto entry = range.first; entry != range.second; ++entry)
    entry->second->submitSubsystemEvent(name, event);
}

// Looks at direct requirements only and sorts the missing ones into two lists: if B is registered
// but not started and C is unknown, B goes to uninitialized and C to unregistered. Both lists are
// emptied first.
bool SubsystemManager::areDependenciesInitialized(const std::string& name, std::vector<std::string>& uninitialized,
                                                  std::vector<std::string>& unregistered) const {
  uninitialized.clear();
  unregistered.clear();
  const auto found = m_subsystems.find(name);
  if (found == m_subsystems.end()) {
    // An unknown subsystem is reported as its own missing entry, which tells this case from one
    // with nothing missing.
    unregistered.push_back(name);
    return false;
  }
  for (const auto& dependency : found->second->listRequiredDependencies()) {
    const auto required = m_subsystems.find(dependency);
    if (required == m_subsystems.end())
      unregistered.push_back(dependency);
    else if (!required->second->isInitialized())
      uninitialized.push_back(dependency);
  }
  return uninitialized.empty() && unregistered.empty();
}

std::shared_ptr<Subsystem> SubsystemManager::getSubsystem(const std::string& name) const {
  const auto found = m_subsystems.find(name);
  return found == m_subsystems.end() ? nullptr : found->second;
}

std::vector<std::string> SubsystemManager::listSubsystems() const {
  std::vector<std::string> names;
  for (const auto& entry : m_subsystems)
    names.push_back(entry.first);
  return names;
}

bool SubsystemManager::registerSubsystemAPI(const std::string& key, Subsystem* subsystem) {
  {
    std::lock_guard<std::mutex> lock(m_apiRegistryMutex);
    // The first registration of a key stays; a later one changes nothing and returns false.
    if (!m_apiRegistry.emplace(key, subsystem).second) {
      LOG_WARNING(10, "API for " << key << " registered twice.");
      return false;
    }
  }
  LOG_INFO(10, "Registered subsystem " << static_cast<const void*>(subsystem) << " for API with typeid " << key);
  return true;
}

Subsystem* SubsystemManager::subsystemForLease(const std::string& key) {
  Subsystem* subsystem = nullptr;
  {
    // Held for the lookup only. The start-up below may register services, which takes this same
    // mutex, so keeping it locked would deadlock.
    std::lock_guard<std::mutex> lock(m_apiRegistryMutex);
    const auto found = m_apiRegistry.find(key);
    if (found == m_apiRegistry.end())
      throw std::runtime_error("API with type id " + key + " not registered.");
    subsystem = found->second;
  }
  // Starts the subsystem's whole group on the calling thread, so a first lease can take as long as
  // that start-up. A subsystem that is already running skips this.
  if (!subsystem->isInitialized() && !startupSubsystem(subsystem->getSubsystemName()))
    throw std::runtime_error("Could not access API with type id " + key + ", because initialization failed.");
  LOG_INFO(10, "Got API with typeid " << key << " from " << subsystem->getSubsystemName());
  return subsystem;
}
