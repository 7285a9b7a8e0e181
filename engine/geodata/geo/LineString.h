#pragma once
// Lines of 3D vertices with the PROJ.4 text of their spatial reference.
// Coordinates are in the units and axis order of that reference (easting,
// northing or longitude, latitude; z a height in metres); the types neither
// convert nor validate them. Shared by std::shared_ptr.

#include "engine/foundation/math/Vector.h"

#include <string>
#include <utility>
#include <vector>

// A plain copy of a line's vertices and reference.
template <typename T> struct LineStringData3 {
  std::vector<Vector3<T>> vertices;
  std::string srs;
};

template <typename T> class LineString3 {
public:
  virtual ~LineString3() = default;
  virtual std::string getSRS() const = 0;
  virtual unsigned getVertexCount() const = 0;
  virtual Vector3<T> getVertex(unsigned index) const = 0;
  // The count is asked again before each vertex, so a line that changes
  // while it is copied never reads past its end.
  virtual LineStringData3<T> toLineStringData() const {
    LineStringData3<T> data;
    data.srs = getSRS();
    for (unsigned i = 0; i < getVertexCount(); ++i) data.vertices.push_back(getVertex(i));
    return data;
  }
};

// The in-memory line; its owner changes the vertices in place.
template <typename T> class ResidentLineString3 : public LineString3<T> {
public:
  explicit ResidentLineString3(std::string srs) : m_srs(std::move(srs)) {}
  ResidentLineString3(std::vector<Vector3<T>> vertices, std::string srs)
      : m_srs(std::move(srs)), m_vertices(std::move(vertices)) {}
  explicit ResidentLineString3(const LineString3<T>& other) {
    LineStringData3<T> data = other.toLineStringData();
    m_srs = std::move(data.srs);
    m_vertices = std::move(data.vertices);
  }

  std::string getSRS() const override { return m_srs; }
  unsigned getVertexCount() const override { return static_cast<unsigned>(m_vertices.size()); }
  Vector3<T> getVertex(unsigned index) const override { return m_vertices.at(index); }
  LineStringData3<T> toLineStringData() const override { return {m_vertices, m_srs}; }

  std::vector<Vector3<T>>& getVertices() { return m_vertices; }
  const std::vector<Vector3<T>>& getVertices() const { return m_vertices; }

private:
  std::string m_srs;
  std::vector<Vector3<T>> m_vertices;
};
