#pragma once
// Finds font files in the font folders and maps a family name and a style
// to one file. Family names match ignoring the case of ASCII letters.

#include <map>
#include <set>
#include <string>
#include <deque>
#include <vector>

class FileScanner;

class FontMapper {
public:
  // Bits of the files registered for a family (not the style bits).
  enum FileBits : unsigned { RegularFile = 1, ItalicFile = 2, BoldFile = 4, BoldItalicFile = 8 };

  struct FontInfo {
    std::string name; // as first seen
    unsigned flags = 0;
    std::string regular, italic, bold, boldItalic;
  };

  FontMapper() = default;
  FontMapper(const FontMapper&) = delete;
  FontMapper& operator=(const FontMapper&) = delete;
  virtual ~FontMapper();

  // Scans the font folders anew.
  virtual void initialize() = 0;
  // The file for the family and style bits (fontstyle); "" when nothing
  // fits. outStyle receives the file bit chosen.
  virtual std::string mapFont(const std::string& familyName, unsigned style,
                              unsigned* outStyle = nullptr) const;

  // The entry of a family; with `create` a missing one is added empty.
  FontInfo* getFontInfo(const std::string& familyName, bool create);
  const FontInfo* getFontInfo(const std::string& familyName) const;

  // An owned scanner is deleted with the mapper or when replaced.
  void setFileScanner(FileScanner* scanner, bool owned);
  FileScanner* fileScanner() const { return m_fileScanner; }
  void addFontFolder(const std::string& folder) { m_fontFolders.insert(folder); }
  const std::set<std::string>& fontFolders() const { return m_fontFolders; }
  const std::deque<FontInfo>& fontInfos() const { return m_fontInfos; }

  // Families that stand in for ones Debian does not ship, with the same
  // metrics: asked for Arial, a registered Liberation Sans answers. Empty
  // when the family has no stand-in.
  static std::string metricCompatibleFamily(const std::string& familyName);

protected:
  void clearFontInfos();

  FileScanner* m_fileScanner = nullptr;
  bool m_ownsFileScanner = false;
  std::set<std::string> m_fontFolders;
  std::deque<FontInfo> m_fontInfos; // a deque: entries stay where they are
  std::map<std::string, std::size_t> m_fontIndex; // upper-cased family name
};

// Every byte through the C library's toupper.
std::string toUpper(const std::string& text);
