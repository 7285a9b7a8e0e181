/*
 * Keeps the requirement edges in a Boost graph and, beside it, the weakly connected groups as sets
 * of vertex indices. Adding an edge merges the two groups it joins, so finding what must start
 * together takes no search. The start-up order is a sort of the whole graph narrowed to one group.
 * Vertices are never removed, which keeps an index valid as an identity in the name map, the sets
 * and the graph alike.
 */
#include "engine/foundation/framework/DependencyGraph.h"

#include "engine/foundation/util/Log.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/depth_first_search.hpp>
#include <boost/graph/topological_sort.hpp>

#include <algorithm>
#include <iterator>
#include <map>
#include <ostream>
#include <set>

namespace {

using ConnectedSet = std::set<unsigned int>;

// The set pointer does not own: it points into Impl::connectedSets and has to be redirected before
// that set is freed.
struct VertexInfo {
  ConnectedSet* connectedSet = nullptr;
  std::string name;
};

// Out- and in-edges per vertex in insertion order, vertices by index in order
// of creation: both orders decide the start-up order.
using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::bidirectionalS, VertexInfo,
                                    boost::no_property, boost::no_property, boost::listS>;
using Vertex = boost::graph_traits<Graph>::vertex_descriptor;

// Boost passes visitors by value, so the result goes through a pointer to the caller's variable; a
// bool member would be set in a copy and lost.
struct BackEdgeDetector : boost::default_dfs_visitor {
  explicit BackEdgeDetector(bool& found) : m_found(&found) {}
  template <class Edge, class G>
  void back_edge(Edge, const G&) const {
    *m_found = true;
  }
  bool* m_found;
};

} // namespace

// Each vertex index is in exactly one of the owned sets, and that vertex's connectedSet points to
// the same one. Heap allocation keeps those pointers valid when the vector grows or entries move.
struct DependencyGraph::Impl {
  std::vector<std::unique_ptr<ConnectedSet>> connectedSets;
  std::map<std::string, std::uint64_t> vertexByName;
  Graph graph;

  // A vertex that has no group yet gets one of its own.
  void giveOwnSet(Vertex v) {
    connectedSets.push_back(std::make_unique<ConnectedSet>());
    connectedSets.back()->insert(static_cast<unsigned int>(v));
    graph[v].connectedSet = connectedSets.back().get();
  }
};

DependencyGraph::DependencyGraph() : m_impl(std::make_unique<Impl>()) {}
DependencyGraph::~DependencyGraph() = default;
// The source is left without an Impl, so afterwards it may only be assigned to or destroyed.
DependencyGraph::DependencyGraph(DependencyGraph&&) noexcept = default;
DependencyGraph& DependencyGraph::operator=(DependencyGraph&&) noexcept = default;

DependencyGraph::DependencyGraph(const DependencyGraph& other) : m_impl(std::make_unique<Impl>()) {
  Impl& mine = *m_impl;
  const Impl& theirs = *other.m_impl;
  mine.vertexByName = theirs.vertexByName;
  mine.graph = theirs.graph;
  // The copied graph still points at the other object's sets. This map leads from each old set to
  // its copy, so the vertices can be redirected to sets owned here.
  std::map<const ConnectedSet*, ConnectedSet*> moved;
  for (const auto& set : theirs.connectedSets) {
    mine.connectedSets.push_back(std::make_unique<ConnectedSet>(*set));
    moved[set.get()] = mine.connectedSets.back().get();
  }
  for (Vertex v = 0; v < boost::num_vertices(mine.graph); ++v)
    mine.graph[v].connectedSet = moved[mine.graph[v].connectedSet];
}

DependencyGraph& DependencyGraph::operator=(const DependencyGraph& other) {
  if (this != &other) {
    // The copy is finished before anything here changes, so an exception while copying leaves this
    // graph intact.
    DependencyGraph copy(other);
    *this = std::move(copy);
  }
  return *this;
}

std::uint64_t DependencyGraph::createOrRetrieveVertex(const std::string& name) {
  LOG_INFO(100, "Registering " << name);
  const auto found = m_impl->vertexByName.find(name);
  if (found != m_impl->vertexByName.end())
    return found->second;
  const Vertex v = boost::add_vertex(m_impl->graph);
  m_impl->graph[v].name = name;
  m_impl->giveOwnSet(v);
  m_impl->vertexByName[name] = v;
  return v;
}

bool DependencyGraph::addEdge(std::uint64_t u, std::uint64_t v) {
  Graph& graph = m_impl->graph;
  // An index beyond the end creates the vertices up to it, without names and each in its own
  // group. They are not in the name map, so no lookup by name finds them.
  while (boost::num_vertices(graph) <= std::max(u, v))
    m_impl->giveOwnSet(boost::add_vertex(graph));

  // Parallel edges and self-loops are stored as given: repeating an edge raises the edge count but
  // leaves the groups alone, and a self-loop counts as a cycle.
  boost::add_edge(u, v, graph);
  LOG_INFO(100, "Recording dependency from " << graph[u].name << " upon " << graph[v].name);

  ConnectedSet* setOfU = graph[u].connectedSet;
  ConnectedSet* setOfV = graph[v].connectedSet;
  if (setOfU == setOfV)
    return true;

  // The smaller group joins the larger; on a tie u's group joins v's.
  ConnectedSet* merged = setOfU->size() <= setOfV->size() ? setOfU : setOfV;
  ConnectedSet* surviving = merged == setOfU ? setOfV : setOfU;
  // Moving the smaller side means fewer pointers to rewrite: with groups of 1 and 5, one vertex is
  // redirected. This has to be done before the erase below frees the merged set.
  for (unsigned int index : *merged) {
    surviving->insert(index);
    graph[index].connectedSet = surviving;
  }
  auto& sets = m_impl->connectedSets;
  sets.erase(std::find_if(sets.begin(), sets.end(),
                          [merged](const std::unique_ptr<ConnectedSet>& set) { return set.get() == merged; }));
  return true;
}

// The order of the required names becomes the order of the out-edges, and so affects the start-up
// order.
bool DependencyGraph::addDependencies(const std::string& name, const std::vector<std::string>& required) {
  const std::uint64_t u = createOrRetrieveVertex(name);
  for (const std::string& dependency : required)
    addEdge(u, createOrRetrieveVertex(dependency));
  return true;
}

std::vector<std::string> DependencyGraph::getStartupOrder(const std::string& name) const {
  std::vector<std::string> order;
  const auto found = m_impl->vertexByName.find(name);
  if (found == m_impl->vertexByName.end())
    return order;

  const Graph& graph = m_impl->graph;
  // Depth-first post-order over the whole graph: roots by index, out-edges in
  // insertion order, so a vertex follows everything it requires.
  std::vector<Vertex> sorted;
  // Boost writes a vertex when its search finishes, so requirements come out first: if A requires
  // B and then C, and neither requires anything, the result is B, C, A. No reversal is needed.
  boost::topological_sort(graph, std::back_inserter(sorted));

  // The sort ran over all groups; keeping one group's vertices preserves their relative order.
  const ConnectedSet* group = graph[found->second].connectedSet;
  for (Vertex v : sorted)
    if (graph[v].connectedSet == group)
      order.push_back(graph[v].name);
  return order;
}

bool DependencyGraph::detectCycles() const {
  bool found = false;
  // A back edge leads to a vertex still on the search path, which is exactly a cycle. Unconnected
  // parts are searched too.
  boost::depth_first_search(m_impl->graph, boost::visitor(BackEdgeDetector(found)));
  return found;
}

std::size_t DependencyGraph::vertexCount() const { return boost::num_vertices(m_impl->graph); }

std::size_t DependencyGraph::edgeCount() const { return boost::num_edges(m_impl->graph); }

std::ostream& operator<<(std::ostream& out, const DependencyGraph& graph) {
  const auto& impl = *graph.m_impl;
  out << "Subsystems: ";
  for (const auto& set : impl.connectedSets) {
    out << "[";
    for (unsigned int index : *set)
      out << "(" << impl.graph[index].name << ")";
    out << "]; ";
  }
  return out;
}
