/*
 * Declares three interfaces, for point sequences, for the rings of a polygon and for collections
 * of polygons, and the ports that implement them on an OGR feature. The ports store no
 * coordinates, just pointers to the data port, the feature and the shapefile, and a part number
 * where one part of a collection is addressed. Polygon ports implement two interfaces at once: the
 * ring or collection methods do the work, while the point methods are empty. A multi-line port
 * needs setCurrentGeometry before its point methods reach a line; a multi-polygon hands out a
 * separate port for each part instead.
 */
#pragma once
// Geometry ports: a shape object's access to its coordinates. The persistent
// ports work on the OGR geometry of the feature that the data port owns;
// every change raises the data port's geometry transaction number. Replacing
// a geometry releases the old one, so raw OGR pointers taken from a port
// must not outlive the next edit.

#include "engine/foundation/math/Vector.h"
#include "engine/shapes/shp/SHPTypes.h"

#include <ogr_core.h>

#include <vector>

class OGRFeature;
class OGRLineString;
class OGRLinearRing;
class OGRPolygon;

namespace shp {

// The two insertPoint overloads belong together: a derived class that overrides just one of them
// hides the other from calls made through that class.
class SHPObjectGeometryPort {
public:
  SHPObjectGeometryPort() = default;
  SHPObjectGeometryPort(const SHPObjectGeometryPort&) = delete;
  SHPObjectGeometryPort& operator=(const SHPObjectGeometryPort&) = delete;
  virtual ~SHPObjectGeometryPort() = default;

  virtual void insertPoint(int index, const Vector3<float>& p) = 0;
  virtual void deletePoint(int index) = 0;
  virtual void setPoint(int index, const Vector3<float>& p) = 0;
  virtual Vector3<float> getPoint(int index) = 0;
  virtual void addPoint(const Vector3<float>& p) = 0;
  // Where the point fits best.
  virtual void insertPoint(const Vector3<float>& p) = 0;
  // One representative position for the whole object; the polygon ports return the null vector.
  virtual Vector3<float> getProjectedPosition() = 0;
  virtual int getNumPoints() const = 0;
  virtual void simplify(float tolerance, bool cartesianOutput) = 0;
  // Raises the tolerance step by step until at most maxPoints points are left or
  // kMaxSimplifyRounds is reached, so the limit is a goal and not a guarantee.
  virtual void simplify(int maxPoints, bool cartesianOutput) = 0;
  virtual OGRwkbGeometryType getType() = 0;
  virtual SHPShapefile* getParent() = 0;
};

// Shares no base with SHPObjectGeometryPort. Code holding a pointer to one interface needs a
// dynamic_cast to reach the other.
class SHPPolygonGeometryPort {
public:
  virtual ~SHPPolygonGeometryPort() = default;
  virtual std::vector<Vector3<float>> getExteriorRing() = 0;
  virtual std::vector<Vector3<float>> getInteriorRing(unsigned index) = 0;
  virtual unsigned getNumInteriorRings() = 0;
};

class SHPMultiPolygonGeometryPort {
public:
  // Virtual so that a port can be deleted through this interface.
  virtual ~SHPMultiPolygonGeometryPort() = default;
  virtual unsigned getNumGeometries() = 0;
  // A new port owned by the caller.
  virtual SHPPolygonGeometryPort* getPolygonPort(unsigned index) = 0;
};

class SHPObjectPersistentGeometryPort : public SHPObjectGeometryPort {
public:
  SHPObjectPersistentGeometryPort(SHPShapefile* shapefile, OGRFeature* feature, SHPObjectDataPort* port)
      : m_pDataPort(port), m_pFeature(feature), m_pShapefile(shapefile) {}

  Vector3<float> getProjectedPosition() override;
  // Replaces the stored geometry, so the points that were thinned out can't be recovered from the
  // feature afterwards.
  void simplify(float tolerance, bool cartesianOutput) override;
  void simplify(int maxPoints, bool cartesianOutput) override;
  OGRwkbGeometryType getType() override;
  SHPShapefile* getParent() override { return m_pShapefile; }

  // A maxPoints that the thinning cannot reach would otherwise raise the
  // tolerance without end.
  static constexpr int kMaxSimplifyRounds = 64;

protected:
  void raiseGeometry();
  // False when the layer type is neither point nor line or the geometry does
  // not fit it; otherwise the cartesian input points, offset removed.
  bool simplifyInput(std::vector<Vector3<float>>& input);
  // Expects points with the offset removed, as simplifyInput delivers them, and adds it back. With
  // cartesianOutput the line stays in cartesian space and carries no spatial reference.
  void simplifyOutput(const std::vector<Vector3<float>>& output, bool cartesianOutput);

  // None of these three is owned here. The feature and the data port must outlive the geometry
  // port.
  SHPObjectDataPort* m_pDataPort;
  OGRFeature* m_pFeature;
  SHPShapefile* m_pShapefile;
};

class SHPLinePersistentGeometryPort : public SHPObjectPersistentGeometryPort {
public:
  using SHPObjectPersistentGeometryPort::SHPObjectPersistentGeometryPort;

  void insertPoint(int index, const Vector3<float>& p) override;
  void deletePoint(int index) override;
  void setPoint(int index, const Vector3<float>& p) override;
  Vector3<float> getPoint(int index) override;
  void addPoint(const Vector3<float>& p) override;
  void insertPoint(const Vector3<float>& p) override;
  int getNumPoints() const override;
  // The line that the point methods work on, or null when there is none, which callers have to
  // check. Overriding it is enough to redirect them to another line. The feature keeps ownership.
  virtual OGRLineString* getInternalGeometry() const;
};

class SHPMultiLinePersistentGeometryPort : public SHPLinePersistentGeometryPort {
public:
  using SHPLinePersistentGeometryPort::SHPLinePersistentGeometryPort;

  unsigned getNumGeometries() const;
  // Accepts any number without a check; getInternalGeometry tests the range on each use, since the
  // number of parts can change in between.
  void setCurrentGeometry(unsigned index) { m_iCurrentGeometry = static_cast<int>(index); }
  OGRLineString* getInternalGeometry() const override;

private:
  int m_iCurrentGeometry = -1;
};

// Holds exactly one point, so indices are ignored: adding or inserting overwrites that point, and
// deleting does nothing.
class SHPPointPersistentGeometryPort : public SHPObjectPersistentGeometryPort {
public:
  using SHPObjectPersistentGeometryPort::SHPObjectPersistentGeometryPort;

  void insertPoint(int, const Vector3<float>& p) override { setPoint(0, p); }
  void deletePoint(int) override {}
  void setPoint(int index, const Vector3<float>& p) override;
  Vector3<float> getPoint(int index) override;
  void addPoint(const Vector3<float>& p) override { setPoint(0, p); }
  void insertPoint(const Vector3<float>& p) override { setPoint(0, p); }
  // Constant, even when the feature has no point geometry; getPoint returns the null vector in
  // that case.
  int getNumPoints() const override { return 1; }
};

// The inherited simplify calls have no effect on a polygon, because simplifyInput accepts just
// points and lines.
class SHPPolygonPersistentGeometryPort : public SHPPolygonGeometryPort, public SHPObjectPersistentGeometryPort {
public:
  SHPPolygonPersistentGeometryPort(SHPShapefile* shapefile, OGRFeature* feature, SHPObjectDataPort* port)
      : SHPObjectPersistentGeometryPort(shapefile, feature, port) {}

  std::vector<Vector3<float>> getExteriorRing() override;
  std::vector<Vector3<float>> getInteriorRing(unsigned index) override;
  unsigned getNumInteriorRings() override;

  void insertPoint(int, const Vector3<float>&) override {}
  void deletePoint(int) override {}
  void setPoint(int, const Vector3<float>&) override {}
  Vector3<float> getPoint(int) override { return Vector3<float>::null; }
  void addPoint(const Vector3<float>&) override {}
  void insertPoint(const Vector3<float>&) override {}
  Vector3<float> getProjectedPosition() override { return Vector3<float>::null; }
  int getNumPoints() const override { return 0; }

  // Null when the stored geometry is not a single polygon. The ring methods go through this
  // getter, so the port for one part of a multi-polygon overrides nothing else.
  virtual OGRPolygon* getPolygon() const;
  std::vector<Vector3<float>> getPointsOfRing(OGRLinearRing* ring) const;
};

class SHPMultiPolygonPolygonPersistentGeometryPort : public SHPPolygonPersistentGeometryPort {
public:
  SHPMultiPolygonPolygonPersistentGeometryPort(SHPShapefile* shapefile, OGRFeature* feature,
                                               SHPObjectDataPort* port, unsigned part)
      : SHPPolygonPersistentGeometryPort(shapefile, feature, port), m_uiPart(part) {}

  OGRPolygon* getPolygon() const override;

private:
  // Zero-based position in the collection, fixed for the life of the port. If the collection is
  // changed, the same number may refer to a different polygon.
  unsigned m_uiPart;
};

class SHPMultiPolygonPersistentGeometryPort : public SHPMultiPolygonGeometryPort,
                                              public SHPObjectPersistentGeometryPort {
public:
  SHPMultiPolygonPersistentGeometryPort(SHPShapefile* shapefile, OGRFeature* feature, SHPObjectDataPort* port)
      : SHPObjectPersistentGeometryPort(shapefile, feature, port) {}

  unsigned getNumGeometries() override;
  // Creates a new port on each call, even for the same index, and each one has to be deleted by
  // the caller.
  SHPPolygonGeometryPort* getPolygonPort(unsigned index) override;

  void insertPoint(int, const Vector3<float>&) override {}
  void deletePoint(int) override {}
  void setPoint(int, const Vector3<float>&) override {}
  Vector3<float> getPoint(int) override { return Vector3<float>::null; }
  void addPoint(const Vector3<float>&) override {}
  void insertPoint(const Vector3<float>&) override {}
  Vector3<float> getProjectedPosition() override { return Vector3<float>::null; }
  int getNumPoints() const override { return 0; }
};

} // namespace shp
