#pragma once
// Everything the dataset builder is told on its command line.

#include "engine/terrain/dataset/GridDescription.h"
#include "engine/terrain/lodmesh/BoxModelPlacement.h"

#include <optional>
#include <string>
#include <vector>

namespace datasetbuilder {

struct LatLon {
  double lat = 0;
  double lon = 0;
};

struct BuildOptions {
  // Input.
  std::string dem;                // elevation model, anything GDAL reads
  std::string image;              // optional georeferenced image for the texture
  std::string sourceSrs;          // when the DEM has no spatial reference of its own
  double zScale = 1.0;            // source height units to metres (feet: 0.3048)
  std::optional<double> noData;   // overrides the DEM's own no-data value

  // Region and grid. The centre becomes a grid vertex, so a summit there
  // keeps its own height.
  std::optional<LatLon> center;   // default: the DEM's centre; any longitude
  double width = 0, height = 0;   // metres; 0: the whole DEM (or tiles given)
  unsigned tilesX = 0, tilesY = 0; // finest-level patches; overrides the size
  double spacingX = 0, spacingY = 0; // metres per sample; 0: the DEM's own
  int utmZone = 0;                // 0: the zone of the centre
  // Not given: GridDescription::kDefaultPatchSize, or less when the default
  // region of a small DEM holds fewer samples than that.
  std::optional<unsigned> patchSize;
  std::string resampling = "bilinear"; // nearest, bilinear, cubic

  // Output.
  std::string output;             // path without suffix: <output>.wb, .bb, .ini
  std::string name;               // dataset and region name; default: output's file name
  unsigned textureSize = 256;     // texels per cell side
  std::string textureFormat = "dxt1"; // raw or dxt1
  bool textures = true;
  std::string bbFormat = "compressed"; // compressed or sparse
  std::string container = "clustered"; // clustered or multi-indexed
  double zFactor = GridDescription::kDefaultZFactor; // finest vertical step, metres
  bool quiet = false;
  // Named as the dataset configuration's regions file when not empty;
  // otherwise the build writes one of its own, "<output>-regions.ini",
  // with the one region over the dataset, and makes it the start region.
  std::string regionsFile;
  // Where the output lands once in place, when it is written elsewhere
  // first (staged): the configuration names its own regions file there.
  std::string finalOutput;
  // The viewer's pictures (compass, sky) for IMAGE_DIR; none: not written.
  std::string imageDir;

  // Textured boxes standing on the terrain, written as "<output>-models".
  std::vector<lodmesh::BoxPlacement> models;
};

} // namespace datasetbuilder
