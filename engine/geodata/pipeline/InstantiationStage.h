#pragma once
// Decodes cell bytes into instances with each entry's stream instantiator
// and hands the entry to its cache for delivery. One InstantiationStage
// decodes for every channel of the process.

#include "engine/geodata/pipeline/PipelineStage.h"

class InstantiationStage : public PipelineStage {
public:
  InstantiationStage();

  // Only for a closing channel (remove_cache): the entry's bytes go back
  // to its cache, which discards them with the entry.
  void remove(CacheEntryT* entry) override;
  // Stage thread: decode, then deliver. True when delivered in the frame
  // that asked; false when that frame had passed and the entry was parked.
  bool promote(CacheEntryT* entry) override;
  bool demote(CacheEntryT* entry) override;

protected:
  // A decoded entry belongs to its cache from delivery on: not touched here.
  void after_promotion(CacheEntryT* entry, bool promoted) override;
};
