/*
 * Turns the features of an OGR layer into shape objects, converts their coordinates and draws them
 * with culling. attach() takes over the data source, makes the two coordinate transformations and
 * passes each feature, deciphered in place by DecryptCT if asked, to SHPObjectFactory. Conversions
 * between layer and cartesian coordinates go through WGS84 longitude, latitude and height. Adding,
 * removing or updating objects only marks the merged box and tree dirty, and updateBoundingBox()
 * rebuilds them later. render() takes its camera from the renderer, so a shapefile without one
 * draws nothing.
 */
#include "engine/shapes/shp/SHPShapefile.h"

#include "engine/foundation/ini/IniParameter.h"
#include "engine/foundation/util/Log.h"
#include "engine/foundation/util/NdCrypt.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/OgrLock.h"
#include "engine/shapes/shp/SHPBBoxTree.h"
#include "engine/shapes/shp/SHPDrawables.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPShapefileRenderer.h"
#include "engine/shapes/shp/ShapeSettings.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <typeinfo>
#include <vector>

namespace shp {

std::uint32_t SHPShapefile::m_uiIdCounter = 0;

namespace {

using ini_parameters::IniParameter;

const IniParameter<float> SETTING_SHAPE_FADESLOPE("SHAPE_FADESLOPE", 4.0f);
const IniParameter<float> SETTING_SHAPE_FADESLOPE_NEAR("SHAPE_FADESLOPE_NEAR", 4.0f);
const IniParameter<float> SETTING_SHAPE_ZSCALE("SHAPE_ZSCALE", 0.1f);

// WGS84, made once: making it looks it up in PROJ's database, on every
// shapefile a load attaches, where a copy is only a copy. Called under the
// OGR lock.
const OGRSpatialReference& wgs84LongitudeFirst() {
  static const OGRSpatialReference* const s_wgs84 = [] {
    auto* wgs84 = new OGRSpatialReference();
    wgs84->SetWellKnownGeogCS("WGS84");
    wgs84->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return wgs84;
  }();
  return *s_wgs84;
}

} // namespace

// The empty store lives until the program ends, so the constructor can keep a pointer to it when
// no settings are given.
const INIFile& SHPShapefile::settingsOf(const SHPShapefile* shapefile) {
  static const INIFile s_noSettings;
  return shapefile ? *shapefile->m_settings : s_noSettings;
}

SHPShapefile::SHPShapefile(bool decipher, bool useFieldMapping, const INIFile* settings)
    : m_settings(settings ? settings : &settingsOf(nullptr)), m_bUseFieldMapping(useFieldMapping),
      m_bDecipher(decipher) {
  const INIFile* ini = m_settings;
  m_fPointSize = ini->hasParam("SHAPE_POINTSIZE") ? ini->get<float>("SHAPE_POINTSIZE") : 3.0f;
  m_fLineWidth = static_cast<float>(ini->get(SETTING_SHAPE_LINEWIDTH));
  m_fExtrusionHeight = ini->get(SETTING_SHAPE_EXTRUSION_HEIGHT);
  m_fFadeSlope = ini->get(SETTING_SHAPE_FADESLOPE);
  m_fFadeSlopeNear = ini->get(SETTING_SHAPE_FADESLOPE_NEAR);
  m_dZScale = static_cast<double>(ini->get(SETTING_SHAPE_ZSCALE));
  m_uiShapefileId = m_uiIdCounter++;
  OGRDriverResource::RegisterAll();
}

SHPShapefile::~SHPShapefile() { close(); }

void SHPShapefile::setCullable(bool cullable) {
  if (cullable)
    LOG_WARNING(10, "skipped - shapefile not renderable");
}

// After a false return the source is still held here and is released by the next close() or the
// destructor, so the caller must not close it.
bool SHPShapefile::attach(GDALDataset* source, OGRLayer* layer, bool decipher) {
  close();
  m_pDataSource = source;
  m_bDecipher = decipher;
  m_pLayer = layer;
  if (!layer)
    return false;
  m_fieldIndex = SHPFieldIndex(layer->GetLayerDefn());
  layer->ResetReading();
  OGRSpatialReference* srs = layer->GetSpatialRef();
  if (!srs) {
    LOG_ERROR("No spatial reference found.");
    return false;
  }
  {
    OgrLock lock;
    // Longitude first on both sides: the conversions below read the
    // transformed x as longitude and y as latitude.
    std::unique_ptr<OGRSpatialReference> wgs84(wgs84LongitudeFirst().Clone());
    wgs84->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // The axis order is changed on a copy, because the layer owns its reference system and other
    // users of it would see the change.
    std::unique_ptr<OGRSpatialReference> layerSrs(srs->Clone());
    layerSrs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    m_pForward = OGRCreateCoordinateTransformation(layerSrs.get(), wgs84.get());
    m_pInverse = OGRCreateCoordinateTransformation(wgs84.get(), layerSrs.get());
  }
  if (!m_pForward || !m_pInverse) {
    LOG_ERROR("Could not generate Coordinate Transformations.");
    return false;
  }
  // OGR's transform() puts the target system on the geometry. DecryptCT names the layer's own
  // system as target, so a deciphered geometry keeps its reference and m_pForward still fits it.
  DecryptCT decrypt(srs);
  const GIntBig count = layer->GetFeatureCount(TRUE);
  for (GIntBig i = 0; i < count; ++i) {
    OGRFeature* feature = layer->GetFeature(i);
    if (feature && decipher && feature->GetGeometryRef())
      feature->GetGeometryRef()->transform(&decrypt);
    SHPObjectFactory::openObject(this, feature);
  }
  invalidateBoundingBox();
  return true;
}

// The objects go before the data source they were read from. Pointers and map are reset, so a
// repeated call finds nothing to free.
void SHPShapefile::close() {
  if (m_pForward)
    OGRCoordinateTransformation::DestroyCT(m_pForward);
  if (m_pInverse)
    OGRCoordinateTransformation::DestroyCT(m_pInverse);
  m_pForward = nullptr;
  m_pInverse = nullptr;
  // The objects do not release their data ports; nothing else reads a
  // port once its object and shapefile are gone.
  for (auto& entry : m_objects) {
    // Fetched before the delete, because the port is reached through the object.
    SHPObjectDataPort* port = entry.second->getDataPort();
    delete entry.second;
    delete port;
  }
  m_objects.clear();
  if (m_pDataSource) {
    m_pDataSource->FlushCache();
    GDALClose(m_pDataSource);
  }
  m_pDataSource = nullptr;
  m_pLayer = nullptr;
  m_fieldIndex = SHPFieldIndex();
}

// An id already in the map keeps its present object: emplace_hint() then stores nothing, and
// close() will not free the new one.
void SHPShapefile::addSHPObject(SHPObject* object) {
  // Objects are numbered as they are made, so a new one mostly goes last:
  // placed there without a walk down the tree.
  m_objects.emplace_hint(m_objects.end(), object->getId(), object);
  invalidateBoundingBox();
}

// Takes the object out of the map without deleting it; close() no longer frees it or its port
// afterwards.
void SHPShapefile::removeSHPObject(SHPObject* object) {
  m_objects.erase(object->getId());
  invalidateBoundingBox();
}

void SHPShapefile::update() {
  for (auto& entry : m_objects)
    entry.second->update();
  invalidateBoundingBox();
}

Vector3<float> SHPShapefile::toProjected(const Vector3<float>& v) const {
  return Vector3<float>(v.x, v.y, static_cast<float>(v.z * m_dZScale));
}

OGRPoint SHPShapefile::toProjected(const OGRPoint& p) const {
  return OGRPoint(p.getX(), p.getY(), p.getZ() * m_dZScale);
}

// Transform() overwrites the parameter copies, leaving longitude in x and latitude in y.
// GeodCoordT takes latitude first, hence the swap. Without a transformation the result is a
// default coordinate.
GeodCoordT<double> SHPShapefile::toGeodetic(double x, double y, double z) const {
  if (!m_pForward)
    return GeodCoordT<double>();
  m_pForward->Transform(1, &x, &y, &z);
  return GeodCoordT<double>(y, x);
}

std::pair<GeodCoordT<double>, double> SHPShapefile::toGeodetic3d(double x, double y, double z) const {
  if (!m_pForward)
    return {GeodCoordT<double>(), z};
  m_pForward->Transform(1, &x, &y, &z);
  return {GeodCoordT<double>(y, x), z};
}

Vector3<double> SHPShapefile::transformProjectedToCartesian(double x, double y, double z,
                                                            const trDatum& datum) const {
  const auto geodetic = toGeodetic3d(x, y, z);
  return datum.toCartesian(geodetic.first, geodetic.second);
}

// The division undoes the factor of toProjected(): with 0.1, a height of 5 becomes 50. Without an
// inverse transformation x and y stay longitude and latitude.
Vector3<double> SHPShapefile::transformCartesianToSpatialRef(const Vector3<double>& v, const trDatum& datum) const {
  double height = 0.0;
  const GeodCoordT<double> g = datum.toGeodetic(v, height);
  double x = g.lon, y = g.lat, z = height;
  if (m_pInverse)
    m_pInverse->Transform(1, &x, &y, &z);
  return Vector3<double>(x, y, z / m_dZScale);
}

trDatum& SHPShapefile::defaultDatum() {
  static trDatum datum = trDatum::sphere(trDatum::wgs84().getRadius());
  return datum;
}

// ---- renderable ----

SHPRenderableShapefile::SHPRenderableShapefile(SHPShapefileRenderer* renderer, bool decipher, bool useFieldMapping,
                                               const INIFile* settings)
    : SHPShapefile(decipher, useFieldMapping, settings || !renderer ? settings : renderer->getSettings()),
      m_pRenderer(renderer) {
  // Needs the id set by the base constructor, which keys the renderer's map, and initialised
  // members, since addShapefile() calls back to set the culling flag.
  if (renderer)
    renderer->addShapefile(this);
}

// Unregisters first, so the renderer keeps no pointer to a dying shapefile. The tree goes before
// the base destructor's close() deletes the objects it was built over.
SHPRenderableShapefile::~SHPRenderableShapefile() {
  if (m_pRenderer)
    m_pRenderer->removeShapefile(this);
  delete m_pTree;
  m_pTree = nullptr;
  delete m_pBoundingBox;
  m_pBoundingBox = nullptr;
}

void SHPRenderableShapefile::setBBoxTreeMaxDepth(unsigned depth) {
  if (depth == m_uiTreeDepth)
    return;
  m_uiTreeDepth = depth;
  m_bBoundingBoxDirty = true;
}

void SHPRenderableShapefile::immediateUpdateAndRender(eRenderMode mode) {
  for (auto& entry : m_objects)
    entry.second->immediateUpdateAndRender(mode);
  updateBoundingBox();
}

// With depth 0 both pointers stay null: isVisible() then accepts the shapefile and render() walks
// the whole object map. The tree is deleted before the box its root shares.
void SHPRenderableShapefile::updateBoundingBox() {
  delete m_pTree;
  m_pTree = nullptr;
  delete m_pBoundingBox;
  m_pBoundingBox = nullptr;
  if (m_uiTreeDepth > 0) {
    std::vector<SHPObject*> objects;
    objects.reserve(m_objects.size());
    for (auto& entry : m_objects) {
      updateBoundingBox(entry.second);
      objects.push_back(entry.second);
    }
    if (m_pBoundingBox) {
      // The tree's root shares the merged box; the shapefile keeps owning it.
      m_pTree = new SHPBBoxTree(nullptr, false);
      m_pTree->build(objects, m_pBoundingBox, m_uiTreeDepth, false);
    }
  }
  m_bBoundingBoxDirty = false;
}

void SHPRenderableShapefile::render(eRenderMode mode) {
  if (!m_pRenderer)
    return;
  const Camera& camera = m_pRenderer->getRenderCamera();
  camera.update();
  float modelView[16];
  const Matrix4x4T<double>& mv = camera.getModelViewMatrix();
  for (int i = 0; i < 16; ++i)
    modelView[i] = float(mv.m[i]);

  std::vector<SHPObject*> selected;
  std::vector<SHPObject*> highlighted;
  const bool specialPass = SHPShapefileRenderer::isSpecialPass();
  auto skippedBySpecialPass = [specialPass](const SHPObject* object) {
    return specialPass && !object->isSpecialPassMember();
  };
  // Selection is tested before highlighting, so an object with both lands in one list and is drawn
  // once, in the last group. True tells the walk to skip it for now.
  auto collect = [&](SHPObject* object) {
    if (object->getSelection() != SELECTION_NORMAL) {
      selected.push_back(object);
      return true;
    }
    if (object->isHighlighted()) {
      highlighted.push_back(object);
      return true;
    }
    return false;
  };

  // Always-render must reach every active object, so it bypasses the tree, whose query depends on
  // the camera.
  if (m_bAlwaysRender || !m_pTree) {
    for (auto& entry : m_objects) {
      SHPObject* object = entry.second;
      if (!object->isActive() || skippedBySpecialPass(object))
        continue;
      if (object->isCullable()) {
        // Synchronised before the dirty test, so a box that new data makes stale is rebuilt before
        // it is tested.
        object->syncWithDataPort();
        if (object->isBoundingBoxDirty())
          object->updateBoundingBox();
        if (const OBB<float>* box = object->getBoundingBox()) {
          unsigned mask = 15;
          if (m_bVisibilityCulling && !box->isVisibleFrom(camera, mask) && !m_bAlwaysRender)
            continue;
        }
      }
      if (!(object->isVisible(modelView) || !m_bVisibilityCulling || m_bAlwaysRender))
        continue;
      if (collect(object))
        continue;
      // This walk draws points only when selected or highlighted.
      if (dynamic_cast<SHPPoint*>(object))
        continue;
      LOG_INFO(10, "Rendering object with " << typeid(object).name());
      object->renderObject(mode, nullptr);
    }
  } else {
    std::vector<SHPObject*> visible;
    m_pTree->getVisibleObjects(camera, visible);
    for (SHPObject* object : visible) {
      if (!object->isActive() || skippedBySpecialPass(object))
        continue;
      // Always-render needs no check here, as it takes the other branch.
      if (m_bVisibilityCulling && !object->isVisible(modelView))
        continue;
      if (collect(object))
        continue;
      object->renderObject(mode, nullptr);
    }
  }
  for (SHPObject* object : highlighted)
    object->renderObject(mode, nullptr);
  for (SHPObject* object : selected)
    object->renderObject(mode, nullptr);
}

void SHPRenderableShapefile::updateBoundingBox(SHPObject* object) {
  if (!object || !object->isCullable())
    return;
  object->syncWithDataPort();
  if (object->isBoundingBoxDirty())
    object->updateBoundingBox();
  const OBB<float>* box = object->getBoundingBox();
  if (!box)
    return;
  // The first box is copied as the start value; merging into a zero box would stretch the result
  // to the origin.
  if (!m_pBoundingBox) {
    m_pBoundingBox = new OBB<float>(*box);
    m_fLargestCullDistance = object->getCullDistance();
    return;
  }
  // Joins the two intervals on each axis: centre 0 with half 1 covers -1 to 1, centre 4 with half
  // 2 covers 2 to 6, together -1 to 6, so centre 2.5 and half 3.5.
  for (int i = 0; i < 3; ++i) {
    const float lo = std::min(m_pBoundingBox->centre[i] - m_pBoundingBox->halfExtents[i], box->centre[i] - box->halfExtents[i]);
    const float hi = std::max(m_pBoundingBox->centre[i] + m_pBoundingBox->halfExtents[i], box->centre[i] + box->halfExtents[i]);
    m_pBoundingBox->centre[i] = (lo + hi) / 2.0f;
    m_pBoundingBox->halfExtents[i] = std::fabs(hi - lo) / 2.0f;
  }
  // isVisible() reads a negative distance as no limit, so a negative start value is kept.
  // Otherwise the larger one wins: 500 and 800 give 800.
  if (m_fLargestCullDistance >= 0.0f)
    m_fLargestCullDistance = std::max(m_fLargestCullDistance, object->getCullDistance());
}

// True whenever there is nothing to test against. A negative distance returns before the dirty
// check, so no rebuild happens then; renderShapefiles() rebuilds a dirty box beforehand for
// cullable shapefiles.
bool SHPRenderableShapefile::isVisible(const float* m) {
  if (!m_bCullable || m_fLargestCullDistance < 0.0f)
    return true;
  if (m_bBoundingBoxDirty)
    updateBoundingBox();
  if (!m_pBoundingBox)
    return true;
  return SHPObject::isBoxWithinDistance(*m_pBoundingBox, m, m_fLargestCullDistance);
}

// ---- DecryptCT ----

DecryptCT::DecryptCT(OGRSpatialReference* source) : m_pSource(source) {
  // Paired with the Release() in the destructor, so the system outlives this object. A clone is
  // built through here and takes its own reference.
  if (m_pSource)
    m_pSource->Reference();
}

DecryptCT::~DecryptCT() {
  if (m_pSource)
    m_pSource->Release();
}

int DecryptCT::Transform(int count, double* x, double* y, double* z) {
  // Counts below 1 must stop before the cast to unsigned, where -1 would become 4294967295 points.
  // One non-null array is enough to go on.
  if (count < 1 || (!x && !y && !z))
    return 0;
  ndCrypt::decryptDOUBLE_3P(x, y, z, static_cast<std::uint32_t>(count));
  return 1;
}

int DecryptCT::TransformEx(int count, double* x, double* y, double* z, int* success) {
  const int result = Transform(count, x, y, z);
  // When nothing was deciphered, the flags keep what the caller put there.
  if (result && success)
    std::fill(success, success + count, 1);
  return result;
}

int DecryptCT::Transform(int count, double* x, double* y, double* z, double*, int* success) {
  return TransformEx(count, x, y, z, success);
}

} // namespace shp
