// The pipeline context: stages and their threads shared by the caches of
// one context and kept apart between contexts, the shared caches made on
// demand, and the render-thread queue that the caches' instantiators use.

#include "engine/foundation/ini/INIFile.h"
#include "engine/geodata/pipeline/CacheGroup.h"
#include "engine/geodata/pipeline/CacheKeeper.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/geodata/pipeline/QuadtreeCache.h"
#include "engine/geodata/tests/PipelineTestFakes.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <memory>

using pipelinetest::CountingInstantiator;
using pipelinetest::DecoderStats;
using pipelinetest::FakeSyncIO;
using testsupport::waitFor;

namespace {

// Builds a cache with a single channel on the given back end and context. Without a prototype it
// makes a counting one with stats of its own. The prototype goes in as a raw pointer and no test
// deletes it afterwards.
std::unique_ptr<QuadtreeCache> openCache(QuadtreeIO& io, PipelineContext* context,
                                         StreamInstantiator* prototype = nullptr,
                                         std::shared_ptr<CacheGroup> group = nullptr) {
  std::unique_ptr<QuadtreeCache> cache(
      new QuadtreeCache(3, QuadtreeCache::DEFAULT_CACHING, 0, context));
  if (!prototype)
    prototype = new CountingInstantiator(std::make_shared<DecoderStats>());
  // EXPECT rather than ASSERT: a fatal gtest assertion needs a function returning void, and this
  // one returns the cache.
  EXPECT_TRUE(cache->initChannel(prototype, &io, true, group, nullptr));
  return cache;
}

class NoteCallback : public Callback {
public:
  void execute() override {}
};

// Queues one callback for the render thread whenever its instance goes.
class QueueingInstantiator : public CountingInstantiator {
public:
  using CountingInstantiator::CountingInstantiator;
  // Runs when an instance goes, for example on eviction; the push lands in the queue of whichever
  // context this instantiator is bound to.
  void delete_instance() override {
    pipelineContext().glCallbacks().push(std::make_unique<NoteCallback>());
    CountingInstantiator::delete_instance();
  }
  // The override keeps clones queueing. The inherited clone would make a plain
  // CountingInstantiator, whose delete_instance pushes nothing, and the eviction test would count
  // 0 callbacks.
  StreamInstantiator* clone() const override {
    return new QueueingInstantiator(std::make_shared<DecoderStats>());
  }
};

} // namespace

TEST(PipelineContextTest, StagesAreSharedWithinAContextAndNotAcross) {
  FakeSyncIO io(3, 0);
  PipelineContext first, second;
  // Set before the first cache of this context is opened, so its decoding stage starts with two
  // threads.
  second.setInstantiationThreads(2);
  auto a = openCache(io, &first);
  auto b = openCache(io, &first);
  auto c = openCache(io, &second);
  EXPECT_EQ(&a->context(), &first);
  EXPECT_EQ(a->stage_at(0), b->stage_at(0));
  EXPECT_EQ(a->stage_at(1), b->stage_at(1));
  EXPECT_NE(a->stage_at(0), c->stage_at(0));
  EXPECT_NE(a->stage_at(1), c->stage_at(1));
  // One IO and one decoding thread; one IO and two decoding threads.
  EXPECT_TRUE(waitFor([&] { return first.liveThreads() == 2 && second.liveThreads() == 3; }));
  // The only cache of the second context goes. The count is compared at once, without polling, so
  // its threads must have ended by the time the cache's destructor returns.
  c.reset();
  EXPECT_EQ(second.liveThreads(), 0);
  EXPECT_EQ(first.liveThreads(), 2);
  // Holds only while no other test in this process keeps a cache open on the process-wide context.
  EXPECT_EQ(PipelineContext::shared().liveThreads(), 0);
}

TEST(PipelineContextTest, ACacheWithoutContextUsesTheProcessWideOne) {
  QuadtreeCache cache(3, QuadtreeCache::DEFAULT_CACHING, 0);
  EXPECT_EQ(&cache.context(), &PipelineContext::shared());
  EXPECT_EQ(&PipelineContext::orShared(nullptr), &PipelineContext::shared());
  // Given to no cache, so it stays unbound and the test has to delete it.
  StreamInstantiator* unbound = new CountingInstantiator(std::make_shared<DecoderStats>());
  EXPECT_EQ(&unbound->pipelineContext(), &PipelineContext::shared());
  delete unbound;
}

TEST(PipelineContextTest, SettingsAreTheGivenStoreTheProcessWideOneOrTheContextsOwn) {
  EXPECT_EQ(&PipelineContext::shared().settings(), INIFile::instance());
  INIFile given;
  PipelineContext withGiven(given);
  EXPECT_EQ(&withGiven.settings(), &given);
  PipelineContext first, second;
  EXPECT_NE(&first.settings(), &second.settings());
  EXPECT_NE(&first.settings(), INIFile::instance());
  EXPECT_TRUE(first.settings().getKeys().empty());
}

TEST(PipelineContextTest, SharedCachesAreMadeOnDemand) {
  PipelineContext context;
  int groups = 0, keepers = 0;
  auto makeGroup = [&] {
    ++groups;
    return std::make_shared<CacheGroup>(LRU, 10, 1000);
  };
  auto makeKeeper = [&] {
    ++keepers;
    return std::make_unique<quadcache::CacheKeeper>(10, 1000);
  };
  // The context does not keep the group alive itself: once the last holder lets go, the next call
  // runs the factory again, which takes the count from 1 to 2.
  std::shared_ptr<CacheGroup> group = context.sharedInstanceCache(makeGroup);
  EXPECT_EQ(context.sharedInstanceCache(makeGroup), group);
  EXPECT_EQ(groups, 1);
  // Nobody holds it any more: the next user gets a new one.
  group.reset();
  EXPECT_TRUE(context.sharedInstanceCache(makeGroup));
  EXPECT_EQ(groups, 2);

  // Unlike the group, the keeper comes back as a plain pointer and stays with the context, so a
  // second call returns the same one without running the factory.
  quadcache::CacheKeeper* keeper = context.sharedCompressedCache(makeKeeper);
  ASSERT_NE(keeper, nullptr);
  EXPECT_EQ(context.sharedCompressedCache(makeKeeper), keeper);
  EXPECT_EQ(keepers, 1);

  PipelineContext other;
  // Both contexts are alive here, so differing addresses really mean two keepers.
  EXPECT_NE(other.sharedCompressedCache(makeKeeper), keeper);
  EXPECT_EQ(keepers, 2);
}

TEST(PipelineContextTest, EvictedInstancesQueueTheirWorkWithTheCachesContext) {
  // Locals are destroyed in reverse order: the cache goes first, then its context, then the back
  // end it reads from.
  auto io = std::make_unique<FakeSyncIO>(3, 0);
  io->put(0, 0, 0, "root");
  PipelineContext context;
  auto* prototype = new QueueingInstantiator(std::make_shared<DecoderStats>());
  // Node limit 1: a released instance is evicted at once.
  auto cache = openCache(*io, &context, prototype, std::make_shared<CacheGroup>(LRU, 1, 1u << 30));
  EXPECT_EQ(&prototype->pipelineContext(), &context);
  std::unique_ptr<StreamInstantiator> bound(prototype->boundClone());
  EXPECT_EQ(&bound->pipelineContext(), &context);

  cache->nextRequestFrame();
  InstanceSlot slot;
  ASSERT_TRUE(cache->getNode(0, 0, 0, &slot, 1.0f, false));
  cache->releaseNode(slot, false);
  cache->finishRequestFrame();
  // Exactly one: the single evicted instance ran delete_instance once, through a clone bound to
  // this context.
  EXPECT_EQ(context.glCallbacks().size(), 1u);
  EXPECT_EQ(PipelineContext::shared().glCallbacks().size(), 0u);
  context.glCallbacks().executeAll();
  EXPECT_EQ(context.glCallbacks().size(), 0u);
}
