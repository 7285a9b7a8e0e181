#pragma once
// Case conversion of attribute names and values under the global locale,
// shared by the database's configuration, enumeration values, objects and
// queries.

#include <locale>
#include <string>

namespace shapetext {

// The facet is looked up once per text: a look-up per character (what
// std::toupper(c, locale) does) was a sixth of a search's scan.
inline std::string upper(const std::string& text) {
  std::string result(text);
  if (!result.empty())
    std::use_facet<std::ctype<char>>(std::locale()).toupper(&result[0], &result[0] + result.size());
  return result;
}

inline std::string lower(const std::string& text) {
  std::string result(text);
  if (!result.empty())
    std::use_facet<std::ctype<char>>(std::locale()).tolower(&result[0], &result[0] + result.size());
  return result;
}

} // namespace shapetext
