#pragma once
// Source of the block streams of a lazily loaded sparse quadtree: the user
// asks for the subtree holding a cell and receives its block stream through
// the registered callback, which passes it to deserializeSubtree.

#include "engine/foundation/util/ByteBuffer.h"

#include <functional>

class LazySparseQuadtreeIO {
public:
  using Callback =
      std::function<void(unsigned x, unsigned y, unsigned level, const utils::ByteBuffer& block)>;

  virtual ~LazySparseQuadtreeIO() = default;
  virtual void waitForFinished() = 0;
  virtual void requestBlock(unsigned x, unsigned y, unsigned level) = 0;
  virtual void registerCallback(Callback callback) = 0;
};
