/*
 * Answers existence and depth queries from whichever tree is set, trying the version store first;
 * with neither set, there is no data and no crown level.
 */
#include "engine/streaming/datasets/IndexTreeAdapter.h"

namespace korvaneNet {

namespace {

const unsigned short kNoRevision = 0xFFFF;
const unsigned char kNoIndex = 0xFF;

} // namespace

bool IndexTreeAdapter::hasData(unsigned x, unsigned y, unsigned level) const {
  if (versionStore) {
    const std::shared_ptr<VersionStore::Tree> tree = versionStore->getQuadtree();
    unsigned short revision = kNoRevision;
    return tree && tree->peekData(x, y, level, revision) == 0 && revision != kNoRevision;
  }
  if (indexTree) {
    unsigned char value = kNoIndex;
    return indexTree->peekData(x, y, level, value) == 0 && value != kNoIndex && value != 0;
  }
  return false;
}

std::uint32_t IndexTreeAdapter::getCrownLevels(unsigned x, unsigned y, unsigned level) const {
  if (versionStore) {
    const std::shared_ptr<VersionStore::Tree> tree = versionStore->getQuadtree();
    if (!tree)
      return 0;
    // Signed: an empty tree (0 levels) must not wrap round.
    const long long last = static_cast<long long>(tree->trunkLevels()) + tree->crownLevels() - 1;
    const long long at = level;
    // With 3 trunk and 5 crown levels, last is 7: level 2 gives 5, level 7 gives 0, and levels 1
    // and 8 fall outside and give 0. Neither x nor y plays a part.
    if (at < static_cast<long long>(tree->trunkLevels()) - 1 || at > last)
      return 0;
    return static_cast<std::uint32_t>(last - at);
  }
  if (indexTree) {
    unsigned char value = kNoIndex;
    // 0 marks a stored cell without data: no crown levels either.
    if (indexTree->peekData(x, y, level, value) != 0 || value == kNoIndex || value == 0)
      return 0;
    // A byte of 4 means 3 crown levels, a byte of 1 means data with none below.
    return value - 1u;
  }
  return 0;
}

} // namespace korvaneNet
