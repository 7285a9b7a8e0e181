/*
 * Turns list text into trimmed key/value pairs and hands them to a container through an inserter.
 * The text is trimmed, loses its braces, is split at commas and then at '='. Both public overloads
 * share the header's template and differ only in the inserter, which decides what a repeated key
 * does.
 */
#include "engine/foundation/util/AssociativeArray.h"

#include "engine/foundation/util/Log.h"
#include "engine/foundation/util/StringUtils.h"

namespace associativearray_detail {

std::string trim(const std::string& text) {
  static const char* const blanks = " \t\n\r";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos)
    return std::string();
  const std::size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

bool stripBraces(std::string& text) {
  // Text without braces passes unchanged. Empty text also leaves here, so front() below has a
  // character to read.
  if (text.find_first_of("{}") == std::string::npos)
    return true;
  // The first '}' must be the last character: "{a=1},{b=2}" is refused.
  const std::size_t close = text.find('}');
  if (text.front() != '{' || close != text.size() - 1)
    return false;
  text = text.substr(1, text.size() - 2);
  return true;
}

std::vector<std::pair<std::string, std::string>> pairs(const std::string& text) {
  std::vector<std::string> tokens;
  StringUtils::tokenize(text, ",", tokens);
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& token : tokens) {
    const std::size_t equals = token.find('=');
    if (equals == std::string::npos || equals == 0) {
      LOG_ERROR("Invalid key-value pair " << token);
      continue;
    }
    // Only the first '=' separates, so "a=b=c" gives key "a" and value "b=c".
    out.emplace_back(trim(token.substr(0, equals)), trim(token.substr(equals + 1)));
  }
  return out;
}

} // namespace associativearray_detail

bool parseAssociativeArray(std::string text, std::map<std::string, std::string>& result) {
  return parseAssociativeArray(text, result, map_inserter());
}

bool parseAssociativeArray(std::string text, std::vector<std::pair<std::string, std::string>>& result) {
  return parseAssociativeArray(text, result, vector_inserter());
}
