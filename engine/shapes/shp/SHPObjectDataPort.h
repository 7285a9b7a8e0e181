#pragma once
// Data ports: a shape object's access to its attributes. Two transaction
// numbers (geometry, attributes) start at 1 and only grow; every change made
// through the port raises one of them, which tells the shape object and its
// icon to refresh their caches. The persistent port reads and writes the
// fields of an OGR feature and owns that feature and its geometry port.

#include "engine/foundation/math/Vector.h"
#include "engine/shapes/shp/SHPTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class INIFile;
class OGRFeature;

namespace shp {

class SHPObject;

// A persistent port keeps at most this many levels of an object's group
// path, in the fields "GROUP_L_0" onwards (mapped).
constexpr unsigned kMaxGroupFields = 16;

class SHPObjectDataPort {
public:
  enum Attribute : std::int32_t { ATTRIBUTE_EXTRUSION_HEIGHT = 0, ATTRIBUTE_LINE_WIDTH = 1 };

  SHPObjectDataPort() = default;
  SHPObjectDataPort(const SHPObjectDataPort&) = delete;
  SHPObjectDataPort& operator=(const SHPObjectDataPort&) = delete;
  virtual ~SHPObjectDataPort() = default;

  // The feature the attributes are stored in; null for a port without one.
  virtual OGRFeature* storedFeature() const { return nullptr; }

  virtual bool hasAttribute(Attribute attribute) = 0;
  virtual bool hasAttribute(const std::string& name) const = 0;
  virtual int asInteger(const std::string& name) const = 0;
  virtual float asFloat(const std::string& name) const = 0;
  virtual double asDouble(const std::string& name) const = 0;
  virtual std::string asString(const std::string& name) const = 0;
  virtual std::string asLocalizedString(const std::string& name, const std::string& language) const = 0;
  virtual std::vector<std::string> listAttributes() const = 0;

  virtual void setCameraPosition(const Vector3<double>&) {}
  virtual void setCameraDirection(const Vector3<double>&) {}
  virtual void setCameraUp(const Vector3<double>&) {}
  virtual void setExtrusionHeight(float) {}
  virtual void setColor(const Vector4<float>&, eSelection) {}
  virtual void setFadeDistance(float) {}
  virtual void setCullDistance(float) {}
  virtual void setName(const std::string&) {}
  virtual void setFont(const std::string&) {}
  virtual void setFontSize(float) {}
  virtual void setSize(float) {}
  virtual void setHasLine(bool) {}
  virtual void setHtmlPage(const std::string&) {}
  virtual void setLineWidth(float) {}
  virtual void setActive(bool) {}
  virtual void setIcon(const std::string&) {}
  virtual void setHoverImg(const std::string&) {}
  virtual void setImageLink(const std::string&) {}
  virtual void setTextHighlightScale(double) {}
  virtual void setIconHeight(float) {}
  virtual void setIconLabel(const std::string&) {}
  virtual void setParentsMainObject(bool) {}
  virtual void setGroups(std::vector<std::string>) {}

  virtual Vector3<double> getCameraPosition() = 0;
  virtual Vector3<double> getCameraDirection() = 0;
  virtual Vector3<double> getCameraUp() = 0;
  virtual bool hasAllCameraParameters();
  virtual float getExtrusionHeight() = 0;
  virtual Vector4<float> getColor(eSelection selection) = 0;
  virtual float getFadeDistance() = 0;
  virtual float getCullDistance() = 0;
  virtual std::vector<std::string> getGroups() = 0;
  virtual std::string getName() = 0;
  virtual std::string getFont() = 0;
  virtual float getSize() = 0;
  virtual std::string getHoverImg() = 0;
  virtual bool hasLine() = 0;
  virtual float getMinimumIconHeightFactor() = 0;
  virtual float getPointSize() = 0;
  virtual float getLineWidth() = 0;
  virtual bool showIcon() = 0;
  virtual std::string getHtmlPage(HtmlTarget target, bool* usedDefault) = 0;
  virtual std::string getIcon() = 0;
  virtual std::string getIconLabel() = 0;
  virtual std::string getItemIcon() = 0;
  virtual bool getPopupSize(int& width, int& height) = 0;
  virtual SHPObjectGeometryPort* getGeometry() = 0;
  virtual bool isParentsMainObject() = 0;
  virtual long getID() = 0;
  virtual bool showHeightProfile() = 0;
  virtual bool isActive() = 0;
  virtual std::string getLink() = 0;
  virtual double getIconHeight() = 0;
  virtual double getHighlightTextScale() = 0;
  virtual unsigned getTransactionNumber(TransactionId id) { return m_uiTransactionNumbers[id == TRANSACTION_GEOMETRY ? 0 : 1]; }
  virtual float getFontSize() = 0;
  virtual bool getForceTooltip() = 0;
  virtual float getFlyToDistance() = 0;

  // Indexed by TransactionId. Public: the shape database raises both when it
  // has replaced an object's data, so that every cache refreshes.
  std::uint32_t m_uiTransactionNumbers[2] = {1, 1};
};

class SHPObjectDefaultDataPort : public SHPObjectDataPort {
public:
  bool getForceTooltip() override { return false; }
};

class SHPObjectPersistentDataPort : public SHPObjectDefaultDataPort {
public:
  // Takes the feature over (released with OGRFeature::DestroyFeature). The
  // defaults come from the settings given, else from the shapefile's.
  SHPObjectPersistentDataPort(SHPShapefile* shapefile, OGRFeature* feature, const INIFile* settings = nullptr);
  ~SHPObjectPersistentDataPort() override;

  // Index of logicalName (mapped) + suffix; negative when absent.
  int getFieldIndex(const std::string& logicalName, const std::string& suffix) const;

  bool hasAttribute(Attribute attribute) override;
  bool hasAttribute(const std::string& name) const override;
  int asInteger(const std::string& name) const override;
  float asFloat(const std::string& name) const override;
  double asDouble(const std::string& name) const override;
  std::string asString(const std::string& name) const override;
  std::string asLocalizedString(const std::string& name, const std::string& language) const override;
  std::vector<std::string> listAttributes() const override;

  void setCameraPosition(const Vector3<double>& v) override;
  void setCameraDirection(const Vector3<double>& v) override;
  void setCameraUp(const Vector3<double>& v) override;
  void setExtrusionHeight(float value) override;
  void setColor(const Vector4<float>& color, eSelection selection) override;
  void setFadeDistance(float value) override;
  void setCullDistance(float value) override;
  void setName(const std::string& value) override;
  void setFont(const std::string& value) override;
  void setFontSize(float value) override;
  void setSize(float value) override;
  void setHasLine(bool value) override;
  void setHtmlPage(const std::string& value) override;
  void setLineWidth(float value) override;
  void setActive(bool value) override;
  void setIcon(const std::string& value) override;
  void setHoverImg(const std::string& value) override;
  void setIconHeight(float value) override;
  void setIconLabel(const std::string& value) override;
  void setParentsMainObject(bool value) override;
  void setGroups(std::vector<std::string> groups) override;

  Vector3<double> getCameraPosition() override;
  Vector3<double> getCameraDirection() override;
  Vector3<double> getCameraUp() override;
  float getExtrusionHeight() override;
  Vector4<float> getColor(eSelection selection) override;
  float getFadeDistance() override;
  float getCullDistance() override;
  std::vector<std::string> getGroups() override;
  std::string getName() override;
  std::string getFont() override;
  float getSize() override;
  std::string getHoverImg() override;
  bool hasLine() override;
  float getMinimumIconHeightFactor() override;
  float getPointSize() override;
  float getLineWidth() override;
  bool showIcon() override;
  std::string getHtmlPage(HtmlTarget target, bool* usedDefault) override;
  std::string getIcon() override;
  std::string getIconLabel() override;
  std::string getItemIcon() override;
  bool getPopupSize(int& width, int& height) override;
  SHPObjectGeometryPort* getGeometry() override { return m_pGeometryPort; }
  bool isParentsMainObject() override;
  long getID() override;
  bool showHeightProfile() override;
  bool isActive() override;
  std::string getLink() override;
  double getIconHeight() override;
  double getHighlightTextScale() override;
  float getFontSize() override;
  float getFlyToDistance() override;
  virtual void setMinimumIconHeightFactor(float value);

  SHPShapefile* getShapefile() const { return m_pShapefile; }
  OGRFeature* storedFeature() const override { return m_pFeature; }

  // Public: the TOC shapefile decodes stored records straight into it.
  OGRFeature* m_pFeature = nullptr;

private:
  int field(const std::string& logicalName) const { return getFieldIndex(logicalName, ""); }
  // The same for a name spelled out in this port's code, remembered by its
  // address.
  int field(const char* logicalName) const;
  // The field's index by its stored name, through the shapefile's index.
  int lookUp(const char* name) const;
  std::string text(int index) const;
  double real(int index) const;
  int integer(int index) const;
  void writeText(int index, const std::string& value);
  void writeReal(int index, double value);
  void writeInteger(int index, int value);
  void raise(TransactionId id) { ++m_uiTransactionNumbers[id == TRANSACTION_GEOMETRY ? 0 : 1]; }
  // The three fields of a camera vector; false unless all are present.
  bool vectorFields(const char* const names[3], int indices[3]) const;
  Vector3<double> readVector(const char* const names[3]) const;
  void writeVector(const char* const names[3], const Vector3<double>& v);
  int requireField(const std::string& name) const;

  SHPShapefile* m_pShapefile = nullptr;
  const INIFile* m_settings; // not owned
  SHPObjectGeometryPort* m_pGeometryPort = nullptr;
};

// Asks for the memory that reading the stored attributes of these objects
// touches (object, port, feature, field values and texts) without waiting
// for it. Each level is asked for all of them before the next is followed,
// so their waits overlap instead of queueing one behind another. Reads
// only; at most kPrefetchBatch objects are followed.
constexpr std::size_t kPrefetchBatch = 32;
void prefetchStoredAttributes(SHPObject* const* objects, std::size_t count);

} // namespace shp
