/*
 * Decodes a cell's blob into a patch, keeps it as the cell's instance and later disposes of it.
 * Creation and deletion may run on different threads, so a patch that may hold GL objects is
 * handed to the GL callback queue, while others are deleted on the spot. A process-wide count
 * follows both.
 */
#include "engine/terrain/patch/PatchInstantiator.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/terrain/patch/PatchCodec.h"
#include "engine/terrain/patch/TerrainPatch.h"
#include "engine/render/GLCallbacks.h"

#include <atomic>
#include <memory>

namespace {

// Atomic because instances are created and deleted on different threads.
std::atomic<int> instance_counter{0};

// Owns the patch from the moment it is queued, so the patch is freed even if the operation is
// destroyed without being executed.
class PatchDeleteOp : public Callback {
public:
  explicit PatchDeleteOp(TerrainPatch* patch) : m_patch(patch) {}
  void execute() override { m_patch.reset(); }

private:
  std::unique_ptr<TerrainPatch> m_patch;
};

} // namespace

PatchInstantiator::PatchInstantiator(GeoRefFactory* geoRef) : m_geoRef(geoRef) {}

PatchInstantiator::~PatchInstantiator() = default;

bool PatchInstantiator::create_instance(std::uint32_t x, std::uint32_t y, std::uint32_t level,
                                        const unsigned char* blob, std::uint32_t length) {
  PatchDecode decoder;
  decoder.readFrom(blob, length);
  TerrainPatch* patch = decoder.decode();
  if (!patch) {
    LOG_ERROR("PatchInstantiator: malformed patch of cell (" << x << ", " << y << ", " << level
                                                             << "): " << decoder.error());
    return false;
  }
  ++instance_counter;
  setInstance(patch);
  return true;
}

const unsigned char* PatchInstantiator::serialize_instance(std::uint32_t& size) {
  LOG_ERROR("PatchInstantiator: should never get here...");
  size = 0;
  return nullptr;
}

void PatchInstantiator::delete_instance() {
  TerrainPatch* p = patch();
  if (!p)
    return;
  // Once pushed, the patch belongs to the queued operation and may be gone at any moment, so p
  // must not be touched afterwards. The count drops now, even if the deletion is still waiting.
  if (p->mayHoldGLObjects())
    pipelineContext().glCallbacks().push(std::make_unique<PatchDeleteOp>(p));
  else
    delete p;
  const int count = --instance_counter;
  LOG_INFO(10, "Patch deleted. New instance count :" << count);
  setInstance(nullptr);
}

unsigned PatchInstantiator::reportMemoryConsumption() const {
  const TerrainPatch* p = patch();
  return p ? static_cast<unsigned>(p->main_memory_size()) : 0;
}

StreamInstantiator* PatchInstantiator::clone() const { return new PatchInstantiator(m_geoRef); }

int PatchInstantiator::instanceCount() { return instance_counter.load(); }

PatchInstantiatorFactory::PatchInstantiatorFactory(std::function<GeoRefFactory*()> geoRefAccessor)
    : m_geoRefAccessor(std::move(geoRefAccessor)) {}

StreamInstantiator* PatchInstantiatorFactory::createInstantiator() {
  return new PatchInstantiator(m_geoRefAccessor());
}
