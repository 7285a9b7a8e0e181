#pragma once
// The subsystems of one engine instance: their dependency graph, start-up
// orders, optional-dependency events and the registry that maps a service
// interface type to the subsystem serving it.
//
// Threads: all registrations happen on one thread before the first start-up.
// A start-up runs on one thread (the background job's, or the caller of
// startupSubsystem). Other threads lease only after that start-up has ended.

#include "engine/foundation/framework/DependencyGraph.h"
#include "engine/foundation/framework/ServiceKey.h"
#include "engine/foundation/framework/Subsystem.h"
#include "engine/foundation/framework/SubsystemParameters.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class INIFile;
class SubsystemStartupProgress;

class SubsystemManager {
public:
  SubsystemManager();
  ~SubsystemManager();
  SubsystemManager(const SubsystemManager&) = delete;
  SubsystemManager& operator=(const SubsystemManager&) = delete;

  SubsystemParameters getParameters() const { return m_parameters; }
  void setParameters(const SubsystemParameters& parameters) { m_parameters = parameters; }

  // The engine-wide settings store the providers hand to their services:
  // the configuration service publishes the dataset's table into it, the
  // others read it. The engine's manager (SubsystemProvider's) is given the
  // process-wide store; a manager given none has an empty one of its own, so
  // tests that start services keep their settings to themselves. Set before
  // the first start-up; the store outlives the manager's services.
  INIFile& settings() const { return *m_settings; }
  void setSettings(INIFile& settings) { m_settings = &settings; }

  // Throws std::runtime_error when the name is taken or the registration
  // would close a cycle of required dependencies.
  std::shared_ptr<Subsystem> createSubsystem(const std::string& name,
                                             const std::vector<std::string>& requiredDependencies,
                                             const std::vector<std::string>& optionalDependencies);
  bool registerSubsystem(std::shared_ptr<Subsystem> subsystem);

  // The whole dependency group of name, each after all it requires.
  bool getStartupOrder(const std::string& name, std::vector<std::shared_ptr<Subsystem>>& order) const;

  // Starts the group of name on the calling thread.
  bool startupSubsystem(const std::string& name);
  // Starts the group of name on a detached thread and returns the job at
  // once. The manager must outlive that thread.
  std::shared_ptr<SubsystemStartupProgress> startupSubsystemInBackground(const std::string& name);

  // Tells every started subsystem listing name as optional dependency.
  void submitSubsystemEvent(const std::string& name, Subsystem::SubsystemEvent event);

  bool areDependenciesInitialized(const std::string& name, std::vector<std::string>& uninitialized,
                                  std::vector<std::string>& unregistered) const;

  // The subsystem of that name, or null.
  std::shared_ptr<Subsystem> getSubsystem(const std::string& name) const;
  // Names of all subsystems, in name order.
  std::vector<std::string> listSubsystems() const;

  // Records s as the subsystem serving T; false (first entry kept) when T
  // was registered already.
  template <class T>
  bool registerSubsystemAPI(Subsystem* subsystem) {
    return registerSubsystemAPI(serviceTypeKey<T>(), subsystem);
  }
  bool registerSubsystemAPI(const std::string& key, Subsystem* subsystem);

  // The service of type T, sharing ownership. Throws std::runtime_error when
  // no started subsystem serves T.
  template <class T>
  std::shared_ptr<T> leaseAPI() {
    return subsystemForLease(serviceTypeKey<T>())->template getAPI<T>();
  }

private:
  // Finds the subsystem registered for key and makes sure it has started.
  Subsystem* subsystemForLease(const std::string& key);

  SubsystemParameters m_parameters;
  std::unique_ptr<INIFile> m_ownSettings;
  INIFile* m_settings;
  std::map<std::string, std::shared_ptr<Subsystem>> m_subsystems;
  std::map<std::string, Subsystem*> m_apiRegistry;
  DependencyGraph m_graph;
  std::multimap<std::string, Subsystem*> m_optionalDependents;
  // Guards only the service registry: providers write it on the start-up
  // thread while hosts may already poll it.
  mutable std::mutex m_apiRegistryMutex;
};
