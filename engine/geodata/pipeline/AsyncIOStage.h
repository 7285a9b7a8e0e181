#pragma once
// Asks back ends that read asynchronously (the streaming client's network
// back end) for cells, at most 8 requests in flight for the process, and
// takes the answers through callbacks on the back end's threads. One
// AsyncIOStage serves all such channels.
//
// Every request handed out carries a ticket. The ticket outlives the
// stage, so an answer that comes after its channel closed or after the
// stage is gone only gives its in-flight place back; an answer running
// while its channel closes is waited for.

#include "engine/geodata/pipeline/PipelineStage.h"
#include "engine/geodata/quadtree/QuadtreeIO.h"

#include <deque>
#include <memory>
#include <utility>

class PipelineContext;

class AsyncIOStage : public PipelineStage {
public:
  static constexpr unsigned kMaxInFlight = 8;
  static constexpr unsigned kSnapshotSize = 64;
  using Pending = std::deque<std::pair<CacheEntryT*, unsigned>>;
  struct Tracker;
  struct Ticket;

  // Refused requests are counted by the context (the process-wide one
  // when null).
  explicit AsyncIOStage(PipelineContext* context = nullptr);
  // Answers still to come are turned away; answers running are waited for.
  ~AsyncIOStage() override;

  // Withdraws the cache's requests at its back end, lets go of the ones
  // still out, then takes its queued entries.
  void remove_cache(CacheEntryOwner* cache) override;
  // Stage thread: dispatches the most urgent of at most 64 entries.
  void process_queue() override;
  bool promote(CacheEntryT*) override { return false; }
  bool demote(CacheEntryT* entry) override;

  void process_list(Pending& pending);
  // True while 8 requests are still out after waiting up to 1 ms.
  bool waitInFlightCount();
  bool async_process_io_request(CacheEntryT* entry);

  // Back end's thread.
  void async_completed(CacheEntryT* entry, utils::ByteBuffer bytes, unsigned offset);
  void async_error(CacheEntryT* entry);
  void async_canceled(CacheEntryT* entry);

  unsigned inFlight() const;
  // The most requests that were out at once since the stage was made.
  unsigned maxInFlight() const;

private:
  void withdraw(CacheEntryT* entry, EntryFailure why);

  std::shared_ptr<Tracker> m_tracker;
  PipelineContext& m_context;
};

// The completion of one request; belongs to the back end once handed over.
// Destroyed without an answer it counts as a withdrawal.
class finalisation_callback : public ASyncCallback {
public:
  finalisation_callback(std::shared_ptr<AsyncIOStage::Tracker> tracker,
                        std::shared_ptr<AsyncIOStage::Ticket> ticket);
  ~finalisation_callback() override;
  void io_completed(utils::ByteBuffer bytes, unsigned offset) override;
  void io_error(ErrorCode code) override;
  void io_canceled() override;

private:
  std::shared_ptr<AsyncIOStage::Tracker> m_tracker;
  std::shared_ptr<AsyncIOStage::Ticket> m_ticket;
  bool m_answered = false;
};
