#pragma once
// The font mapper over FreeType: registers every *.otf and *.ttf file of
// the font folders under the family name and style its face reports.

#include "engine/render/fonts/FontMapper.h"

struct FT_LibraryRec_;

class FreeTypeFontMapper : public virtual FontMapper {
public:
  // Throws std::runtime_error without a file scanner or when FreeType
  // cannot start.
  void initialize() override;
  // False for a file FreeType cannot open as a face.
  bool registerFontFile(const std::string& path, FT_LibraryRec_* library);
};
