#include "app/InstanceGuard.h"

#include "engine/foundation/util/Log.h"

InstanceGuard* InstanceGuard::instance() {
  static InstanceGuard theGuard;
  return &theGuard;
}

bool InstanceGuard::negotiateInstance() {
  LOG_INFO(10, "instance guard: running as the master instance");
  return true;
}

void InstanceGuard::sendTerminateMessage() {
  LOG_INFO(0, "instance guard: no terminate request sent, other instances are not tracked yet");
}
