#pragma once
// Text as textured quads over the glyph atlas of the current font, drawn
// through the RenderManager with the "WorldTransformOffset" and
// "SingleTextureAlphaModulate" shaders, with optional outline and shadow
// passes. A pass is beginRender(manager), setters, any number of texts,
// endRender(); it draws through the manager handed to beginRender, which the
// renderer keeps for later passes (renderText starts one on its own).
// Render thread only.

#include "engine/render/fonts/FontDescriptor.h"
#include "engine/render/fonts/FontRenderer.h"
#include "engine/render/fonts/OpenGLFontAllocator.h"

#include <map>
#include <memory>
#include <vector>

class RenderManager;

// Texts gathered for one draw per atlas: every pass of every text as
// textured triangles in eye space, each vertex with its pass's colour.
struct TextBatch {
  struct Run {
    unsigned texture = 0;
    unsigned first = 0; // vertex
    unsigned count = 0;
  };
  std::vector<float> positions; // x, y, z, w
  std::vector<float> texCoords; // u, v
  std::vector<float> colours;   // r, g, b, a; alpha 0 draws opaque, as fontColor does
  std::vector<Run> runs;

  void clear();
  unsigned vertexCount() const { return static_cast<unsigned>(positions.size() / 4); }
};

class OpenGLFontRenderer : public virtual FontRenderer {
public:
  OpenGLFontRenderer();
  ~OpenGLFontRenderer() override;
  OpenGLFontRenderer(const OpenGLFontRenderer&) = delete;
  OpenGLFontRenderer& operator=(const OpenGLFontRenderer&) = delete;

  // Throws std::runtime_error "Allocating OpenGL font resource failed!"
  // when no atlas can be made for the provider's font.
  void fontChanged(FontProvider* provider) override;
  void setFontAllocator(FontAllocator* allocator) override;
  void initialize() override {}
  void setFontColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) override {
    m_fontColor = packColor(r, g, b, a);
  }
  void setFontColor(std::uint32_t color) override { m_fontColor = color; }
  std::uint32_t getFontColor() const override { return m_fontColor; }
  void setFontEffect(FontEffect effect) override { m_fontEffect = effect; }
  FontEffect getFontEffect() const override { return m_fontEffect; }
  void setRelativeEffectOffset(float value) override { m_relativeEffectOffset = value; }
  float getRelativeEffectOffset() const { return m_relativeEffectOffset; }
  void setEffectColor(std::uint32_t color) override { m_effectColor = color; }
  std::uint32_t getEffectColor() const override { return m_effectColor; }
  void setAdditionalFontScale(float scale) override { m_additionalFontScale = scale; }
  float getAdditionalFontScale() const override { return m_additionalFontScale; }
  // Draws under the current "mvp"; x and y are not used.
  void renderText(int x, int y, const std::string& text) override;
  // Text centred on the eye-space point (x, y, z), moved left by dx and up
  // by dy text pixels, scaled, turned by the given matrix and by the
  // display orientation.
  void renderTextIn3DSpace(double x, double y, double z, const std::string& text, int dx, int dy,
                           float scale, const Matrix4x4T<float>& matrix) override;
  // As renderTextIn3DSpace in the current font, colours and effect, but
  // into a batch, drawn later with beginBatchRender and drawTextBatch.
  void appendTextIn3DSpace(double x, double y, double z, const std::string& text, int dx, int dy,
                           float scale, const Matrix4x4T<float>& matrix, TextBatch& batch) const;
  // Selects the batch shaders and state (as beginRender); draws of the
  // batch's arrays follow, then endRender.
  void beginBatchRender(RenderManager* manager);
  // The runs of a batch whose arrays the caller enabled (positions,
  // texture coordinates, colours), under "mvp" = the projection.
  void drawTextBatchRuns(const TextBatch& batch);
  static const char* const BatchVertexShaderName;
  static const char* const BatchVertexShaderSource;
  static const char* const BatchFragmentShaderName;
  static const char* const BatchFragmentShaderSource;

  void beginRender(RenderManager* manager);
  // Draws through the manager handed last (clearFontCache forgets it);
  // without one nothing is drawn.
  void beginRender() override;
  void endRender() override;
  void clearFontCache() override;

  // Quarter turns counter-clockwise, 0 to 3.
  void setDisplayOrientation(int orientation) { m_displayOrientation = orientation; }
  int getDisplayOrientation() const { return m_displayOrientation; }

  const OpenGLFontResource* currentResource() const { return m_currentResource; }
  std::size_t cachedResources() const { return m_resources.size(); }
  OpenGLFontAllocator* allocator() const { return m_allocator.get(); }
  bool isRendering() const { return m_rendering; }

  // Quads of a text: six vertices per byte, 16-bit positions with the
  // baseline at y 0 and y downward; width receives the pen's end.
  void createArrays(const std::string& text, std::vector<std::int16_t>& vertices,
                    std::vector<float>& texCoords, int& startX, int& width) const;

  static const char* const FragmentShaderName;
  static const char* const FragmentShaderSource;

protected:
  struct Pass {
    float x, y, z;
  };
  // The passes of the current effect before the text itself (which has
  // none), their offset in text pixels.
  std::size_t effectPasses(bool inSpace, Pass (&passes)[8]) const;
  // The text's quads to eye space, as renderTextIn3DSpace places them.
  Matrix4x4T<float> textToEye(double x, double y, double z, int dx, int dy, int width, float scale,
                              const Matrix4x4T<float>& matrix) const;
  void paintText2d(const std::vector<std::int16_t>& vertices, const std::vector<float>& texCoords,
                   bool inSpace);

private:
  std::uint32_t m_fontColor = 0xFFFFFFFFu;
  std::uint32_t m_effectColor = 0xCC000000u;
  float m_additionalFontScale = 1.0f;
  float m_relativeEffectOffset = 0.0f;
  FontEffect m_fontEffect = None;
  OpenGLFontResource* m_currentResource = nullptr;
  std::unique_ptr<OpenGLFontAllocator> m_allocator;
  std::map<FontDescriptor, std::unique_ptr<OpenGLFontResource>> m_resources;
  bool m_rendering = false;
  int m_displayOrientation = 0;
  RenderManager* m_manager = nullptr; // not owned

  // Reused from text to text.
  std::vector<std::int16_t> m_vertices;
  std::vector<float> m_texCoords;
};
