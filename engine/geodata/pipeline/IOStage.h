#pragma once
// Reads cells synchronously from back ends that cannot read asynchronously
// (local container files). One IOStage serves all such channels.

#include "engine/geodata/pipeline/PipelineStage.h"

class IOStage : public PipelineStage {
public:
  IOStage();

  // Stage thread: the current frame's requests first (most urgent first),
  // then those of one and two frames ago; entries no request renewed for
  // three frames are dropped unread.
  void process_queue() override;
  bool promote(CacheEntryT* entry) override { return sync_process_io_request(entry); }
  bool demote(CacheEntryT* entry) override;

  bool sync_process_io_request(CacheEntryT* entry);
  bool sync_read_cache_entry(CacheEntryT* entry);
};
