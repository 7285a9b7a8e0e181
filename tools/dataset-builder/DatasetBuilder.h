#pragma once
// One build of a local dataset, in steps: read and plan (GDAL), reproject
// the heights, render the texture, write the quadtree files, write the
// dataset configuration. Further content (models) joins as further steps.

#include "BuildOptions.h"
#include "engine/terrain/dataset/GridDescription.h"

#include <cstddef>
#include <string>
#include <vector>

namespace datasetbuilder {

struct BuildResult {
  unsigned levels = 0;
  unsigned cells = 0;
  GridDescription grid;
  int utmZone = 0;
  unsigned models = 0;
  std::size_t filledSamples = 0; // height samples in no-data holes of the DEM
  double imageCoverage = 1;      // share of the texture the image covers
  // What the build chose or mended on its own, as the tool shows it.
  std::vector<std::string> notes;
};

class DatasetBuilder {
public:
  explicit DatasetBuilder(BuildOptions options);

  // False with `error` set when any step fails; files already written are
  // then incomplete.
  bool run(BuildResult& result, std::string& error);

private:
  void step(const std::string& what);
  // A line on standard output (unless quiet) kept in the result.
  void note(BuildResult& result, const std::string& line);
  // A warning on standard error (unless quiet) kept in the result.
  void warn(BuildResult& result, const std::string& line);
  // Cells written: a line per stage and per tenth of the cells.
  void report(const std::string& stage, unsigned done, unsigned total);
  void reportFraction(const std::string& stage, double fraction);

  BuildOptions m_options;
  std::string m_lastStage;
  int m_lastPercent = -1;
};

} // namespace datasetbuilder
