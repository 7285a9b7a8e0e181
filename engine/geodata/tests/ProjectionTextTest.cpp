// The checks of projection texts before PROJ: what OGR writes passes, texts
// that are not of the plain form are refused with the reason, and the
// readers behind them refuse such texts at once.

#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/geodata/geo/Projection.h"
#include "engine/geodata/geo/ProjectionText.h"

#include "engine/geodata/tests/SrsTextSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using geodatatest::proj4Of;
using geodatatest::wktOf;

// Both checkers answer with the reason a text is refused, so an empty string means it was
// accepted.
TEST(ProjectionText, WhatOgrAndTheEngineWritePasses) {
  // The option list ends with a null pointer, as GDAL expects. It asks for the WKT2 form, so both
  // WKT generations of a system go through the same checker.
  const char* const wkt2[] = {"FORMAT=WKT2_2019", nullptr};
  for (const char* crs : {"EPSG:32632", "EPSG:4326", "EPSG:2154", "EPSG:31467", "EPSG:3857"}) {
    SCOPED_TRACE(crs);
    EXPECT_EQ("", projection_text::wktProblem(wktOf(crs).c_str()));
    EXPECT_EQ("", projection_text::wktProblem(wktOf(crs, wkt2).c_str()));
    EXPECT_EQ("", projection_text::proj4Problem(proj4Of(crs)));
  }
  // A missing plus sign, flags without a value, surrounding blanks and an @ in a value are all
  // accepted. So is the empty text, which the WKT checker refuses.
  for (const char* text : {"+proj=longlat +datum=wgs84 +ellps=wgs84", "proj=utm zone=32 +south",
                           "  +proj=utm +zone=32 +towgs84=0,0,0 +nadgrids=@null +units=m +no_defs  ", ""})
    EXPECT_EQ("", projection_text::proj4Problem(text)) << text;
  // A doubled quote stands for one quote inside a quoted name and does not end it. The newline
  // after the last bracket does not count as trailing text.
  EXPECT_EQ("", projection_text::wktProblem("LOCAL_CS[\"a \"\"quoted\"\" name\",UNIT[\"metre\",1.5e+0]]\n"));
}

TEST(ProjectionText, MalformedTextsAreRefusedWithTheReason) {
  // The reason tells where reading stopped, not what the writer got wrong: 1.2.3 is reported as a
  // missing comma or bracket, not as a bad number.
  const struct {
    std::string text;
    std::string problem;
  } wkt[] = {
      {"this is no WKT", "a WKT keyword without its bracket"},
      {"GEOGCS[\"x\",DATUM[\"d\",SPHEROID[\"s\",6378137,298.25]]", "a WKT item without a comma or the closing bracket after it"},
      {"GEOGCS[\"unterminated]", "an unterminated quoted WKT text"},
      {"GEOGCS[\"x\",1.2.3]", "a WKT item without a comma or the closing bracket after it"},
      {"GEOGCS[\"x\",]", "an unexpected character in a WKT text"},
      {"GEOGCS[\"x\")", "a WKT item without a comma or the closing bracket after it"},
      {"GEOGCS[\"x\"] trailing", "text after the end of the WKT element"},
      {[] {
         std::string deep;
         // Seventeen brackets are opened and seventeen closed, so the text is balanced and its
         // depth is the one thing left to refuse.
         for (int i = 0; i < 17; ++i)
           deep += "A[";
         deep += "1";
         for (int i = 0; i < 17; ++i)
           deep += "]";
         return deep;
       }(),
       "WKT nested too deep"},
      {"GEOGCS[\"" + std::string(70000, 'x') + "\"]", "a WKT text longer than 65536 bytes"},
      {"", "a WKT keyword expected"},
  };
  for (const auto& c : wkt) {
    // The trace is cut to 60 characters because one of the texts is 70010 bytes long.
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(c.problem, projection_text::wktProblem(c.text.c_str()));
  }
  // Null is checked apart from the table, whose std::string members cannot hold it.
  EXPECT_EQ("no WKT text", projection_text::wktProblem(nullptr));

  std::string many;
  // The 65 parameters take 10 x 6 + 55 x 7 = 445 bytes, far below the 2048 allowed, so the count
  // is refused and not the length.
  for (int i = 0; i < 65; ++i)
    many += "+a" + std::to_string(i) + "=1 ";
  // Blanks count towards the length: 19 bytes of valid text and 2048 blanks make 2067. A plus sign
  // inside a value is refused too, so parameters need a blank between them.
  const struct {
    std::string text;
    std::string problem;
  } proj4[] = {
      {"+proj=utm +zone=", "a PROJ.4 parameter with an empty value"},
      {"+proj=utm + +zone=32", "a PROJ.4 parameter without a name"},
      {"+proj=utm +zone=32\"", "an unexpected character in a PROJ.4 text"},
      {"+proj=utm+zone=32", "an unexpected character in a PROJ.4 text"},
      {"+title=a(b)", "an unexpected character in a PROJ.4 text"},
      {"+proj=utm +zone=32 " + std::string(2048, ' '), "a PROJ.4 text longer than 2048 bytes"},
      {many, "a PROJ.4 text of more than 64 parameters"},
  };
  for (const auto& c : proj4) {
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(c.problem, projection_text::proj4Problem(c.text));
  }
}

TEST(ProjectionText, ReadersRefuseMalformedTextsBeforeProj) {
  // The projection starts as a valid UTM one, so that the reset to PROJECTION_NONE by a failed
  // read can be seen.
  trProjection p = trProjection::utm(32, false);
  bool read = true;
  std::size_t refused = 0;
  {
    testsupport::LogCapture log;
    read = p.fromWKT("GEOGCS[\"x\",DATUM[\"d");
    refused = log.count("Projection text refused: an unterminated quoted WKT text");
  }
  EXPECT_FALSE(read);
  EXPECT_EQ(PROJECTION_NONE, p.kind);
  EXPECT_EQ(1u, refused);
  // A refused text does not spoil the object: the same projection reads a good text afterwards.
  EXPECT_TRUE(p.fromWKT(wktOf("EPSG:32632").c_str()));
  EXPECT_EQ(PROJECTION_UTM, p.kind);

  const GeographyAPI geography;
  // The output starts with known values. The latitude must still be 1.0 after the refusal, which
  // shows that a failed transform leaves it alone.
  GeodCoordT<double> out(1.0, 2.0);
  double height = 0;
  bool transformed = true;
  std::string lines;
  {
    testsupport::LogCapture log;
    transformed = geography.transformProjectedToWGS84(Vector3<float>(500000.0f, 5200000.0f, 0.0f),
                                                      std::string("+proj=utm +zone=32 +datum=\"WGS84\""), out, height);
    // Both streams are joined, so the checks do not depend on which of them a message goes to.
    lines = log.err() + log.out();
  }
  EXPECT_FALSE(transformed);
  // The quote follows the equals sign directly, so the value counts as empty. After some value
  // characters, as in zone=32", it is an unexpected character instead.
  EXPECT_NE(std::string::npos, lines.find("Projection text refused: a PROJ.4 parameter with an empty value")) << lines;
  EXPECT_NE(std::string::npos, lines.find("Failed to create spatial reference from SRS definition +proj=utm")) << lines;
  EXPECT_EQ(1.0, out.lat);
  // The same call differs only in the missing quotes, so the refusal above was due to them and not
  // to the coordinates.
  EXPECT_TRUE(geography.transformProjectedToWGS84(Vector3<float>(500000.0f, 5200000.0f, 0.0f),
                                                  std::string("+proj=utm +zone=32 +datum=WGS84"), out, height));
}
