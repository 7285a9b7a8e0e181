#pragma once
// Delivers the data records of the shapes a table of contents lists: asked
// for one shape id, a loader answers through its callback with the id and
// the record's bytes, at once or later on a thread of its own.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace shptoc {

class ShapeDataLoader {
public:
  using Callback = std::function<void(unsigned int, std::string)>;

  virtual ~ShapeDataLoader() = default;

  virtual void setCallback(Callback callback) = 0;
  // Asks for the record of a shape; the priority orders requests of loaders
  // that queue them.
  virtual void enqueueRequest(std::uint32_t id, float priority) = 0;
  // The same for each id in turn; a loader that queues them may take the
  // whole run at once.
  virtual void enqueueRequests(const std::vector<std::uint32_t>& ids, float priority);
  // Forgets the requests not yet sent. The database calls it when it files
  // its shapes anew, which asks again for every record they still lack: the
  // old requests would fetch each of those records a second time.
  virtual void dropQueuedRequests();

  // The callback every loader starts with.
  static void NoOpCallback(unsigned int id, std::string data);
};

} // namespace shptoc
