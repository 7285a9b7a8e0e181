#pragma once
// The lazy loader of compressed bounding-box stores: it reads the whole file
// into a store of its own and serves one subtree per request on its thread,
// each round starting after a fixed delay, as a network source would.
// Every subtree is asked for once; requests are served in arrival order.

#include "engine/foundation/threading/Thread.h"
#include "engine/geodata/bbox/BBStore.h"

#include <boost/filesystem/path.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <tuple>

class DelayedLazyBBStoreIO : public Thread, public LazySparseQuadtreeIO {
public:
  // Opens the source (a failure leaves it empty and is not reported) and
  // starts the thread.
  DelayedLazyBBStoreIO(BBStore::CompressedTree* target, const boost::filesystem::path& path,
                       unsigned delayMs);
  // Ends the round in progress, then the thread.
  ~DelayedLazyBBStoreIO() override;

  // Returns once every request queued so far has been served.
  void waitForFinished() override;
  void requestBlock(unsigned x, unsigned y, unsigned level) override;
  void registerCallback(Callback callback) override;

  // Serves one request; runs on the loader thread with the mutex held.
  void getSubtree(unsigned x, unsigned y, unsigned level);

protected:
  void thread() override;
  void stop() override;

private:
  using Key = std::tuple<unsigned, unsigned, unsigned>;

  bool m_running = true;
  BBStore m_source;
  Callback m_callback;
  unsigned m_delayMs;
  BBStore::CompressedTree* m_target;
  std::set<Key> m_requested;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  // Signalled when the loader has emptied the queue.
  std::condition_variable m_drained;
  std::deque<Key> m_queue;
};
