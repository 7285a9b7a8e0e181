/*
 * Keeps shape objects and their icons in step with the data behind them, decides whether they are
 * near enough to draw, and builds them from OGR features. Changes are pulled: a data port numbers
 * its attribute and geometry changes, and syncWithDataPort copies values or marks geometry dirty
 * once a number has risen. Drawing syncs first; culling syncs, then has a stale bounding box
 * rebuilt from the vertex list of the current render mode. The factory wraps a feature in a data
 * port, picks the class by geometry type and registers the object with its shapefile.
 */
#include "engine/shapes/shp/SHPObject.h"

#include "engine/foundation/util/Log.h"
#include "engine/render/RenderManager.h"
#include "engine/render/VertexArray.h"
#include "engine/shapes/shp/GeometryType.h"
#include "engine/shapes/shp/SHPDrawables.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPObjectGeometryPort.h"
#include "engine/shapes/shp/SHPShapefile.h"
#include "engine/shapes/shp/SHPShapefileRenderer.h"
#include "engine/shapes/shp/SHPTerrainInfo.h"

#include <ogrsf_frmts.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace shp {

SHPTerrainInfo* SHPTerrainInfo::s_pInstance = nullptr;

std::uint32_t SHPObject::m_uiIdCounter = 0;
bool SHPObject::m_bMonochromeColors = false;
bool SHPObject::m_bShowBoundingBoxes = false;

namespace {

// Nine reference points of a box (eight corners, then the centre) through
// the matrix (column order); the smallest squared length, or a negative
// value when a point lies on the eye plane.
double nearestReferencePoint(const OBB<float>& box, const float* m) {
  // Starts at the largest double so that the first measured point replaces it.
  double best = std::numeric_limits<double>::max();
  for (unsigned i = 0; i < 9; ++i) {
    const Vector3<float> p = box.getCorner(i);
    const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    // Dividing by such a w would blow up, so one point on the eye plane ends the search for the
    // whole box, whatever the other points gave.
    if (std::fabs(w) <= 1e-10f)
      return -1.0;
    const float x = (m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12]) / w;
    const float y = (m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13]) / w;
    const float z = (m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]) / w;
    best = std::min(best, double(x * x + y * y + z * z));
  }
  return best;
}

} // namespace

// Compares squares to spare the root: a distance of 100 accepts a nearest point whose squared
// length is below 10000. The negative marker for a point on the eye plane counts as not within
// distance.
bool SHPObject::isBoxWithinDistance(const OBB<float>& box, const float* m, float distance) {
  const double nearest = nearestReferencePoint(box, m);
  return nearest >= 0.0 && nearest < double(distance) * double(distance);
}

SHPObject::SHPObject(SHPShapefile* shapefile, SHPObjectDataPort* port)
    : m_pDataPort(port), m_pShapefile(shapefile) {
  // Must come before the current colour is set, because it fetches the normal colour from the
  // port.
  syncWithDataPort();
  m_clCurrentColor = m_clNormalColor;
  m_fExtrusionAlpha = 0.2f;
  // These assignments come after the sync and override the flags it may have set: geometry and box
  // still have to be built, while no vertex buffer exists yet to be refreshed.
  m_bGeometryDirty = true;
  m_bVertexBufferDirty = false;
  m_bBoundingBoxDirty = true;
  m_uiVertexBufferHandle = 0;
  // The icon's constructor only stores this pointer. It must not call back into the object, which
  // is still under construction here.
  m_pIcon = new SHPIcon(this);
  m_uiId = m_uiIdCounter++;
}

SHPObject::~SHPObject() {
  delete m_pIcon;
  delete m_pBoundingBox;
}

std::string SHPObject::getHtmlPage(HtmlTarget target, bool* usedDefault) {
  return m_pDataPort->getHtmlPage(target, usedDefault);
}

// Attributes and geometry carry separate transaction numbers, so a colour change does not force a
// geometry rebuild. With 3 stored and 5 at the port, the values are copied once and 5 is kept; the
// next call does nothing. Both numbers are read before any copying, so a rise during the copy is
// noticed at the next sync.
void SHPObject::syncWithDataPort() {
  const unsigned a = m_pDataPort->getTransactionNumber(TRANSACTION_ATTRIBUTES);
  const unsigned g = m_pDataPort->getTransactionNumber(TRANSACTION_GEOMETRY);
  if (a > m_uiLastAttributeTransaction) {
    m_clNormalColor = m_pDataPort->getColor(SELECTION_NORMAL);
    m_clSelectedColor = m_pDataPort->getColor(SELECTION_SELECTED);
    m_clHighlightColor = m_pDataPort->getColor(SELECTION_HIGHLIGHT);
    // Fetched by the current selection, so a selected object takes its changed colour at once
    // instead of waiting for the next setSelection.
    m_clCurrentColor = m_pDataPort->getColor(m_eSelection);
    m_fCullDistance = m_pDataPort->getCullDistance();
    m_fFadeDistance = m_pDataPort->getFadeDistance();
    m_fPointSize = m_pDataPort->getPointSize();
    m_fLineWidth = m_pDataPort->getLineWidth();
    m_bShowIcon = m_pDataPort->showIcon();
    m_uiLastAttributeTransaction = a;
  }
  // Only marks the work; the vertices and the box are rebuilt later by whoever needs them.
  if (g > m_uiLastGeometryTransaction) {
    m_bVertexBufferDirty = true;
    m_bGeometryDirty = true;
    m_bBoundingBoxDirty = true;
    m_uiLastGeometryTransaction = g;
  }
}

void SHPObject::setActive(bool on) {
  (void)m_pDataPort->getName();
  m_bActive = on;
  if (on) {
    // The hover image is handed over on activation only, and an empty name leaves the icon's
    // present image alone.
    const std::string hover = m_pDataPort->getHoverImg();
    if (!hover.empty())
      m_pIcon->updateHoverImage(hover);
  }
}

void SHPObject::setSelection(eSelection selection) {
  m_eSelection = selection;
  if (selection == SELECTION_NORMAL || selection == SELECTION_NONE)
    m_clCurrentColor = m_clNormalColor;
  else if (selection == SELECTION_SELECTED)
    m_clCurrentColor = m_clSelectedColor;
}

// Highlighting takes precedence over the selection colour. In monochrome mode the weighted
// brightness replaces all three channels, so pure red (1, 0, 0) becomes grey 0.299; alpha is kept.
Vector4<float> SHPObject::getColor() {
  Vector4<float> c = m_bHighlighted ? m_clHighlightColor : m_clCurrentColor;
  if (m_bMonochromeColors) {
    const float grey = std::clamp(0.299f * c.x + 0.587f * c.y + 0.114f * c.z, 0.0f, 1.0f);
    c.x = c.y = c.z = grey;
  }
  return c;
}

void SHPObject::update() {
  m_bGeometryDirty = true;
  m_bBoundingBoxDirty = true;
}

// Forces a rebuild within this call instead of at the next regular draw. The geometry flag is
// cleared only after rendering, since the sync inside renderObject may set it again; the box flag
// is not cleared here.
void SHPObject::immediateUpdateAndRender(eRenderMode mode) {
  m_bGeometryDirty = true;
  m_bBoundingBoxDirty = true;
  renderObject(mode, nullptr);
  m_bGeometryDirty = false;
}

// The base version ignores mode and colour and draws the extruded form. The sync has to come first
// so that renderExtruded sees changed geometry marked dirty.
void SHPObject::renderObject(eRenderMode, Vector4<float>*) {
  syncWithDataPort();
  renderExtruded();
}

// Default for classes without extruded geometry. They all share this one list, and clearing it on
// each call drops whatever an earlier caller put in. An empty result makes updateBoundingBox
// remove the box, after which isVisible lets the object through.
SHPObject::VertexList& SHPObject::updateExtrudedGeometry(SHPShapefileRenderer*) {
  static VertexList s_empty;
  s_empty.clear();
  return s_empty;
}

bool SHPObject::updateVBO(RenderManager& manager, unsigned&, unsigned count, float* vertices) {
  m_pVertexArray = manager.createStaticArray(count, 3, 5126, vertices);
  return true;
}

SHPTerrainInfo* SHPObject::getTerrainInfo() const { return SHPTerrainInfo::getInstance(); }

// Objects that are not cullable, have a negative cull distance or have no box count as visible.
// The rest need a reference point of their box closer than the cull distance.
bool SHPObject::isVisible(const float* m) {
  if (!m_bCullable || m_fCullDistance < 0.0f)
    return true;
  // Before the test of the box flag, because a geometry change found here sets that flag.
  syncWithDataPort();
  if (m_bBoundingBoxDirty)
    updateBoundingBox();
  if (!m_pBoundingBox)
    return true;
  return isBoxWithinDistance(*m_pBoundingBox, m, m_fCullDistance);
}

// Without a renderer the box flag stays set, so a later call tries again. In a render mode other
// than extruded or volume the old box is kept and counted as current.
void SHPObject::updateBoundingBox() {
  SHPShapefileRenderer* renderer = m_pShapefile ? m_pShapefile->getShapefileRenderer() : nullptr;
  if (!renderer) {
    LOG_ERROR("skipped - shapefile not renderable");
    return;
  }
  VertexList* vertices = nullptr;
  switch (renderer->getRenderMode()) {
  case RENDER_MODE_EXTRUDED:
    vertices = &updateExtrudedGeometry(renderer);
    break;
  case RENDER_MODE_VOLUME:
    vertices = &updateVolumeGeometry(renderer);
    break;
  default:
    m_bBoundingBoxDirty = false;
    return;
  }
  if (vertices->empty()) {
    delete m_pBoundingBox;
    m_pBoundingBox = nullptr;
  } else {
    // The extents are taken along the map's own axes, not those of render space, which gives a
    // tighter box for shapes lying flat on a tilted map surface.
    const Matrix3x3T<float>& q = SHPMap::m_clOrientationInverse;
    double lo[3], hi[3];
    for (int i = 0; i < 3; ++i) {
      lo[i] = DBL_MAX;
      hi[i] = -DBL_MAX;
    }
    for (const Vector3<float>& vf : *vertices) {
      const Vector3<double> v(vf);
      for (int i = 0; i < 3; ++i) {
        // Row i of the inverse orientation, stored by columns, times the vertex: its coordinate on
        // the map's axis i.
        const double c = double(q[i]) * v.x + double(q[i + 3]) * v.y + double(q[i + 6]) * v.z;
        lo[i] = std::min(lo[i], c);
        hi[i] = std::max(hi[i], c);
      }
    }
    if (!m_pBoundingBox)
      m_pBoundingBox = new OBB<float>();
    for (int i = 0; i < 3; ++i) {
      // Centre and half extents are both measured along the rotated axes: bounds of 2 and 10 give
      // centre 6 and half extent 4.
      m_pBoundingBox->centre[i] = float((lo[i] + hi[i]) / 2.0);
      m_pBoundingBox->halfExtents[i] = float(std::fabs(hi[i] - lo[i]) / 2.0);
    }
    m_pBoundingBox->orientation = SHPMap::m_clOrientation;
  }
  m_bBoundingBoxDirty = false;
}

// Projects p onto the line, with t running from 0 at a to 1 at b, and falls back to the nearer end
// outside that range. For a = (0, 0, 0), b = (10, 0, 0) and p = (13, 4, 0), t is 1.3 and the
// result is the distance to b, 5. The ends must differ.
double SHPObject::distancePointToLineSegment(const Vector3<double>& p, const Vector3<double>& a,
                                             const Vector3<double>& b) {
  const Vector3<double> d = b - a;
  const double t = (p - a).dot(d) / d.dot(d);
  if (t < 0.0)
    return (p - a).length();
  if (t > 1.0)
    return (p - b).length();
  return (p - (a + d * t)).length();
}

// Shifts the channels together eight bits at a time: (1, 0.5, 0) gives 255, then 65407, then
// 16744192, written as "#ff7f00". Channels are expected within 0 to 1. The caller owns the array
// and frees it with delete[].
char* SHPObject::encodeColor(Vector3<float> c) {
  int v = int(c.x * 255.0f);
  v = int(float(v * 256) + c.y * 255.0f);
  v = int(float(v * 256) + c.z * 255.0f);
  char* text = new char[11];
  std::snprintf(text, 11, "#%x", static_cast<unsigned>(v));
  return text;
}

// Skips the first character, whatever it is, and reads the rest as hex: "#ff8000" gives (1, 0.502,
// 0). Null or empty text leaves just "0x", which strtol reads as 0, hence black.
Vector3<float> SHPObject::decodeColor(const char* text) {
  std::string hex = "0x";
  if (text && *text)
    hex += text + 1;
  const long v = std::strtol(hex.c_str(), nullptr, 16);
  return Vector3<float>(float((v >> 16) & 255) / 255.0f, float((v >> 8) & 255) / 255.0f,
                        float(v & 255) / 255.0f);
}

// Finds the palette colour nearest to c and returns the highlight at the same index, with c's
// alpha. Pure red matches index 2 exactly and becomes yellow. The two tables must therefore stay
// equally long and in the same order.
Vector4<float> SHPObject::highlightColor(const Vector4<float>& c) {
  static const float palette[15][3] = {
      {0, 0, 0},     {1, 1, 1},     {1, 0, 0},     {0, 1, 0},   {0, 0, 1},
      {1, 1, 0},     {1, 0, 1},     {0, 1, 1},     {1, 0.5f, 0}, {0.5f, 1, 0},
      {1, 0, 0.5f},  {0.5f, 0, 1},  {0, 0.5f, 1},  {0, 1, 0.5f}, {0.082f, 0.96f, 0.31f}};
  static const float highlight[15][3] = {
      {0.5f, 0.5f, 0.5f}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1},
      {1, 1, 0},          {1, 1, 0}, {1, 0, 0.1f}, {1, 0, 1}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}};
  auto luminance = [](float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; };
  int nearest = 0;
  float nearestDistance = FLT_MAX;
  for (int i = 0; i < 15; ++i) {
    const float dr = palette[i][0] - c.x, dg = palette[i][1] - c.y, db = palette[i][2] - c.z;
    const float d = std::sqrt(dr * dr + dg * dg + db * db);
    // Strictly smaller, so of two equally near palette colours the earlier one wins.
    if (d < nearestDistance) {
      nearestDistance = d;
      nearest = i;
    }
  }
  const float* chosen = highlight[nearest];
  // A colour far from the whole palette takes its nearest palette entry itself if that is
  // brighter. Mid grey (0.5, 0.5, 0.5) is about 0.65 from the last entry, whose luminance of 0.62
  // exceeds 0.5, so that green is returned.
  if (nearestDistance > 0.45f &&
      luminance(palette[nearest][0], palette[nearest][1], palette[nearest][2]) > luminance(c.x, c.y, c.z))
    chosen = palette[nearest];
  return Vector4<float>(chosen[0], chosen[1], chosen[2], c.w);
}

// ---- SHPIcon ----

SHPIcon::SHPIcon(SHPObject* owner)
    : m_clCorners{{-5, 5, 0}, {5, 5, 0}, {-5, -5, 0}, {5, -5, 0}}, m_uiReserved(8), m_pOwner(owner),
      m_fReservedScale(1.0f), m_bReservedOn(true), m_bReservedOff(false) {
  (void)m_uiReserved;
  (void)m_fReservedScale;
  (void)m_bReservedOn;
  (void)m_bReservedOff;
}

// The icon keeps its own transaction numbers, apart from the owner's, so each notices a change no
// matter which of them syncs first. A geometry change needs the owner's shapefile to have a
// renderer.
void SHPIcon::syncWithDataPort() {
  SHPObjectDataPort* port = m_pOwner->getDataPort();
  const unsigned g = port->getTransactionNumber(TRANSACTION_GEOMETRY);
  const unsigned a = port->getTransactionNumber(TRANSACTION_ATTRIBUTES);
  if (g > m_uiLastGeometryTransaction) {
    m_clProjectedPosition = port->getGeometry()->getProjectedPosition();
    SHPShapefile* shapefile = m_pOwner->getShapefile();
    // The render position is derived in two steps, from projected to geodetic coordinates and from
    // there to render space.
    const auto geodetic = shapefile->toGeodetic3d(m_clProjectedPosition.x, m_clProjectedPosition.y,
                                                  m_clProjectedPosition.z);
    m_clRenderPosition =
        Vector3<float>(shapefile->getShapefileRenderer()->transformGeodeticToRenderSpace(geodetic, true));
    m_uiLastGeometryTransaction = g;
  }
  if (a > m_uiLastAttributeTransaction) {
    m_sName = port->getName();
    m_sFont = port->getFont();
    m_fFontSize = port->getFontSize();
    m_fSize = port->getSize();
    m_bHasLine = port->hasLine();
    m_sIconLabel = port->getIconLabel();
    m_sIconFile = port->getIcon();
    m_fIconHeight = float(port->getIconHeight());
    m_sHoverImage = port->getHoverImg();
    m_dHighlightTextScale = port->getHighlightTextScale();
    m_uiLastAttributeTransaction = a;
  }
}

// Shows the icon only in the band from fade to cull distance, both ends included, again by
// squares: with 100 and 1000, an icon at 50 is hidden and one at 500 is shown.
bool SHPIcon::isVisible(float* m) {
  syncWithDataPort();
  const Vector3<float>& p = m_clRenderPosition;
  const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
  if (std::fabs(w) <= 1e-10f)
    return false;
  const double x = (m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12]) / w;
  const double y = (m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13]) / w;
  const double z = (m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]) / w;
  const double s = x * x + y * y + z * z;
  const double fade = m_pOwner->getFadeDistance();
  const double cull = m_pOwner->getCullDistance();
  return fade * fade <= s && s <= cull * cull;
}

// ---- SHPFieldMapping ----

SHPFieldMapping* SHPFieldMapping::s_mapping = nullptr;

// An empty value means that the field keeps its own name behind the language prefix.
SHPFieldMapping::SHPFieldMapping()
    : m_mapping{{"HTML_IMG", "HTML"},    {"NAME", ""}, {"GROUP", "GR"}, {"LINK", ""}, {"HTML_IMG_A", "HTML_A"},
                {"ICON_LABEL", "ICON_L"}},
      m_sLanguagePrefix("DE") {}

SHPFieldMapping* SHPFieldMapping::getInstance() {
  // Function-local static: the first use may come from any loading thread.
  static SHPFieldMapping* instance = (s_mapping = new SHPFieldMapping());
  return instance;
}

void SHPFieldMapping::setLanguagePrefix(const std::string& prefix) {
  {
    std::lock_guard<std::mutex> lock(m_prefixMutex);
    m_sLanguagePrefix = prefix;
  }
  // After the change: a reader that sees the new generation maps by the
  // new prefix.
  m_generation.fetch_add(1, std::memory_order_release);
}

// Returns a copy made under the lock, so a concurrent setLanguagePrefix cannot change the string
// while the caller uses it.
std::string SHPFieldMapping::getLanguagePrefix() const {
  std::lock_guard<std::mutex> lock(m_prefixMutex);
  return m_sLanguagePrefix;
}

// With the prefix "DE", "GROUP" becomes "DE_GR" and "NAME" becomes "DE_NAME". Names outside the
// table, and all names while the prefix is empty, come back unchanged.
std::string SHPFieldMapping::getMappedField(const std::string& name) {
  const auto it = m_mapping.find(name);
  if (it == m_mapping.end())
    return name;
  // Read once, so the test for empty and the result use the same prefix even if another thread
  // changes it meanwhile.
  std::string prefix = getLanguagePrefix();
  if (prefix.empty())
    return name;
  return prefix.append("_").append(it->second.empty() ? name : it->second);
}

// ---- SHPObjectFactory ----

SHPObject* SHPObjectFactory::openObject(SHPShapefile* shapefile, OGRFeature* feature) {
  if (!shapefile || !feature || !feature->GetGeometryRef()) {
    LOG_ERROR("Opening object failed!");
    // The feature came to us to keep; nothing else will release it.
    if (feature)
      OGRFeature::DestroyFeature(feature);
    return nullptr;
  }
  // From here on the feature goes with the port, so the failure path below deletes the port and
  // not the feature.
  auto* port = new SHPObjectPersistentDataPort(shapefile, feature);
  SHPObject* object = nullptr;
  switch (flatGeometryType(feature->GetGeometryRef()->getGeometryType())) {
  case wkbPoint:
    object = new SHPPoint(shapefile, port);
    break;
  case wkbLineString:
    object = new SHPLineString(shapefile, port);
    break;
  case wkbPolygon:
    object = new SHPPolygon(shapefile, port);
    break;
  case wkbMultiLineString:
    if (!dynamic_cast<SHPMultiLinePersistentGeometryPort*>(port->getGeometry()))
      LOG_ERROR("No correct geometry port for multilinestring!");
    object = new SHPMultiLineString(shapefile, port);
    break;
  case wkbMultiPolygon:
    object = new SHPMultiPolygon(shapefile, port);
    break;
  default:
    break;
  }
  if (!object) {
    // A port that no object takes is released here rather than leaked.
    delete port;
    return nullptr;
  }
  // Reached only with a finished object, so the shapefile never receives a null one from here.
  shapefile->addSHPObject(object);
  return object;
}

// Adds a new feature with empty geometry of the layer's type to the layer, then wraps it as
// openObject does. Null is returned when there is no layer or a step fails.
SHPObject* SHPObjectFactory::createObject(SHPShapefile* shapefile) {
  if (!shapefile || !shapefile->getLayer())
    return nullptr;
  OGRLayer* layer = shapefile->getLayer();
  OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
  if (!feature)
    return nullptr;
  const OGRwkbGeometryType t = layer->GetLayerDefn()->GetGeomType();
  OGRGeometry* geometry = OGRGeometryFactory::createGeometry(t);
  // An OGR polygon starts without rings; the empty first one gives it an exterior ring that points
  // can be added to. The polygon takes ownership of it.
  if (geometry && flatGeometryType(t) == wkbPolygon)
    geometry->toPolygon()->addRingDirectly(new OGRLinearRing());
  // Hands the geometry over to the feature, which frees it from now on.
  if (geometry)
    feature->SetGeometryDirectly(geometry);
  // OGR does not take ownership of the feature, so a failure has to destroy it here. The call
  // precedes the port because it also gives the feature its id in the layer.
  if (layer->CreateFeature(feature) != OGRERR_NONE) {
    LOG_ERROR("Failed to create feature in shapefile");
    OGRFeature::DestroyFeature(feature);
    return nullptr;
  }
  auto* port = new SHPObjectPersistentDataPort(shapefile, feature);
  SHPObject* object = nullptr;
  switch (flatGeometryType(t)) {
  case wkbPoint:
    object = new SHPPoint(shapefile, port);
    break;
  case wkbLineString:
    object = new SHPLineString(shapefile, port);
    break;
  case wkbPolygon:
    object = new SHPPolygon(shapefile, port);
    break;
  case wkbMultiLineString:
    object = new SHPMultiLineString(shapefile, port);
    break;
  default:
    break;
  }
  if (!object) {
    delete port;
    return nullptr;
  }
  shapefile->addSHPObject(object);
  return object;
}

} // namespace shp
