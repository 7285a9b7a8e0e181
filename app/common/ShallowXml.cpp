#include "app/common/ShallowXml.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace shallowxml {

namespace {

// Position just past the first `end` at or after `from`, or the text's end.
std::size_t after(const std::string& text, std::size_t from, const char* end) {
  const std::size_t found = text.find(end, from);
  return found == std::string::npos ? text.size() : found + std::strlen(end);
}

} // namespace

std::size_t nestingDepth(const std::string& text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    if (text.compare(i, 4, "<!--") == 0) {
      i = after(text, i + 4, "-->");
    } else if (text.compare(i, 9, "<![CDATA[") == 0) {
      i = after(text, i + 9, "]]>");
    } else if (text.compare(i, 2, "<?") == 0) {
      i = after(text, i + 2, "?>");
    } else if (text.compare(i, 2, "<!") == 0) {
      // A declaration ends at its first '>': stopping early only reads more
      // markup, which can only count deeper.
      i = after(text, i + 2, ">");
    } else if (text.compare(i, 2, "</") == 0) {
      if (depth > 0)
        --depth;
      i = after(text, i + 2, ">");
    } else {
      // A start tag: its end is the first '>' outside quotes.
      ++depth;
      if (depth > deepest)
        deepest = depth;
      std::size_t j = i + 1;
      char quote = 0;
      while (j < n && (quote || text[j] != '>')) {
        if (quote) {
          if (text[j] == quote)
            quote = 0;
        } else if (text[j] == '"' || text[j] == '\'') {
          quote = text[j];
        }
        ++j;
      }
      if (j < n && text[j - 1] == '/' && !quote)
        --depth;
      i = j + 1;
    }
  }
  return deepest;
}

void read(std::istream& in, boost::property_tree::ptree& tree, std::size_t maxDepth) {
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (nestingDepth(text) > maxDepth)
    throw std::runtime_error("the XML text nests deeper than " + std::to_string(maxDepth) + " elements");
  std::istringstream stream(text);
  boost::property_tree::read_xml(stream, tree);
}

void read(const std::string& path, boost::property_tree::ptree& tree, std::size_t maxDepth) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot open " + path);
  read(in, tree, maxDepth);
}

} // namespace shallowxml
