// The shape database's installation configuration ("shapelib.conf", from the
// persistent dataset folder): INI text whose values the database parses into
// tree-path mappings, positions, language lists and the category tree's
// aggregating names, tree order and icon paths.

#include "FuzzSupport.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/shapes/database/ShapeDatabaseConfiguration.h"
#include "engine/shapes/database/ShapeLibShapeDatabase.h"
#include "engine/shapes/database/ShapeTree.h"

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 64 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  INIFile ini;
  std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
  ini.loadINI(text);

  (void)splitSupportedLanguages(ini.getString("SHAPELIB_SHAPE_DATABASE/SUPPORTED_LANGUAGES"));

  // Tree paths named by the configuration, filed and walked as loading does.
  ShapeTree tree(ini);
  std::vector<std::string> paths = ini.getGroup<std::string>("SHAPE_TREE_ORDER_DE");
  for (const std::string& name : ini.getGroup<std::string>("SHAPETREE_ICONS/SHAPE_ITEM_ICON_NAME"))
    paths.push_back(name);
  for (const std::string& path : paths) {
    const ShapeTreePath components = splitShapeTreePath(path);
    ShapeTreeEntry* leaf = tree.insertIntoHierarchy(path, components);
    (void)leaf->getPath();
    (void)leaf->getIconFilename();
    (void)tree.findEntry(components);
    (void)tree.isAggregatedEntry(components);
  }
  (void)tree.getRoot()->listEntries(true);

  for (const std::string& entry : ini.getGroup<std::string>("SHAPETREE/ATTRIBUTE_TO_SHAPETREE")) {
    std::string className, attribute;
    std::map<std::string, std::string> translations;
    ShapeTreePathPosition position;
    if (!splitAttributeMapping(entry, className, attribute, translations, position))
      continue;
    for (const std::string& path : paths) {
      const std::string::size_type cut = path.rfind('/');
      (void)position.getAttributeValueFromPath(path, cut == std::string::npos ? path : path.substr(0, cut));
      (void)position.getAttributeValueFromPath(path, path + "/longer");
    }
  }
  tree.clear();
  return 0;
}
