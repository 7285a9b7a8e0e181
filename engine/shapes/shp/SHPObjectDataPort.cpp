/*
 * Serves a shape's attributes from the fields of its OGR feature, which the port owns together
 * with a geometry port picked by geometry type. The typed getters and setters turn a logical name
 * into a field index, through the language mapping if the shapefile uses it, and then read or
 * write by that index; a getter whose field is absent answers with a default. Indices, including
 * those of absent fields, are remembered per thread and dropped when the field index or the
 * mapping changes generation. The as... accessors take names as stored and throw if the field is
 * missing. Raising a transaction tells shape objects to refresh what they cached.
 */
#include "engine/shapes/shp/SHPObjectDataPort.h"

#include "engine/foundation/ini/IniParameter.h"
#include "engine/shapes/shp/GeometryType.h"
#include "engine/shapes/shp/SHPFieldIndex.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/shp/SHPObjectGeometryPort.h"
#include "engine/shapes/shp/SHPShapefile.h"
#include "engine/shapes/shp/ShapeSettings.h"

#include <ogrsf_frmts.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace shp {

namespace {

using ini_parameters::IniParameter;

const IniParameter<float> SETTING_SHAPE_POINTSIZE("SHAPE_POINTSIZE", 3.0f);
const IniParameter<float> SETTING_SHAPE_MINIMUM_ICON_HEIGHT_FACTOR("SHAPE_MINIMUM_ICON_HEIGHT_FACTOR", 0.125f);
const IniParameter<bool> SETTING_SHAPE_SHOW_ICON_DEFAULT("SHAPE_SHOW_ICON_DEFAULT", true);
const IniParameter<std::string> SETTING_SHAPE_DEFAULT_HTML("SHAPE_DEFAULT_HTML", std::string());
const IniParameter<float> SETTING_FLYTO_DISTANCE("FLYTO_DISTANCE", 500.0f);
const IniParameter<std::string> SETTING_FLYTO_DISTANCE_FIELD("FLYTO_DISTANCE_FIELD");

// The settings pointer is dereferenced unchecked; the constructor fills m_settings from the
// shapefile whenever it is given none.
template <typename T> T ini(const INIFile* settings, const IniParameter<T>& parameter) {
  return cachedSetting(*settings, parameter);
}

constexpr unsigned kMaxGroups = kMaxGroupFields;

// The order is x, y, z, because readVector and writeVector match each name to the vector component
// at the same position.
const char* const kCameraPosition[3] = {"CAM_X", "CAM_Y", "CAM_Z"};
const char* const kCameraDirection[3] = {"CAM_DIRX", "CAM_DIRY", "CAM_DIRZ"};
const char* const kCameraUp[3] = {"CAM_UPX", "CAM_UPY", "CAM_UPZ"};

// The tolerance applies to the squared length: s <= 1e-5 * (1 + s) holds up to about s = 1e-5, a
// length of roughly 0.003. An infinite s would make the scaled bound infinite too and pass as
// zero, so the bound is then a plain 1e-5 and the test fails. A NaN fails the comparison and
// counts as not zero.
bool isZeroVector(const Vector3<double>& v) {
  const double s = v.lengthSquared();
  const double scale = 1.0 + s;
  const double bound = std::isinf(scale) ? 1e-5 : 1e-5 * scale;
  return s <= bound;
}

} // namespace

// A vector with a missing field reads as null, so this one test covers both absent fields and
// fields that hold zeros. A camera stored exactly at the origin therefore counts as having no
// position.
bool SHPObjectDataPort::hasAllCameraParameters() {
  return !isZeroVector(getCameraPosition()) && !isZeroVector(getCameraDirection()) &&
         !isZeroVector(getCameraUp());
}

// Takes the feature over: the destructor destroys it. Shapefile, feature and settings may each be
// null here, but the attribute methods dereference the feature without a check.
SHPObjectPersistentDataPort::SHPObjectPersistentDataPort(SHPShapefile* shapefile, OGRFeature* feature,
                                                         const INIFile* settings)
    : m_pFeature(feature), m_pShapefile(shapefile),
      m_settings(settings ? settings : &SHPShapefile::settingsOf(shapefile)) {
  OGRLayer* layer = shapefile ? shapefile->getLayer() : nullptr;
  OGRGeometry* geometry = feature ? feature->GetGeometryRef() : nullptr;
  // A geometry without a spatial reference inherits the layer's; one that has its own keeps it.
  // OGR counts references to the object, so layer and geometry can share it.
  if (geometry && !geometry->getSpatialReference() && layer && layer->GetSpatialRef())
    geometry->assignSpatialReference(layer->GetSpatialRef());
  // Type 0 is OGR's unknown type and also stands for a feature without geometry. The layer
  // definition's type then decides, so that a newly created, empty feature still gets the geometry
  // port that fits its layer.
  unsigned type = geometry ? static_cast<unsigned>(geometry->getGeometryType()) : 0u;
  if (type == 0u && feature)
    type = static_cast<unsigned>(feature->GetDefnRef()->GetGeomType());
  switch (flatGeometryType(type)) {
  case wkbPoint:
    m_pGeometryPort = new SHPPointPersistentGeometryPort(shapefile, feature, this);
    break;
  case wkbLineString:
    m_pGeometryPort = new SHPLinePersistentGeometryPort(shapefile, feature, this);
    break;
  case wkbPolygon:
    m_pGeometryPort = new SHPPolygonPersistentGeometryPort(shapefile, feature, this);
    break;
  case wkbMultiLineString:
    m_pGeometryPort = new SHPMultiLinePersistentGeometryPort(shapefile, feature, this);
    break;
  case wkbMultiPolygon:
    m_pGeometryPort = new SHPMultiPolygonPersistentGeometryPort(shapefile, feature, this);
    break;
  // Other geometry types, and a type still unknown at this point, create no geometry port.
  default:
    break;
  }
}

SHPObjectPersistentDataPort::~SHPObjectPersistentDataPort() {
  // The geometry port was handed the feature when it was built, so it goes first, while the
  // feature still exists.
  delete m_pGeometryPort;
  if (m_pFeature)
    OGRFeature::DestroyFeature(m_pFeature);
}

namespace {

// The fields some logical names came to, for one field index and one
// generation of the mapping (0: names unmapped). Loading or drawing a shape
// reads a couple of dozen attributes by logical name, and every shape of a
// file asks for the same ones.
struct ResolvedFields {
  // FNV-1a: the names are short, and a look-up that hashes them costs less
  // than one that builds them.
  struct NameHash {
    std::size_t operator()(const std::string& name) const noexcept {
      std::uint64_t h = 14695981039346656037ull;
      // The cast keeps bytes above 127 from being sign-extended, which would flip all the upper
      // bits of the hash where char is signed.
      for (const char c : name)
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
      return static_cast<std::size_t>(h);
    }
  };
  using Fields = std::unordered_map<std::string, int, NameHash>;

  // These two numbers are the key of the whole set: an answer holds only for the pair it was found
  // under. A new set has empty maps, so even a request for the pair 0, 0 would find nothing stale.
  std::uint64_t index = 0;
  std::uint64_t mapping = 0;
  // By logical name.
  Fields plain;
  // By logical name, a NUL, and the suffix.
  Fields suffixed;
  // By the address of a name the port's own code spells out, checked
  // against a copy of the name: a load asks a dozen fields of every shape,
  // and hashing the text and dividing by the bucket count was most of it.
  struct Literal {
    // Null until the slot is first filled, so an empty slot matches no name.
    const char* address = nullptr;
    // Room for 23 characters and the terminating NUL.
    char name[24] = {};
    int index = -1;
  };
  // 6 bits give 64 slots. literalSlot shifts by 64 - 6 = 58, which leaves a value from 0 to 63, so
  // the slot number cannot leave the array.
  static constexpr std::size_t kLiteralBits = 6;
  std::array<Literal, std::size_t(1) << kLiteralBits> literals;

  // Multiplying spreads nearby addresses over the top bits, which pick the slot. Two names may
  // share a slot; the later one then overwrites the earlier, which is still answered by the plain
  // map.
  Literal& literalSlot(const char* name) {
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(name));
    return literals[(address * 0x9E3779B97F4A7C15ull) >> (64 - kLiteralBits)];
  }
};

// Each thread keeps its own, for the few files it reads in turn, so
// readers share nothing.
ResolvedFields& resolvedFields(std::uint64_t index, std::uint64_t mapping) {
  constexpr std::size_t kFiles = 4;
  thread_local std::array<ResolvedFields, kFiles> kept;
  thread_local std::size_t nextReused = 0;
  for (ResolvedFields& fields : kept)
    if (fields.index == index && fields.mapping == mapping)
      return fields;
  ResolvedFields& reused = kept[nextReused];
  nextReused = (nextReused + 1) % kFiles;
  reused.index = index;
  reused.mapping = mapping;
  // All three stores have to be emptied together. An entry left behind would answer with a field
  // position from another file or another language.
  reused.plain.clear();
  reused.suffixed.clear();
  reused.literals.fill(ResolvedFields::Literal());
  return reused;
}

} // namespace

// Returns the index of the mapped name with the suffix appended, or a negative number if there is
// no such field. The suffix is added after mapping, so "GROUP" with "_L_0" maps "GROUP" alone and
// then looks for the result followed by "_L_0".
int SHPObjectPersistentDataPort::getFieldIndex(const std::string& logicalName, const std::string& suffix) const {
  SHPFieldMapping* mapping =
      m_pShapefile && m_pShapefile->usesFieldMapping() ? SHPFieldMapping::getInstance() : nullptr;
  // Read before the mapping is: an answer found under a prefix that has
  // changed since is kept under a generation nobody asks for again.
  const std::uint64_t generation = mapping ? mapping->generation() : 0;
  // Does the full look-up without remembering it. Both the uncached path and the first request for
  // a name go through here, so they cannot disagree.
  const auto resolve = [&] {
    std::string name = mapping ? mapping->getMappedField(logicalName) : logicalName;
    name += suffix;
    return lookUp(name.c_str());
  };
  // Kept only where the shapefile's index itself answers.
  if (!m_pShapefile || !m_pShapefile->fieldIndex().covers(m_pFeature->GetDefnRef()))
    return resolve();
  ResolvedFields& resolved = resolvedFields(m_pShapefile->fieldIndex().generation(), generation);
  const auto remembered = [&resolve](ResolvedFields::Fields& fields, const std::string& key) {
    const auto it = fields.find(key);
    if (it != fields.end())
      return it->second;
    const int index = resolve();
    // A negative index is kept as well, so a field the file lacks costs the full look-up only once
    // per thread and generation.
    fields.emplace(key, index);
    return index;
  };
  if (suffix.empty())
    return remembered(resolved.plain, logicalName);
  // Kept between calls so that its buffer is reused. The NUL separates the parts: without it "AB"
  // with "C" and "A" with "BC" would make the same key.
  thread_local std::string key;
  key.assign(logicalName).push_back('\0');
  key.append(suffix);
  return remembered(resolved.suffixed, key);
}

// The quick form of getFieldIndex for names without a suffix. It tries the slot for the name's
// address, then the plain map it shares with getFieldIndex, and only then maps and looks up the
// name. What it finds is written back to both.
int SHPObjectPersistentDataPort::field(const char* logicalName) const {
  SHPFieldMapping* mapping =
      m_pShapefile && m_pShapefile->usesFieldMapping() ? SHPFieldMapping::getInstance() : nullptr;
  const std::uint64_t generation = mapping ? mapping->generation() : 0;
  if (!m_pShapefile || !m_pShapefile->fieldIndex().covers(m_pFeature->GetDefnRef()))
    return lookUp(mapping ? mapping->getMappedField(logicalName).c_str() : logicalName);
  ResolvedFields& resolved = resolvedFields(m_pShapefile->fieldIndex().generation(), generation);
  ResolvedFields::Literal& literal = resolved.literalSlot(logicalName);
  // The address alone is not enough, since the same memory could hold another text by the next
  // call. Comparing it first spares the string comparison when the slot belongs to a different
  // name.
  if (literal.address == logicalName && std::strcmp(literal.name, logicalName) == 0)
    return literal.index;
  const std::string name(logicalName);
  int index = -1;
  const auto it = resolved.plain.find(name);
  if (it != resolved.plain.end()) {
    index = it->second;
  } else {
    // The temporary string from the mapping lives until the end of the full expression, so its
    // c_str() stays valid throughout lookUp.
    index = lookUp(mapping ? mapping->getMappedField(name).c_str() : logicalName);
    resolved.plain.emplace(name, index);
  }
  // Longer names are answered through the map alone.
  if (name.size() < sizeof literal.name) {
    literal.address = logicalName;
    // The extra byte copies the NUL that strcmp relies on; the length check above guarantees that
    // it fits.
    std::memcpy(literal.name, logicalName, name.size() + 1);
    literal.index = index;
  }
  return index;
}

// Takes the name as it is stored in the file: any mapping has to happen before this call. Without
// a shapefile, OGR searches the definition itself.
int SHPObjectPersistentDataPort::lookUp(const char* name) const {
  OGRFeatureDefn* definition = m_pFeature->GetDefnRef();
  return m_pShapefile ? m_pShapefile->fieldIndex().find(definition, name) : definition->GetFieldIndex(name);
}

// This and the five accessors below expect an index already found to be zero or more; none of them
// checks it or raises a transaction.
std::string SHPObjectPersistentDataPort::text(int index) const {
  return m_pFeature->GetFieldAsString(index);
}
double SHPObjectPersistentDataPort::real(int index) const { return m_pFeature->GetFieldAsDouble(index); }
int SHPObjectPersistentDataPort::integer(int index) const { return m_pFeature->GetFieldAsInteger(index); }
void SHPObjectPersistentDataPort::writeText(int index, const std::string& value) {
  m_pFeature->SetField(index, value.c_str());
}
void SHPObjectPersistentDataPort::writeReal(int index, double value) { m_pFeature->SetField(index, value); }
void SHPObjectPersistentDataPort::writeInteger(int index, int value) { m_pFeature->SetField(index, value); }

// ---- generic access, names unmapped ----

int SHPObjectPersistentDataPort::requireField(const std::string& name) const {
  const int index = lookUp(name.c_str());
  if (index < 0)
    throw std::runtime_error("Field not present: " + name);
  return index;
}

// Unlike the overload by name, this goes through field() and so through the language mapping. It
// lets a caller tell a stored value from the default that getExtrusionHeight or getLineWidth would
// return.
bool SHPObjectPersistentDataPort::hasAttribute(Attribute attribute) {
  switch (attribute) {
  case ATTRIBUTE_EXTRUSION_HEIGHT:
    return field("EXTRUSION") >= 0;
  case ATTRIBUTE_LINE_WIDTH:
    return field("LINE_WIDTH") >= 0;
  }
  return false;
}

bool SHPObjectPersistentDataPort::hasAttribute(const std::string& name) const {
  return lookUp(name.c_str()) >= 0;
}

int SHPObjectPersistentDataPort::asInteger(const std::string& name) const { return integer(requireField(name)); }
float SHPObjectPersistentDataPort::asFloat(const std::string& name) const {
  return static_cast<float>(real(requireField(name)));
}
double SHPObjectPersistentDataPort::asDouble(const std::string& name) const { return real(requireField(name)); }
std::string SHPObjectPersistentDataPort::asString(const std::string& name) const {
  return text(requireField(name));
}

// Leaves the choice of the language's field to the index and does not use SHPFieldMapping. The
// exception carries the base name, without the language.
std::string SHPObjectPersistentDataPort::asLocalizedString(const std::string& name,
                                                           const std::string& language) const {
  // Without a shapefile, an index of nothing leaves every look-up to OGR,
  // as lookUp does.
  static const SHPFieldIndex unindexed;
  const SHPFieldIndex& fields = m_pShapefile ? m_pShapefile->fieldIndex() : unindexed;
  const int index = fields.findLocalized(m_pFeature->GetDefnRef(), name, language);
  if (index < 0)
    throw std::runtime_error("Field not present: " + name);
  return text(index);
}

// Names come in the order of the definition, so a name's position in the list is its field index.
std::vector<std::string> SHPObjectPersistentDataPort::listAttributes() const {
  std::vector<std::string> names;
  OGRFeatureDefn* definition = m_pFeature->GetDefnRef();
  for (int i = 0; i < definition->GetFieldCount(); ++i)
    names.emplace_back(definition->GetFieldDefn(i)->GetNameRef());
  return names;
}

long SHPObjectPersistentDataPort::getID() { return static_cast<long>(m_pFeature->GetFID()); }

// ---- camera ----

bool SHPObjectPersistentDataPort::vectorFields(const char* const names[3], int indices[3]) const {
  for (int i = 0; i < 3; ++i) {
    indices[i] = field(names[i]);
    if (indices[i] < 0)
      return false;
  }
  return true;
}

Vector3<double> SHPObjectPersistentDataPort::readVector(const char* const names[3]) const {
  int indices[3];
  if (!vectorFields(names, indices))
    return Vector3<double>::null;
  return Vector3<double>(real(indices[0]), real(indices[1]), real(indices[2]));
}

// All or nothing: if one of the three fields is missing, nothing is written and no transaction is
// raised, so a vector is never stored in part.
void SHPObjectPersistentDataPort::writeVector(const char* const names[3], const Vector3<double>& v) {
  int indices[3];
  if (!vectorFields(names, indices))
    return;
  for (int i = 0; i < 3; ++i)
    writeReal(indices[i], v[i]);
  raise(TRANSACTION_ATTRIBUTES);
}

void SHPObjectPersistentDataPort::setCameraPosition(const Vector3<double>& v) { writeVector(kCameraPosition, v); }
void SHPObjectPersistentDataPort::setCameraDirection(const Vector3<double>& v) { writeVector(kCameraDirection, v); }
void SHPObjectPersistentDataPort::setCameraUp(const Vector3<double>& v) { writeVector(kCameraUp, v); }
Vector3<double> SHPObjectPersistentDataPort::getCameraPosition() { return readVector(kCameraPosition); }
Vector3<double> SHPObjectPersistentDataPort::getCameraDirection() { return readVector(kCameraDirection); }
Vector3<double> SHPObjectPersistentDataPort::getCameraUp() { return readVector(kCameraUp); }

// ---- typed attributes ----

std::string SHPObjectPersistentDataPort::getName() {
  const int i = field("NAME");
  return i >= 0 ? text(i) : std::string();
}
// The transaction is raised even if the file has no such field; setFontSize and some other setters
// return before raising it.
void SHPObjectPersistentDataPort::setName(const std::string& value) {
  const int i = field("NAME");
  if (i >= 0)
    writeText(i, value);
  raise(TRANSACTION_ATTRIBUTES);
}

std::string SHPObjectPersistentDataPort::getFont() {
  const int i = field("FONT");
  return i >= 0 ? text(i) : std::string("Arial");
}
void SHPObjectPersistentDataPort::setFont(const std::string& value) {
  const int i = field("FONT");
  if (i >= 0)
    writeText(i, value);
  raise(TRANSACTION_ATTRIBUTES);
}

// Tries FONT_SIZE, then SIZE, the field that getSize reads too, and answers 21 if the file has
// neither.
float SHPObjectPersistentDataPort::getFontSize() {
  int i = field("FONT_SIZE");
  if (i < 0)
    i = field("SIZE");
  return i >= 0 ? static_cast<float>(real(i)) : 21.0f;
}
void SHPObjectPersistentDataPort::setFontSize(float value) {
  const int i = field("FONT_SIZE");
  if (i < 0)
    return;
  writeReal(i, value);
  raise(TRANSACTION_ATTRIBUTES);
}

float SHPObjectPersistentDataPort::getSize() {
  const int i = field("SIZE");
  return i >= 0 ? static_cast<float>(real(i)) : 50.0f;
}
void SHPObjectPersistentDataPort::setSize(float value) {
  const int i = field("SIZE");
  if (i >= 0)
    writeReal(i, value);
  raise(TRANSACTION_ATTRIBUTES);
}

float SHPObjectPersistentDataPort::getPointSize() {
  const int i = field("POINT_SIZE");
  return i >= 0 ? static_cast<float>(real(i)) : ini(m_settings, SETTING_SHAPE_POINTSIZE);
}

float SHPObjectPersistentDataPort::getLineWidth() {
  const int i = field("LINE_WIDTH");
  return static_cast<float>(i >= 0 ? real(i) : ini(m_settings, SETTING_SHAPE_LINEWIDTH));
}
void SHPObjectPersistentDataPort::setLineWidth(float value) {
  const int i = field("LINE_WIDTH");
  if (i >= 0)
    writeReal(i, value);
  raise(TRANSACTION_ATTRIBUTES);
}

float SHPObjectPersistentDataPort::getExtrusionHeight() {
  const int i = field("EXTRUSION");
  return i >= 0 ? static_cast<float>(real(i)) : ini(m_settings, SETTING_SHAPE_EXTRUSION_HEIGHT);
}
void SHPObjectPersistentDataPort::setExtrusionHeight(float value) {
  const int i = field("EXTRUSION");
  if (i >= 0)
    writeReal(i, value);
  // Raised as a geometry change, not an attribute change, because the height determines the
  // extruded shape.
  raise(TRANSACTION_GEOMETRY);
}

float SHPObjectPersistentDataPort::getFadeDistance() {
  const int i = field("DIST_OUT");
  return i >= 0 ? static_cast<float>(real(i)) : 500.0f;
}
void SHPObjectPersistentDataPort::setFadeDistance(float value) {
  const int i = field("DIST_OUT");
  if (i < 0)
    return;
  writeReal(i, value);
  raise(TRANSACTION_ATTRIBUTES);
}

float SHPObjectPersistentDataPort::getCullDistance() {
  const int i = field("DISTANCE");
  return i >= 0 ? static_cast<float>(real(i)) : 20000.0f;
}
void SHPObjectPersistentDataPort::setCullDistance(float value) {
  // Written without a transaction: shape objects keep their cached
  // distance until another attribute changes.
  const int i = field("DISTANCE");
  if (i >= 0)
    writeReal(i, value);
}

bool SHPObjectPersistentDataPort::hasLine() {
  const int i = field("LINE");
  return i >= 0 && integer(i) > 0;
}
void SHPObjectPersistentDataPort::setHasLine(bool value) {
  const int i = field("LINE");
  if (i >= 0)
    writeInteger(i, value ? 1 : 0);
  raise(TRANSACTION_ATTRIBUTES);
}

float SHPObjectPersistentDataPort::getMinimumIconHeightFactor() {
  const int i = field("MIN_HIG_FAC");
  if (i < 0)
    return ini(m_settings, SETTING_SHAPE_MINIMUM_ICON_HEIGHT_FACTOR);
  return integer(i) > 0 ? 1.0f : 0.0f;
}
void SHPObjectPersistentDataPort::setMinimumIconHeightFactor(float value) {
  const int i = field("MIN_HIG_FAC");
  if (i >= 0)
    writeReal(i, value);
  raise(TRANSACTION_ATTRIBUTES);
}

// A file without the field has all its shapes active; only a stored 0 turns one off.
bool SHPObjectPersistentDataPort::isActive() {
  const int i = field("ACTIVE");
  return i < 0 || integer(i) != 0;
}
void SHPObjectPersistentDataPort::setActive(bool value) {
  const int i = field("ACTIVE");
  if (i >= 0)
    writeInteger(i, value ? 1 : 0);
  raise(TRANSACTION_ATTRIBUTES);
}

std::string SHPObjectPersistentDataPort::getIcon() {
  const int i = field("ICON");
  return i >= 0 ? text(i) : std::string();
}
void SHPObjectPersistentDataPort::setIcon(const std::string& value) {
  const int i = field("ICON");
  if (i >= 0)
    writeText(i, value);
  raise(TRANSACTION_ATTRIBUTES);
}

std::string SHPObjectPersistentDataPort::getHoverImg() {
  const int i = field("HOVER_IMG");
  return i >= 0 ? text(i) : std::string();
}
void SHPObjectPersistentDataPort::setHoverImg(const std::string& value) {
  const int i = field("HOVER_IMG");
  if (i >= 0)
    writeText(i, value);
  raise(TRANSACTION_ATTRIBUTES);
}

std::string SHPObjectPersistentDataPort::getIconLabel() {
  const int i = field("ICON_LABEL");
  return i >= 0 ? text(i) : std::string();
}
void SHPObjectPersistentDataPort::setIconLabel(const std::string& value) {
  const int i = field("ICON_LABEL");
  if (i < 0)
    return;
  writeText(i, value);
  raise(TRANSACTION_ATTRIBUTES);
}

double SHPObjectPersistentDataPort::getIconHeight() {
  const int i = field("ICON_HOEHE");
  return i >= 0 ? real(i) : 100.0;
}
void SHPObjectPersistentDataPort::setIconHeight(float value) {
  const int i = field("ICON_HOEHE");
  if (i < 0)
    return;
  writeReal(i, value);
  raise(TRANSACTION_ATTRIBUTES);
}

std::string SHPObjectPersistentDataPort::getItemIcon() {
  const int i = field("ITEM_ICON");
  return i >= 0 ? text(i) : std::string();
}

std::string SHPObjectPersistentDataPort::getLink() {
  const int i = field("LINK");
  return i >= 0 ? text(i) : std::string();
}

bool SHPObjectPersistentDataPort::isParentsMainObject() {
  const int i = field("MAIN_OBJ");
  return i >= 0 && integer(i) != 0;
}
void SHPObjectPersistentDataPort::setParentsMainObject(bool value) {
  const int i = field("MAIN_OBJ");
  if (i < 0)
    return;
  writeInteger(i, value ? 1 : 0);
  raise(TRANSACTION_ATTRIBUTES);
}

double SHPObjectPersistentDataPort::getHighlightTextScale() {
  const int i = field("TXT_SCALE");
  return i >= 0 ? real(i) : 1.0;
}

// A stored value decides for any geometry type. Without the field, only points, in OGR's codes for
// the flat and the 25D form, follow the setting; other types show no icon.
bool SHPObjectPersistentDataPort::showIcon() {
  const int i = field("SHOW_ICON");
  if (i >= 0)
    return integer(i) != 0;
  const unsigned type = static_cast<unsigned>(m_pGeometryPort->getType());
  if (type == 1u || type == 0x80000001u)
    return ini(m_settings, SETTING_SHAPE_SHOW_ICON_DEFAULT);
  return false;
}

bool SHPObjectPersistentDataPort::showHeightProfile() {
  // A profile needs at least two points, so a single point gets none whatever the field says.
  // Beyond that, a missing field means yes.
  if (m_pGeometryPort->getNumPoints() < 2)
    return false;
  const int i = field("H_PROFILE");
  return i < 0 || integer(i) != 0;
}

// Succeeds only if both fields exist and hold at least 1. Otherwise, as with 300 by 0, width and
// height keep what the caller put in them.
bool SHPObjectPersistentDataPort::getPopupSize(int& width, int& height) {
  const int w = field("POP_WIDTH");
  const int h = field("POP_HEIGHT");
  if (w < 0 || h < 0)
    return false;
  const int wv = integer(w);
  const int hv = integer(h);
  if (wv < 1 || hv < 1)
    return false;
  width = wv;
  height = hv;
  return true;
}

std::string SHPObjectPersistentDataPort::getHtmlPage(HtmlTarget target, bool* usedDefault) {
  if (usedDefault)
    *usedDefault = false;
  const int targetField = field("HTML_TAR");
  const bool right = targetField >= 0 && text(targetField) == "RightHTMLWidget";
  // HTML_TAR says which target the main page belongs to. If it holds "RightHTMLWidget", a nonzero
  // target gets HTML_IMG and target 0 gets HTML_IMG_A. With any other text, or without the field,
  // it is the other way round.
  const int page = field(((target != 0) == right) ? "HTML_IMG" : "HTML_IMG_A");
  if (page >= 0) {
    std::string value = text(page);
    if (!value.empty())
      return value;
  }
  // Reached when the page's field is missing or empty. The flag reports that the setting was used,
  // even if the setting's text is empty itself.
  if (usedDefault)
    *usedDefault = true;
  return ini(m_settings, SETTING_SHAPE_DEFAULT_HTML);
}
void SHPObjectPersistentDataPort::setHtmlPage(const std::string& value) {
  const int i = field("HTML_IMG");
  if (i >= 0)
    writeText(i, value);
}

// A stored colour has no alpha and comes back opaque. Without a field, a highlight is derived from
// the normal colour, a selected shape is magenta and anything else white. The inner call asks for
// the normal colour, which never calls back, so the recursion ends after one step.
Vector4<float> SHPObjectPersistentDataPort::getColor(eSelection selection) {
  const char* name = nullptr;
  switch (selection) {
  case SELECTION_NORMAL:
    name = "COLOR";
    break;
  case SELECTION_SELECTED:
    name = "SEL_COLOR";
    break;
  case SELECTION_HIGHLIGHT:
    name = "HIG_COLOR";
    break;
  default:
    break;
  }
  const int i = name ? field(name) : -1;
  if (i >= 0) {
    const Vector3<float> c = SHPObject::decodeColor(m_pFeature->GetFieldAsString(i));
    return Vector4<float>(c.x, c.y, c.z, 1.0f);
  }
  if (selection == SELECTION_HIGHLIGHT)
    return SHPObject::highlightColor(getColor(SELECTION_NORMAL));
  if (selection == SELECTION_SELECTED)
    return Vector4<float>(1.0f, 0.0f, 1.0f, 1.0f);
  return Vector4<float>(1.0f, 1.0f, 1.0f, 1.0f);
}
void SHPObjectPersistentDataPort::setColor(const Vector4<float>& color, eSelection selection) {
  const char* name = selection == SELECTION_NORMAL ? "COLOR" : selection == SELECTION_SELECTED ? "SEL_COLOR" : nullptr;
  const int i = name ? field(name) : -1;
  if (i >= 0) {
    // encodeColor returns an array the caller must release with delete[], which the array form of
    // unique_ptr does. Alpha is left out of the stored text.
    std::unique_ptr<char[]> encoded(SHPObject::encodeColor(Vector3<float>(color.x, color.y, color.z)));
    writeText(i, encoded.get());
  }
  raise(TRANSACTION_ATTRIBUTES);
}

// Groups lie in numbered fields starting at suffix _L_0, and the first missing or empty one ends
// the list. With "A", an empty text and "B" stored in that order, only "A" is returned.
std::vector<std::string> SHPObjectPersistentDataPort::getGroups() {
  std::vector<std::string> groups;
  for (unsigned n = 0; n < kMaxGroups; ++n) {
    const int i = getFieldIndex("GROUP", "_L_" + std::to_string(n));
    if (i < 0)
      break;
    std::string value = text(i);
    if (value.empty())
      break;
    groups.push_back(std::move(value));
  }
  return groups;
}
void SHPObjectPersistentDataPort::setGroups(std::vector<std::string> groups) {
  // Groups beyond kMaxGroups are dropped, as are those from the first number that has no field.
  const std::size_t count = std::min<std::size_t>(groups.size(), kMaxGroups);
  for (std::size_t n = 0; n < count; ++n) {
    const int i = getFieldIndex("GROUP", "_L_" + std::to_string(n));
    if (i < 0)
      break;
    writeText(i, groups[n]);
  }
}

float SHPObjectPersistentDataPort::getFlyToDistance() {
  // No default: an unconfigured key reaches the caller as an exception.
  const std::string name = ini(m_settings, SETTING_FLYTO_DISTANCE_FIELD);
  // The field name comes from the settings and is looked up as written, without the language
  // mapping.
  const int i = lookUp(name.c_str());
  return i >= 0 ? static_cast<float>(real(i)) : ini(m_settings, SETTING_FLYTO_DISTANCE);
}

// ---- prefetching ----

void prefetchStoredAttributes(SHPObject* const* objects, std::size_t count) {
  // The arrays below have a fixed size, so objects beyond kPrefetchBatch are ignored and a caller
  // with more has to pass them batch by batch.
  if (count > kPrefetchBatch)
    count = kPrefetchBatch;
  SHPObjectDataPort* ports[kPrefetchBatch];
  OGRFeature* features[kPrefetchBatch];
  for (std::size_t i = 0; i < count; ++i)
    __builtin_prefetch(objects[i]);
  for (std::size_t i = 0; i < count; ++i) {
    ports[i] = objects[i]->getDataPort();
    __builtin_prefetch(ports[i]);
  }
  for (std::size_t i = 0; i < count; ++i) {
    features[i] = ports[i] ? ports[i]->storedFeature() : nullptr;
    __builtin_prefetch(features[i]);
  }
  // The objects of a batch mostly share one definition: its text fields
  // are found once.
  const OGRFeatureDefn* known = nullptr;
  int fieldCount = 0;
  std::vector<int> texts;
  for (std::size_t i = 0; i < count; ++i) {
    if (!features[i])
      continue;
    const OGRFeatureDefn* definition = features[i]->GetDefnRef();
    if (definition != known) {
      known = definition;
      fieldCount = definition->GetFieldCount();
      texts.clear();
      for (int f = 0; f < fieldCount; ++f)
        if (definition->GetFieldDefn(f)->GetType() == OFTString)
          texts.push_back(f);
    }
    // The raw fields of a feature lie in one contiguous array, requested here in steps of 64
    // bytes. With 16-byte fields, ten of them take 160 bytes and need three requests, at 0, 64 and
    // 128.
    const char* values = reinterpret_cast<const char*>(features[i]->GetRawFieldRef(0));
    for (std::size_t at = 0; at < sizeof(OGRField) * std::size_t(fieldCount); at += 64)
      __builtin_prefetch(values + at);
  }
  // The texts. A field that is unset or null holds markers instead of a
  // pointer; a prefetch of whatever address they make is harmless.
  for (std::size_t i = 0; i < count; ++i) {
    // The text positions belong to the last definition met above. A feature with another
    // definition may hold something else at those positions, so it is passed over.
    if (!features[i] || features[i]->GetDefnRef() != known)
      continue;
    for (int f : texts)
      __builtin_prefetch(features[i]->GetRawFieldRef(f)->String);
  }
}

} // namespace shp
