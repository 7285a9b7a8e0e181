// The geometry channel's instantiator: patches as instances, the live
// count, refused blobs, and deletion of drawn patches on the render thread.

#include "engine/terrain/patch/PatchEncoder.h"
#include "engine/terrain/patch/PatchInstantiator.h"
#include "engine/terrain/patch/TerrainPatch.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/terrain/tests/TerrainTestSupport.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Declared here because the count test sets the level itself before it looks for the deletion
// message in the log.
extern std::atomic<int> DEBUG_INFO_LEVEL;

namespace {

std::vector<unsigned char> squareBlob() { return terraintest::encoded(terraintest::squarePatch()); }

// An arbitrary address with no object behind it. The tests only compare the pointer, so a code
// path that dereferenced it in these tests would break.
GeoRefFactory* const kGeoRef = reinterpret_cast<GeoRefFactory*>(0x1234);

} // namespace

// The live count is shared by all instantiators rather than kept per object, so the expected 2, 1
// and 0 hold only if no patch is alive when the test starts.
TEST(PatchInstantiator, CreatesCountsAndDeletesPatches) {
  const auto blob = squareBlob();
  PipelineContext context;
  PatchInstantiator prototype(kGeoRef);
  prototype.setPipelineContext(&context);
  // A bound clone takes over the prototype's geo reference and pipeline context; both are checked
  // on the clones below, the context even after its patch is gone.
  std::unique_ptr<StreamInstantiator> a(prototype.boundClone());
  std::unique_ptr<StreamInstantiator> b(prototype.boundClone());
  EXPECT_EQ(static_cast<PatchInstantiator*>(a.get())->geoRefFactory(), kGeoRef);
  EXPECT_EQ(a->instance(), nullptr);
  EXPECT_EQ(a->reportMemoryConsumption(), 0u);

  EXPECT_TRUE(a->create_instance(1, 2, 3, blob.data(), static_cast<unsigned>(blob.size())));
  EXPECT_TRUE(b->create_instance(1, 2, 3, blob.data(), static_cast<unsigned>(blob.size())));
  EXPECT_EQ(PatchInstantiator::instanceCount(), 2);
  auto* patch = static_cast<TerrainPatch*>(a->instance());
  ASSERT_TRUE(patch);
  EXPECT_EQ(patch->n_triangles(), 10u);
  EXPECT_EQ(a->reportMemoryConsumption(), patch->main_memory_size());
  // The square has 8 positions of three 4-byte floats and 10 triangles with 3 two-byte indices
  // each: 96 + 60 = 156 bytes.
  EXPECT_EQ(patch->main_memory_size(), 8u * 12 + 30u * 2);
  // A clone starts empty although its source holds a patch, so the two never share one patch.
  std::unique_ptr<StreamInstantiator> clone(a->clone());
  EXPECT_EQ(clone->instance(), nullptr);

  DEBUG_INFO_LEVEL = 10;
  testsupport::LogCapture log;
  a->delete_instance();
  EXPECT_EQ(a->instance(), nullptr);
  EXPECT_EQ(PatchInstantiator::instanceCount(), 1);
  // The number in the message is the count after the deletion: two patches were alive and one is
  // left.
  EXPECT_EQ(log.count("Patch deleted. New instance count :1"), 1u) << log.out();
  b->delete_instance();
  EXPECT_EQ(PatchInstantiator::instanceCount(), 0);
  EXPECT_EQ(&b->pipelineContext(), &context);
  EXPECT_EQ(context.glCallbacks().size(), 0u) << "undrawn patches go at once";
}

TEST(PatchInstantiator, RefusedBlobGivesNoInstance) {
  // Eight bytes of 0xFF do not decode as a patch. The refusal must leave neither a half-built
  // instance nor a raised live count.
  const std::vector<unsigned char> blob(8, 0xFF);
  PatchInstantiator i(nullptr);
  testsupport::LogCapture log;
  EXPECT_FALSE(i.create_instance(4, 5, 6, blob.data(), 8));
  EXPECT_EQ(i.instance(), nullptr);
  EXPECT_EQ(PatchInstantiator::instanceCount(), 0);
  EXPECT_EQ(log.count("PatchInstantiator: malformed patch of cell (4, 5, 6): "), 1u) << log.err();
}

TEST(PatchInstantiator, NeverSerializes) {
  PatchInstantiator i(nullptr);
  // Starts at a value other than zero, so that the 0 checked below proves the call wrote it.
  std::uint32_t size = 99;
  testsupport::LogCapture log;
  EXPECT_EQ(i.serialize_instance(size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(log.count("PatchInstantiator: should never get here..."), 1u);
}

TEST(PatchInstantiator, FactoryAsksForTheCurrentGeoReference) {
  GeoRefFactory* current = kGeoRef;
  int asked = 0;
  // The callback captures by reference and runs once for each created instantiator. The change of
  // current between the two calls therefore reaches the second one, while the first keeps the
  // pointer it was given.
  PatchInstantiatorFactory factory([&] {
    ++asked;
    return current;
  });
  std::unique_ptr<StreamInstantiator> first(factory.createInstantiator());
  current = nullptr;
  std::unique_ptr<StreamInstantiator> second(factory.createInstantiator());
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(static_cast<PatchInstantiator*>(first.get())->geoRefFactory(), kGeoRef);
  EXPECT_EQ(static_cast<PatchInstantiator*>(second.get())->geoRefFactory(), nullptr);
  // An empty function is accepted at construction; the exception comes only when creating an
  // instantiator calls it.
  PatchInstantiatorFactory empty{std::function<GeoRefFactory*()>()};
  EXPECT_THROW(empty.createInstantiator(), std::bad_function_call);
}

TEST(PatchInstantiator, PatchWithoutMesh) {
  TerrainPatch patch(nullptr);
  EXPECT_EQ(patch.n_triangles(), 0u);
  EXPECT_EQ(patch.main_memory_size(), 0u);
  patch.render(nullptr); // no mesh: nothing drawn, no manager needed
  patch.releaseGL();
  EXPECT_FALSE(patch.mayHoldGLObjects());
}
