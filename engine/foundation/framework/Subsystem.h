#pragma once
// A named unit that serves one engine service: its required and optional
// dependencies, its callbacks, its last error and, once started, the service
// object. Always held by std::shared_ptr; made by SubsystemManager.

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class SubsystemManager;

class Subsystem {
public:
  enum InitializationState { NotInitialized = 0, InitializationFailed = 1, Initialized = 2 };

  // What a started subsystem hears about one of its optional dependencies.
  // Only the first two are ever sent.
  enum SubsystemEvent { DependencyInitialized = 0, DependencyInitializationFailed = 1, DependencyShutdown = 2 };

  using InitializationCallback = std::function<bool()>;
  using ShutdownCallback = std::function<bool()>;
  using EventCallback = std::function<void(const std::string& name, SubsystemEvent event)>;

  Subsystem(const std::string& name, SubsystemManager& manager);
  Subsystem(const Subsystem&) = delete;
  Subsystem& operator=(const Subsystem&) = delete;

  const std::string& getSubsystemName() const { return m_name; }
  SubsystemManager* getManager() const { return &m_manager; }
  // Safe to poll from any thread while the start-up thread works.
  bool isInitialized() const { return m_state.load() == Initialized; }
  InitializationState getInitializationState() const { return static_cast<InitializationState>(m_state.load()); }

  void setLastError(const std::string& error) { m_lastError = error; }
  std::string getLastError() const { return m_lastError; }

  // Append unless already listed.
  void addRequiredDependency(const std::string& name);
  void addOptionalDependency(const std::string& name);
  std::vector<std::string> listRequiredDependencies() const { return m_requiredDependencies; }
  std::vector<std::string> listOptionalDependencies() const { return m_optionalDependencies; }

  void setInitializationCallback(InitializationCallback callback) { m_initialize = std::move(callback); }
  void setShutdownCallback(ShutdownCallback callback) { m_shutdown = std::move(callback); }
  void setSubsystemEventCallback(EventCallback callback) { m_event = std::move(callback); }

  // Runs the initialization callback unless already Initialized, records the
  // outcome and tells the optional dependents. Exceptions of the callback pass
  // through and leave the state as it was.
  bool initialize();

  // Passes the event to the callback, only while this subsystem is Initialized.
  void submitSubsystemEvent(const std::string& name, SubsystemEvent event);

  // The service object, stored by the provider while the subsystem starts.
  template <class T>
  void setAPI(std::shared_ptr<T> api) {
    m_api = std::move(api);
  }

  // The service as T; throws std::runtime_error when the subsystem holds no
  // service or one of another type.
  template <class T>
  std::shared_ptr<T> getAPI() const {
    if (const auto* held = std::any_cast<std::shared_ptr<T>>(&m_api))
      return *held;
    throw std::runtime_error(badAnyCastMessage());
  }

private:
  static const char* badAnyCastMessage();

  std::atomic<int> m_state{NotInitialized};
  InitializationCallback m_initialize;
  ShutdownCallback m_shutdown;
  EventCallback m_event;
  std::vector<std::string> m_requiredDependencies;
  std::vector<std::string> m_optionalDependencies;
  SubsystemManager& m_manager;
  std::any m_api;
  std::string m_name;
  std::string m_lastError;
};
