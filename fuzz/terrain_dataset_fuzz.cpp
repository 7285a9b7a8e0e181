// A whole local terrain dataset opened from its folder: the container and
// its indexes, every channel's header, the georeference (with a composed
// projection's reference file), the bounding-box file; then the top cells
// of every channel decoded through the dataset's caches and decoders.
//
// Input: framed files (FuzzSupport.h), written into the dataset's folder;
// the dataset is "t" ("t.wb", "t.bb", "t_c<N>.idx", reference files).

#include "FuzzSupport.h"
#include "QuadtreeProbe.h"

#include "engine/geodata/bbox/BBFactory.h"
#include "engine/geodata/pipeline/InstanceSlot.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/terrain/dataset/TerrainDataset.h"

#include <cstdint>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  fuzzsupport::writeFramedFiles(data, size);
  {
    TerrainDataset dataset;
    if (dataset.open(fuzzsupport::scratchFolder() + "/t")) {
      dataset.beginNextRequestFrame();
      BBFactory* boxes = dataset.getBBFactory();
      const unsigned channels = std::min(dataset.n_channels(), 4u);
      for (unsigned channel = 0; channel < channels; ++channel) {
        // The top three levels, as a first frame asks for them.
        fuzzsupport::forEachCell(3, 3, 3, 4, [&](unsigned x, unsigned y, unsigned level) {
          if (channel == 0 && boxes) {
            Vector3<float> corners[8];
            boxes->create_bounding_box_and_transform(x, y, level, 0, corners, nullptr);
          }
          if (!dataset.hasNode(channel, x, y, level))
            return;
          dataset.hasChildren(channel, x, y, level);
          InstanceSlot slot;
          if (dataset.getInstance(channel, x, y, level, 0, &slot, 1.0f, false) && slot.load())
            dataset.releaseInstance(channel, x, y, level, slot.load());
        });
      }
      dataset.close();
    }
  }
  // Evicted textures and meshes hand their GL objects to the render thread.
  PipelineContext::shared().glCallbacks().executeAll();
  return 0;
}
