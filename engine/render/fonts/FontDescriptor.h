#pragma once
// The key of a rendered font: family (or file) name, pixel size and style.
//
// Style bits, for selection and for the styles made up from a plainer face:
// 1 regular, 2 italic, 4 bold (6 bold italic).

#include "engine/foundation/callback/Callback.h"

#include <string>
#include <utility>

namespace fontstyle {
constexpr unsigned Regular = 1;
constexpr unsigned Italic = 2;
constexpr unsigned Bold = 4;
constexpr unsigned BoldItalic = Italic | Bold;
} // namespace fontstyle

class FontDescriptor {
public:
  FontDescriptor() = default;
  FontDescriptor(std::string fontName, unsigned fontSize, unsigned fontStyle)
      : name(std::move(fontName)), size(fontSize), style(fontStyle) {}

  // A copy is a new key: it starts without listeners of its own.
  FontDescriptor(const FontDescriptor& other)
      : name(other.name), size(other.size), style(other.style) {}
  FontDescriptor& operator=(const FontDescriptor& other) {
    name = other.name;
    size = other.size;
    style = other.style;
    return *this;
  }

  // Name bytewise (a prefix first), then size, then style.
  bool operator<(const FontDescriptor& other) const {
    if (name != other.name)
      return name < other.name;
    if (size != other.size)
      return size < other.size;
    return style < other.style;
  }
  bool operator==(const FontDescriptor& other) const {
    return name == other.name && size == other.size && style == other.style;
  }

  std::string name;
  unsigned size = 0;
  unsigned style = 0;
  Callback1<FontDescriptor*>::Signal listeners;
};
