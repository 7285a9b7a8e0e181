#pragma once
// A line shape drawn as a flat ribbon lifted above the line, with a curtain
// hanging from both edges of the ribbon. The line is read again from its
// LineString3 whenever the geometry is rebuilt; the stage spreads rebuilds
// over frames and keeps drawing the old buffer meanwhile. A long line is
// built on the stage's line builder thread instead (LineGeometry.h): its old
// buffer stays drawn, also on a new ground or style, until the new one is
// ready, and a build overtaken by a newer wish is thrown away. Runs under
// the stage's mutex; GL work on the render thread.

#include "engine/foundation/math/Matrix4x4.h"
#include "engine/shapes/render/ShapeRenderable.h"
#include "engine/shapes/shp/OBB.h"

#include <cstdint>

#include <memory>
#include <string>
#include <vector>

class RenderManager;
namespace linegeometry {
struct Look;
struct Source;
} // namespace linegeometry
class VertexArray;
template <typename T> class LineString3;

class LineStringRenderableExtruded : public ShapeRenderable {
public:
  static const std::string DesiredFragmentShader;

  LineStringRenderableExtruded(std::shared_ptr<LineString3<float>> geometry,
                               const Vector4<float>& color, const Vector4<float>& highlightColor,
                               float extrusionOpacity, float extrusionHeight, float extrusionWidth,
                               float cullDistance, float fadeDistance, bool simplify,
                               bool disconnected, ShapeRenderableID id, ShapeRenderStage& stage);
  ~LineStringRenderableExtruded() override;

  // The new line is built when the stage's budget allows; the old one stays
  // on screen until then.
  bool update(std::shared_ptr<LineString3<float>> geometry);
  void invalidateGeometry();
  // The ground's heights changed: a long line stays drawn until it is laid
  // on the new ones; any other is dropped as by invalidateGeometry.
  void groundChanged();
  // A build runs on the line builder thread; the stage draws more frames
  // until it is taken over.
  bool buildingAway() const { return static_cast<bool>(m_away); }
  void releaseGL();
  bool updateGeometry();
  bool requiresGeometryUpdate() const { return m_requiresGeometryUpdate; }
  bool desiresGeometryUpdate() const { return m_desiresGeometryUpdate; }
  bool updateVBO(const std::shared_ptr<LineString3<float>>& geometry);

  // x, y, z in local render space and the path parameter (0 at the start,
  // 1 at the end) per vertex: ribbon, right curtain, left curtain
  // backwards, closing pair.
  std::vector<Vector4<float>>
  createExtrudedLineStringGeometry(const std::shared_ptr<LineString3<float>>& geometry,
                                   std::vector<Vector3<float>>* centreLine);
  std::vector<Vector4<float>>
  createExtrudedTriangleStrip(const std::shared_ptr<LineString3<float>>& geometry, float zScale,
                              float smoothingSupport, float smoothingExponent,
                              float simplificationError, bool flat,
                              std::vector<Vector3<float>>* centreLine);
  void extrudeLineString(const std::vector<Vector3<float>>& centre, float width,
                         std::vector<Vector3<float>>& left,
                         std::vector<Vector3<float>>& right) const;
  void calculateOBB(const std::vector<Vector4<float>>& vertices, OBB<float>& obb);

  void setupGL();
  void render(const Camera& camera);
  // render without the draw: the geometry built when it must be, and the
  // colour and the ribbon's and curtain's alpha; false when nothing would
  // be drawn.
  bool prepareRender(const Camera& camera, Vector3<float>& rgb, float& ribbonAlpha,
                     float& curtainAlpha);
  // The built geometry into a batch of triangles: positions (x, y, z and
  // the path parameter), a colour per vertex, indices from base on; the
  // curtain (unless flat), then the ribbon, as render draws them. A caller
  // building a batch of many lines reserves it whole from the counts below.
  void appendTriangles(const Vector3<float>& rgb, float ribbonAlpha, float curtainAlpha, bool flat,
                       std::vector<float>& positions, std::vector<float>& colours,
                       std::vector<unsigned>& indices) const;
  // The vertices and indices appendTriangles adds.
  std::size_t triangleVertexCount() const { return m_vertices.size(); }
  std::size_t triangleIndexCount(bool flat) const;
  // The ribbon's outline as pairs of indices for lines, into the vertices
  // appendTriangles adds from `base` on. From afar the ribbon is thinner
  // than a pixel and its triangles miss most pixels' centres, which breaks
  // it into dashes; a line of a pixel is drawn unbroken.
  void appendEdgeLines(unsigned base, std::vector<unsigned>& indices) const;
  std::size_t edgeIndexCount() const;
  // Counts the geometry builds, for batches made from an earlier one.
  std::uint64_t geometryGeneration() const { return m_geometryGeneration; }
  // The "mvp" the lines are drawn with from the camera (drawNearer's).
  static Matrix4x4T<float> nearerMatrix(const Camera& camera, const RenderManager& manager);
  // The "mvp" of the outlines (appendEdgeLines): a quarter as much nearer, so
  // that the ribbon drawn hides its own outline and the terrain does not.
  static Matrix4x4T<float> outlineMatrix(const Camera& camera, const RenderManager& manager);
  // Sets "mvp" so that the line is drawn a little nearer than it lies.
  void drawNearer(const Camera& camera);
  void renderBoundaries(const Vector3<float>& rgb, float ribbonAlpha, float curtainAlpha);
  void renderSolidColor(const Camera& camera, const Vector3<float>& rgb);

  bool isVisibleFrom(const Camera& camera) const;
  float getEstimatedDistance(const Vector3<double>& position) override;
  bool suggestMarkerPosition(const Camera& camera, const Vector2<float>& reference,
                             Vector2<float>& position) override;

private:
  friend class LineStringRenderableExtrudedInspector;
  struct AwayBuild;

  std::size_t vertexCount() const;
  // The ribbon and curtain alpha factor a draw at that camera distance uses.
  float fadeFactor(double distance) const;
  // Whether this line is built on the line builder thread.
  bool buildsAway() const;
  // Takes a finished build over (true when it brought a new buffer) or
  // starts one for what is wanted now.
  bool buildAway();
  void postBuild();
  bool adopt(AwayBuild& build);
  void cancelBuild();
  void takeStyleSnapshot();
  // Width, lift and flatness from the style now.
  linegeometry::Look look() const;
  bool styleChanged() const;
  static Matrix4x4T<float> nearerByPixels(const Camera& camera, const RenderManager& manager,
                                          double pixels);
  void dropGeometry();

  bool m_builtHighlighted;
  bool m_builtBold;
  bool m_builtSuperBold;
  float m_builtScale;
  Vector4<float> m_color;
  Vector4<float> m_highlightColor;
  float m_extrusionOpacity;
  float m_cullDistance;
  float m_fadeDistance;
  float m_extrusionHeight;
  float m_extrusionWidth;
  bool m_simplify;
  bool m_disconnected;
  std::shared_ptr<LineString3<float>> m_geometry;
  std::vector<Vector3<float>> m_centreLine;
  bool m_requiresGeometryUpdate = true;
  bool m_desiresGeometryUpdate = true;
  std::shared_ptr<VertexArray> m_VertexArray;
  // What m_VertexArray holds, for batches.
  std::vector<Vector4<float>> m_vertices;
  std::uint64_t m_geometryGeneration = 0;
  // The smoothed and simplified (or thinned) line before it is laid on the
  // ground, and what it was made from; shared with a build in flight.
  std::shared_ptr<const linegeometry::Source> m_source;
  std::uint64_t m_sourcePointsRead = 0;
  // Centre points laid and extruded by the caller's thread, and by the line
  // builder thread.
  std::uint64_t m_pointsBuiltHere = 0;
  std::uint64_t m_pointsBuiltAway = 0;
  // Moves on with everything that makes the built geometry old; a build
  // made for an older count is thrown away.
  std::uint64_t m_wanted = 0;
  // The build in flight or finished, not yet taken over.
  std::shared_ptr<AwayBuild> m_away;
  // A build for this count failed: not tried again until something changes.
  std::uint64_t m_failedWanted = ~std::uint64_t(0);
  OBB<float> m_boundingBox;
  bool m_boundingBoxValid = false;
};
