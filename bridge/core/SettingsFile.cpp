/*
 * Converts between SettingsFileContent and XML text through a property tree, where a dotted path
 * such as display.pixelError names a nested element. Both readers parse into a tree and share
 * contentOf for the values; exceptions from parsing pass through to the caller. Writing only
 * builds a string, and storing it is left to the caller.
 */
#include "bridge/core/SettingsFile.h"

#include "app/common/ShallowXml.h"

#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <fstream>
#include <sstream>

namespace pt = boost::property_tree;

namespace qmlbridge {

namespace {

// Missing and unparsable look the same to the caller: "abc" in position.digits gives an empty
// optional, not an exception.
template <class T>
std::optional<T> optionalAt(const pt::ptree& tree, const char* path) {
  if (const boost::optional<T> value = tree.get_optional<T>(path))
    return *value;
  return std::nullopt;
}

SettingsFileContent contentOf(const pt::ptree& tree) {
  SettingsFileContent content;
  // The fallback 0 differs from the current version 1, so Settings discards a file without a
  // version.
  content.version = tree.get<int>("version", 0);
  content.autoShowHint = optionalAt<bool>(tree, "autoShowHint");
  content.pixelError = optionalAt<float>(tree, "display.pixelError");
  content.positionFormat = tree.get<std::string>("position.format", "");
  content.positionDigits = optionalAt<int>(tree, "position.digits");
  content.positionType = tree.get<std::string>("position.type", "");
  content.identity = tree.get<std::string>("identity", "");
  return content;
}

} // namespace

SettingsFileContent readSettingsFile(std::istream& in) {
  // The reader accepts several top-level elements, which the file has.
  pt::ptree tree;
  shallowxml::read(in, tree);
  return contentOf(tree);
}

SettingsFileContent readSettingsFile(const std::string& path) {
  pt::ptree tree;
  shallowxml::read(path, tree);
  return contentOf(tree);
}

std::string writeSettingsFile(const SettingsFileContent& content) {
  pt::ptree tree;
  // put appends each new element, so the order of these calls is the order in the file.
  tree.put("version", content.version);
  tree.put("autoShowHint", content.autoShowHint.value_or(false));
  tree.put("display.pixelError", content.pixelError.value_or(0.0f));
  tree.put("position.format", content.positionFormat);
  tree.put("position.digits", content.positionDigits.value_or(0));
  tree.put("position.type", content.positionType);
  tree.put("identity", content.identity);
  std::ostringstream text;
  // An indent count of 0 also turns off the line breaks between elements.
  pt::write_xml(text, tree, pt::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
  return text.str();
}

} // namespace qmlbridge
