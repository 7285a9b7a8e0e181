#pragma once
// Scope guards for a test that changes process-wide state (a switch, a hook,
// a default): the old state comes back when the scope ends, also when a
// failed assertion ends the test early, so nothing spills into what runs
// after it in the same process.
//
//   testsupport::Restore offline(StartupOptions::instance()->state().offline, true);
//   testsupport::AtScopeEnd timeout([] { TrackRecorder::setNoPositionTimeout(20000); });

#include <utility>

namespace testsupport {

// Keeps a variable's value and writes it back at the end of the scope.
template <typename T>
class Restore {
public:
  explicit Restore(T& variable) : m_variable(variable), m_saved(variable) {}
  // Sets the variable to `value` for the scope.
  Restore(T& variable, T value) : Restore(variable) { m_variable = std::move(value); }
  ~Restore() { end(); }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

  // Writes the old value back now, for a test that goes on without the change.
  void end() {
    if (m_armed)
      m_variable = m_saved;
    m_armed = false;
  }

private:
  T& m_variable;
  T m_saved;
  bool m_armed = true;
};

// Runs `undo` at the end of the scope: for state set through a function.
template <typename Undo>
class AtScopeEnd {
public:
  explicit AtScopeEnd(Undo undo) : m_undo(std::move(undo)) {}
  ~AtScopeEnd() { m_undo(); }
  AtScopeEnd(const AtScopeEnd&) = delete;
  AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
  Undo m_undo;
};

} // namespace testsupport
