#pragma once
// The shape renderables of the 3D view: line strings and icons made on the
// shape render stage and named by their ids, their state and style, colour
// picking under a pixel, and the user's own track kept current by the frame.
// The stage itself is made by the renderer (it needs the terrain) and kept
// here. The shape database reaches the stages here too, as their host.
//
// Threads: making and changing renderables from any thread (the stage locks
// its own lists); picking and the user's track on the render thread, under
// the renderer's frame lock. m_mutex guards the stage pointer, the icons'
// height factor and the user's track; it comes after the frame lock and is never held while the
// stage is called.

#include "engine/foundation/math/Vector.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/shapes/database/ShapeRenderStageHost.h"
#include "engine/shapes/render/ShapeStyle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Camera;
class GeoProcessingAPI;
class RenderManager;
class ShapeRenderStage;
class ShapeRenderableHandle;
class TerrainRenderStage;
template <typename T> class ResidentLineString3;
namespace shp {
class SHPShapefileRenderer;
}

class ShapeRenderables : public ShapeRenderStageHost {
public:
  // How the host's stages are made on first use: by the renderer, which
  // needs the terrain and takes its frame lock for them.
  struct StageMakers {
    std::function<ShapeRenderStage*()> shapeStage;
    std::function<shp::SHPShapefileRenderer*()> shapefileStage;
  };

  explicit ShapeRenderables(std::shared_ptr<GeoProcessingAPI> geoProcessing);
  ~ShapeRenderables() override;
  ShapeRenderables(const ShapeRenderables&) = delete;
  ShapeRenderables& operator=(const ShapeRenderables&) = delete;

  // The stage from now on (the last one goes); null drops it. Under the
  // frame lock: a frame draws it.
  void setStage(std::unique_ptr<ShapeRenderStage> stage);
  ShapeRenderStage* stage() const;
  // The smallest icon's height as a share of the expected one (0.25 unless
  // set), for icons made from now on.
  void setMinimumIconHeightFactor(float factor);

  // Renderables; 0 (with an error logged) without a stage.
  ShapeRenderableID createLineString(std::shared_ptr<LineString3<float>> line,
                                     std::shared_ptr<LineStringRenderSettings> settings);
  // The point on the height field when it lies on one; the elevation is
  // above it unless absolute.
  ShapeRenderableID createIcon(float longitude, float latitude, const std::string& icon, const std::string& label,
                               float extent, float elevation, float nearCull, float farCull, int fontSize,
                               const Vector4<float>& fontColour, bool hasLine, bool elevationIsAbsolute);
  void updateLineString(ShapeRenderableID id, std::shared_ptr<LineString3<float>> line);
  void addToParent(ShapeRenderableID parent, ShapeRenderableID child);
  // True without a stage, false for an unknown id.
  bool enable(ShapeRenderableID id);
  void disable(ShapeRenderableID id);
  bool isEnabled(ShapeRenderableID id) const;
  void remove(ShapeRenderableID id);
  void highlight(ShapeRenderableID id);
  std::vector<ShapeRenderableID> highlighted() const;
  void unhighlightAll();
  void unhighlight(ShapeRenderableID id);
  // Sets or clears style flags (fade, bold).
  void setFlags(ShapeRenderableID id, ShapeStyle::Flags flags, bool on);
  bool hasFlags(ShapeRenderableID id, ShapeStyle::Flags flags) const;
  const ShapeStyle& style(ShapeRenderableID id) const;
  void setStyle(ShapeRenderableID id, const ShapeStyle& style);
  bool isVisible(ShapeRenderableID id) const;
  // 0 without a stage.
  std::uint64_t visibleSetGeneration() const;
  // Empty without a stage.
  std::vector<ShapeRenderableID> listVisible() const;
  std::vector<ShapeRenderableID> listMadeAfter(ShapeRenderableID after) const;
  // -1 without a stage.
  float estimatedDistance(ShapeRenderableID id, const Vector3<double>& from) const;
  // Where on the screen a marker of the renderable goes (near a point when
  // one is given).
  bool suggestMarkerPosition(const Camera& camera, ShapeRenderableID id, float& x, float& y) const;
  bool suggestMarkerPosition(const Camera& camera, ShapeRenderableID id, float nearX, float nearY, float& x,
                             float& y) const;
  // 0 (with an error logged) without a stage.
  float zScale() const;

  // ---- ShapeRenderStageHost ----
  // Set once, before the host is handed out.
  void setStageMakers(StageMakers makers);
  // The shape stage, made when it is missing (with its GL resources once a
  // context is attached).
  ShapeRenderStage* getNewShapeRenderStage() override;
  // The older shapefile stage, made when it is missing.
  shp::SHPShapefileRenderer* getShapeRenderStage() override;
  float getShapeZScale() const override { return zScale(); }

  // The renderables under the square of `radius` pixels around (x, y), the
  // terrain hiding what lies behind it. Render thread, context current.
  std::vector<ShapeRenderableID> pick(RenderManager& manager, TerrainRenderStage* terrain, unsigned x, unsigned y,
                                      unsigned radius);
  // The picking square around (x, y): x0, y0, x1, y1, clipped at 0.
  static void pickRectangle(unsigned x, unsigned y, unsigned radius, unsigned rectangle[4]);

  // The user's own track for the frame: drawn from the track (made with the
  // settings the first time), redrawn when its length or last point
  // changes; hidden while the user is not tracked.
  void showUserTrack(const std::shared_ptr<ResidentLineString3<float>>& track,
                     const std::function<std::shared_ptr<LineStringRenderSettings>()>& settings);
  void hideUserTrack();

private:
  std::shared_ptr<GeoProcessingAPI> m_geoProcessing;
  StageMakers m_makers;

  mutable std::mutex m_mutex;
  std::unique_ptr<ShapeRenderStage> m_stage;
  float m_minimumIconHeightFactor = 0.25f;
  ShapeRenderableHandle* m_userTrack = nullptr; // owned by the stage
  unsigned m_userTrackVertexCount = 0;
  Vector3<float> m_userTrackLastVertex;
};
