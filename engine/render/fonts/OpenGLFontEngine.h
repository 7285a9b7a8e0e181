#pragma once
// The one text engine of the process, on FreeType and OpenGL: created on
// first use, never destroyed, used on the render thread only. The shape
// rendering initialises it for each dataset and draws its labels with it:
// select a font by family, size and style, set colours and an effect, draw
// Latin-1 text at a point in eye space.

#include "engine/render/fonts/FontEngine.h"
#include "engine/render/fonts/FreeTypeFontMapper.h"
#include "engine/render/fonts/FreeTypeFontProvider.h"
#include "engine/render/fonts/OpenGLFontRenderer.h"

#include <string>
#include <vector>

class FileScanner;

class OpenGLFontEngine : public virtual FontEngine,
                         public FreeTypeFontProvider,
                         public FreeTypeFontMapper,
                         public OpenGLFontRenderer {
public:
  // Logs "Initialize FontEngine before requesting an instance of it!"
  // until initializeEngine has run, and answers all the same.
  static OpenGLFontEngine& getInstance();

  // Adds the folders, takes ownership of the scanner and the allocator,
  // scans the folders and starts FreeType (whose failures throw
  // std::runtime_error), and adds the alternative families.
  static OpenGLFontEngine& initializeEngine(unsigned dpiX, unsigned dpiY,
                                            const std::vector<std::string>& fontFolders,
                                            FileScanner* scanner, FontAllocator* allocator,
                                            float relativeEffectOffset,
                                            const std::vector<std::string>& alternativeFonts);
  static bool isInitialized() { return s_initialized; }

  // Families tried, in order, when a family maps to no file. Without any
  // that maps, "Arial" (which the mapper answers with its stand-in).
  void setAlternativeFonts(const std::vector<std::string>& names);
  const std::vector<std::string>& alternativeFonts() const { return m_alternativeFonts; }
  // 0: sizes are rendered as asked, within the texture limit.
  void setFixedFontSize(unsigned size) { m_fixedFontSize = size; }
  unsigned fixedFontSize() const { return m_fixedFontSize; }

  // Family name, size in pixels, style bits. The glyphs are rendered at the
  // fixed size (or the size the texture limit allows) and the rest is made
  // up by scaling the quads. Throws std::runtime_error when no atlas can be
  // made for the font.
  bool selectFont(const std::string& name, unsigned size, unsigned style) override;
  using FreeTypeFontProvider::selectFont;
  bool selectFallbackFont(unsigned pixelSize, float scale, unsigned style,
                          const std::string& desiredName);

  // The largest pixel size an atlas of 256 glyphs of it fits into.
  static unsigned pixelSizeLimit(unsigned maxTextureSize);

  void OnFontChanged(FontProvider* provider) override { fontChanged(provider); }
  void OnScaleChanged(float scale) override { setAdditionalFontScale(scale); }

private:
  OpenGLFontEngine();
  ~OpenGLFontEngine() override;
  static OpenGLFontEngine& instance();

  unsigned m_fixedFontSize = 35;
  std::vector<std::string> m_alternativeFonts;
  static bool s_initialized;
};
