#pragma once
// Parses the key/value lists that settings use for translations and
// mappings: "{ de = Haus , en = house }" or "de=Haus,en=house".

#include <map>
#include <string>
#include <utility>
#include <vector>

struct map_inserter {
  void operator()(std::map<std::string, std::string>& result, const std::string& key,
                  const std::string& value) const {
    result[key] = value; // a repeated key keeps the last value
  }
};

struct vector_inserter {
  void operator()(std::vector<std::pair<std::string, std::string>>& result, const std::string& key,
                  const std::string& value) const {
    result.emplace_back(key, value);
  }
};

namespace associativearray_detail {
// Removes leading and trailing blanks, tabs, line feeds and carriage returns.
std::string trim(const std::string& text);
// Strips the braces; false when they are misplaced.
bool stripBraces(std::string& text);
// Splits at commas and cuts each token at its first '='; logs
// "Invalid key-value pair <token>" for a token without a key.
std::vector<std::pair<std::string, std::string>> pairs(const std::string& text);
} // namespace associativearray_detail

// True when `result` is not empty afterwards (it is not cleared first).
// Misplaced braces return false at once, without a log line.
template <typename Container, typename Inserter>
bool parseAssociativeArray(std::string& text, Container& result, const Inserter& insert) {
  text = associativearray_detail::trim(text);
  if (!associativearray_detail::stripBraces(text))
    return false;
  for (const auto& pair : associativearray_detail::pairs(text))
    insert(result, pair.first, pair.second);
  return !result.empty();
}

bool parseAssociativeArray(std::string text, std::map<std::string, std::string>& result);
// Keeps the order and the repetitions of the pairs.
bool parseAssociativeArray(std::string text, std::vector<std::pair<std::string, std::string>>& result);
