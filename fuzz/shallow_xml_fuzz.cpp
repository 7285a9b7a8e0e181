// The nesting count that guards the property tree's XML reader: whatever
// the text, the count is the nesting the reader then builds (never less, or
// a deep text would pass; never more, or a readable one would be refused),
// and a text within the bound reads without a crash.
//
// Input: the text of a small XML file of ours (settings, proxy, start-up).

#include "FuzzSupport.h"

#include "app/common/ShallowXml.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// Element levels of the tree, walked without recursion; the reader's own
// nodes ("<xmlattr>", "<xmlcomment>") are no elements, but an element's name
// may well begin with '<'.
std::size_t elementDepth(const boost::property_tree::ptree& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const boost::property_tree::ptree*, std::size_t>> open{{&root, 0}};
  while (!open.empty()) {
    const auto [tree, depth] = open.back();
    open.pop_back();
    if (depth > deepest)
      deepest = depth;
    for (const auto& child : *tree)
      if (child.first != "<xmlattr>" && child.first != "<xmlcomment>")
        open.emplace_back(&child.second, depth + 1);
  }
  return deepest;
}

} // namespace

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 256 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t counted = shallowxml::nestingDepth(text);
  boost::property_tree::ptree tree;
  std::istringstream in(text);
  try {
    shallowxml::read(in, tree);
  } catch (const std::exception&) {
    return 0;
  }
  if (counted > shallowxml::kMaxDepth || elementDepth(tree) != counted)
    std::abort();
  return 0;
}
