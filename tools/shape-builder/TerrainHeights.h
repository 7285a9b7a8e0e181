#pragma once
// Heights of the ground under geographic points, from an elevation model
// GDAL reads: what lays flat lines and points on the terrain the viewer
// draws. One GDAL handle; one thread.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OGRGeometry;
class OGRSimpleCurve;
class OGRLineString;

namespace shapebuilder {

class TerrainHeights {
public:
  TerrainHeights();
  ~TerrainHeights();
  TerrainHeights(const TerrainHeights&) = delete;
  TerrainHeights& operator=(const TerrainHeights&) = delete;

  // False with `error` set when `path` is no georeferenced raster.
  bool open(const std::string& path, std::string& error);

  // Metres at WGS84 longitude and latitude on the ground the viewer draws
  // of the model: the grid korvane-dataset-builder --dem reprojects it onto,
  // flat triangles between the grid's samples as the terrain has them (in
  // steep terrain the model's own samples part from that by hundreds of
  // metres). None off the model or in its holes.
  std::optional<double> at(double lon, double lat);

  // Why the heights come from the model's own samples, bilinear between
  // them, rather than from that grid (a model no dataset build takes);
  // empty when they come from the grid.
  const std::string& ownSamplesReason() const { return m_ownSamplesReason; }

  // The model's sample spacing in degrees of latitude, about: the longest
  // step a draped line may take between two heights.
  double spacingDegrees() const { return m_spacingDegrees; }

  // Every vertex of a geographic point, line string or ring given the
  // ground's height; lines first get vertices at most one spacing apart,
  // so that they follow the ground between their own, but not many more than
  // kMaxDrapedVertices in all (at most twice as many): a model with tiny
  // samples (1e-7 degrees) gave one line millions. False when a vertex lies
  // off the model.
  // The new vertices of all lines together stay within the budget
  // (setVertexBudget): many short lines over such a model each took their
  // full bound and so gigabytes in all. Lines draped once it is spent keep
  // their own vertices (and those of their share), counted in sparseLines().
  static constexpr int kMaxDrapedVertices = 65536;
  static constexpr std::size_t kDefaultVertexBudget = std::size_t(2) << 20;
  void setVertexBudget(std::size_t vertices) { m_budget = vertices; }
  unsigned sparseLines() const { return m_sparseLines; }
  bool drape(OGRGeometry& geometry);

  // A geographic line laid on the ground as drape() does (as densely, within
  // the same bound), cut where it leaves the model (or crosses a hole in
  // it): the runs of at least two vertices with ground go into `pieces`,
  // none when no such run is left.
  // `offVertices` gets how many of the line's own vertices have no ground.
  void drapeCut(const OGRLineString& line, std::vector<std::unique_ptr<OGRLineString>>& pieces,
                unsigned& offVertices);

private:
  // Vertices at most one spacing apart, within kMaxDrapedVertices.
  void densify(OGRSimpleCurve& line);

  // The grid of a dataset build from the model, in memory.
  bool buildGrid(const std::string& path, std::string& error);

  struct Impl;
  std::unique_ptr<Impl> m_impl;
  std::string m_ownSamplesReason;
  double m_spacingDegrees = 0;
  std::size_t m_budget = kDefaultVertexBudget; // new vertices still allowed
  unsigned m_sparseLines = 0;
};

} // namespace shapebuilder
