#pragma once
// What the dispatch thread of one data-server connection calls on its
// connection. The streaming client's protocol implements it; tests use a
// scripted fake. All three calls run on the dispatch thread.

#include "engine/foundation/threading/ConnectionError.h"

namespace korvaneNet {

class DispatchTarget {
public:
  virtual ~DispatchTarget() = default;

  // Waits up to timeout seconds for one received answer and hands it on.
  // False when none came or it could not be handled; a ConnectionError ends
  // the dispatching until the connection is restored.
  virtual bool waitForCompletedRequest(float timeout) = 0;

  // Re-establishes the connection; false when it gives up, after which the
  // dispatch thread tries again one second later. An implementation that
  // retries inside should give up once the thread's isStopRequested() is
  // true, so that closing the connection is not held up.
  virtual bool reconnect() = 0;

  // Told once for each connection error that ended the dispatching.
  virtual void notifyError(const ConnectionError& error) = 0;
};

} // namespace korvaneNet
