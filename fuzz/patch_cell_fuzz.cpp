// Terrain patch blobs of the "geometry" channel: the bit-packed header,
// quantised vertices and the cut-border triangulation, decoded into a mesh
// with its skirt.

#include "FuzzSupport.h"

#include "engine/terrain/patch/PatchCodec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 256 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  PatchDecode decoder;
  decoder.readFrom(data, static_cast<unsigned>(size));
  std::unique_ptr<TerrainPatch> patch(decoder.decode());
  if (!patch)
    return 0;
  // The draw trusts every index to name a vertex of the mesh.
  const TerrainPatch::MeshType& mesh = *patch->mesh();
  const unsigned short* indices = mesh.indices();
  for (unsigned i = 0; i < mesh.indexCount(); ++i) {
    if (indices[i] >= mesh.positionCount()) {
      std::fprintf(stderr, "patch index %u is %u, past the %u vertices\n", i, indices[i],
                   mesh.positionCount());
      std::abort();
    }
  }
  return 0;
}
