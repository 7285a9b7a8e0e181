#pragma once
// Datasets the snapshot tests draw, made by the dataset builder from a
// model the test writes.

#include "DatasetBuilder.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>

namespace snapshottest {

// Builds "<dir>/textured" or "<dir>/bare" from the elevation model and
// returns its path without suffix.
inline std::string buildDataset(const testsupport::TempDir& dir, const std::string& dem, bool textures,
                                unsigned textureSize) {
  datasetbuilder::BuildOptions o;
  o.dem = dem;
  o.textures = textures;
  o.textureSize = textureSize;
  o.quiet = true;
  o.output = (dir / (textures ? "textured" : "bare")).string();
  datasetbuilder::BuildResult result;
  std::string error;
  EXPECT_TRUE(datasetbuilder::DatasetBuilder(o).run(result, error)) << error;
  return o.output;
}

} // namespace snapshottest
