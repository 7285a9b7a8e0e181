#pragma once
// The registry of renderable shapefiles and the owner of the render-space
// transform, origin and orientation that the shape objects place their
// geometry with. Origin offset and orientation are published through the
// static SHPMap. As a render stage it copies camera and options and sets
// the shape model's drawing switches.

#include "engine/foundation/config/RenderingOptions.h"
#include "engine/foundation/math/Matrix3x3.h"
#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/GeodCoord.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderStage.h"
#include "engine/shapes/shp/SHPTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

class INIFile;
class RenderSpaceTransform;
struct trDatum;

namespace shp {

class SHPMap {
public:
  // m_clOrientationInverse becomes the inverse of m, or zero when m is
  // singular (|determinant| < 1e-10).
  static void setOrientation(const Matrix3x3T<float>& m);

  static Vector3<float> m_clOffset;
  static Matrix3x3T<float> m_clOrientation;
  static Matrix3x3T<float> m_clOrientationInverse;
};

class SHPShapefileRenderer : public RenderStage {
public:
  using ShapefileMap = std::map<std::uint32_t, SHPRenderableShapefile*>;

  SHPShapefileRenderer();
  SHPShapefileRenderer(const SHPShapefileRenderer&) = delete;
  SHPShapefileRenderer& operator=(const SHPShapefileRenderer&) = delete;
  // Detaches every shapefile still registered; their owners delete them.
  ~SHPShapefileRenderer() override;

  // The manager the shapes draw through; without one nothing is drawn.
  void initializeGLContext(RenderManager* manager) override { m_manager = manager; }
  void deinitializeGLContext() override { m_manager = nullptr; }
  RenderManager* getRenderManager() const { return m_manager; }
  // The settings store of the shapefiles made for this renderer; not owned.
  void setSettings(const INIFile* settings) { m_settings = settings; }
  const INIFile* getSettings() const { return m_settings; }
  bool isGLContextInitialized() const override { return true; }
  void onUpdate(const Camera& camera, const RenderingOptions& options) override;
  void onRender(const Camera& camera, unsigned int pass) override;

  void initRenderer(const Vector3<float>& origin, const Matrix3x3T<float>& orientation, bool immediate);
  void setAlwaysRender(bool on);
  // The renderer's visibility-culling flag, as copied into the shapefile.
  bool addShapefile(SHPRenderableShapefile* shapefile);
  bool removeShapefile(SHPRenderableShapefile* shapefile);
  void updateShapefiles(bool immediate);

  // Draws the registered shapefiles with the camera re-based to the origin.
  void renderShapes(const Camera& camera);
  void renderShapefiles();

  // A pass that draws only the shapefiles and objects marked as members of
  // the special pass. Off unless a caller switches it on; nothing in the
  // viewer does.
  static void setSpecialPass(bool on) { s_bSpecialPass = on; }
  static bool isSpecialPass() { return s_bSpecialPass; }

  const trDatum& getDatum() const;
  Vector3<double> transformGeodeticToRenderSpace(const std::pair<GeodCoordT<double>, double>& point,
                                                 bool relative) const;
  Vector3<double> transformScaledGeodeticToRenderSpace(const Vector3<double>& point, bool relative) const;
  Vector3<double> projectScaledGeodeticOntoHeightMap(const Vector3<double>& point) const;

  eRenderMode getRenderMode() const { return m_eRenderMode; }
  void setRenderMode(eRenderMode mode) { m_eRenderMode = mode; }
  bool getVisibilityCulling() const { return m_bVisibilityCulling; }
  void setVisibilityCulling(bool on) { m_bVisibilityCulling = on; }
  bool getAlwaysRender() const { return m_bAlwaysRender; }
  const ShapefileMap& getShapefiles() const { return m_shapefiles; }
  const std::shared_ptr<RenderSpaceTransform>& getRenderSpaceTransform() const { return m_pTransform; }
  const Vector3<float>& getOrigin() const { return m_clOrigin; }
  const Matrix3x3T<float>& getOrientation() const { return m_clOrientation; }
  const Camera& getUpdateCamera() const { return m_updateCamera; }
  const Camera& getRenderCamera() const { return m_renderCamera; }
  const RenderingOptions& getRenderingOptions() const { return m_options; }

private:
  Camera m_updateCamera;
  RenderingOptions m_options;
  ShapefileMap m_shapefiles;
  std::shared_ptr<RenderSpaceTransform> m_pTransform;
  Vector3<float> m_clOrigin;
  Matrix3x3T<float> m_clOrientation = Matrix3x3T<float>::identity();
  Camera m_renderCamera;
  eRenderMode m_eRenderMode = RENDER_MODE_VOLUME;
  bool m_bVisibilityCulling = true;
  bool m_bAlwaysRender = false;
  RenderManager* m_manager = nullptr; // not owned
  const INIFile* m_settings = nullptr;  // not owned

  static bool s_bSpecialPass;
};

} // namespace shp
