#pragma once
// The shading of a terrain: which dataset channels it shows on which texture
// units, and the fragment shader that combines them. MultiTexture binds a
// node's texture maps to consecutive units.
//
// Render thread only; the drawing code hands in its render manager.

#include "engine/foundation/math/Vector.h"

#include <string>
#include <vector>

class RenderManager;
class TextureMap;

class TerrainSurface {
public:
  TerrainSurface() = default;
  virtual ~TerrainSurface();

  virtual unsigned getTextureChannelCount() const = 0;
  // The dataset channel that texture unit i shows.
  virtual std::string getTextureChannelName(unsigned i) const = 0;
  // Makes the surface's fragment shader current; false when it has none.
  virtual bool activate(RenderManager* manager) = 0;
  virtual void deactivate() = 0;
  virtual void updateOrigin(Vector3<float>) {}
  virtual bool hasChanged() const { return m_changed; }
  virtual void Invalidate() { m_changed = true; }
  virtual void Validate() { m_changed = false; }

  // Same count and, unit by unit, the same channel names.
  bool usesSameTextureChannels(const TerrainSurface& other) const;

private:
  bool m_changed = false;
};

// One texture channel through the fragment shader "single_texture", which
// can also colour steep slopes.
class SingleTexturedTerrainSurface : public TerrainSurface {
public:
  explicit SingleTexturedTerrainSurface(const std::string& channelName);

  unsigned getTextureChannelCount() const override { return 1; }
  std::string getTextureChannelName(unsigned) const override { return m_channelName; }
  bool activate(RenderManager* manager) override;
  void deactivate() override {}

  // A different name marks the surface changed.
  void setTextureChannelName(const std::string& name);

  static const std::string s_SingleTextureShaderSource;
  static const char* const ShaderName;

private:
  std::string m_channelName;
};

// The shading of a terrain without texture channel: grey, darker on
// slopes facing away from the local up axis.
bool activateUntexturedShader(RenderManager* manager);

// Entry i goes to texture unit i; null entries are skipped.
class MultiTexture {
public:
  MultiTexture() = default;
  explicit MultiTexture(std::vector<TextureMap*> maps) : m_maps(std::move(maps)) {}

  // Leaves the last bound unit active.
  void bind(RenderManager* manager) const { bind(manager, m_maps); }
  static void bind(RenderManager* manager, const std::vector<TextureMap*>& maps);
  const std::vector<TextureMap*>& maps() const { return m_maps; }

private:
  std::vector<TextureMap*> m_maps;
};
