#pragma once
#include "engine/foundation/util/RTTIUtils.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace StringUtils {

// Appends to `tokens` every maximal run of characters none of which is in
// `delimiters`; runs of delimiters never give empty tokens. `tokens` is not
// cleared first. C is any container with insert(end, value).
template <typename S, typename D, typename C>
void tokenize(const S& text, const D& delimiters, C& tokens) {
  typename S::size_type start = text.find_first_not_of(delimiters);
  while (start != S::npos) {
    const typename S::size_type end = text.find_first_of(delimiters, start);
    tokens.insert(tokens.end(), text.substr(start, end == S::npos ? S::npos : end - start));
    if (end == S::npos)
      break;
    start = text.find_first_not_of(delimiters, end);
  }
}

// The value's text with default stream formatting.
template <typename T> std::string valToStr(const T& value) {
  std::stringstream stream;
  stream << value;
  if (stream.fail())
    throw std::domain_error(std::string("Value conversion of type \"") + RTTIUtils::getTypeName(typeid(T)) +
                            "\" to a string faild!");
  return stream.str();
}

} // namespace StringUtils
