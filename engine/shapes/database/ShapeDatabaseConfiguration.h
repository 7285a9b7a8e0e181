#pragma once
// The pieces of the shape database's configuration that are more than a
// table: positions of tree-path components and the attribute fields that
// take their values from a shape's place in the tree.

#include <cstdint>
#include <map>
#include <string>

// Picks one component of a tree path. Absolute positions count from the
// first component of the base path, from 0; positive relative ones count the
// components below the base path, from 1; negative relative ones count back
// from the last component of the base path, -1 being the last.
struct ShapeTreePathPosition {
  std::int32_t index = 0;
  bool relative = false;

  // "2", "+1", "-1", "0"; false for "", "+", "+0", "-0", a negative
  // absolute number or text that does not start with a number.
  bool parse(const std::string& text);
  // "" when the position lies outside the path.
  std::string getAttributeValueFromPath(const std::string& path, const std::string& basePath) const;
};

struct AttributeField {
  ShapeTreePathPosition position;
  // Receives the component's text.
  std::string attribute;
  // The attribute's names per language, as the setting gives them.
  std::map<std::string, std::string> translations;
};

// Cuts "class:attribute:translations:position" into its parts. Writes its
// own error lines and returns false for a malformed entry.
bool splitAttributeMapping(const std::string& entry, std::string& className, std::string& attribute,
                           std::map<std::string, std::string>& translations, ShapeTreePathPosition& position);
