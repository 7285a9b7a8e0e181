#pragma once
// Receives the progress of a streamed collection's persistent-file
// synchronisation: bytes done of the total, then success or failure. Given
// by the host at start-up through the display information service and
// called on the streaming client's threads.

#include <cstdint>

class SyncPersistentsProgressCallback {
public:
  virtual ~SyncPersistentsProgressCallback() = default;
  virtual void progress(std::uint32_t done, std::uint32_t total) = 0;
  virtual void succeeded() = 0;
  virtual void failed() = 0;
};
