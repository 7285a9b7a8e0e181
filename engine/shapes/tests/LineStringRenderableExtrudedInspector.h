#pragma once
// What tests and benchmarks read of an extruded line beyond its interface:
// the built buffer and box, the distances it was made with, and how much
// work it did where.

#include "engine/shapes/render/LineStringRenderableExtruded.h"
#include "engine/render/VertexArray.h"

#include <cstdint>
#include <memory>
#include <vector>

class LineStringRenderableExtrudedInspector {
public:
  explicit LineStringRenderableExtrudedInspector(const LineStringRenderableExtruded& line)
      : m_line(line) {}

  std::size_t vertexCount() const { return m_line.vertexCount(); }
  const std::shared_ptr<VertexArray>& vertexArray() const { return m_line.m_VertexArray; }
  // What the buffer holds.
  const std::vector<Vector4<float>>& vertices() const { return m_line.m_vertices; }
  const OBB<float>& boundingBox() const { return m_line.m_boundingBox; }
  bool hasValidBoundingBox() const { return m_line.m_boundingBoxValid; }
  const std::vector<Vector3<float>>& centreLine() const { return m_line.m_centreLine; }
  float fadeDistance() const { return m_line.m_fadeDistance; }
  float cullDistance() const { return m_line.m_cullDistance; }
  // The alpha factor a draw at that camera distance uses.
  float fadeFactor(double distance) const { return m_line.fadeFactor(distance); }
  // The line's points read from its geometry so far; a rebuild for a new
  // ground or style reads none.
  std::uint64_t sourcePointsRead() const { return m_line.m_sourcePointsRead; }
  // Centre points laid on the ground and extruded by the thread that called
  // (a frame's), and by the line builder thread.
  std::uint64_t pointsBuiltHere() const { return m_line.m_pointsBuiltHere; }
  std::uint64_t pointsBuiltAway() const { return m_line.m_pointsBuiltAway; }
  bool buildsAway() const { return m_line.buildsAway(); }

private:
  const LineStringRenderableExtruded& m_line;
};
