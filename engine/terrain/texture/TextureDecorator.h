#pragma once
// Extra drawing attached to a terrain texture tile, decoded from a
// "TexDeco" trailer of the tile's blob and drawn over the patch the tile
// covers. A DecoratedTexture carries a tile's decorators in blob order.

#include "engine/render/GLCallbacks.h"
#include "engine/terrain/texture/TextureMap.h"

#include <cstddef>
#include <memory>
#include <vector>

class RenderManager;
class RenderingOptions;
class TerrainPatch;

class TextureDecorator {
public:
  // Decoration types of the trailers.
  static constexpr unsigned REF_MESH_AND_TEXTURE = 3;

  virtual ~TextureDecorator() = default;

  // Render thread: draws over a patch that has just been drawn.
  virtual void render(TerrainPatch* patch, const RenderingOptions& options,
                      RenderManager& manager) = 0;
  virtual unsigned reportMemoryConsumption() const = 0;
  // Render thread: makes sure the decoration's texture map exists.
  virtual void needTexture() = 0;
  // Pipeline thread: decodes the decoration's data for a cell.
  virtual void create_instance(unsigned x, unsigned y, unsigned level) = 0;
  virtual void prepare_instantiation(unsigned x, unsigned y, unsigned level, float priority) = 0;
  virtual void delete_instance() = 0;
  // Render thread: frees the GL objects now.
  virtual void releaseGL() = 0;
  // Any thread: work that frees the GL objects later on the render thread.
  virtual CallbackList createDeleteCallbacks() = 0;

  // A decoration of a known type, or empty. Type 3 reads a face set from
  // the data and throws std::runtime_error when it is malformed. `depth`
  // counts the decorations it lies in, itself included (1 for a cell's own).
  static std::shared_ptr<TextureDecorator> create(const void* data, long length, unsigned type,
                                                  unsigned depth = 1);
};

// A texture map that carries decorators; its own GL name stays 0.
class DecoratedTexture : public TextureMap {
public:
  explicit DecoratedTexture(unsigned mode) : TextureMap(mode) {}
  // Releases the decorators last to first.
  ~DecoratedTexture() override;

  virtual unsigned getDecoratorCount() const { return static_cast<unsigned>(m_decorators.size()); }
  virtual std::shared_ptr<TextureDecorator> getDecorator(unsigned index) const {
    return index < m_decorators.size() ? m_decorators[index] : nullptr;
  }

protected:
  std::vector<std::shared_ptr<TextureDecorator>> m_decorators;
};
