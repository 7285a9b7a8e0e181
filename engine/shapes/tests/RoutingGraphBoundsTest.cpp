// The routing graph reader's bounds on a line and on the whole decompressed
// text, against small gzip bombs written here.

#include "engine/shapes/routing/RoutingGraph.h"

#include "tests/support/HostileRoutes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

const std::string kEdgesHeader = "difficulty,source,target,length,cost_1,cost_2,cost_3,r_id,db_id,rev_c,duration,start_z,end_z\n";

TEST(RoutingGraphBoundsTest, GzipBombsStopAtTheLineAndTextBoundsWithTheFileName) {
  testsupport::TempDir dir;
  dir.write("vertices", "id,lat,lon\n1,46.5,11.5\n");
  dir.write("edges", kEdgesHeader + "0,1,2,1,0,0,0,a,b,-1,1,0,0\n");
  // A line without end and empty lines past the bound on lines in the edge
  // file; a line without end in the vertex file. (The bound on the whole
  // text needs more valid lines than a test should read.)
  const std::string longLine = testsupport::gzipOfRepeated(8u << 20, 'x', kEdgesHeader + "0,1,2,");
  const std::string newlines = testsupport::gzipOfRepeated(RoutingGraphReader::kMaxLines + 1, '\n', kEdgesHeader);
  EXPECT_LT(longLine.size() + newlines.size(), 1u << 20);
  dir.write("line.gz", longLine);
  dir.write("newlines.gz", newlines);
  dir.write("vertex_line.gz", testsupport::gzipOfRepeated(8u << 20, '7', "id,lat,lon\n1,46."));
  const struct {
    const char* edges;
    bool edgesGzip;
    const char* vertices;
    bool verticesGzip;
    std::size_t baseEdges;
    std::string problem;
  } cases[] = {
      {"line.gz", true, "vertices", false, 0, "a line is longer than 65536 bytes"},
      {"newlines.gz", true, "vertices", false, 0, "the text has more than 2000000 lines"},
      {"edges", false, "vertex_line.gz", true, 3, "a line is longer than 65536 bytes"},
  };
  const RoutingGraphReader reader([](const std::string&, RoutingNS::RoutePart& part) { part.shapeId = 0; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edges + std::string(" ") + c.vertices);
    RoutingGraph graph;
    testsupport::LogCapture log;
    reader.load(dir / c.edges, c.edgesGzip, dir / c.vertices, c.verticesGzip, graph);
    EXPECT_EQ(c.baseEdges, graph.baseEdges.size());
    const std::string file = (dir / (c.verticesGzip ? c.vertices : c.edges)).string();
    EXPECT_EQ(1u, log.count("Parsing the routing_graph.csv failed with error: " + c.problem + " (" + file + ")"))
        << log.err();
  }
}

} // namespace
