/*
 * Ties the font mapper, the glyph provider and the renderer into a single text engine. A request
 * for a family goes through mapFont to a file, then to FreeTypeFontProvider::selectFont with the
 * pixel size to render at and the scale that makes up the difference. OnFontChanged and
 * OnScaleChanged pass the outcome on to the renderer. initializeEngine has to run first, since it
 * supplies the folders, the scanner and the allocator that a selection relies on.
 */
#include "engine/render/fonts/OpenGLFontEngine.h"

#include "engine/foundation/util/FileScanner.h"
#include "engine/foundation/util/Log.h"

#include <algorithm>
#include <cmath>

bool OpenGLFontEngine::s_initialized = false;

OpenGLFontEngine::OpenGLFontEngine() = default;
OpenGLFontEngine::~OpenGLFontEngine() = default;

OpenGLFontEngine& OpenGLFontEngine::instance() {
  // Never destroyed: labels may still be drawn while static objects go.
  static OpenGLFontEngine* const s_engine = new OpenGLFontEngine;
  return *s_engine;
}

OpenGLFontEngine& OpenGLFontEngine::getInstance() {
  OpenGLFontEngine& engine = instance();
  if (!s_initialized)
    LOG_ERROR("Initialize FontEngine before requesting an instance of it!");
  return engine;
}

// May run again on the same engine. The folders and the scanner are set before the mapper starts,
// because its scan needs them.
OpenGLFontEngine& OpenGLFontEngine::initializeEngine(
    unsigned dpiX, unsigned dpiY, const std::vector<std::string>& fontFolders, FileScanner* scanner,
    FontAllocator* allocator, float relativeEffectOffset,
    const std::vector<std::string>& alternativeFonts) {
  OpenGLFontEngine& engine = instance();
  for (const std::string& folder : fontFolders)
    engine.addFontFolder(folder);
  engine.setDeviceResolution(dpiX, dpiY);
  // Ownership goes over with the scanner, so one the engine already holds is not handed over a
  // second time.
  if (scanner != engine.fileScanner())
    engine.setFileScanner(scanner, true);
  engine.setFontAllocator(allocator);

  engine.FreeTypeFontMapper::initialize();
  engine.FreeTypeFontProvider::initialize();
  engine.OpenGLFontRenderer::initialize();

  engine.setRelativeEffectOffset(relativeEffectOffset);
  // Needs the mapper started above, as each name is looked up with mapFont.
  engine.setAlternativeFonts(alternativeFonts);
  // Set last, so an exception from a first start leaves the engine marked as not initialised.
  s_initialized = true;
  return engine;
}

void OpenGLFontEngine::setAlternativeFonts(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!mapFont(name, 0).empty()) {
      // Every dataset start passes its list again: keep each family once.
      if (std::find(m_alternativeFonts.begin(), m_alternativeFonts.end(), name) ==
          m_alternativeFonts.end())
        m_alternativeFonts.push_back(name);
      LOG_WARNING(10, "Alternative font " << name << " successfully mapped.");
    } else {
      LOG_ERROR("Alternative font could not be mapped: " << name);
    }
  }
  // Once added, "Arial" stays in the list, and families that map in a later call are tried after
  // it.
  if (m_alternativeFonts.empty()) {
    if (!names.empty())
      LOG_ERROR("None of the alternative fonts are available.");
    m_alternativeFonts.push_back("Arial");
  }
}

// 256 glyphs make a 16 by 16 grid, so a cell is a sixteenth of the texture, less log2 of its size
// as a margin. For 4096 that is 256 - 12 = 244. Small textures come out negative and answer 0: 64
// gives 4 - 6.
unsigned OpenGLFontEngine::pixelSizeLimit(unsigned maxTextureSize) {
  if (maxTextureSize == 0)
    return 0;
  const double t = static_cast<double>(maxTextureSize);
  const double limit = std::trunc(t * 0.0625 - std::trunc(std::log2(2.0 * t) - 1.0));
  return limit > 0 ? static_cast<unsigned>(limit) : 0u;
}

bool OpenGLFontEngine::selectFont(const std::string& name, unsigned size, unsigned style) {
  unsigned pixelSize = m_fixedFontSize;
  if (pixelSize == 0) {
    const unsigned maxTexture =
        allocator() ? allocator()->textureSizeLimit() : OpenGLFontAllocator().textureSizeLimit();
    pixelSize = std::min(size, pixelSizeLimit(maxTexture));
  }
  if (name.empty())
    return false;
  // Size 0 would make the scale 0 / 0.
  CHECK_CONDITION_RETURN(pixelSize > 0, false);
  // With the fixed size 35, a request for 70 renders at 35 and draws at scale 2.
  const float scale = static_cast<float>(size) / static_cast<float>(pixelSize);

  const std::string path = mapFont(name, style);
  // The alternatives are for names that map to no file. If a mapped file cannot be opened, the
  // answer is simply false.
  if (!path.empty())
    return FreeTypeFontProvider::selectFont(path, pixelSize, scale, style);
  if (!selectFallbackFont(pixelSize, scale, style, name)) {
    LOG_ERROR("No fallback font found.");
    return false;
  }
  return true;
}

// Takes the first alternative that both maps to a file and opens. Pixel size and scale are passed
// on unchanged, so the replacement is drawn at the size asked for.
bool OpenGLFontEngine::selectFallbackFont(unsigned pixelSize, float scale, unsigned style,
                                          const std::string& desiredName) {
  static unsigned logCount = 0;
  if (logCount <= 100)
    LOG_WARNING(10, "Could not map desired font \"" << desiredName
                                                    << "\". Trying alternative font instead.");
  for (const std::string& name : m_alternativeFonts) {
    const std::string path = mapFont(name, style);
    if (path.empty() || !FreeTypeFontProvider::selectFont(path, pixelSize, scale, style))
      continue;
    if (logCount <= 100) {
      ++logCount;
      LOG_WARNING(10, "Fallback font " << path << " successfully mapped.");
      if (logCount == 100)
        LOG_WARNING(10, "Will not report that warning again during this run.");
    }
    return true;
  }
  return false;
}
