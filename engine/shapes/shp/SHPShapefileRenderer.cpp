/*
 * Keeps a map of renderable shapefiles, which it does not own, and draws those that pass the
 * culling tests. onUpdate() stores the options that onRender() acts on; onRender() leads through
 * renderShapes(), which re-bases the camera, to renderShapefiles(), which tests and draws.
 * updateShapefiles() publishes offset and orientation in the statics of SHPMap before it updates
 * the shapefiles. Those statics are shared by the whole process, so renderers with different
 * origins would overwrite each other's values.
 */
#include "engine/shapes/shp/SHPShapefileRenderer.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/Projection.h"
#include "engine/geodata/geo/RenderSpaceTransform.h"
#include "engine/interfaces/IsoFieldAPI.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GL.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/shp/SHPShapefile.h"
#include "engine/shapes/shp/SHPTerrainInfo.h"

#include <cmath>

namespace shp {

Vector3<float> SHPMap::m_clOffset;
Matrix3x3T<float> SHPMap::m_clOrientation = Matrix3x3T<float>::identity();
Matrix3x3T<float> SHPMap::m_clOrientationInverse = Matrix3x3T<float>::identity();

// The inverse is the adjugate divided by the determinant: for a diagonal of 2, 4, 5 the
// determinant is 40 and the first adjugate entry 20, giving 0.5. The early return keeps a
// near-zero determinant out of the division.
void SHPMap::setOrientation(const Matrix3x3T<float>& m) {
  m_clOrientation = m;
  const float det = m.determinant();
  if (std::fabs(det) < 1e-10f) {
    m_clOrientationInverse = Matrix3x3T<float>();
    return;
  }
  const float* s = m.s;
  const Matrix3x3T<float> adjugate(s[4] * s[8] - s[5] * s[7], s[2] * s[7] - s[1] * s[8], s[1] * s[5] - s[2] * s[4],
                                   s[5] * s[6] - s[3] * s[8], s[0] * s[8] - s[2] * s[6], s[2] * s[3] - s[0] * s[5],
                                   s[3] * s[7] - s[4] * s[6], s[1] * s[6] - s[0] * s[7], s[0] * s[4] - s[1] * s[3]);
  for (int i = 0; i < 9; ++i)
    m_clOrientationInverse.s[i] = adjugate.s[i] / det;
}

// Shared by all renderers; SHPRenderableShapefile::render() reads it too, to filter single
// objects.
bool SHPShapefileRenderer::s_bSpecialPass = false;

SHPShapefileRenderer::SHPShapefileRenderer() = default;

SHPShapefileRenderer::~SHPShapefileRenderer() {
  // The shapefiles belong to whoever made them (the TOC shapefiles hold
  // them by shared pointer), and the renderer may go first: deleting them
  // here would delete them twice. They are cut loose instead, so their own
  // destruction later neither unregisters nor reaches this renderer.
  ShapefileMap shapefiles;
  shapefiles.swap(m_shapefiles);
  for (auto& entry : shapefiles)
    entry.second->detachRenderer();
}

void SHPShapefileRenderer::onUpdate(const Camera& camera, const RenderingOptions& options) {
  m_options = options;
  m_updateCamera = camera;
}

void SHPShapefileRenderer::onRender(const Camera& camera, unsigned int) {
  m_updateCamera = camera;
  // These switches are static, so they apply to every shape object and must be set before drawing.
  // They follow the options of the last onUpdate().
  SHPObject::m_bMonochromeColors = m_options.hasFlag(RenderingOptions::FlagStereoRendering);
  SHPObject::m_bShowBoundingBoxes = m_options.hasFlag(RenderingOptions::FlagShapeBoundingBoxes);
  if (m_options.hasFlag(RenderingOptions::FlagShapeMapping))
    renderShapes(camera);
}

void SHPShapefileRenderer::renderShapes(const Camera& camera) {
  RenderManager* manager = m_manager;
  if (!manager) {
    LOG_ERROR("Rendering invoked without initialized GL context.");
    return;
  }
  m_renderCamera = camera;
  // Moves the camera into the same origin-relative space as geometry from which the offset was
  // subtracted: with an offset of 1000 in x, a camera at 1010 draws from 10. Changing one side
  // alone would displace the shapes.
  m_renderCamera.setPosition(camera.getPosition() - Vector3<double>(SHPMap::m_clOffset));
  m_renderCamera.activate(*manager);
  manager->enableState(GL_CULL_FACE);
  manager->enableState(GL_BLEND);
  korvaneGL::gl().BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  renderShapefiles();
  manager->disableState(GL_BLEND);
  manager->commitChanges();
}

void SHPShapefileRenderer::renderShapefiles() {
  m_renderCamera.update();
  float modelView[16];
  const Matrix4x4T<double>& mv = m_renderCamera.getModelViewMatrix();
  for (int i = 0; i < 16; ++i)
    modelView[i] = float(mv.m[i]);
  for (auto& entry : m_shapefiles) {
    SHPRenderableShapefile* shapefile = entry.second;
    if (!shapefile->isEnabled())
      continue;
    // Copied on every pass, because the renderer's own setVisibilityCulling() changes only its
    // flag and does not reach the shapefiles.
    shapefile->setVisibilityCulling(m_bVisibilityCulling);
    shapefile->setAlwaysRender(m_bAlwaysRender);
    if (s_bSpecialPass && !shapefile->isSpecialPassMember())
      continue;
    if (shapefile->isCullable()) {
      if (shapefile->isBoundingBoxDirty())
        shapefile->updateBoundingBox();
      // Without a merged box, as with tree depth 0, the shapefile cannot be rejected here.
      if (const OBB<float>* box = shapefile->getBoundingBox()) {
        unsigned mask = 15;
        if (!box->isVisibleFrom(m_renderCamera, mask) && !m_bAlwaysRender)
          continue;
      }
    }
    if (shapefile->isVisible(modelView) || !m_bVisibilityCulling || m_bAlwaysRender)
      shapefile->render(m_eRenderMode);
  }
}

void SHPShapefileRenderer::initRenderer(const Vector3<float>& origin, const Matrix3x3T<float>& orientation,
                                        bool immediate) {
  // The transform is made once, around the first origin. Later calls keep it and change only
  // origin and orientation, so the offset then measures the distance to the new origin in that
  // render space.
  if (!m_pTransform) {
    trProjection projection;
    projection.datum = trDatum::defaultDatum();
    const GeodCoordT<double> geodeticOrigin = projection.datum.toGeodetic(Vector3<double>(origin));
    m_pTransform = std::make_shared<RenderSpaceTransform>(projection, geodeticOrigin);
  }
  m_clOrigin = origin;
  m_clOrientation = orientation;
  updateShapefiles(immediate);
}

void SHPShapefileRenderer::updateShapefiles(bool immediate) {
  if (m_pTransform)
    SHPMap::m_clOffset = m_pTransform->transformCartesianToRenderSpace(m_clOrigin);
  // The orientation applies only in cartesian render space, and a missing transform counts as
  // cartesian; other spaces get the identity. It must be set before the loop, since the objects
  // place their geometry with it.
  const bool cartesian = !m_pTransform || m_pTransform->getRenderSpace() == RENDER_SPACE_CARTESIAN;
  SHPMap::setOrientation(cartesian ? m_clOrientation : Matrix3x3T<float>::identity());
  for (auto& entry : m_shapefiles) {
    if (immediate)
      entry.second->immediateUpdateAndRender(m_eRenderMode);
    else
      entry.second->update();
  }
}

void SHPShapefileRenderer::setAlwaysRender(bool on) {
  m_bAlwaysRender = on;
  for (auto& entry : m_shapefiles)
    entry.second->setAlwaysRender(on);
}

// An id already registered keeps its first shapefile, and the result does not tell whether
// anything was inserted. Always-render is not copied here; renderShapefiles() sets it before
// drawing.
bool SHPShapefileRenderer::addShapefile(SHPRenderableShapefile* shapefile) {
  m_shapefiles.emplace(shapefile->getShapefileId(), shapefile);
  shapefile->setVisibilityCulling(m_bVisibilityCulling);
  return m_bVisibilityCulling;
}

bool SHPShapefileRenderer::removeShapefile(SHPRenderableShapefile* shapefile) {
  return m_shapefiles.erase(shapefile->getShapefileId()) > 0;
}

const trDatum& SHPShapefileRenderer::getDatum() const {
  if (!m_pTransform)
    return trDatum::defaultDatum();
  return m_pTransform->getCoordinateTransform().getProjection().datum;
}

Vector3<double> SHPShapefileRenderer::transformGeodeticToRenderSpace(
    const std::pair<GeodCoordT<double>, double>& point, bool relative) const {
  if (!m_pTransform)
    return Vector3<double>::null;
  Vector3<double> p = m_pTransform->transformGeodeticToRenderSpace(point.first, point.second);
  // Relative results match the re-based camera of renderShapes(); absolute ones do not.
  if (relative)
    p -= Vector3<double>(SHPMap::m_clOffset);
  return p;
}

Vector3<double> SHPShapefileRenderer::transformScaledGeodeticToRenderSpace(const Vector3<double>& point,
                                                                           bool relative) const {
  if (!m_pTransform)
    return Vector3<double>::null;
  Vector3<double> p = m_pTransform->transformScaledGeodeticToRenderSpace(point);
  if (relative)
    p -= Vector3<double>(SHPMap::m_clOffset);
  return p;
}

// Scaled geodetic means degrees times metres per degree: at 111000 metres per degree, an x of
// 222000 is longitude 2. The incoming z is dropped for the terrain height, or 0 without terrain or
// field; without a transform the point comes back unchanged.
Vector3<double> SHPShapefileRenderer::projectScaledGeodeticOntoHeightMap(const Vector3<double>& p) const {
  if (!m_pTransform)
    return p;
  const double perLon = m_pTransform->metresPerDegreeLongitude();
  const double perLat = m_pTransform->metresPerDegreeLatitude();
  const double lon = p.x / perLon;
  const double lat = p.y / perLat;
  double height = 0.0;
  SHPTerrainInfo* terrain = SHPTerrainInfo::getInstance();
  if (IsoFieldAPI* field = terrain ? terrain->getIsoField() : nullptr)
    height = field->getHeightAt(GeodCoordT<float>(float(lat), float(lon)), 0.0f, ISO_BILINEAR, true);
  return Vector3<double>(lon * perLon, lat * perLat, height);
}

} // namespace shp
