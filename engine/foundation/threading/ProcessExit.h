#pragma once
// Threads of services that are still alive when the process ends (a manager
// left alive on purpose keeps its services) must not run while the process
// destroys its static objects: they read process-wide settings and tables.
// A service that starts such a thread hands a stop here; the process runs it
// at exit, before any static object made up to then is destroyed.

#include <functional>

namespace process_exit {

// `stop` must end the owner's threads and wait for them. Stops run at exit on
// the exiting thread, the latest first.
void stopAtExit(const void* owner, std::function<void()> stop);

// The owner stops its threads itself (it is going away): its stops no longer
// run. When one is running right now on another thread, waits for it to end.
void cancel(const void* owner);

// Runs every stop handed in so far, as exit does. For tests.
void stopAll();

} // namespace process_exit
