// Terrain texture cells: an image of any codec or S3TC/DXT blocks kept in
// place, followed by "TexDeco" trailers read from the end; a type 3
// trailer carries an "axsh" face set and a texture cell of its own, which
// may carry trailers again.

#include "FuzzSupport.h"

#include "engine/terrain/texture/TextureMapInstantiator.h"

#include <cstdint>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 256 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  // The pipeline's order: early decoding at a high priority, then the
  // instance, then eviction; the GL queue runs as the render thread would
  // (nothing was uploaded, so it needs no context).
  TextureMapInstantiator texture;
  const auto length = static_cast<std::uint32_t>(size);
  texture.prepare_instantiation(1, 2, 3, data, length, 1.0f);
  texture.create_instance(1, 2, 3, data, length);
  texture.getDecoratorCount();
  texture.reportMemoryConsumption();
  texture.encoding();
  texture.hasTextureMap();
  texture.delete_instance();
  texture.gl_callbacks().executeAll();
  return 0;
}
