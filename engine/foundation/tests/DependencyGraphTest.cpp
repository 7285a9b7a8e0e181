/*
 * Checks how a dependency graph splits subsystems into connected groups, orders a group for
 * startup and prints itself. Several tests start from one example graph, extend it by name or by
 * vertex index, and compare the printed text, which shows group membership and group order in a
 * single string. Others cover cycles, copies and the log lines, which depend on a global level
 * that has to be put back.
 */
#include "engine/foundation/framework/DependencyGraph.h"
#include "engine/foundation/util/Log.h"
#include "tests/support/LogCapture.h"

#include <boost/config.hpp>
#include <boost/graph/exception.hpp>
#include <gtest/gtest.h>

#include <sstream>

namespace {

using Names = std::vector<std::string>;

std::string text(const DependencyGraph& graph) {
  std::ostringstream out;
  out << graph;
  return out.str();
}

// A(B, C), B(C), D(C), E: the example every start order below is checked against.
DependencyGraph exampleGraph() {
  DependencyGraph graph;
  graph.addDependencies("A", {"B", "C"});
  graph.addDependencies("B", {"C"});
  graph.addDependencies("D", {"C"});
  graph.addDependencies("E", {});
  return graph;
}

} // namespace

// A, B, C and D are linked through C, so asking for one yields all four, even though A does not
// need D. C B D A and C D B A would respect the edges too; the test pins C B A D.
TEST(DependencyGraph, StartupOrderIsTheWholeGroupDependenciesFirst) {
  const DependencyGraph graph = exampleGraph();
  for (const char* name : {"A", "B", "C", "D"})
    EXPECT_EQ(graph.getStartupOrder(name), (Names{"C", "B", "A", "D"})) << name;
  EXPECT_EQ(graph.getStartupOrder("E"), (Names{"E"}));
  EXPECT_TRUE(graph.getStartupOrder("unknown").empty());
}

TEST(DependencyGraph, VerticesFollowRegistrationOrder) {
  DependencyGraph graph = exampleGraph();
  const std::pair<const char*, std::uint64_t> expected[] = {{"A", 0}, {"B", 1}, {"C", 2}, {"D", 3}, {"E", 4}};
  for (const auto& [name, index] : expected)
    EXPECT_EQ(graph.createOrRetrieveVertex(name), index) << name;
  // Counted after the lookups, because createOrRetrieveVertex adds a vertex for a name it does not
  // know. Edges: 2 from A, 1 from B, 1 from D.
  EXPECT_EQ(graph.vertexCount(), 5u);
  EXPECT_EQ(graph.edgeCount(), 4u);
}

TEST(DependencyGraph, TextFormListsGroupsWithATrailingBlank) {
  EXPECT_EQ(text(exampleGraph()), "Subsystems: [(A)(B)(C)(D)]; [(E)]; ");

  DependencyGraph small;
  small.addDependencies("A", {"B"});
  small.addDependencies("C", {});
  EXPECT_EQ(text(small), "Subsystems: [(A)(B)]; [(C)]; ");

  EXPECT_EQ(text(DependencyGraph()), "Subsystems: ");
}

TEST(DependencyGraph, SmallerGroupJoinsLargerAndUJoinsVOnATie) {
  DependencyGraph graph;
  for (const char* name : {"S", "Q", "P", "R"})
    graph.createOrRetrieveVertex(name);
  // Tie: P's group joins R's and leaves its place in the group list.
  graph.addEdge(2, 3);
  EXPECT_EQ(text(graph), "Subsystems: [(S)]; [(Q)]; [(P)(R)]; ");
  // S's single group joins the larger one of P and R.
  graph.addEdge(0, 2);
  // Had the pair joined S instead, the merged group would stand before Q. S has index 0 and is
  // listed first although it joined last.
  EXPECT_EQ(text(graph), "Subsystems: [(Q)]; [(S)(P)(R)]; ");
  // An edge inside one group changes no group.
  graph.addEdge(3, 0);
  EXPECT_EQ(text(graph), "Subsystems: [(Q)]; [(S)(P)(R)]; ");
}

TEST(DependencyGraph, DetectsCyclesIncludingSelfDependency) {
  EXPECT_FALSE(exampleGraph().detectCycles());

  DependencyGraph self;
  self.addDependencies("A", {"A"});
  EXPECT_TRUE(self.detectCycles());

  DependencyGraph loop = exampleGraph();
  // D already depends on C, so this edge closes a loop.
  loop.addDependencies("C", {"D"});
  EXPECT_TRUE(loop.detectCycles());
  EXPECT_THROW(loop.getStartupOrder("A"), boost::not_a_dag);
}

TEST(DependencyGraph, CopiesAreIndependent) {
  DependencyGraph original = exampleGraph();
  const DependencyGraph copy(original);
  original.addDependencies("E", {"A"});
  EXPECT_EQ(text(original), "Subsystems: [(A)(B)(C)(D)(E)]; ");
  EXPECT_EQ(text(copy), "Subsystems: [(A)(B)(C)(D)]; [(E)]; ");
  EXPECT_EQ(copy.getStartupOrder("E"), (Names{"E"}));

  DependencyGraph assigned;
  assigned = copy;
  assigned.addDependencies("E", {"C"});
  EXPECT_EQ(text(copy), "Subsystems: [(A)(B)(C)(D)]; [(E)]; ");
  EXPECT_EQ(assigned.getStartupOrder("E"), (Names{"C", "B", "A", "D", "E"}));
}

TEST(DependencyGraph, EdgeToUnknownIndexGrowsTheGraph) {
  DependencyGraph graph;
  graph.createOrRetrieveVertex("A");
  EXPECT_TRUE(graph.addEdge(0, 2));
  EXPECT_EQ(graph.vertexCount(), 3u);
  // Reaching index 2 also creates vertex 1, both nameless. The edge is a tie, so A moves into
  // vertex 2's group, behind the lone vertex 1.
  EXPECT_EQ(text(graph), "Subsystems: [()]; [(A)()]; ");
}

TEST(DependencyGraph, LogsRegistrationsAndEdgesAtLevel100) {
  const int saved = DEBUG_INFO_LEVEL;
  DEBUG_INFO_LEVEL = 100;
  {
    testsupport::LogCapture capture;
    DependencyGraph graph;
    graph.addDependencies("A", {"B"});
    graph.createOrRetrieveVertex("A");
    // One line comes from addDependencies and one from the plain lookup: retrieving a known name
    // is logged as well.
    EXPECT_EQ(capture.count(" [i 100] Registering A"), 2u);
    EXPECT_EQ(capture.count(" [i 100] Registering B"), 1u);
    EXPECT_EQ(capture.count(" [i 100] Recording dependency from A upon B"), 1u);
  }
  DEBUG_INFO_LEVEL = 10;
  {
    testsupport::LogCapture capture;
    DependencyGraph graph;
    graph.addDependencies("A", {"B"});
    EXPECT_EQ(capture.out(), "");
  }
  DEBUG_INFO_LEVEL = saved;
}
