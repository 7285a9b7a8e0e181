#pragma once
// The shape object: one feature of a shapefile, with a cache of what drawing
// needs, refreshed lazily when its data port's transaction numbers grow.
// SHPIcon caches the label and icon attributes and the object's position;
// SHPFieldMapping turns logical attribute names into the language-specific
// field names; SHPObjectFactory makes the object class that fits a feature.

#include "engine/foundation/math/Vector.h"
#include "engine/shapes/shp/OBB.h"
#include "engine/shapes/shp/SHPTypes.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class OGRFeature;
class RenderManager;
class VertexArray;

namespace shp {

class SHPTerrainInfo;

class SHPAbstractObject {
public:
  virtual ~SHPAbstractObject() = default;
};

class SHPIcon;

class SHPObject : public SHPAbstractObject {
public:
  using VertexList = std::vector<Vector3<float>>;

  // The object neither owns nor releases the port: see SHPShapefile, which
  // releases the ports of the objects it destroys.
  SHPObject(SHPShapefile* shapefile, SHPObjectDataPort* port);
  SHPObject(const SHPObject&) = delete;
  SHPObject& operator=(const SHPObject&) = delete;

  virtual unsigned getId() const { return m_uiId; }
  virtual std::string getHtmlPage(HtmlTarget target, bool* usedDefault);
  virtual void setSelection(eSelection selection);
  ~SHPObject() override;
  // Distance test of the bounding box against the cull distance.
  virtual bool isVisible(const float* matrix);
  virtual void simplify(float, bool) {}
  virtual void simplify(int, bool) {}
  virtual void renderObject(eRenderMode mode, Vector4<float>* color);
  virtual Vector4<float> getColor();
  virtual void updateBoundingBox();
  virtual VertexList& updateVolumeGeometry(SHPShapefileRenderer* renderer) = 0;
  virtual VertexList& updateExtrudedGeometry(SHPShapefileRenderer* renderer);
  virtual void renderTexture() = 0;
  virtual void renderVolume() = 0;
  virtual void renderExtruded() {}
  virtual void renderTubed() { renderExtruded(); }
  virtual void renderTextureEditable() = 0;
  virtual void renderVolumeEditable() = 0;

  void syncWithDataPort();
  void setActive(bool on);
  bool isActive() const { return m_bActive; }
  void update();
  void immediateUpdateAndRender(eRenderMode mode);
  bool updateVBO(RenderManager& manager, unsigned& handle, unsigned count, float* vertices);
  SHPTerrainInfo* getTerrainInfo() const;

  SHPObjectDataPort* getDataPort() const { return m_pDataPort; }
  SHPShapefile* getShapefile() const { return m_pShapefile; }
  SHPIcon* getIcon() const { return m_pIcon; }
  OBB<float>* getBoundingBox() const { return m_pBoundingBox; }
  bool isBoundingBoxDirty() const { return m_bBoundingBoxDirty; }
  bool isGeometryDirty() const { return m_bGeometryDirty; }
  bool isVertexBufferDirty() const { return m_bVertexBufferDirty; }
  eSelection getSelection() const { return m_eSelection; }
  bool isHighlighted() const { return m_bHighlighted; }
  bool isCullable() const { return m_bCullable; }
  bool isSpecialPassMember() const { return m_bSpecialPassMember; }
  bool getShowIcon() const { return m_bShowIcon; }
  float getPointSize() const { return m_fPointSize; }
  float getLineWidth() const { return m_fLineWidth; }
  float getCullDistance() const { return m_fCullDistance; }
  float getFadeDistance() const { return m_fFadeDistance; }
  float getExtrusionAlpha() const { return m_fExtrusionAlpha; }
  const std::shared_ptr<VertexArray>& getVertexArray() const { return m_pVertexArray; }

  static double distancePointToLineSegment(const Vector3<double>& p, const Vector3<double>& a,
                                           const Vector3<double>& b);
  static Vector3<float> decodeColor(const char* text);
  // A new array owned by the caller (delete[]).
  static char* encodeColor(Vector3<float> color);
  static Vector4<float> highlightColor(const Vector4<float>& color);
  // The distance test of isVisible for any box: true when one of the nine
  // reference points, through the matrix, lies closer than distance; false
  // as soon as one lies on the eye plane.
  static bool isBoxWithinDistance(const OBB<float>& box, const float* matrix, float distance);

  static std::uint32_t m_uiIdCounter;
  static bool m_bMonochromeColors;
  static bool m_bShowBoundingBoxes;

protected:
  std::uint32_t m_uiLastAttributeTransaction = 0;
  std::uint32_t m_uiLastGeometryTransaction = 0;
  SHPObjectDataPort* m_pDataPort = nullptr;
  OBB<float>* m_pBoundingBox = nullptr;
  bool m_bBoundingBoxDirty = true;
  SHPShapefile* m_pShapefile = nullptr;
  SHPIcon* m_pIcon = nullptr;
  Vector4<float> m_clCurrentColor;
  Vector4<float> m_clNormalColor;
  Vector4<float> m_clSelectedColor;
  Vector4<float> m_clHighlightColor;
  eSelection m_eSelection = SELECTION_NORMAL;
  bool m_bShowIcon = false;
  float m_fPointSize = 0.0f;
  float m_fLineWidth = 0.0f;
  std::uint32_t m_uiId = 0;
  bool m_bActive = false;
  bool m_bSpecialPassMember = true;
  bool m_bHighlighted = false;
  bool m_bGeometryDirty = true;
  bool m_bVertexBufferDirty = false;
  bool m_bCullable = true;
  float m_fExtrusionAlpha = 0.2f;
  float m_fCullDistance = 0.0f;
  float m_fFadeDistance = 0.0f;
  unsigned m_uiVertexBufferHandle = 0;
  std::shared_ptr<VertexArray> m_pVertexArray;
};

class SHPIcon {
public:
  explicit SHPIcon(SHPObject* owner);
  virtual ~SHPIcon() = default;
  SHPIcon(const SHPIcon&) = delete;
  SHPIcon& operator=(const SHPIcon&) = delete;

  virtual bool isVisible(float* matrix);
  void syncWithDataPort();
  void updateHoverImage(std::string) {}

  const std::string& getName() const { return m_sName; }
  const std::string& getFont() const { return m_sFont; }
  float getFontSize() const { return m_fFontSize; }
  float getIconHeight() const { return m_fIconHeight; }
  float getSize() const { return m_fSize; }
  bool hasLine() const { return m_bHasLine; }
  double getHighlightTextScale() const { return m_dHighlightTextScale; }
  const std::string& getIconLabel() const { return m_sIconLabel; }
  const std::string& getIconFile() const { return m_sIconFile; }
  const std::string& getHoverImage() const { return m_sHoverImage; }
  const Vector3<float>& getProjectedPosition() const { return m_clProjectedPosition; }
  const Vector3<float>& getRenderPosition() const { return m_clRenderPosition; }
  const Vector3<float>& getCorner(int i) const { return m_clCorners[i]; }

private:
  std::uint32_t m_uiLastGeometryTransaction = 0;
  std::uint32_t m_uiLastAttributeTransaction = 0;
  Vector3<float> m_clCorners[4];
  std::string m_sName;
  std::string m_sFont;
  float m_fFontSize = 0.0f;
  float m_fIconHeight = 0.0f;
  float m_fSize = 0.0f;
  std::uint32_t m_uiReserved = 8;
  Vector3<float> m_clProjectedPosition;
  Vector3<float> m_clRenderPosition;
  bool m_bHasLine = false;
  double m_dHighlightTextScale = 0.0;
  SHPObject* m_pOwner = nullptr;
  std::string m_sIconLabel;
  std::string m_sIconFile;
  std::string m_sHoverImage;
  float m_fReservedScale = 1.0f;
  bool m_bReservedOn = true;
  bool m_bReservedOff = false;
};

class SHPFieldMapping {
public:
  SHPFieldMapping();
  virtual ~SHPFieldMapping() = default;

  virtual void setLanguagePrefix(const std::string& prefix);
  virtual std::string getMappedField(const std::string& name);

  std::string getLanguagePrefix() const;
  // Changes whenever a name may map differently: what was mapped under one
  // generation may be kept while it lasts.
  std::uint64_t generation() const { return m_generation.load(std::memory_order_acquire); }

  // Made on first use and kept for the process's life.
  static SHPFieldMapping* getInstance();

private:
  static SHPFieldMapping* s_mapping;

  const std::map<std::string, std::string> m_mapping;
  // The language is set on the GUI thread while loaders and searches map
  // names on theirs.
  mutable std::mutex m_prefixMutex;
  std::string m_sLanguagePrefix;
  std::atomic<std::uint64_t> m_generation{1};
};

class SHPObjectFactory {
public:
  // For a stored feature; the new data port takes the feature over.
  static SHPObject* openObject(SHPShapefile* shapefile, OGRFeature* feature);
  // A new, empty feature stored in the shapefile's layer.
  static SHPObject* createObject(SHPShapefile* shapefile);
};

} // namespace shp
