// Font files from the font folders: the mapper's scan registers the file,
// the provider renders its 256 glyphs (as given and with made-up bold
// italic), and the glyphs are measured, wrapped and packed into an atlas
// (the packing needs no GL). A file that is no font must be refused with
// its error line, never crash.

#include "FuzzSupport.h"

#include "engine/foundation/util/FileScanner.h"
#include "engine/render/fonts/FreeTypeFontMapper.h"
#include "engine/render/fonts/FreeTypeFontProvider.h"
#include "engine/render/fonts/OpenGLFontAllocator.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

class Provider : public FreeTypeFontProvider {
public:
  using FreeTypeFontProvider::selectFont;
  bool selectFont(const std::string&, unsigned, unsigned) override { return false; }
  void OnFontChanged(FontProvider*) override {}
  void OnScaleChanged(float) override {}
};

void useGlyphs(const Provider& provider) {
  std::vector<std::string> lines;
  provider.wrapText("Gr\xfc\xdf Gott, \xe9t\xe9 ABC abc 0123\nzweite Zeile", 60, lines, " ,",
                    false);
  (void)provider.getTextHeight("Hg\xff");

  OpenGLFontAllocator allocator;
  const unsigned shift = OpenGLFontAllocator::gapShift(provider.getMaxCharHeight());
  const unsigned width = 256;
  const unsigned height =
      std::min(allocator.copyCharactersToTexture(provider, nullptr, 0, width, 0, nullptr, shift),
               1024u);
  OpenGLFontResource resource(FontDescriptor(provider.getFontName(), provider.getFontSize(),
                                             provider.getFontStyle()),
                              provider.getMaxChars(), provider.getBaseLine(), width * height);
  std::vector<unsigned char> atlas(static_cast<std::size_t>(width) * height);
  allocator.copyCharactersToTexture(provider, &resource, 0, width, height, atlas.data(), shift);
}

} // namespace

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 512 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  fuzzsupport::clearScratch();
  const std::string path = fuzzsupport::writeScratchFile("font.ttf", data, size);

  FreeTypeFontMapper mapper;
  mapper.setFileScanner(new BoostFileScanner, true);
  mapper.addFontFolder(fuzzsupport::scratchFolder());
  mapper.initialize();

  Provider provider;
  provider.initialize();
  for (const unsigned style : {1u, 6u}) {
    const bool selected = provider.selectFont(path, 14, 1.0f, style);
    if (selected != (provider.currentCharSet() != nullptr && provider.getFontStyle() == style))
      std::abort(); // a selection that says otherwise than it did
    if (selected)
      useGlyphs(provider);
  }
  // What the scan registered maps back to the file.
  for (const FontMapper::FontInfo& info : mapper.fontInfos())
    if (mapper.mapFont(info.name, 6).empty())
      std::abort();
  return 0;
}
