#pragma once
// The sky: six textured faces of a cube around the camera, turned with the
// view but never moved by the camera position. Drawn first without depth,
// or, when its owner defers it, after the opaque scene at the far plane with
// the depth test on, so that only the pixels nothing else covers are shaded. The cube is aligned with south, west and up at the camera's
// geographic position.
//
// Face images load through the asset loader by name; all six load or the
// stage keeps none and draws nothing. The loader given to the first init
// must outlive the stage. Render thread only (init and changeTextureStyle
// too, once the stage has a context: they replace GL textures).

#include "engine/foundation/config/RenderingOptions.h"
#include "engine/render/RenderStage.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class AssetLoaderAPI;
class GeographyAPI;
class PathConfig;
class TextureMap;
class VertexArray;

class SkyBoxRenderStage : public RenderStage {
public:
  static constexpr int FaceCount = 6;
  // Passes an owner hands to render(): BehindPass after the opaque scene
  // (depth tested at the far plane), FirstPass before it (no depth).
  static constexpr unsigned int BehindPass = 1;
  static constexpr unsigned int FirstPass = 2;

  SkyBoxRenderStage(const PathConfig& paths, const GeographyAPI& geography);
  ~SkyBoxRenderStage() override;
  SkyBoxRenderStage(const SkyBoxRenderStage&) = delete;
  SkyBoxRenderStage& operator=(const SkyBoxRenderStage&) = delete;

  // Loads the six faces (bottom, top, north, south, west, east in the
  // cube's order). A list of any other length is refused without change.
  bool init(const AssetLoaderAPI& loader, std::vector<std::string> names);
  // Puts "skybox_<style>_" in place of "skybox..._" in every face name and
  // loads the result.
  bool changeTextureStyle(const std::string& style);

  void initializeGLContext(RenderManager* manager) override;
  void deinitializeGLContext() override;
  bool isGLContextInitialized() const override { return m_manager != nullptr; }
  void onUpdate(const Camera& camera, const RenderingOptions& options) override;
  void onRender(const Camera& camera, unsigned int pass) override;

  // Deferred: the stage list's own record (pass 0) draws nothing; the owner
  // renders the stage with BehindPass or FirstPass instead.
  void setDeferred(bool deferred) { m_deferred = deferred; }
  bool isDeferred() const { return m_deferred; }

  const std::vector<std::string>& getFaceNames() const { return m_faceNames; }
  bool hasTextures() const { return m_textures[0] != nullptr; }
  const TextureMap* getTexture(int face) const { return m_textures[face]; }

  // The face name with the style put in: the first "skybox", anything and
  // the last underscore after it, become "skybox_<style>_".
  static std::string styledName(const std::string& name, const std::string& style);

private:
  void deleteTextures();

  std::array<TextureMap*, FaceCount> m_textures{};
  RenderingOptions m_options;
  const GeographyAPI* m_geography;
  const PathConfig* m_paths;
  RenderManager* m_manager = nullptr;
  std::shared_ptr<VertexArray> m_positions;
  std::shared_ptr<VertexArray> m_texCoords;
  std::vector<std::string> m_faceNames;
  const AssetLoaderAPI* m_loader = nullptr;
  bool m_deferred = false;
};
