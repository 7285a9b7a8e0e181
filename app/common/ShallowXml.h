#pragma once
// Reading small XML files of our own (settings, proxy, last start-up) into a
// property tree without the tree reader's recursion: a text whose elements
// nest deeper than a small bound is refused before the reader sees it, since
// the reader and the tree's destructor recurse once per level and a hostile
// file of a few hundred kilobytes would end the program.

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstddef>
#include <iosfwd>
#include <string>

namespace shallowxml {

constexpr std::size_t kMaxDepth = 64;

// The deepest nesting of elements in `text`, counted over its markup without
// building anything. Comments, CDATA, processing instructions, declarations
// and quoted attribute values do not count; it never reads less nesting than
// the tree reader would build.
std::size_t nestingDepth(const std::string& text);

// read_xml of the whole stream or file; std::runtime_error for a text nested
// deeper than maxDepth, the reader's own error for a malformed one.
void read(std::istream& in, boost::property_tree::ptree& tree, std::size_t maxDepth = kMaxDepth);
void read(const std::string& path, boost::property_tree::ptree& tree, std::size_t maxDepth = kMaxDepth);

} // namespace shallowxml
