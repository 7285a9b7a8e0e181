/*
 * Runs a subsystem's initialization callback, records the outcome and reports it through the
 * manager to the subsystems that listed this one as optional. The report is made on the calling
 * thread, so their callbacks have run by the time initialize() returns.
 */
#include "engine/foundation/framework/Subsystem.h"

#include "engine/foundation/framework/SubsystemManager.h"

#include <algorithm>

namespace {

// Stands in until a real callback is set: a subsystem started without one ends as
// InitializationFailed.
bool dummy_init() { return false; }
bool dummy_shutdown() { return false; }
void dummy_optional_subsystem_event(const std::string&, Subsystem::SubsystemEvent) {}

void appendUnlessListed(std::vector<std::string>& list, const std::string& name) {
  if (std::find(list.begin(), list.end(), name) == list.end())
    list.push_back(name);
}

} // namespace

Subsystem::Subsystem(const std::string& name, SubsystemManager& manager)
    : m_initialize(dummy_init), m_shutdown(dummy_shutdown), m_event(dummy_optional_subsystem_event),
      m_manager(manager), m_name(name) {}

void Subsystem::addRequiredDependency(const std::string& name) { appendUnlessListed(m_requiredDependencies, name); }

void Subsystem::addOptionalDependency(const std::string& name) { appendUnlessListed(m_optionalDependencies, name); }

bool Subsystem::initialize() {
  if (isInitialized())
    return true;
  // Reached when an empty callback was set in place of the default one; the state stays as it was.
  if (!m_initialize)
    throw std::bad_function_call();
  // The state changes before the events go out, so a dependent can lease
  // this subsystem's service from inside its event callback.
  if (!m_initialize()) {
    // Not final: only Initialized returns early above, so the next call runs the callback again.
    m_state = InitializationFailed;
    m_manager.submitSubsystemEvent(m_name, DependencyInitializationFailed);
    return false;
  }
  m_state = Initialized;
  m_manager.submitSubsystemEvent(m_name, DependencyInitialized);
  return true;
}

void Subsystem::submitSubsystemEvent(const std::string& name, SubsystemEvent event) {
  if (isInitialized() && m_event)
    m_event(name, event);
}

const char* Subsystem::badAnyCastMessage() { return "boost::bad_any_cast: failed conversion using boost::any_cast"; }
