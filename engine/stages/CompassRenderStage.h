#pragma once
// The compass: a textured square drawn over the 3D view in a pixel
// rectangle (origin at the top left), turned against the camera heading.
// The owner sets the rectangle and heading before the first frame.
//
// Setters and drawing belong to the render thread (or to the renderer's
// frame lock); GL work happens only in the context operations and onRender.

#include "engine/render/RenderStage.h"

#include <memory>
#include <string>

class AssetLoaderAPI;
class IndexArray;
class TextureMap;
class VertexArray;

class CompassRenderStage : public RenderStage {
public:
  CompassRenderStage();
  ~CompassRenderStage() override;
  CompassRenderStage(const CompassRenderStage&) = delete;
  CompassRenderStage& operator=(const CompassRenderStage&) = delete;

  // Keeps the loader and the texture name for the next context; always true.
  bool init(const std::shared_ptr<const AssetLoaderAPI>& loader, const std::string& textureName);
  void setHeading(float radians) { m_heading = radians; }
  void setPosition(unsigned x, unsigned y, unsigned width, unsigned height);
  // 0 to 3, quarter turns of the display; higher bits are dropped.
  void setDisplayOrientation(unsigned code) { m_displayOrientation = code & 3; }

  void initializeGLContext(RenderManager* manager) override;
  void deinitializeGLContext() override;
  bool isGLContextInitialized() const override { return m_manager != nullptr; }
  void onUpdate(const Camera& camera, const RenderingOptions& options) override;
  void onRender(const Camera& camera, unsigned int pass) override;

  unsigned getDisplayOrientation() const { return m_displayOrientation; }
  const std::string& getTextureName() const { return m_textureName; }
  const TextureMap* getTexture() const { return m_texture; }

private:
  void drawCompass(const Camera& camera);
  void releaseTexture();

  std::string m_textureName;
  // Zero until the owner sets them, so a frame before that draws nothing.
  unsigned m_x = 0, m_y = 0, m_width = 0, m_height = 0;
  float m_heading = 0;
  RenderManager* m_manager = nullptr;
  std::shared_ptr<const AssetLoaderAPI> m_loader;
  TextureMap* m_texture = nullptr;
  std::shared_ptr<VertexArray> m_positions;
  std::shared_ptr<VertexArray> m_texCoords;
  std::shared_ptr<IndexArray> m_indices;
  unsigned m_displayOrientation = 0;
};
