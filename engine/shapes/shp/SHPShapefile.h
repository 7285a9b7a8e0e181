#pragma once
// A shapefile: the shape objects made from one OGR layer, keyed by object
// id, with the coordinate conversions between the layer's reference system,
// WGS84 (traditional longitude/latitude order) and earth-centred cartesian
// coordinates. The renderable kind adds the link to the shapefile renderer
// and a bounding box over all objects.

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/GeodCoord.h"
#include "engine/shapes/shp/OBB.h"
#include "engine/shapes/shp/SHPFieldIndex.h"
#include "engine/shapes/shp/SHPTypes.h"

#include <ogr_spatialref.h>

#include <cstdint>
#include <map>
#include <utility>

class GDALDataset;
class INIFile;
class OGRLayer;
class OGRPoint;
struct trDatum;

namespace shp {

class SHPBBoxTree;

class SHPShapefile {
public:
  using ObjectMap = std::map<unsigned, SHPObject*>;

  // The shapefile and its objects read their settings from the store given
  // (not owned, it must outlive them); without one every setting keeps its
  // default.
  SHPShapefile(bool decipher, bool useFieldMapping, const INIFile* settings = nullptr);
  SHPShapefile(const SHPShapefile&) = delete;
  SHPShapefile& operator=(const SHPShapefile&) = delete;
  virtual ~SHPShapefile();

  virtual SHPShapefileRenderer* getShapefileRenderer() { return nullptr; }
  virtual void invalidateBoundingBox() {}
  virtual void setCullable(bool cullable);
  virtual void setBBoxTreeMaxDepth(unsigned) {}
  virtual Vector3<float> toProjected(const Vector3<float>& v) const;
  virtual std::pair<GeodCoordT<double>, double> toGeodetic3d(double x, double y, double z) const;
  virtual void addSHPObject(SHPObject* object);
  virtual void removeSHPObject(SHPObject* object);

  // Closes first; takes the data source over. False (logged) without a
  // spatial reference or when the transformations cannot be made.
  bool attach(GDALDataset* source, OGRLayer* layer, bool decipher);
  // Destroys the objects (and their data ports) and the data source.
  void close();

  OGRPoint toProjected(const OGRPoint& p) const;
  GeodCoordT<double> toGeodetic(double x, double y, double z) const;
  Vector3<double> transformProjectedToCartesian(double x, double y, double z, const trDatum& datum) const;
  Vector3<double> transformCartesianToSpatialRef(const Vector3<double>& v, const trDatum& datum) const;
  // The sphere of radius 6378137 m in which shape geometry is made cartesian.
  static trDatum& defaultDatum();

  void update();

  const ObjectMap& getObjects() const { return m_objects; }
  bool usesFieldMapping() const { return m_bUseFieldMapping; }
  bool getDecipher() const { return m_bDecipher; }
  GDALDataset* getDataSource() const { return m_pDataSource; }
  const INIFile& settings() const { return *m_settings; }
  // The store of a shapefile, the empty one for none.
  static const INIFile& settingsOf(const SHPShapefile* shapefile);
  OGRLayer* getLayer() const { return m_pLayer; }
  // The fields of the layer as attach() found them.
  const SHPFieldIndex& fieldIndex() const { return m_fieldIndex; }
  unsigned getShapefileId() const { return m_uiShapefileId; }
  bool isEnabled() const { return m_bEnabled; }
  bool isSpecialPassMember() const { return m_bSpecialPassMember; }
  std::uint32_t getGeometryKinds() const { return m_uiGeometryKinds; }
  void addGeometryKind(std::uint32_t bit) { m_uiGeometryKinds |= bit; }
  float getPointSize() const { return m_fPointSize; }
  float getLineWidth() const { return m_fLineWidth; }
  float getExtrusionHeight() const { return m_fExtrusionHeight; }
  float getFadeSlope() const { return m_fFadeSlope; }
  float getFadeSlopeNear() const { return m_fFadeSlopeNear; }
  double getZScale() const { return m_dZScale; }

  static std::uint32_t m_uiIdCounter;

protected:
  const INIFile* m_settings;
  ObjectMap m_objects;
  bool m_bUseFieldMapping;
  bool m_bDecipher;
  GDALDataset* m_pDataSource = nullptr;
  OGRLayer* m_pLayer = nullptr;
  SHPFieldIndex m_fieldIndex;
  OGRCoordinateTransformation* m_pForward = nullptr;
  OGRCoordinateTransformation* m_pInverse = nullptr;
  std::uint32_t m_uiShapefileId;
  bool m_bEnabled = true;
  bool m_bSpecialPassMember = true;
  std::uint32_t m_uiGeometryKinds = 0;
  float m_fPointSize;
  float m_fLineWidth;
  float m_fExtrusionHeight;
  float m_fFadeSlope;
  float m_fFadeSlopeNear;
  double m_dZScale;
};

class SHPRenderableShapefile : public SHPShapefile {
public:
  // Registers with the renderer when one is given. The settings are the
  // renderer's unless others are given.
  SHPRenderableShapefile(SHPShapefileRenderer* renderer, bool decipher, bool useFieldMapping,
                         const INIFile* settings = nullptr);
  ~SHPRenderableShapefile() override;

  SHPShapefileRenderer* getShapefileRenderer() override { return m_pRenderer; }
  void invalidateBoundingBox() override { m_bBoundingBoxDirty = true; }
  void setCullable(bool cullable) override { m_bCullable = cullable; }
  void setBBoxTreeMaxDepth(unsigned depth) override;

  // Draws the active objects, highlighted ones after the rest and selected
  // ones last, so that they end up on top.
  void render(eRenderMode mode);
  void immediateUpdateAndRender(eRenderMode mode);
  // Rebuilds the merged box and, with a tree depth above 0, the tree.
  void updateBoundingBox();
  void updateBoundingBox(SHPObject* object);
  bool isVisible(const float* matrix);

  // The renderer going away before the shapefile: from then on the
  // shapefile is not renderable and does not unregister.
  void detachRenderer() { m_pRenderer = nullptr; }

  void setVisibilityCulling(bool on) { m_bVisibilityCulling = on; }
  bool getVisibilityCulling() const { return m_bVisibilityCulling; }
  void setAlwaysRender(bool on) { m_bAlwaysRender = on; }
  bool getAlwaysRender() const { return m_bAlwaysRender; }
  bool isCullable() const { return m_bCullable; }
  float getLargestCullDistance() const { return m_fLargestCullDistance; }
  const OBB<float>* getBoundingBox() const { return m_pBoundingBox; }
  unsigned getBBoxTreeMaxDepth() const { return m_uiTreeDepth; }
  bool isBoundingBoxDirty() const { return m_bBoundingBoxDirty; }
  const SHPBBoxTree* getBBoxTree() const { return m_pTree; }

private:
  SHPShapefileRenderer* m_pRenderer;
  bool m_bVisibilityCulling = true;
  bool m_bCullable = true;
  bool m_bAlwaysRender = false;
  float m_fLargestCullDistance = -1.0f;
  OBB<float>* m_pBoundingBox = nullptr;
  SHPBBoxTree* m_pTree = nullptr;
  unsigned m_uiTreeDepth = 0;
  bool m_bBoundingBoxDirty = true;
};

// Deciphers stored coordinates in place; the reference system stays.
class DecryptCT : public OGRCoordinateTransformation {
public:
  explicit DecryptCT(OGRSpatialReference* source);
  ~DecryptCT() override;

  OGRSpatialReference* GetSourceCS() override { return m_pSource; }
  OGRSpatialReference* GetTargetCS() override { return m_pSource; }
  // OGR's own entry point: deciphers and marks every point a success.
  int Transform(int count, double* x, double* y, double* z, double* t, int* success) override;
  OGRCoordinateTransformation* Clone() const override { return new DecryptCT(m_pSource); }
  OGRCoordinateTransformation* GetInverse() const override { return nullptr; }

  // 1 when something was deciphered (count >= 1 and an array given), else 0.
  int Transform(int count, double* x, double* y, double* z);
  int TransformEx(int count, double* x, double* y, double* z, int* success);

private:
  OGRSpatialReference* m_pSource;
};

} // namespace shp
