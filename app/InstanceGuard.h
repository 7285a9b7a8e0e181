#pragma once
// Keeps one running copy of the program per user. For now a placeholder:
// every process runs as the only instance, and a terminate request reaches
// no one.

class InstanceGuard {
public:
  static InstanceGuard* instance();

  // True when this process goes on to run; false when another instance
  // told it to quit.
  bool negotiateInstance();
  // Asks running instances to terminate.
  void sendTerminateMessage();
};
