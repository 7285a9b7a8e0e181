#pragma once
// The base shared by the disk cache, its thread and its index.

#include "engine/streaming/Packet.h" // ResourceRevision

namespace korvaneNet {

class DiskCacheTypes {
public:
  virtual ~DiskCacheTypes() = default;
};

} // namespace korvaneNet
