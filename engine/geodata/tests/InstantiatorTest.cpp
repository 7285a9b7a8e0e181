// Stream instantiators: the base defaults, clones, and the per-dataset
// registry of factories by channel name.

#include "engine/geodata/pipeline/StreamInstantiator.h"
#include "engine/geodata/tests/PipelineTestFakes.h"

#include <gtest/gtest.h>

#include <stdexcept>

using pipelinetest::CountingInstantiator;
using pipelinetest::DecodedCell;
using pipelinetest::DecoderStats;

namespace {

// Counts the live factories in an int owned by the test. The destructor writes through the
// reference, so the int has to be declared before the registry that owns the factories.
struct CountedFactory : StreamInstantiatorFactory {
  explicit CountedFactory(int& alive) : m_alive(alive) { ++m_alive; }
  ~CountedFactory() override { --m_alive; }
  StreamInstantiator* createInstantiator() override {
    return new CountingInstantiator(std::make_shared<DecoderStats>());
  }
  int& m_alive;
};

// Adds the constructor without arguments that the templated factory needs, since
// CountingInstantiator is built here from a stats object.
struct DefaultMade : CountingInstantiator {
  DefaultMade() : CountingInstantiator(std::make_shared<DecoderStats>()) {}
};

} // namespace

TEST(InstantiatorTest, BaseDefaultsAndEmptyStart) {
  CountingInstantiator inst(std::make_shared<DecoderStats>());
  EXPECT_EQ(inst.instance(), nullptr);
  EXPECT_EQ(inst.referenceCount(), 0u);
  const unsigned char blob[] = {'a'};
  EXPECT_TRUE(inst.prepare_instance(1, 2, 3, blob, 1, 1.5f));
  // The counting decoder reports 0 without an instance, as the base does.
  EXPECT_EQ(inst.StreamInstantiator::reportMemoryConsumption(), 0u);
}

TEST(InstantiatorTest, CloneOfHoldingInstantiatorHoldsNothing) {
  auto stats = std::make_shared<DecoderStats>();
  CountingInstantiator inst(stats);
  const unsigned char blob[] = {'x', 'y'};
  ASSERT_TRUE(inst.create_instance(4, 5, 6, blob, 2));
  // A count other than zero makes a clone that copied it visible below.
  inst.setReferenceCount(3);
  std::unique_ptr<StreamInstantiator> clone(inst.clone());
  EXPECT_EQ(clone->instance(), nullptr);
  EXPECT_EQ(clone->referenceCount(), 0u);
  auto* cell = static_cast<DecodedCell*>(inst.instance());
  EXPECT_EQ(cell->bytes, "xy");
  // The cell is deleted while inst still points to it, and only then is the pointer cleared; the
  // other order would lose the cell. A live count of 0 also shows that cloning left no second cell
  // behind.
  inst.delete_instance();
  inst.setInstance(nullptr);
  EXPECT_EQ(stats->live(), 0);
}

TEST(InstantiatorTest, GetFactoryOnUnknownNameThrowsWithExactText) {
  StreamInstantiatorFactories registry;
  // The text of the exception is compared, not just its type, so it is caught by hand. FAIL is
  // reached only if getFactory returns.
  try {
    registry.getFactory("x");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "no StreamInstantiatorFactories registered for name 'x'");
  }
}

// The registry shares ownership with whoever called getFactory, so a replaced factory lives until
// its last holder lets go.
TEST(InstantiatorTest, ReRegisteringReleasesTheFirstFactoryWhenNoOneHoldsIt) {
  int alive = 0;
  StreamInstantiatorFactories registry;
  registry.registerFactory("geometry", new CountedFactory(alive));
  std::shared_ptr<StreamInstantiatorFactory> held = registry.getFactory("geometry");
  registry.registerFactory("geometry", new CountedFactory(alive));
  EXPECT_EQ(alive, 2); // the first is still held here
  EXPECT_NE(registry.getFactory("geometry"), held);
  held.reset();
  EXPECT_EQ(alive, 1);
  // The new factory is built before the call runs, so the count goes from 1 to 2 and falls back to
  // 1 when the old one is released.
  registry.registerFactory("geometry", new CountedFactory(alive));
  EXPECT_EQ(alive, 1);
}

// A registered null is a valid entry: getFactory returns it, whereas a name that was never
// registered makes it throw.
TEST(InstantiatorTest, EmptyFactoryCountsAsRegistered) {
  StreamInstantiatorFactories registry;
  registry.registerFactory("lod_meshes", nullptr);
  EXPECT_TRUE(registry.hasFactory("lod_meshes"));
  EXPECT_EQ(registry.getFactory("lod_meshes"), nullptr);
  EXPECT_FALSE(registry.hasFactory("geometry"));
}

TEST(InstantiatorTest, DestructionReleasesEveryFactory) {
  int alive = 0;
  {
    StreamInstantiatorFactories registry;
    registry.registerFactory("a", new CountedFactory(alive));
    registry.registerFactory("b", new CountedFactory(alive));
    EXPECT_EQ(alive, 2);
  }
  EXPECT_EQ(alive, 0);
}

TEST(InstantiatorTest, TemplatedFactoryMakesDefaultConstructedInstantiators) {
  TemplatedStreamInstantiatorFactory<DefaultMade> factory;
  // createInstantiator returns a raw pointer that the caller has to delete, hence the unique_ptr.
  std::unique_ptr<StreamInstantiator> made(factory.createInstantiator());
  ASSERT_NE(dynamic_cast<DefaultMade*>(made.get()), nullptr);
  EXPECT_EQ(made->instance(), nullptr);
}
