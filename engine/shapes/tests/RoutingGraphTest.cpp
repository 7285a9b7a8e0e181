/*
 * Checks how the routing tables become a graph, from single lines in memory up to whole files.
 * Each node n is split into two graph vertices, 2n and 2n+1: an edge from s to t runs from 2s to
 * 2t+1, and a pass-through edge from 2n+1 to 2n joins the halves. readEdges comes first and sets
 * highestNode, which the pass-through, connection and position steps use as their size; load runs
 * these steps on files. A missing column or an empty graph is logged and returns false, a
 * malformed line throws, and load turns such exceptions into log entries.
 */
#include "engine/shapes/routing/RoutingGraph.h"

#include "RoutingGraphWriter.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Edge = RoutingGraph::Edge;
using Edges = std::vector<Edge>;

// The full set of columns. Most edge lines below follow this order, so their second and third
// fields are source and target and the tenth is the reverse cost.
const std::string kHeader = "difficulty,source,target,length,cost_1,cost_2,cost_3,r_id,db_id,rev_c,duration,start_z,end_z\n";

using routinggraph::gzipText;

// The reader with a lookup that ties part "p<n>" to shape n of class "lift".
RoutingGraphReader reader() {
  return RoutingGraphReader([](const std::string& partId, RoutingNS::RoutePart& part) {
    // Needs at least one digit after the "p" and nothing but digits, so stoull can't throw here.
    // "p42" gives shape 42, while "a" or "p7,x" falls through to shape 0 without a class.
    if (partId.size() > 1 && partId[0] == 'p' && partId.find_first_not_of("0123456789", 1) == std::string::npos) {
      part.shapeId = std::stoull(partId.substr(1));
      part.shapeClass = "lift";
    } else {
      part.shapeId = 0;
      part.shapeClass.clear();
    }
  });
}

// Reads plain text held in memory. Exceptions from malformed lines pass through to the caller, and
// the graph then keeps what was read before them.
bool readEdges(const std::string& text, RoutingGraph& graph) {
  std::istringstream in(text);
  return reader().readEdges(in, false, graph);
}

} // namespace

// Nodes 3 and 5 give the forward edge 2*3=6 to 2*5+1=11 and, when there is a reverse cost, the
// edge 10 to 7.
TEST(RoutingGraphTest, EdgeLinesGiveForwardAndReverseEdges) {
  struct Case {
    const char* revCost;
    Edges edges;
  };
  // A reverse edge exists when rev_c is at least 0, so a cost of 0 counts. "nan" fails that
  // comparison like a negative number and gives no reverse edge.
  const Case cases[] = {{"-1", {{6, 11}}}, {"0", {{6, 11}, {10, 7}}}, {"nan", {{6, 11}}}, {"2.5", {{6, 11}, {10, 7}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.revCost);
    RoutingGraph graph;
    ASSERT_TRUE(readEdges(kHeader + "1,3,5,100,7,8,9,p42,main," + std::string(c.revCost) + ",60,1000,1200\n", graph));
    EXPECT_EQ(c.edges, graph.baseEdges);
    ASSERT_EQ(c.edges.size(), graph.baseEdgeProperties.size());
    const RoutingEdgeProperty& forward = graph.baseEdgeProperties[0];
    // The order of the costs differs from the columns: length, duration, then cost_1 to cost_3.
    // The duration 60 moves up from near the end of the line.
    EXPECT_EQ((std::array<double, 5>{100, 60, 7, 8, 9}), forward.costs);
    EXPECT_EQ(42u, forward.part.shapeId);
    EXPECT_EQ("lift", forward.part.shapeClass);
    EXPECT_EQ("p42", forward.part.partId);
    EXPECT_EQ("main", forward.part.mainId);
    EXPECT_EQ(100.0, forward.part.segmentLength);
    EXPECT_EQ(60.0, forward.part.segmentDuration);
    EXPECT_EQ(1000.0, forward.part.startHeight);
    EXPECT_EQ(1200.0, forward.part.endHeight);
    if (c.edges.size() == 2) {
      const RoutingEdgeProperty& reverse = graph.baseEdgeProperties[1];
      // In the reverse edge, rev_c takes the place of the length as first cost; the duration stays
      // the same.
      EXPECT_EQ(std::stod(c.revCost), reverse.costs[0]);
      EXPECT_EQ(60.0, reverse.costs[1]);
      // The part is shared, heights not swapped.
      EXPECT_EQ(1000.0, reverse.part.startHeight);
      EXPECT_EQ(42u, reverse.part.shapeId);
    }
    // Counted in node numbers of the file, not in the doubled vertex numbers.
    EXPECT_EQ(5u, graph.highestNode);
  }
}

TEST(RoutingGraphTest, HeaderColumnsAreFoundByNameInAnyOrder) {
  RoutingGraph graph;
  // Reordered, an extra column, and "source" twice: the later one counts.
  ASSERT_TRUE(readEdges("extra,end_z,start_z,duration,rev_c,db_id,r_id,cost_3,cost_2,cost_1,length,target,source,"
                        "difficulty,source\n"
                        "x,2,1,3,-1,m,p1,0,0,0,4,9,8,0,2\n",
                        graph));
  // The later source column holds 2 and the earlier one 8. Source 2 and target 9 give 4 to 19; the
  // earlier column would have given 16.
  EXPECT_EQ((Edges{{4, 19}}), graph.baseEdges);
  EXPECT_EQ(9u, graph.highestNode);
}

// A single line naming nodes 5 and 1 is enough for edges on all nodes from 1 to 5, including 2, 3
// and 4, which no line mentions.
TEST(RoutingGraphTest, PassThroughAndConnectionEdgesCoverEveryNode) {
  RoutingGraph graph;
  ASSERT_TRUE(readEdges(kHeader + "0,5,1,1,0,0,0,a,b,-1,1,0,0\n", graph));
  RoutingGraphReader::addPassThroughAndConnectionEdges(graph);
  // The line's own edge comes first, 10 to 3, then for each node n the edge from 2n+1 to 2n.
  // Without these, a route arriving at a node could not leave it again.
  EXPECT_EQ((Edges{{10, 3}, {3, 2}, {5, 4}, {7, 6}, {9, 8}, {11, 10}}), graph.baseEdges);
  // Pass-through edges stand for no shape, so they carry the invalid id and an empty part.
  EXPECT_EQ(RoutingNS::InvalidShapeID, graph.baseEdgeProperties[1].part.shapeId);
  EXPECT_EQ("", graph.baseEdgeProperties[1].part.partId);
  // After two leading loops, each node n adds a pair: from vertex 0 to 2n and from 2n+1 to vertex
  // 1. Vertices 0 and 1 belong to no real node and serve as the common start and end of a route.
  // Five nodes give 2 + 2*5 = 12 edges.
  EXPECT_EQ((Edges{{6, 6}, {6, 6}, {0, 2}, {3, 1}, {0, 4}, {5, 1}, {0, 6}, {7, 1}, {0, 8}, {9, 1}, {0, 10}, {11, 1}}),
            graph.connectionEdges);
  ASSERT_EQ(12u, graph.connectionEdgeProperties.size());
  EXPECT_EQ("", graph.connectionEdgeProperties[0].part.mainId);
  // Index 2 is the first edge after the loops. From there on, "source" and "target" parts
  // alternate in step with the edge pairs.
  EXPECT_EQ("source", graph.connectionEdgeProperties[2].part.mainId);
  EXPECT_EQ("source", graph.connectionEdgeProperties[2].part.partId);
  EXPECT_EQ("target", graph.connectionEdgeProperties[3].part.partId);
}

// Quotes keep the comma inside one field, and a backslash turns the next character into a quote, a
// backslash or a line break. Splitting at every comma would shift all later columns.
TEST(RoutingGraphTest, FieldsFollowTheEscapedListRules) {
  RoutingGraph graph;
  ASSERT_TRUE(readEdges(kHeader + "0,1,2,1,0,0,0,\"p7,x\",a\\\"b\\\\c\\nd,-1,1,0,0\n", graph));
  EXPECT_EQ("p7,x", graph.baseEdgeProperties[0].part.partId);
  EXPECT_EQ("a\"b\\c\nd", graph.baseEdgeProperties[0].part.mainId);
}

TEST(RoutingGraphTest, CarriageReturnsAreRemovedAndReported) {
  RoutingGraph graph;
  testsupport::LogCapture log;
  std::string header = kHeader;
  // Puts the carriage return before the final line break, where it becomes part of the last column
  // name. Left there, end_z would not be found.
  header.insert(header.size() - 1, "\r");
  ASSERT_TRUE(readEdges(header + "0,1,2,1,0,0,0,a,b,-1,1,0,7\r\n", graph));
  // The last field arrives as "7" and a carriage return, which would not convert to a number
  // unless the return was removed first.
  EXPECT_EQ(7.0, graph.baseEdgeProperties[0].part.endHeight);
  // One report for the header and one for the edge line.
  EXPECT_EQ(2u, log.count("Line contained windows carriage return!"));
}

// These failures are reported by a return value of false and one log line, not by an exception.
// Column names are compared exactly, so " source" with a blank is not source, and when several
// columns are missing the first one looked up is named.
TEST(RoutingGraphTest, EdgeFileFailuresStopWithTheirMessage) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"header only", kHeader, "The graph created from routing_graph.csv seems to be empty!"},
      {"empty file", "", "The graph created from routing_graph.csv seems to be empty!"},
      {"blanks in header",
       "difficulty, source, target,length,cost_1,cost_2,cost_3,r_id,db_id,rev_c,duration,start_z,end_z\n1,2,3\n",
       "Parsing the routing_graph.csv failed because no index for the field source could be found"},
      {"missing column", "difficulty,source,target\n",
       "Parsing the routing_graph.csv failed because no index for the field length could be found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoutingGraph graph;
    testsupport::LogCapture log;
    EXPECT_FALSE(readEdges(c.text, graph));
    EXPECT_EQ(1u, log.count(c.message)) << log.err();
  }
}

// A bad line ends the read with an exception, whatever is wrong with it. The texts come partly
// from the conversion and escape handling of Boost, so only a fragment of each is compared.
TEST(RoutingGraphTest, MalformedLinesThrowWithoutReadingPastTheirFields) {
  struct Case {
    const char* name;
    std::string line;
    std::string what;
  };
  // The node in the last row is 2 to the power 31, one more than a signed 32-bit number holds;
  // doubled, it would no longer fit 32 unsigned bits either.
  const Case cases[] = {
      {"number", "0,x,2,1,0,0,0,a,b,-1,1,0,0", "bad lexical cast: source type value could not be interpreted as target"},
      {"short line", "0,1,2,1", "fewer fields"},
      {"bad escape", "0,1,2,1,0,0,0,a\\x,b,-1,1,0,0", "unknown escape sequence"},
      {"trailing escape", "0,1,2,1,0,0,0,a,b,-1,1,0,0\\", "cannot end with escape"},
      {"node too large", "0,1,2147483648,1,0,0,0,a,b,-1,1,0,0", "out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoutingGraph graph;
    try {
      // A valid line goes first, so the check after the exception can tell that edges already read
      // are kept.
      readEdges(kHeader + "0,1,2,1,0,0,0,a,b,-1,1,0,0\n" + c.line + "\n", graph);
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(c.what)) << e.what();
    }
    // What came before the failure is kept.
    EXPECT_EQ(1u, graph.baseEdges.size());
  }
}

// A blank line between two edges neither ends the read nor fails as a line with too few fields.
TEST(RoutingGraphTest, EmptyLinesAreSkipped) {
  RoutingGraph graph;
  ASSERT_TRUE(readEdges(kHeader + "0,1,2,1,0,0,0,a,b,-1,1,0,0\n\n0,2,3,1,0,0,0,a,b,-1,1,0,0\n", graph));
  EXPECT_EQ((Edges{{2, 5}, {4, 7}}), graph.baseEdges);
}

TEST(RoutingGraphTest, VertexPositionsFillTheNodesTheEdgeFileKnows) {
  RoutingGraph graph;
  // Set by hand in place of readEdges, which normally supplies it. It decides how many positions
  // there are and which ids are accepted.
  graph.highestNode = 3;
  // Node 2 appears twice and the later position wins. Node 9 lies above the highest node and is
  // dropped; it must not enlarge the table.
  std::istringstream in("lon,id,lat\n11.5,2,46.5\n12,9,47\n11.25,2,46.25\n");
  ASSERT_TRUE(reader().readVertexPositions(in, false, graph));
  // The table is indexed directly by node number, so it has highestNode + 1 entries, with one for
  // node 0.
  ASSERT_EQ(4u, graph.vertexPositions.size());
  EXPECT_EQ(46.25f, graph.vertexPositions[2].lat);
  EXPECT_EQ(11.25f, graph.vertexPositions[2].lon);
  EXPECT_EQ(0.0f, graph.vertexPositions[2].height);
  for (std::size_t n : {0u, 1u, 3u}) {
    // 91 and 181 lie just outside the valid ranges of latitude and longitude, which marks a node
    // without a position and keeps it distinct from a real place at 0, 0.
    EXPECT_EQ(91.0f, graph.vertexPositions[n].lat);
    EXPECT_EQ(181.0f, graph.vertexPositions[n].lon);
  }

  testsupport::LogCapture log;
  std::istringstream noLat("id,lon\n1,2\n");
  EXPECT_FALSE(reader().readVertexPositions(noLat, false, graph));
  EXPECT_EQ(1u, log.count("Parsing the routing_graph_vertex_pos.csv failed because no index for the field lat "
                          "could be found"));
}

TEST(RoutingGraphTest, RandomPositionsStayInTheirBox) {
  RoutingGraph graph;
  graph.highestNode = 50;
  RoutingGraphReader::fillRandomVertexPositions(graph);
  ASSERT_EQ(51u, graph.vertexPositions.size());
  // Node 0 is not a real node and keeps the marker for no position, so the loop below starts at 1.
  EXPECT_EQ(91.0f, graph.vertexPositions[0].lat);
  for (std::size_t n = 1; n <= 50; ++n) {
    const GeodCoordHT<float>& p = graph.vertexPositions[n];
    EXPECT_GE(p.lat, 46.328457f);
    EXPECT_LE(p.lat, 46.768578f);
    EXPECT_GE(p.lon, 11.495054f);
    EXPECT_LE(p.lon, 12.362976f);
    // Heights also come from a fixed range. The lower end of 300 matters for the load test, which
    // tells made-up positions from read ones by it.
    EXPECT_GE(p.height, 300.0f);
    EXPECT_LE(p.height, 5300.0f);
  }
}

// Runs the whole sequence on files. A failing edge file stops it with no edges, while a failing
// vertex file leaves the finished edges in place.
TEST(RoutingGraphTest, LoadReadsGzipAndPlainFilesAndReportsFailures) {
  testsupport::TempDir dir;
  const std::string edges = kHeader + "0,1,2,1,0,0,0,a,b,-1,1,0,0\n";
  const std::string vertices = "id,lat,lon\n1,46.5,11.5\n2,46.6,11.6\n";
  dir.write("edges.gz", gzipText(edges));
  dir.write("edges", edges);
  dir.write("vertices.gz", gzipText(vertices));
  dir.write("vertices", vertices);

  struct Case {
    const char* edgeFile;
    bool edgeGzip;
    const char* vertexFile;
    bool vertexGzip;
    // Three where the edge file is read: the edge of its one line plus the pass-through edges of
    // nodes 1 and 2.
    std::size_t baseEdges;
    // The sign selects the check: above 0 is the latitude to expect, 0 skips the check, and below
    // 0 expects random positions, which load uses when the vertex file is missing.
    float latitudeOfNode2;
    std::string message;
  };
  const Case cases[] = {
      {"edges.gz", true, "vertices.gz", true, 3, 46.6f, ""},
      {"edges.gz", true, "vertices", false, 3, 46.6f, ""},
      {"edges", false, "vertices", false, 3, 46.6f, ""},
      {"edges", true, "vertices", false, 0, 0.0f, "Parsing the routing_graph.csv failed with error: gzip error"},
      {"edges", false, "vertices", true, 3, 0.0f, "Parsing the routing_graph.csv failed with error: gzip error"},
      {"missing", true, "vertices", false, 0, 0.0f, "Parsing the routing_graph.csv failed because the file "},
      {"edges", false, "missing", false, 3, -1.0f,
       "Parsing the routing_graph_vertex_pos.csv failed because the file "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edgeFile) + " " + c.vertexFile);
    RoutingGraph graph;
    testsupport::LogCapture log;
    reader().load(dir / c.edgeFile, c.edgeGzip, dir / c.vertexFile, c.vertexGzip, graph);
    EXPECT_EQ(c.baseEdges, graph.baseEdges.size());
    if (c.message.empty())
      EXPECT_EQ("", log.err());
    else
      EXPECT_EQ(1u, log.count(c.message)) << log.err();
    if (c.latitudeOfNode2 > 0.0f) {
      ASSERT_EQ(3u, graph.vertexPositions.size());
      EXPECT_EQ(c.latitudeOfNode2, graph.vertexPositions[2].lat);
    } else if (c.latitudeOfNode2 < 0.0f) {
      ASSERT_EQ(3u, graph.vertexPositions.size());
      // Positions read from a file have height 0 and random ones at least 300, so this holds only
      // for the latter.
      EXPECT_GT(graph.vertexPositions[2].height, 299.0f);
    }
  }
}

// Writes records with the test writer and reads them back, so both sides must agree on column
// order, escaping and compression.
TEST(RoutingGraphTest, WhatTheWriterWritesReadsBack) {
  std::vector<routinggraph::EdgeRecord> records = routinggraph::syntheticEdges(30, 3);
  // Contains a quote, a comma, a backslash and a line break, all of which need escaping. An
  // unescaped line break would split the record in two.
  records[1].partId = "p\"7\", \\ and\nmore";
  records[2].mainId = "";
  RoutingGraph graph;
  std::istringstream in(gzipText(routinggraph::edgeFileText(records)));
  ASSERT_TRUE(reader().readEdges(in, true, graph));
  // Position in the graph's edge list, kept apart from the record number because a record takes up
  // one or two edges.
  std::size_t edge = 0;
  for (const routinggraph::EdgeRecord& record : records) {
    SCOPED_TRACE(record.partId);
    ASSERT_LT(edge, graph.baseEdges.size());
    EXPECT_EQ(Edge(2 * record.source, 2 * record.target + 1), graph.baseEdges[edge]);
    const RoutingEdgeProperty& property = graph.baseEdgeProperties[edge];
    EXPECT_EQ(record.partId, property.part.partId);
    EXPECT_EQ(record.mainId, property.part.mainId);
    EXPECT_EQ((std::array<double, 5>{record.length, record.duration, record.cost1, record.cost2, record.cost3}),
              property.costs);
    EXPECT_EQ(record.startHeight, property.part.startHeight);
    EXPECT_EQ(record.endHeight, property.part.endHeight);
    // Skips the reverse edge where the record has one, by the same rule the reader uses: a cost of
    // at least 0.
    edge += record.reverseCost >= 0.0 ? 2 : 1;
  }
  // Nothing may be left over: every edge read belongs to some record.
  EXPECT_EQ(edge, graph.baseEdges.size());

  // Uses the highest node found by the read above, so there is a vertex line for every node of the
  // graph.
  std::istringstream positions(routinggraph::vertexFileText(routinggraph::syntheticVertices(graph.highestNode)));
  ASSERT_TRUE(reader().readVertexPositions(positions, false, graph));
  // The written list begins at node 1, so index 4 is node 5, while the graph's table is indexed by
  // the node number itself.
  EXPECT_EQ(routinggraph::syntheticVertices(5)[4].latitude, graph.vertexPositions[5].lat);
}
