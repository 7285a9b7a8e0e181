#include "DatasetConfiguration.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace fs = boost::filesystem;

namespace shapebuilder {

namespace {

std::string strip(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos)
    return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool isSectionHeader(const std::string& line) {
  const std::string s = strip(line);
  return !s.empty() && s[0] == '[';
}

bool isComment(const std::string& line) {
  const std::string s = strip(line);
  return !s.empty() && s[0] == '#';
}

// Key and value of a "KEY = VALUE" line; false for other lines.
bool splitLine(const std::string& line, std::string& key, std::string& value) {
  if (isComment(line) || isSectionHeader(line))
    return false;
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos)
    return false;
  key = strip(line.substr(0, eq));
  value = strip(line.substr(eq + 1));
  return !key.empty();
}

std::vector<std::string> splitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator))
    if (!strip(part).empty())
      parts.push_back(strip(part));
  return parts;
}

const char* const kLayerKeys = "SHAPETREE_SHAPELAYER/";

} // namespace

bool DatasetConfiguration::read(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read the dataset configuration " + path + ": " + std::strerror(errno);
    return false;
  }
  m_path = path;
  m_lines.clear();
  std::string line;
  while (std::getline(in, line))
    m_lines.push_back(line);
  return true;
}

std::size_t DatasetConfiguration::globalEnd() const {
  for (std::size_t i = 0; i < m_lines.size(); ++i)
    if (isSectionHeader(m_lines[i]))
      return i;
  return m_lines.size();
}

std::size_t DatasetConfiguration::find(const std::string& key) const {
  const std::size_t end = globalEnd();
  std::string k, v;
  for (std::size_t i = 0; i < end; ++i)
    if (splitLine(m_lines[i], k, v) && k == key)
      return i;
  return std::string::npos;
}

std::optional<std::string> DatasetConfiguration::value(const std::string& key) const {
  const std::size_t line = find(key);
  std::string k, v;
  if (line == std::string::npos || !splitLine(m_lines[line], k, v))
    return std::nullopt;
  return v;
}

void DatasetConfiguration::set(const std::string& key, const std::string& value) {
  const std::string line = key + " = " + value;
  const std::size_t found = find(key);
  if (found != std::string::npos) {
    m_lines[found] = line;
    return;
  }
  // After the last line of the part before the first section, so that a
  // blank line before the section stays where it is.
  std::size_t at = globalEnd();
  while (at > 0 && strip(m_lines[at - 1]).empty())
    --at;
  m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), line);
}

template <typename Match>
void DatasetConfiguration::setItem(const std::string& key, const Match& matches, const std::string& value) {
  // The viewer reads the items 0, 1, 2, ... up to the first one missing.
  std::size_t n = 0;
  for (;; ++n) {
    const std::optional<std::string> item = this->value(key + "_" + std::to_string(n));
    if (!item)
      break;
    if (matches(*item)) {
      set(key + "_" + std::to_string(n), value);
      return;
    }
  }
  set(key + "_" + std::to_string(n), value);
}

bool DatasetConfiguration::addCollection(const std::string& base, const std::vector<std::string>& layers,
                                         const std::vector<std::string>& languages, const std::string& icon,
                                         std::string& error) {
  for (const std::string& layer : layers)
    if (layer.find_first_of(":,") != std::string::npos || strip(layer) != layer) {
      error = "the group '" + layer +
              "' cannot name a layer of the dataset configuration (no ':' or ',' and no blanks at its ends); "
              "give the shapes another --group";
      return false;
    }
  // The collection's name as the viewer looks it up: in the shapes folder,
  // which is the configuration's own unless it names another.
  const fs::path folder = fs::absolute(fs::path(m_path)).parent_path();
  fs::path shapes = folder;
  if (const std::optional<std::string> dir = value("SHAPE_DIR"))
    shapes = fs::absolute(fs::path(*dir), folder);
  else
    set("SHAPE_DIR", ".");
  const fs::path target = fs::absolute(fs::path(base)).lexically_normal();
  const fs::path relative = target.lexically_relative(shapes.lexically_normal());
  const std::string name = relative.empty() ? target.string() : relative.string();

  set("AVAILABILITY/LOCAL_TOC_SHAPEFILE", "1");
  setItem("LOCAL_SHAPE_TOC_BASENAME", [&](const std::string& v) { return v == name; }, name);
  for (const std::string& language : languages) {
    const std::string mapping = std::string(kLayerKeys) + "SHAPETREE_TO_LAYER_" + language;
    const std::string buttons = std::string(kLayerKeys) + "LAYER_TO_BUTTON_ICON_" + language;
    const std::string enable = std::string(kLayerKeys) + "ENABLE_LAYERS_" + language;
    for (const std::string& layer : layers) {
      // "pattern:layer": the layer takes the categories whose path holds
      // the pattern, here the group's name.
      setItem(mapping,
              [&](const std::string& v) {
                const std::vector<std::string> parts = splitAt(v, ':');
                return parts.size() == 2 && parts[1] == layer;
              },
              layer + ":" + layer);
      if (!icon.empty())
        setItem(buttons, [&](const std::string& v) { return v.rfind(layer + ":", 0) == 0; }, layer + ":" + icon);
      std::vector<std::string> on = splitAt(value(enable).value_or(std::string()), ',');
      if (std::find(on.begin(), on.end(), layer) == on.end()) {
        on.push_back(layer);
        std::string list;
        for (const std::string& l : on)
          list += (list.empty() ? "" : ",") + l;
        set(enable, list);
      }
    }
  }
  return true;
}

std::string DatasetConfiguration::text() const {
  std::string text;
  for (const std::string& line : m_lines)
    text += line + "\n";
  return text;
}

bool DatasetConfiguration::write(std::string& error) const {
  const fs::path path(m_path);
  const std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".partial")).string();
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << text();
    out.close();
    if (!out) {
      error = "cannot write " + m_path + ": " + std::strerror(errno);
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), m_path.c_str()) != 0) {
    error = "cannot write " + m_path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

} // namespace shapebuilder
