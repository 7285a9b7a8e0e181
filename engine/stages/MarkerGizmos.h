#pragma once
// Three simple markers the interface places on the terrain, all built in the
// local frame of their origin (x east, y north, z up, metres): a translucent
// disc floating above a point, a vertical line through a point topped by a
// square of constant screen size, and two such markers joined by a line
// between their tops. Drawn every frame while enabled; no depth range.
// Colours and sizes are plain fields, to be set before the first draw.

#include "engine/stages/Gizmo.h"

#include <memory>
#include <tuple>
#include <vector>

class IndexArray;
class VertexArray;

class DiscGizmo : public GeoReferencedGizmo {
public:
  static constexpr int RimVertices = 65;

  DiscGizmo(const GeodCoordT<double>& centre, float height, float radius);

  GeodCoordT<double> centre;
  float height;
  float lift = 10.0f;
  float radius;
  Vector4<float> colour{0, 0, 1, 0.5f};

  int getVertexCount() const { return m_vertexCount; }
  // The positions as built, three floats per vertex.
  const std::vector<float>& getVertices() const { return m_data; }

protected:
  void onInitialize() override { markDirty(); }
  void onDeinitialize() override;
  void onRefresh() override { updateBuffers(); }
  void onRender(const Camera& camera, unsigned pass) override;
  bool onBatch(const Camera& camera, GizmoBatch& batch) override;

private:
  void updateBuffers();

  std::vector<float> m_data;
  std::shared_ptr<VertexArray> m_vertices;
  int m_vertexCount = 0;
};

class PointMarkerGizmo : public GeoReferencedGizmo {
public:
  struct Settings {
    float markerSize = 8.0f;   // smallest side of the square, pixels
    float secondWidth = 2.0f;  // kept with the record; no drawing step reads it
    float markerHeight = 64.0f; // metres from the point to the square
    Vector4<float> markerColour{1, 0, 0, 1};
    Vector4<float> lineColour{1, 1, 1, 0.5f};
  };

  explicit PointMarkerGizmo(const std::tuple<GeodCoordT<double>, float>& positionAndHeight);

  GeodCoordT<double> position;
  float height;
  Settings settings;

protected:
  void onInitialize() override { markDirty(); }
  void onDeinitialize() override;
  void onRefresh() override { updateBuffers(); }
  void onRender(const Camera& camera, unsigned pass) override;
  bool onBatch(const Camera& camera, GizmoBatch& batch) override;

private:
  void updateBuffers();

  std::shared_ptr<VertexArray> m_vertices;
  std::shared_ptr<IndexArray> m_indices;
  float m_builtHeight = 0; // the marker height the buffers were built with
};

class LineMarkerGizmo : public GeoReferencedGizmo {
public:
  LineMarkerGizmo(const std::tuple<GeodCoordT<double>, float>& from,
                  const std::tuple<GeodCoordT<double>, float>& to);

  GeodCoordT<double> fromPosition;
  float fromHeight;
  GeodCoordT<double> toPosition;
  float toHeight;
  PointMarkerGizmo::Settings fromSettings;
  PointMarkerGizmo::Settings toSettings;
  Vector4<float> lineColour{1, 1, 1, 1};

  const GeoReferencedFrame& getFromFrame() const { return m_fromFrame; }
  const GeoReferencedFrame& getToFrame() const { return m_toFrame; }
  // The local positions as built, three floats per vertex.
  const std::vector<float>& getVertices() const { return m_data; }

protected:
  void onInitialize() override { markDirty(); }
  void onDeinitialize() override;
  void onRefresh() override;
  void onRender(const Camera& camera, unsigned pass) override;
  bool onBatch(const Camera& camera, GizmoBatch& batch) override;

private:
  GeoReferencedFrame m_fromFrame;
  GeoReferencedFrame m_toFrame;
  std::vector<float> m_data;
  std::shared_ptr<VertexArray> m_vertices;
};
