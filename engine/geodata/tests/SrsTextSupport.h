#pragma once
// The text OGR writes for a reference system the user names ("EPSG:32632"):
// the independent source of the projection texts the geodata tests read.

#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <ogr_spatialref.h>

#include <string>

namespace geodatatest {

inline std::string wktOf(const char* userInput, const char* const* options = nullptr) {
  OGRSpatialReference srs;
  EXPECT_EQ(srs.SetFromUserInput(userInput), OGRERR_NONE) << userInput;
  char* text = nullptr;
  srs.exportToWkt(&text, options);
  std::string wkt = text ? text : "";
  CPLFree(text);
  return wkt;
}

inline std::string proj4Of(const char* userInput) {
  OGRSpatialReference srs;
  EXPECT_EQ(srs.SetFromUserInput(userInput), OGRERR_NONE) << userInput;
  char* text = nullptr;
  srs.exportToProj4(&text);
  std::string proj4 = text ? text : "";
  CPLFree(text);
  return proj4;
}

} // namespace geodatatest
