#pragma once
// Required dependencies between subsystems as a directed graph: an edge from
// u to v means u requires v. Every vertex also belongs to exactly one weakly
// connected group; starting any member of a group starts the whole group.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class DependencyGraph {
public:
  DependencyGraph();
  ~DependencyGraph();
  // Deep copies, so a registration can be tried on a copy and rolled back.
  DependencyGraph(const DependencyGraph& other);
  DependencyGraph& operator=(const DependencyGraph& other);
  DependencyGraph(DependencyGraph&&) noexcept;
  DependencyGraph& operator=(DependencyGraph&&) noexcept;

  // The vertex of a name, made (in its own group) on first sight.
  std::uint64_t createOrRetrieveVertex(const std::string& name);
  // u requires v; merges the groups of u and v.
  bool addEdge(std::uint64_t u, std::uint64_t v);
  bool addDependencies(const std::string& name, const std::vector<std::string>& required);

  // The whole group of name, each vertex after every vertex it requires;
  // empty for an unknown name. Throws boost::not_a_dag on a cyclic graph.
  std::vector<std::string> getStartupOrder(const std::string& name) const;
  // True when some vertex requires itself, directly or through others.
  bool detectCycles() const;

  std::size_t vertexCount() const;
  std::size_t edgeCount() const;

  friend std::ostream& operator<<(std::ostream& out, const DependencyGraph& graph);

private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// "Subsystems: [(A)(B)]; [(C)]; ": each group in group order, members by index.
std::ostream& operator<<(std::ostream& out, const DependencyGraph& graph);
