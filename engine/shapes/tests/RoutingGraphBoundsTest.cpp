// The routing graph reader's bounds on a line and on the whole decompressed
// text, against small gzip bombs written here.

#include "engine/shapes/routing/RoutingGraph.h"

#include "RoutingGraphWriter.h"

#include "tests/support/HostileRoutes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

// The column names the reader looks up, in the order the edge lines below are written. In a line
// such as "0,1,2,1,0,0,0,a,b,-1,1,0,0", source is 1, target is 2 and rev_c is -1, which means no
// reverse edge.
const std::string kEdgesHeader = "difficulty,source,target,length,cost_1,cost_2,cost_3,r_id,db_id,rev_c,duration,start_z,end_z\n";

// Each row breaks one of the two files and leaves the other valid, so the logged file name shows
// which read stopped.
TEST(RoutingGraphBoundsTest, GzipBombsStopAtTheLineAndTextBoundsWithTheFileName) {
  testsupport::TempDir dir;
  dir.write("vertices", "id,lat,lon\n1,46.5,11.5\n");
  dir.write("edges", kEdgesHeader + "0,1,2,1,0,0,0,a,b,-1,1,0,0\n");
  // A line without end in the edge file and in the vertex file. (The bound on the whole
  // text needs more valid lines than a test should read.)
  const std::string longLine = testsupport::gzipOfRepeated(8u << 20, 'x', kEdgesHeader + "0,1,2,");
  // The line has 8,388,608 repeated bytes, 128 times the bound of 65536, but the file itself stays
  // below 1 MiB. The size on disk therefore gives no hint, and the bound has to act while the text
  // is being unpacked.
  EXPECT_LT(longLine.size(), 1u << 20);
  dir.write("line.gz", longLine);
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
      {"edges", false, "vertex_line.gz", true, 3, "a line is longer than 65536 bytes"},
  };
  // Ties every part to shape 0; these tests need no shapes.
  const RoutingGraphReader reader([](const std::string&, RoutingNS::RoutePart& part) { part.shapeId = 0; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edges + std::string(" ") + c.vertices);
    RoutingGraph graph;
    testsupport::LogCapture log;
    reader.load(dir / c.edges, c.edgesGzip, dir / c.vertices, c.verticesGzip, graph);
    EXPECT_EQ(c.baseEdges, graph.baseEdges.size());
    // In each row the compressed file is the broken one, so the gzip flag also picks the name
    // expected in the message.
    const std::string file = (dir / (c.verticesGzip ? c.vertices : c.edges)).string();
    // Errors from the vertex file are logged under routing_graph.csv too; only the path in
    // brackets tells the files apart.
    EXPECT_EQ(1u, log.count("Parsing the routing_graph.csv failed with error: " + c.problem + " (" + file + ")"))
        << log.err();
  }
}

// The number of lines allowed grows with the compressed size, so a small file can't unpack into a
// huge number of cheap lines. Both files pass the line length bound and have to be stopped by the
// count.
TEST(RoutingGraphBoundsTest, AGzipFileGetsLinesByItsOwnSize) {
  testsupport::TempDir dir;
  dir.write("vertices", "id,lat,lon\n1,46.5,11.5\n");
  // Header-like lines: each a valid edge that costs memory, a few bytes
  // each once compressed.
  std::string lines = kEdgesHeader;
  // 300000 lines of 26 bytes, about 7.8 MB of text. Their rev_c is 1, so each line would make two
  // edges.
  for (int i = 0; i < 300000; ++i)
    lines += "0,1,2,1,0,0,0,a,b,1,1,0,0\n";
  // A repeat count of 0 adds nothing, so the file holds just the prepared text.
  dir.write("lines.gz", testsupport::gzipOfRepeated(0, '\n', lines));
  // Empty lines make no edges, but they count as lines; without that, this file would not be
  // refused with the same message.
  dir.write("newlines.gz", testsupport::gzipOfRepeated(RoutingGraphReader::kMaxLines + 1, '\n', kEdgesHeader));
  const RoutingGraphReader reader([](const std::string&, RoutingNS::RoutePart& part) { part.shapeId = 0; });
  for (const char* name : {"lines.gz", "newlines.gz"}) {
    SCOPED_TRACE(name);
    RoutingGraph graph;
    testsupport::LogCapture log;
    reader.load(dir / name, true, dir / "vertices", false, graph);
    const std::vector<std::string> lines = log.linesContaining("Parsing the routing_graph.csv failed with error: ");
    ASSERT_EQ(1u, lines.size()) << log.err();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(lines[0], match,
                                  std::regex("the text has more than ([0-9]+) lines for ([0-9]+) compressed bytes \\(" +
                                             (dir / name).string() + "\\)")))
        << lines[0];
    // The bound and the compressed size are both taken from the message, so the test can check the
    // formula without knowing how well the text compressed.
    const std::uint64_t bound = std::stoull(match[1]);
    EXPECT_EQ(RoutingGraphReader::kLinesForAnySize +
                  std::stoull(match[2]) / RoutingGraphReader::kCompressedBytesPerLine,
              bound);
    // Keeps the bound well under the 300000 lines written, so the refusal has to come long before
    // the end of the text.
    EXPECT_LT(bound, 100000u);
    // One line gives at most a forward and a reverse edge, hence twice the bound. Reading every
    // line would have made 600000.
    EXPECT_LE(graph.baseEdges.size(), 2 * bound);
  }
}

// Memory follows the highest node number and not the number of lines, so two short lines can ask
// for gigabytes. The limit is tested from both sides.
TEST(RoutingGraphBoundsTest, NodeNumbersCostTheMemoryTheyNeedAndARefusedFileKeepsNothing) {
  // Every number up to the highest costs edges and a position: one edge
  // naming node 20,000,000 would make gigabytes of them.
  const std::uint64_t free = RoutingGraphReader::kGraphBytesForAnyGraph / RoutingGraphReader::kBytesPerNode;
  // free is the number of nodes that fits the allowance every graph gets. A thousand more is
  // refused; nine tenths passes and leaves room for the edges themselves.
  const struct {
    std::uint64_t high;
    bool accepted;
  } cases[] = {{20000000, false}, {free + 1000, false}, {free * 9 / 10, true}};
  const RoutingGraphReader reader([](const std::string&, RoutingNS::RoutePart& part) { part.shapeId = 0; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.high);
    // The first line is valid and the second names the high node as its target, so the graph
    // already holds an edge when the refusal comes.
    std::istringstream in(kEdgesHeader + "0,1,2,1,0,0,0,a,b,-1,1,0,0\n0,3," + std::to_string(c.high) +
                          ",1,0,0,0,a,b,-1,1,0,0\n");
    RoutingGraph graph;
    if (c.accepted) {
      EXPECT_TRUE(reader.readEdges(in, false, graph));
      EXPECT_EQ(c.high, graph.highestNode);
      RoutingGraphReader::addPassThroughAndConnectionEdges(graph);
      // Measured after the pass-through and connection edges are added, because those grow with
      // the highest node and the allowance has to cover them as well.
      EXPECT_LE(RoutingGraphReader::memoryOf(graph), RoutingGraphReader::graphBytesFor(in.str().size()));
      continue;
    }
    try {
      reader.readEdges(in, false, graph);
      ADD_FAILURE() << "accepted";
    } catch (const RoutingGraphReader::Refused& e) {
      // Position 0 means the message begins with this text.
      EXPECT_EQ(0u, std::string(e.what()).find("the graph up to node number " + std::to_string(c.high) +
                                                " would take "))
          << e.what();
    }
    // A refusal resets the graph, unlike a malformed line, after which the edges read so far are
    // kept.
    EXPECT_EQ(0u, graph.highestNode);
    EXPECT_EQ(0u, graph.baseEdges.capacity()) << "freed, not only emptied";
    EXPECT_EQ(0u, graph.baseEdgeProperties.capacity());
  }
}

TEST(RoutingGraphBoundsTest, NodesSpreadOverTheLinesAreRefusedWhereARealTableOfTheSameLengthReads) {
  // Sixteen numbers a line once passed, some 11 KB of memory per line: a
  // 3 MB file took more than a gigabyte. The ladder of the same number of
  // lines, whose nodes follow its lines, reads within its bound.
  constexpr std::size_t kLines = 100000;
  std::vector<routinggraph::EdgeRecord> ladder = routinggraph::syntheticEdges(kLines, 3);
  std::vector<routinggraph::EdgeRecord> spread = ladder;
  // Line i names nodes 16i+1 and 16i+16: 1 and 16, then 17 and 32, up to 1600000 in the last line.
  // Each line thus raises the highest node by 16, while the line count stays that of the ladder.
  for (std::size_t i = 0; i < kLines; ++i) {
    spread[i].source = 16 * i + 1;
    spread[i].target = 16 * i + 16;
  }
  const RoutingGraphReader reader([](const std::string&, RoutingNS::RoutePart& part) { part.shapeId = 0; });
  testsupport::TempDir dir;
  dir.write("ladder", routinggraph::edgeFileText(ladder));
  dir.write("spread", routinggraph::edgeFileText(spread));
  dir.write("spread.gz", routinggraph::gzipText(routinggraph::edgeFileText(spread)));
  dir.write("vertices", "id,lat,lon\n1,46.5,11.5\n");
  {
    RoutingGraph graph;
    testsupport::LogCapture log;
    reader.load(dir / "ladder", false, dir / "vertices", false, graph);
    EXPECT_EQ(0u, log.count("Parsing the routing_graph.csv failed")) << log.err();
    // Makes sure the accepted ladder is a large graph with more than 50000 nodes, so that passing
    // the memory check means something.
    EXPECT_GT(graph.highestNode, kLines / 2);
    EXPECT_LE(RoutingGraphReader::memoryOf(graph),
              RoutingGraphReader::graphBytesFor(routinggraph::edgeFileText(ladder).size()));
  }
  // The same table plain and compressed: both forms must be refused with the same message.
  for (const auto& [name, gzip] : {std::make_pair("spread", false), std::make_pair("spread.gz", true)}) {
    SCOPED_TRACE(name);
    RoutingGraph graph;
    testsupport::LogCapture log;
    reader.load(dir / name, gzip, dir / "vertices", false, graph);
    const std::vector<std::string> lines = log.linesContaining("Parsing the routing_graph.csv failed with error: ");
    ASSERT_EQ(1u, lines.size()) << log.err();
    // The number is the target of the last line, 16 * 100000 = 1600000, so the refusal counts the
    // nodes of the whole table.
    EXPECT_NE(std::string::npos, lines[0].find("the graph up to node number " + std::to_string(16 * kLines)))
        << lines[0];
    EXPECT_EQ(0u, graph.highestNode);
    // Capacity is compared and not size, since a vector that is merely cleared would hold on to
    // its memory.
    EXPECT_EQ(0u, graph.baseEdges.capacity());
    EXPECT_EQ(0u, graph.connectionEdges.capacity());
    EXPECT_EQ(0u, graph.vertexPositions.capacity());
  }
}

} // namespace
