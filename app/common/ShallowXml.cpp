#include "app/common/ShallowXml.h"

#include <boost/property_tree/detail/rapidxml.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace shallowxml {

namespace {

// The count follows the tree reader's own tokenising (read_xml parses with
// the rapidxml copy inside Boost, comments kept, nothing trimmed) step for
// step, with its own character tables, but with a level counter where the
// reader recurses. Any shortcut of its own (a quote that runs on, a
// comment's end looked for where the reader does not) read fewer levels
// than the reader then built.
namespace rx = boost::property_tree::detail::rapidxml::internal;
using Tables = rx::lookup_tables<0>;

bool isSpace(char c) {
  return Tables::lookup_whitespace[rx::get_index(c)] != 0;
}
bool isNameChar(char c) {
  return Tables::lookup_node_name[rx::get_index(c)] != 0;
}
bool isAttributeNameChar(char c) {
  return Tables::lookup_attribute_name[rx::get_index(c)] != 0;
}
bool isTextChar(char c) {
  return Tables::lookup_text[rx::get_index(c)] != 0;
}
bool isValueChar(char c, char quote) {
  const std::size_t index = rx::get_index(c);
  return (quote == '\'' ? Tables::lookup_attribute_data_1[index] : Tables::lookup_attribute_data_2[index]) != 0;
}

// Where the reader stops with an error: nothing after it is read.
struct Unreadable {};

const char* skipSpace(const char* p) {
  while (isSpace(*p))
    ++p;
  return p;
}

const char* skipName(const char* p) {
  while (isNameChar(*p))
    ++p;
  return p;
}

bool comesNext(const char* p, const char* prefix) {
  return std::strncmp(p, prefix, std::strlen(prefix)) == 0;
}

// Just past the first `end` at or after p.
const char* past(const char* p, const char* end) {
  while (!comesNext(p, end)) {
    if (*p == '\0')
      throw Unreadable{};
    ++p;
  }
  return p + std::strlen(end);
}

// Character data (stop is 0) or an attribute value (stop is its quote), up
// to the character that ends it. A reference is taken whole, as the reader
// expands it: its characters never end the run.
const char* skipData(const char* p, char quote) {
  const auto inRun = [quote](char c) { return quote == 0 ? isTextChar(c) : isValueChar(c, quote); };
  while (inRun(*p)) {
    if (p[0] == '&') {
      if (comesNext(p + 1, "amp;") || comesNext(p + 1, "lt;") || comesNext(p + 1, "gt;")) {
        p = std::strchr(p, ';') + 1;
        continue;
      }
      if (comesNext(p + 1, "apos;") || comesNext(p + 1, "quot;")) {
        p += 6;
        continue;
      }
      if (p[1] == '#') {
        const bool hex = p[2] == 'x';
        const unsigned long base = hex ? 16 : 10;
        unsigned long code = 0;
        p += hex ? 3 : 2;
        // The reader takes any hexadecimal digit in both forms.
        for (unsigned char digit; (digit = Tables::lookup_digits[static_cast<unsigned char>(*p)]) != 0xFF; ++p)
          code = code * base + digit;
        if (code >= 0x110000 || *p != ';')
          throw Unreadable{};
        ++p;
        continue;
      }
    }
    ++p;
  }
  return p;
}

// An element's attributes, up to the character after them.
const char* skipAttributes(const char* p) {
  while (isAttributeNameChar(*p)) {
    while (isAttributeNameChar(*p))
      ++p;
    p = skipSpace(p);
    if (*p != '=')
      throw Unreadable{};
    p = skipSpace(p + 1);
    const char quote = *p;
    if (quote != '\'' && quote != '"')
      throw Unreadable{};
    p = skipData(p + 1, quote);
    if (*p != quote)
      throw Unreadable{};
    p = skipSpace(p + 1);
  }
  return p;
}

// A document type declaration after "<!DOCTYPE ": to its '>', with an
// internal subset in brackets matched by plain counting.
const char* skipDoctype(const char* p) {
  while (*p != '>') {
    if (*p == '[') {
      ++p;
      for (int open = 1; open > 0; ++p) {
        if (*p == '[')
          ++open;
        else if (*p == ']')
          --open;
        else if (*p == '\0')
          throw Unreadable{};
      }
    } else if (*p == '\0') {
      throw Unreadable{};
    } else {
      ++p;
    }
  }
  return p + 1;
}

// The markup after a '<' that is no closing tag, at the given level. An
// element's start moves `depth` down a level unless it closes itself.
const char* skipMarkup(const char* p, std::size_t& depth, std::size_t& deepest) {
  if (*p == '?') // declaration or processing instruction
    return past(p + 1, "?>");
  if (*p == '!') {
    if (comesNext(p + 1, "--"))
      return past(p + 3, "-->");
    if (comesNext(p + 1, "[CDATA["))
      return past(p + 8, "]]>");
    if (comesNext(p + 1, "DOCTYPE") && isSpace(p[8]))
      return skipDoctype(p + 9);
    // Any other "<!": skipped to its first '>'.
    const char* end = std::strchr(p + 1, '>');
    if (end == nullptr)
      throw Unreadable{};
    return end + 1;
  }
  // An element: the reader is a level down from its name on.
  const char* name = p;
  p = skipName(p);
  if (p == name)
    throw Unreadable{};
  if (depth + 1 > deepest)
    deepest = depth + 1;
  p = skipAttributes(skipSpace(p));
  if (*p == '>') {
    ++depth;
    return p + 1;
  }
  if (p[0] == '/' && p[1] == '>')
    return p + 2;
  throw Unreadable{};
}

} // namespace

std::size_t nestingDepth(const std::string& text) {
  // The reader, like c_str(), ends the text at its first NUL.
  const char* p = text.c_str();
  if (comesNext(p, "\xEF\xBB\xBF"))
    p += 3;
  std::size_t depth = 0;
  std::size_t deepest = 0;
  try {
    for (;;) {
      if (depth == 0) {
        // Outside every element: only markup and white space.
        p = skipSpace(p);
        if (*p == '\0')
          break;
        if (*p != '<')
          throw Unreadable{};
        p = skipMarkup(p + 1, depth, deepest);
      } else if (*p == '\0') {
        throw Unreadable{};
      } else if (*p != '<') {
        p = skipData(p, 0);
      } else if (p[1] == '/') {
        // Any closing tag ends the open element: its name is not checked.
        p = skipSpace(skipName(p + 2));
        if (*p != '>')
          throw Unreadable{};
        ++p;
        --depth;
      } else {
        p = skipMarkup(p + 1, depth, deepest);
      }
    }
  } catch (const Unreadable&) {
    // The reader gives up here, having gone no deeper than counted so far.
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
