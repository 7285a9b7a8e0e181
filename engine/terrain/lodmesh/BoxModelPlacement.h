#pragma once
// Textured boxes placed by latitude and longitude on the height field of a
// terrain dataset, written as a LOD-mesh dataset over the terrain's area
// (its grid, in patches small enough for at least five levels). Each
// box stands with its foot at the lowest terrain point under it, so it never
// floats on a slope. Used by the dataset builder and by tests.

#include "engine/terrain/dataset/TerrainDatasetWriter.h"

#include <functional>
#include <string>
#include <vector>

namespace lodmesh {

struct BoxPlacement {
  double lat = 0, lon = 0; // WGS84 degrees
  float size = 200;        // side of the square foot, metres
  float height = 100;      // metres
};

// Roof colours of boxes in turn (RGB); the walls are grey.
extern const unsigned char kBoxRoofColours[4][3];
extern const unsigned char kBoxWallColour[3];

// The terrain height under a projected point (bilinear between samples);
// false off the height field.
bool terrainHeight(const GridDescription& terrain, const HeightField& heights, double x,
                   double y, float& height);
// The same over a field of columns x rows heights that `at` reads, one by one.
using HeightAt = std::function<float(unsigned column, unsigned row)>;
bool terrainHeight(const GridDescription& terrain, unsigned columns, unsigned rows, const HeightAt& at,
                   double x, double y, float& height);

// Writes "<path>.wb" and "<path>.bb" with one box per placement. False with
// `error` when a box lies (partly) outside the terrain or a file cannot be
// written.
bool writeBoxModels(const std::string& path, const GridDescription& terrain,
                    const HeightField& heights, const std::vector<BoxPlacement>& boxes,
                    std::string& error);
// The same over a field that `at` reads (see terrainHeight), for fields not held in memory.
bool writeBoxModels(const std::string& path, const GridDescription& terrain, unsigned columns,
                    unsigned rows, const HeightAt& at, const std::vector<BoxPlacement>& boxes,
                    std::string& error);

} // namespace lodmesh
