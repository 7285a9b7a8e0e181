/*
 * Reads, edits and thins the coordinates held in OGR features. The accessors fetch the geometry
 * from the feature on every call and cast it to the type they need; when the cast fails they
 * return an empty result or do nothing. Line and polygon methods obtain their object through a
 * virtual getter, which lets a multi-part port point them at one part. An edit changes the OGR
 * object in place or hands the feature a newly built line, then raises the geometry number.
 * Thinning runs from simplifyInput through SHPSimplify to simplifyOutput.
 */
#include "engine/shapes/shp/SHPObjectGeometryPort.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/interfaces/IsoFieldAPI.h"
#include "engine/shapes/shp/GeometryType.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPShapefile.h"
#include "engine/shapes/shp/SHPShapefileRenderer.h"
#include "engine/shapes/shp/SHPSimplify.h"
#include "engine/shapes/shp/SHPTerrainInfo.h"

#include <ogrsf_frmts.h>

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace shp {

namespace {

// Narrows OGR's doubles to float, which costs precision on large coordinates: 5000000.3 comes back
// as 5000000.5. Code that copies stored points therefore reads getX, getY and getZ directly
// instead of going through here.
Vector3<float> pointOf(const OGRLineString& line, int i) {
  return Vector3<float>(float(line.getX(i)), float(line.getY(i)), float(line.getZ(i)));
}

// A new line with the old one's reference system, for replacing it.
OGRLineString* emptyLikeOf(const OGRLineString& old) {
  auto* line = new OGRLineString();
  // OGR counts references to a spatial reference, so the new line keeps it alive after the old
  // geometry is released.
  line->assignSpatialReference(old.getSpatialReference());
  return line;
}

} // namespace

// ---- shared ----

void SHPObjectPersistentGeometryPort::raiseGeometry() {
  // Called after a completed edit. Paths that return early skip it, so an edit that did nothing
  // causes no refresh.
  ++m_pDataPort->m_uiTransactionNumbers[TRANSACTION_GEOMETRY];
}

// The type declared for the layer, not that of the stored geometry, so it is available even when
// the feature has no geometry. The two can differ, which is why simplifyInput checks both.
OGRwkbGeometryType SHPObjectPersistentGeometryPort::getType() {
  return m_pFeature->GetDefnRef()->GetGeomType();
}

Vector3<float> SHPObjectPersistentGeometryPort::getProjectedPosition() {
  OGRGeometry* geometry = m_pFeature ? m_pFeature->GetGeometryRef() : nullptr;
  if (!geometry)
    return Vector3<float>::null;
  OGREnvelope envelope;
  geometry->getEnvelope(&envelope);
  // Centre of the bounding box: a line reaching from x = 10 to x = 30 gives 20. For a bent line
  // this place need not lie on the line itself.
  const double x = (envelope.MinX + envelope.MaxX) / 2.0;
  const double y = (envelope.MinY + envelope.MaxY) / 2.0;
  double z = 0.0;
  if (flatGeometryType(geometry->getGeometryType()) == wkbPoint) {
    const OGRPoint p = m_pShapefile->toProjected(*geometry->toPoint());
    // A stored height of exactly 0 counts as not set, and the terrain height is used instead.
    // Without a terrain, or outside its map, z stays 0. Geometries other than points skip this
    // block and keep z = 0 too.
    if (p.getZ() != 0.0) {
      z = p.getZ();
    } else {
      const GeodCoordT<float> coordinate(m_pShapefile->toGeodetic(p.getX(), p.getY(), 0.0));
      SHPTerrainInfo* terrain = SHPTerrainInfo::getInstance();
      IsoFieldAPI* field = terrain ? terrain->getIsoField() : nullptr;
      if (field && field->isInMap(coordinate))
        z = field->getHeightAt(coordinate, 0.0f, ISO_BILINEAR, false);
    }
  }
  return Vector3<float>(float(x), float(y), float(z));
}

bool SHPObjectPersistentGeometryPort::simplifyInput(std::vector<Vector3<float>>& input) {
  const OGRwkbGeometryType type = flatGeometryType(getType());
  OGRGeometry* geometry = m_pFeature->GetGeometryRef();
  const trDatum& datum = SHPShapefile::defaultDatum();
  const Vector3<double> offset(SHPMap::m_clOffset);
  if (type == wkbPoint) {
    if (!geometry || flatGeometryType(geometry->getGeometryType()) != wkbPoint)
      return false;
    const OGRPoint* p = geometry->toPoint();
    // The offset is subtracted in double before narrowing to float. Near 6000000 a float can only
    // hold steps of 0.5, so narrowing first would lose detail that the subtraction could not bring
    // back.
    input.push_back(Vector3<float>(
        m_pShapefile->transformProjectedToCartesian(p->getX(), p->getY(), p->getZ(), datum) - offset));
    return true;
  }
  if (type == wkbLineString) {
    // The cast also yields null for a missing geometry and for a multi-part one, so neither is
    // thinned.
    auto* line = dynamic_cast<OGRLineString*>(geometry);
    if (!line)
      return false;
    for (int i = 0; i < line->getNumPoints(); ++i) {
      const Vector3<float> p = m_pShapefile->toProjected(pointOf(*line, i));
      input.push_back(
          Vector3<float>(m_pShapefile->transformProjectedToCartesian(p.x, p.y, p.z, datum) - offset));
    }
    return true;
  }
  return false;
}

void SHPObjectPersistentGeometryPort::simplifyOutput(const std::vector<Vector3<float>>& output,
                                                     bool cartesianOutput) {
  auto* line = new OGRLineString();
  if (!cartesianOutput) {
    // Must be read before SetGeometryDirectly below, which releases the old geometry.
    if (OGRGeometry* old = m_pFeature->GetGeometryRef())
      line->assignSpatialReference(old->getSpatialReference());
  } else {
    LOG_WARNING(10, "output will be in cartesian space and will thus get no spatial reference");
  }
  const Vector3<double> offset(SHPMap::m_clOffset);
  for (const Vector3<float>& o : output) {
    // Reverses simplifyInput: the offset and the datum have to be the same ones as there, or the
    // thinned line would end up displaced.
    Vector3<double> c = Vector3<double>(o) + offset;
    if (!cartesianOutput)
      c = m_pShapefile->transformCartesianToSpatialRef(c, SHPShapefile::defaultDatum());
    line->addPoint(c.x, c.y, c.z);
  }
  // The feature takes ownership of the line, so it must not be deleted here.
  m_pFeature->SetGeometryDirectly(line);
  raiseGeometry();
}

void SHPObjectPersistentGeometryPort::simplify(float tolerance, bool cartesianOutput) {
  std::vector<Vector3<float>> input;
  // On false the feature and its transaction number stay untouched.
  if (!simplifyInput(input))
    return;
  std::vector<Vector3<float>> output;
  SHPSimplify::SimplifyCartesian(input, output, SHPShapefile::defaultDatum(), tolerance, true, true, true);
  simplifyOutput(output, cartesianOutput);
}

void SHPObjectPersistentGeometryPort::simplify(int maxPoints, bool cartesianOutput) {
  std::vector<Vector3<float>> input;
  if (!simplifyInput(input))
    return;
  std::vector<Vector3<float>> output;
  float tolerance = 1.0f;
  // Each round thins the original input again rather than the previous output, so the losses of
  // several rounds don't add up.
  for (int round = 0;; ++round) {
    output.clear();
    SHPSimplify::SimplifyCartesian(input, output, SHPShapefile::defaultDatum(), tolerance, true, true, true);
    const std::size_t n = output.size();
    // Scales the tolerance by how far the result overshoots. With maxPoints = 100, a first round
    // that leaves 400 points raises it from 1 to 4; if 150 are left then, the next round uses 6.
    tolerance = tolerance * (float(n) / float(maxPoints));
    // A negative maxPoints turns into a huge unsigned number here, so the first round is accepted.
    // When the round limit ends the loop, the last result is written even if it still has more
    // than maxPoints points.
    if (static_cast<std::uint64_t>(n) <= static_cast<std::uint64_t>(static_cast<std::int64_t>(maxPoints)) ||
        round + 1 >= kMaxSimplifyRounds)
      break;
  }
  simplifyOutput(output, cartesianOutput);
}

// ---- line ----

OGRLineString* SHPLinePersistentGeometryPort::getInternalGeometry() const {
  return dynamic_cast<OGRLineString*>(m_pFeature->GetGeometryRef());
}

int SHPLinePersistentGeometryPort::getNumPoints() const {
  const OGRLineString* line = getInternalGeometry();
  return line ? line->getNumPoints() : 0;
}

Vector3<float> SHPLinePersistentGeometryPort::getPoint(int index) {
  const OGRLineString* line = getInternalGeometry();
  if (!line || index < 0 || index >= line->getNumPoints())
    return Vector3<float>::null;
  return pointOf(*line, index);
}

void SHPLinePersistentGeometryPort::setPoint(int index, const Vector3<float>& p) {
  OGRLineString* line = getInternalGeometry();
  if (!line)
    return;
  line->setPoint(index, p.x, p.y, p.z);
  raiseGeometry();
}

void SHPLinePersistentGeometryPort::addPoint(const Vector3<float>& p) {
  OGRLineString* line = getInternalGeometry();
  if (!line)
    return;
  line->addPoint(p.x, p.y, p.z);
  raiseGeometry();
}

void SHPLinePersistentGeometryPort::insertPoint(int index, const Vector3<float>& p) {
  OGRLineString* line = getInternalGeometry();
  if (!line)
    return;
  OGRLineString* rebuilt = emptyLikeOf(*line);
  const int n = line->getNumPoints();
  // With index 2 and four points, this copies points 0 and 1, the new point follows, and the
  // second loop copies 2 and 3. An index of n or more appends the point.
  for (int i = 0; i < index && i < n; ++i)
    rebuilt->addPoint(line->getX(i), line->getY(i), line->getZ(i));
  rebuilt->addPoint(p.x, p.y, p.z);
  // For a negative index the first loop copies nothing and this one starts at 0, so the new point
  // becomes the first.
  for (int i = std::max(index, 0); i < n; ++i)
    rebuilt->addPoint(line->getX(i), line->getY(i), line->getZ(i));
  m_pFeature->SetGeometryDirectly(rebuilt);
  raiseGeometry();
}

void SHPLinePersistentGeometryPort::deletePoint(int index) {
  OGRLineString* line = getInternalGeometry();
  if (!line)
    return;
  OGRLineString* rebuilt = emptyLikeOf(*line);
  // An index outside the line matches no point: the copy is then complete, but the geometry is
  // still replaced and its number raised.
  for (int i = 0; i < line->getNumPoints(); ++i)
    if (i != index)
      rebuilt->addPoint(line->getX(i), line->getY(i), line->getZ(i));
  m_pFeature->SetGeometryDirectly(rebuilt);
  raiseGeometry();
}

void SHPLinePersistentGeometryPort::insertPoint(const Vector3<float>& p) {
  OGRLineString* line = getInternalGeometry();
  if (!line)
    return;
  const int n = line->getNumPoints();
  // Without two points there is no segment to measure against. addPoint raises the number itself.
  if (n <= 1) {
    addPoint(p);
    return;
  }
  const trDatum& datum = SHPShapefile::defaultDatum();
  // Height is set to 0 here and for the segment ends below, so differences in height don't
  // influence which segment is nearest.
  const Vector3<double> q = m_pShapefile->transformProjectedToCartesian(p.x, p.y, 0.0, datum);
  auto cartesian = [&](int i) {
    const Vector3<float> projected = m_pShapefile->toProjected(pointOf(*line, i));
    return m_pShapefile->transformProjectedToCartesian(projected.x, projected.y, 0.0, datum);
  };
  float best = FLT_MAX;
  int winner = -1;
  for (int k = 0; k + 1 < n; ++k) {
    const float d = float(SHPObject::distancePointToLineSegment(q, cartesian(k), cartesian(k + 1)));
    // Strictly less, so among equally near segments the first one wins.
    if (d < best) {
      best = d;
      winner = k;
    }
  }
  // Every segment of zero length: no place fits better than the end.
  if (winner < 0) {
    addPoint(p);
    return;
  }
  // Segment k joins points k and k + 1. If segment 1 of a four-point line is nearest, the point
  // goes in at index 2, between the old points 1 and 2. The index is at most n - 1, so a point
  // lying beyond the end of the line is placed before the last point, not after it.
  insertPoint(winner + 1, p);
}

// ---- multi-line ----

unsigned SHPMultiLinePersistentGeometryPort::getNumGeometries() const {
  const auto* collection = dynamic_cast<const OGRGeometryCollection*>(m_pFeature->GetGeometryRef());
  return collection ? static_cast<unsigned>(collection->getNumGeometries()) : 0u;
}

OGRLineString* SHPMultiLinePersistentGeometryPort::getInternalGeometry() const {
  auto* collection = dynamic_cast<OGRGeometryCollection*>(m_pFeature->GetGeometryRef());
  // Also covers the initial -1: until a part has been chosen there is no line, and the inherited
  // point methods find nothing to work on.
  if (!collection || m_iCurrentGeometry < 0 || m_iCurrentGeometry >= collection->getNumGeometries())
    return nullptr;
  return dynamic_cast<OGRLineString*>(collection->getGeometryRef(m_iCurrentGeometry));
}

// ---- point ----

void SHPPointPersistentGeometryPort::setPoint(int, const Vector3<float>& p) {
  auto* point = dynamic_cast<OGRPoint*>(m_pFeature->GetGeometryRef());
  if (!point)
    return;
  point->setX(p.x);
  point->setY(p.y);
  point->setZ(p.z);
  raiseGeometry();
}

Vector3<float> SHPPointPersistentGeometryPort::getPoint(int) {
  const auto* point = dynamic_cast<const OGRPoint*>(m_pFeature->GetGeometryRef());
  if (!point)
    return Vector3<float>::null;
  return Vector3<float>(float(point->getX()), float(point->getY()), float(point->getZ()));
}

// ---- polygon ----

OGRPolygon* SHPPolygonPersistentGeometryPort::getPolygon() const {
  return dynamic_cast<OGRPolygon*>(m_pFeature->GetGeometryRef());
}

std::vector<Vector3<float>> SHPPolygonPersistentGeometryPort::getPointsOfRing(OGRLinearRing* ring) const {
  std::vector<Vector3<float>> points;
  if (!ring)
    return points;
  // If the ring repeats its first point at the end to close itself, that point is included in the
  // list.
  for (int i = 0; i < ring->getNumPoints(); ++i)
    points.push_back(pointOf(*ring, i));
  return points;
}

std::vector<Vector3<float>> SHPPolygonPersistentGeometryPort::getExteriorRing() {
  OGRPolygon* polygon = getPolygon();
  return getPointsOfRing(polygon ? polygon->getExteriorRing() : nullptr);
}

unsigned SHPPolygonPersistentGeometryPort::getNumInteriorRings() {
  const OGRPolygon* polygon = getPolygon();
  return polygon ? static_cast<unsigned>(polygon->getNumInteriorRings()) : 0u;
}

std::vector<Vector3<float>> SHPPolygonPersistentGeometryPort::getInteriorRing(unsigned index) {
  // An index that passes this test proves that getPolygon is not null, because the count is 0
  // without a polygon.
  if (index < getNumInteriorRings())
    return getPointsOfRing(getPolygon()->getInteriorRing(static_cast<int>(index)));
  LOG_WARNING(10, "A polygon ring is requested which doesn't exist. Ring number: " << index);
  return {};
}

OGRPolygon* SHPMultiPolygonPolygonPersistentGeometryPort::getPolygon() const {
  // Looked up on each call instead of being kept, so the port holds no pointer into a geometry
  // that may be replaced. A part number out of range gives null, and the ring methods then return
  // empty results.
  auto* collection = dynamic_cast<OGRGeometryCollection*>(m_pFeature->GetGeometryRef());
  if (!collection || m_uiPart >= static_cast<unsigned>(collection->getNumGeometries()))
    return nullptr;
  return dynamic_cast<OGRPolygon*>(collection->getGeometryRef(static_cast<int>(m_uiPart)));
}

// ---- multi-polygon ----

unsigned SHPMultiPolygonPersistentGeometryPort::getNumGeometries() {
  const auto* collection = dynamic_cast<const OGRGeometryCollection*>(m_pFeature->GetGeometryRef());
  return collection ? static_cast<unsigned>(collection->getNumGeometries()) : 0u;
}

SHPPolygonGeometryPort* SHPMultiPolygonPersistentGeometryPort::getPolygonPort(unsigned index) {
  // The index isn't checked here; a port for a part that doesn't exist simply reports no rings.
  // The new port uses the same feature and data port, so it must not be used after they are gone.
  return new SHPMultiPolygonPolygonPersistentGeometryPort(m_pShapefile, m_pFeature, m_pDataPort, index);
}

} // namespace shp
