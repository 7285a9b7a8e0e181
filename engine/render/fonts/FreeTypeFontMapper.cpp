/*
 * Fills the family table from the font files on disk. A scan collects the paths from every folder
 * first, then a FreeType library that lives only for this call opens each file to read its family
 * name and style flags. Only paths and names are kept, so no face stays open afterwards.
 */
#include "engine/render/fonts/FreeTypeFontMapper.h"

#include "engine/foundation/util/FileScanner.h"
#include "engine/foundation/util/Log.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <stdexcept>

namespace {

std::string fileName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void FreeTypeFontMapper::initialize() {
  // This check comes before the table is cleared, so a missing scanner leaves the earlier entries
  // intact. A FreeType failure further down leaves the table empty.
  if (!m_fileScanner)
    throw std::runtime_error("No file scanner assigned! Font directories could not be scanned.");
  clearFontInfos();

  std::vector<std::string> files;
  for (const std::string& folder : m_fontFolders) {
    LOG_INFO(50, "Scanning folder " << folder << " for fonts...");
    // The scanner adds to the same list for each folder; the old size marks where this folder's
    // files begin, for the log.
    const std::size_t before = files.size();
    m_fileScanner->scan(folder, "*.otf;*.ttf", files, true);
    for (std::size_t i = before; i < files.size(); ++i)
      LOG_INFO(50, "Found font " << files[i]);
  }

  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0 || !library)
    throw std::runtime_error("Initializing Free Type library failed!");
  // The result is ignored, so a file that cannot be opened as a face is skipped and the rest still
  // register.
  for (const std::string& path : files)
    registerFontFile(path, library);
  FT_Done_FreeType(library);
}

// Reads face 0 of the file only. A face without a family name is filed under the empty name.
bool FreeTypeFontMapper::registerFontFile(const std::string& path, FT_LibraryRec_* library) {
  FT_Face face = nullptr;
  if (!library || FT_New_Face(library, path.c_str(), 0, &face) != 0 || !face)
    return false;

  const std::string family = face->family_name ? face->family_name : "";
  FontInfo* info = getFontInfo(family, true);
  LOG_INFO(50, "Loading font info: " << path << " family is: " << family);

  const bool italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  const bool bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  unsigned bit = RegularFile;
  std::string* slot = &info->regular;
  if (bold && italic) {
    bit = BoldItalicFile;
    slot = &info->boldItalic;
  } else if (bold) {
    bit = BoldFile;
    slot = &info->bold;
  } else if (italic) {
    bit = ItalicFile;
    slot = &info->italic;
  }
  // Of two files for one slot the shorter file name is the plain one
  // (Foo.ttf before Foo-Regular.ttf); on a tie the first stays.
  if (!(info->flags & bit)) {
    info->flags |= bit;
    *slot = path;
  } else if (fileName(path).size() < fileName(*slot).size()) {
    *slot = path;
  }

  FT_Done_Face(face);
  return true;
}
