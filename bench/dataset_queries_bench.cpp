// The questions the level-of-detail traversal asks a streamed dataset for
// every node of every frame (does the cell exist, does it have children,
// how many crown levels lie below it), answered from a channel's index
// tree and version store of 20 trunk and 3 crown levels. The anchor is the
// tree's own cursor lookup of the same cells, the road local containers
// take. A frame visits a few thousand nodes: 4096 queries stand for one.

#include "engine/streaming/datasets/IndexTreeAdapter.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using korvaneNet::IndexTree;
using korvaneNet::IndexTreeAdapter;

struct Query {
  unsigned x, y, level;
};

// A mountain region: every cell of a 64 x 64 block of level-12 cells and
// their ancestors, as the traversal meets them (root first, by level).
struct Channel {
  Channel() {
    index.indexTree = std::make_shared<IndexTree>();
    index.indexTree->init(4, 20, 3);
    versions.versionStore = std::make_shared<VersionStore>();
    versions.versionStore->getQuadtree()->init(4, 20, 3);
    const unsigned base = 2000, side = 64, deepest = 12;
    for (unsigned level = 0; level <= deepest; ++level) {
      const unsigned shift = deepest - level;
      for (unsigned y = base >> shift; y <= (base + side - 1) >> shift; ++y)
        for (unsigned x = base >> shift; x <= (base + side - 1) >> shift; ++x) {
          index.indexTree->setData(x, y, level, static_cast<unsigned char>(1 + level % 4));
          versions.versionStore->getQuadtree()->setData(x, y, level, 3);
          if (queries.size() < 4096)
            queries.push_back({x, y, level});
        }
    }
    // Neighbours the traversal asks about and finds empty.
    for (unsigned i = 0; queries.size() < 4096; ++i)
      queries.push_back({base + side + i % 64, base + i / 64, deepest});
  }
  IndexTreeAdapter index, versions;
  std::vector<Query> queries;
};

Channel& channel() {
  static Channel c;
  return c;
}

template <typename F> void run(benchmark::State& state, F&& query) {
  const std::vector<Query>& queries = channel().queries;
  for (auto _ : state) {
    unsigned found = 0;
    for (const Query& q : queries)
      found += query(q);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(queries.size()));
}

void BM_TreeCursorHasData(benchmark::State& state) {
  IndexTree& tree = *channel().index.indexTree;
  run(state, [&](const Query& q) { return tree.hasData(q.x, q.y, q.level); });
}

void BM_IndexHasNode(benchmark::State& state) {
  const IndexTreeAdapter& adapter = channel().index;
  run(state, [&](const Query& q) { return adapter.hasData(q.x, q.y, q.level); });
}

void BM_VersionStoreHasNode(benchmark::State& state) {
  const IndexTreeAdapter& adapter = channel().versions;
  run(state, [&](const Query& q) { return adapter.hasData(q.x, q.y, q.level); });
}

// The four children, stopping at the first that exists.
void BM_IndexHasChildren(benchmark::State& state) {
  const IndexTreeAdapter& adapter = channel().index;
  run(state, [&](const Query& q) {
    const unsigned x = 2 * q.x, y = 2 * q.y, l = q.level + 1;
    return adapter.hasData(x, y, l) || adapter.hasData(x + 1, y, l) ||
           adapter.hasData(x, y + 1, l) || adapter.hasData(x + 1, y + 1, l);
  });
}

void BM_IndexCrownLevels(benchmark::State& state) {
  const IndexTreeAdapter& adapter = channel().index;
  run(state, [&](const Query& q) { return adapter.getCrownLevels(q.x, q.y, q.level); });
}

void BM_VersionStoreCrownLevels(benchmark::State& state) {
  const IndexTreeAdapter& adapter = channel().versions;
  run(state, [&](const Query& q) { return adapter.getCrownLevels(q.x, q.y, q.level); });
}

} // namespace

BENCHMARK(BM_TreeCursorHasData);
BENCHMARK(BM_IndexHasNode);
BENCHMARK(BM_VersionStoreHasNode);
BENCHMARK(BM_IndexHasChildren);
BENCHMARK(BM_IndexCrownLevels);
BENCHMARK(BM_VersionStoreCrownLevels);
BENCHMARK_MAIN();
