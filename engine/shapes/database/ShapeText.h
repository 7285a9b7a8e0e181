#pragma once
// Case conversion of attribute names and values under the global locale,
// shared by the database's configuration, enumeration values, objects and
// queries.

#include <locale>
#include <string>

namespace shapetext {

inline std::string upper(const std::string& text) {
  const std::locale locale;
  std::string result(text);
  for (char& c : result)
    c = std::toupper(c, locale);
  return result;
}

inline std::string lower(const std::string& text) {
  const std::locale locale;
  std::string result(text);
  for (char& c : result)
    c = std::tolower(c, locale);
  return result;
}

} // namespace shapetext
