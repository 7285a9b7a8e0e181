#include "engine/regions/RegionTiles.h"

#include <sstream>

std::vector<Vector2<int>> parseRegionTiles(const std::string& text) {
  std::vector<Vector2<int>> tiles;
  std::istringstream in(text);
  int x = 0, y = 0;
  char joint = '-';
  // A character missing at the end counts as the joint; the failed number
  // read then ends the list.
  in >> x;
  if (!in.get(joint))
    joint = '-';
  in >> y;
  while (joint == '-' && in) {
    tiles.emplace_back(x, y);
    in >> x;
    if (!in.get(joint))
      joint = '-';
    in >> y;
  }
  return tiles;
}

std::string writeRegionTiles(const std::vector<Vector2<int>>& tiles) {
  std::string text;
  for (const Vector2<int>& tile : tiles)
    text += std::to_string(tile.x) + "-" + std::to_string(tile.y) + "\n";
  return text;
}
