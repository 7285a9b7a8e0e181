/*
 * Keeps a table of font families and picks one font file for a requested family and style. Entries
 * sit in a deque, and a map from the upper-cased name gives their position, so lookups ignore case
 * while the first spelling is kept. A lookup that misses tries a metric-compatible family before
 * giving up.
 */
#include "engine/render/fonts/FontMapper.h"

#include "engine/foundation/util/FileScanner.h"
#include "engine/render/fonts/FontDescriptor.h"

#include <cctype>

std::string toUpper(const std::string& text) {
  std::string out(text);
  // toupper is undefined for negative values, which a plain char can hold for bytes above 127,
  // hence the cast.
  for (char& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

FontMapper::~FontMapper() {
  if (m_ownsFileScanner)
    delete m_fileScanner;
}

// Passing the scanner already held deletes nothing and only changes who owns it. A null scanner is
// never marked as owned.
void FontMapper::setFileScanner(FileScanner* scanner, bool owned) {
  if (scanner != m_fileScanner && m_ownsFileScanner)
    delete m_fileScanner;
  m_fileScanner = scanner;
  m_ownsFileScanner = scanner && owned;
}

// Both containers go together because the index holds positions in the deque. Pointers from
// getFontInfo() are invalid after this.
void FontMapper::clearFontInfos() {
  m_fontInfos.clear();
  m_fontIndex.clear();
}

FontMapper::FontInfo* FontMapper::getFontInfo(const std::string& familyName, bool create) {
  const std::string key = toUpper(familyName);
  const auto found = m_fontIndex.find(key);
  if (found != m_fontIndex.end())
    return &m_fontInfos[found->second];
  if (!create)
    return nullptr;
  FontInfo info;
  info.name = familyName;
  m_fontInfos.push_back(info);
  m_fontIndex[key] = m_fontInfos.size() - 1;
  return &m_fontInfos.back();
}

const FontMapper::FontInfo* FontMapper::getFontInfo(const std::string& familyName) const {
  const auto found = m_fontIndex.find(toUpper(familyName));
  return found == m_fontIndex.end() ? nullptr : &m_fontInfos[found->second];
}

// The name comes back whether or not that family is registered; mapFont() has to look it up
// itself.
std::string FontMapper::metricCompatibleFamily(const std::string& familyName) {
  // Liberation's families keep the advance widths of the ones they replace,
  // so labels measured for those keep their layout.
  static const std::map<std::string, std::string> s_standIns = {
      {"ARIAL", "Liberation Sans"},
      {"HELVETICA", "Liberation Sans"},
      {"ARIAL NARROW", "Liberation Sans Narrow"},
      {"TIMES NEW ROMAN", "Liberation Serif"},
      {"TIMES", "Liberation Serif"},
      {"COURIER NEW", "Liberation Mono"},
      {"COURIER", "Liberation Mono"},
  };
  const auto found = s_standIns.find(toUpper(familyName));
  return found == s_standIns.end() ? std::string() : found->second;
}

// The styles differ from the file bits: bold italic is style 6 but file bit 8. With only regular
// and bold files, style 6 tries 8, then 4, and returns the bold file with outStyle 4. When "" is
// returned, outStyle is left untouched.
std::string FontMapper::mapFont(const std::string& familyName, unsigned style,
                                unsigned* outStyle) const {
  const FontInfo* info = getFontInfo(familyName);
  if (!info) {
    const std::string standIn = metricCompatibleFamily(familyName);
    if (!standIn.empty())
      info = getFontInfo(standIn);
  }
  if (!info)
    return "";

  struct Slot {
    unsigned bit;
    const std::string* path;
  };
  const Slot regular{RegularFile, &info->regular}, italic{ItalicFile, &info->italic},
      bold{BoldFile, &info->bold}, boldItalic{BoldItalicFile, &info->boldItalic};
  // A plain request keeps count at 1, so it never falls back to a bold or italic file.
  Slot order[4] = {regular, regular, regular, regular};
  std::size_t count = 1;
  if ((style & fontstyle::Italic) && (style & fontstyle::Bold)) {
    order[0] = boldItalic, order[1] = bold, order[2] = italic, order[3] = regular;
    count = 4;
  } else if (style & fontstyle::Bold) {
    order[0] = bold, order[1] = regular;
    count = 2;
  } else if (style & fontstyle::Italic) {
    order[0] = italic, order[1] = regular;
    count = 2;
  }
  for (std::size_t i = 0; i < count; ++i)
    if ((info->flags & order[i].bit) && !order[i].path->empty()) {
      if (outStyle)
        *outStyle = order[i].bit;
      return *order[i].path;
    }
  return "";
}
