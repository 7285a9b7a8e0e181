#include "ShapeBuilder.h"

#include "CollectionReadBack.h"
#include "DrawingDistance.h"
#include "TerrainHeights.h"
#include "engine/foundation/util/Log.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace shapebuilder {

namespace {

using shptoc::ShapeTemplate;

int typeFromName(const std::string& name) {
  if (name == "int" || name == "integer")
    return ShapeTemplate::Integer;
  if (name == "real" || name == "double")
    return ShapeTemplate::Real;
  if (name == "string" || name == "text")
    return ShapeTemplate::String;
  return -2;
}

// "NAME=VALUE[:type]" into its parts; false when malformed.
bool splitAssignment(const std::string& text, std::string& target, std::string& value, int& type) {
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0)
    return false;
  target = text.substr(0, eq);
  value = text.substr(eq + 1);
  const std::size_t colon = value.rfind(':');
  if (colon != std::string::npos) {
    const int t = typeFromName(value.substr(colon + 1));
    if (t >= 0) {
      type = t;
      value.resize(colon);
    }
  }
  return true;
}

int typeOfOgrField(OGRFieldType type) {
  switch (type) {
  case OFTInteger:
    return ShapeTemplate::Integer;
  case OFTReal:
  case OFTInteger64:
    return ShapeTemplate::Real;
  default:
    return ShapeTemplate::String;
  }
}

struct PendingShape {
  std::unique_ptr<OGRGeometry> geometry;
  FieldValues values;
  std::string name;
  std::vector<std::string> path;
  std::string source; // "feature <fid> of layer '<layer>'", for messages
  // Which of its feature's shapes this is: a feature of several parts, or
  // a line cut where it leaves the elevation model, gives several.
  unsigned part = 1, parts = 1;
};

// Collections keep heights in tenths of a metre: the viewer scales every
// stored height by 0.1 before it places a shape. Inputs give metres.
constexpr double kStoredHeightUnitsPerMetre = 10.0;

void storeHeights(OGRGeometry& geometry) {
  if (!geometry.Is3D())
    return;
  switch (wkbFlatten(geometry.getGeometryType())) {
  case wkbPoint: {
    auto* point = geometry.toPoint();
    point->setZ(point->getZ() * kStoredHeightUnitsPerMetre);
    break;
  }
  case wkbLineString:
  case wkbLinearRing: {
    auto* line = geometry.toSimpleCurve();
    for (int i = 0; i < line->getNumPoints(); ++i)
      line->setZ(i, line->getZ(i) * kStoredHeightUnitsPerMetre);
    break;
  }
  case wkbPolygon:
    for (OGRLinearRing* ring : *geometry.toPolygon())
      storeHeights(*ring);
    break;
  case wkbMultiLineString:
    for (OGRLineString* line : *geometry.toMultiLineString())
      storeHeights(*line);
    break;
  default:
    break;
  }
}

// The viewer draws two kinds of shape: a point (with a height or without)
// as an icon, and a line string with heights as a band over its vertices.
// A multi-part geometry becomes its parts, a polygon the outlines of its
// rings, a curve its linear form; whatever is left it cannot show.
void readableParts(const OGRGeometry& geometry, std::vector<std::unique_ptr<OGRGeometry>>& parts,
                   bool& unreadable) {
  switch (wkbFlatten(geometry.getGeometryType())) {
  case wkbPoint:
  case wkbLineString:
    if (!geometry.IsEmpty())
      parts.emplace_back(geometry.clone());
    return;
  case wkbPolygon:
    for (const OGRLinearRing* ring : *geometry.toPolygon())
      if (!ring->IsEmpty())
        parts.emplace_back(OGRCurve::CastToLineString(static_cast<OGRCurve*>(ring->clone())));
    return;
  case wkbMultiPoint:
  case wkbMultiLineString:
  case wkbMultiPolygon:
  case wkbGeometryCollection:
    for (const OGRGeometry* part : *geometry.toGeometryCollection())
      readableParts(*part, parts, unreadable);
    return;
  default:
    if (geometry.hasCurveGeometry(TRUE)) {
      std::unique_ptr<OGRGeometry> linear(geometry.getLinearGeometry());
      if (linear && !linear->hasCurveGeometry(TRUE)) {
        readableParts(*linear, parts, unreadable);
        return;
      }
    }
    unreadable = true;
  }
}

// How far one UTM zone holds shapes: the engine's conversions are built for
// a zone and one degree beyond its edges, short of the poles.
constexpr double kZoneReach = 4.0;   // degrees either side of the central meridian
constexpr double kZoneLatitude = 84.0;

std::string degrees(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Names at most a few of the features, then how many more there are.
std::string someOf(const std::vector<std::string>& names) {
  std::string text;
  const std::size_t shown = std::min<std::size_t>(names.size(), 5);
  for (std::size_t i = 0; i < shown; ++i)
    text += (i ? ", " : "") + names[i];
  if (names.size() > shown)
    text += " and " + std::to_string(names.size() - shown) + " more";
  return text;
}

std::unique_ptr<OGRSpatialReference> srsFrom(const std::string& text, std::string& error) {
  auto srs = std::make_unique<OGRSpatialReference>();
  srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  if (srs->SetFromUserInput(text.c_str()) != OGRERR_NONE) {
    error = "unknown spatial reference '" + text + "'";
    return nullptr;
  }
  return srs;
}

std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    const std::size_t end = std::min(path.find('/', begin), path.size());
    if (end > begin)
      parts.push_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  return parts;
}

std::unique_ptr<GDALDataset> openVectorFile(const std::string& path, std::string& error) {
  GDALAllRegister();
  std::unique_ptr<GDALDataset> input(static_cast<GDALDataset*>(
      GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
  if (!input)
    error = "cannot open '" + path + "' as a vector file";
  return input;
}

} // namespace

bool parseFieldMapping(const std::string& text, FieldMapping& mapping) {
  int type = -1;
  if (!splitAssignment(text, mapping.target, mapping.source, type) || mapping.source.empty())
    return false;
  mapping.type = type;
  return true;
}

bool parseFieldConstant(const std::string& text, FieldConstant& constant) {
  int type = ShapeTemplate::String;
  if (!splitAssignment(text, constant.target, constant.value, type))
    return false;
  constant.type = type;
  return true;
}

bool describeInput(const std::string& path, std::vector<InputLayer>& layers, std::string& error) {
  const std::unique_ptr<GDALDataset> input = openVectorFile(path, error);
  if (!input)
    return false;
  layers.clear();
  for (OGRLayer* layer : input->GetLayers()) {
    InputLayer entry{layer->GetName(), {}};
    OGRFeatureDefn* defn = layer->GetLayerDefn();
    for (int i = 0; i < defn->GetFieldCount(); ++i)
      entry.attributes.push_back(defn->GetFieldDefn(i)->GetNameRef());
    layers.push_back(std::move(entry));
  }
  return true;
}

bool plannedGroupPaths(const BuildOptions& options, std::vector<std::vector<std::string>>& paths,
                       std::string& error) {
  paths.clear();
  if (options.groupField.empty()) {
    paths.push_back(options.group);
    return true;
  }
  const std::unique_ptr<GDALDataset> input = openVectorFile(options.input, error);
  if (!input)
    return false;
  const std::set<std::string> wanted(options.layers.begin(), options.layers.end());
  std::set<std::vector<std::string>> seen;
  for (OGRLayer* layer : input->GetLayers()) {
    if (!wanted.empty() && !wanted.count(layer->GetName()))
      continue;
    const int index = layer->GetLayerDefn()->GetFieldIndex(options.groupField.c_str());
    layer->ResetReading();
    for (auto& feature : *layer) {
      // A feature without a geometry makes no shape.
      if (!feature->GetGeometryRef())
        continue;
      std::vector<std::string> path = options.group;
      if (index >= 0 && feature->IsFieldSetAndNotNull(index))
        for (const std::string& part : splitPath(feature->GetFieldAsString(index)))
          path.push_back(part);
      if (seen.insert(path).second)
        paths.push_back(std::move(path));
    }
  }
  return true;
}

namespace {

// What reading the input gathers for writing: the shapes in geographic
// coordinates, the field set of every template and the shapes' extent.
struct Gathered {
  std::vector<PendingShape> shapes;
  // The mappings, the constants, and with copyFields every attribute.
  std::map<std::string, ShapeTemplate::FieldDef> fields;
  OGREnvelope extent;
  bool anyExtent = false;
  // Lines without heights the viewer refuses, points without them it
  // buries; both are counted to say so once.
  std::vector<std::string> flatLines;
  unsigned flatPoints = 0;
  // Lines cut where they leave the elevation model, and how many of their
  // own vertices lay off it.
  std::vector<std::string> cutLines;
  unsigned cutVertices = 0;
  // Features wholly off the elevation model, left out; said once, as a
  // world's places over one region would give thousands of lines.
  std::vector<std::string> offModel;
  // Lines laid on the ground with fewer vertices than the model's spacing
  // asks for, once the collection's bound on new vertices was reached.
  unsigned sparseLines = 0;

  void extend(const OGRGeometry& geometry) {
    OGREnvelope e;
    geometry.getEnvelope(&e);
    if (anyExtent)
      extent.Merge(e);
    else
      extent = e;
    anyExtent = true;
  }
};

// Reads every wanted layer of the input into geographic shapes; the steps
// of one build that come before the target reference is known.
class InputReader {
public:
  InputReader(const BuildOptions& options, BuildResult& result, Gathered& gathered)
      : m_options(options), m_result(result), m_gathered(gathered) {
    m_wgs84.SetWellKnownGeogCS("WGS84");
    m_wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  }

  // The source reference given for inputs without one and the elevation
  // model; false with error when either cannot be used.
  bool prepare(std::string& error) {
    if (!m_options.sourceSrs.empty()) {
      m_fallbackSrs = srsFrom(m_options.sourceSrs, error);
      if (!m_fallbackSrs)
        return false;
    }
    if (!m_options.heightsFrom.empty()) {
      m_terrain = std::make_unique<TerrainHeights>();
      if (!m_terrain->open(m_options.heightsFrom, error))
        return false;
      if (!m_terrain->ownSamplesReason().empty())
        LOG_WARNING(0, "heights are taken between the samples of " << m_options.heightsFrom
                                                                   << ", not from the ground a dataset built from it draws: "
                                                                   << m_terrain->ownSamplesReason());
      m_terrain->setVertexBudget(m_options.drapedVertexBudget);
    }
    return true;
  }

  bool readLayers(GDALDataset& input, std::string& error) {
    std::set<std::string> wanted(m_options.layers.begin(), m_options.layers.end());
    for (OGRLayer* layer : input.GetLayers()) {
      if (!wanted.empty() && !wanted.count(layer->GetName()))
        continue;
      wanted.erase(layer->GetName());
      if (!readLayer(*layer, error))
        return false;
    }
    for (const std::string& missing : wanted)
      LOG_WARNING(0, "no layer '" << missing << "' in '" << m_options.input << "'");
    if (m_terrain)
      m_gathered.sparseLines = m_terrain->sparseLines();
    return true;
  }

  const OGRSpatialReference& wgs84() const { return m_wgs84; }
  const OGRSpatialReference* fallbackSrs() const { return m_fallbackSrs.get(); }

private:
  // The options' mappings, and with copyFields every attribute of the layer
  // under its own name.
  std::vector<FieldMapping> mappingsOf(OGRFeatureDefn& defn) const {
    std::vector<FieldMapping> mappings = m_options.fields;
    if (m_options.copyFields)
      for (int i = 0; i < defn.GetFieldCount(); ++i)
        mappings.push_back({defn.GetFieldDefn(i)->GetNameRef(), defn.GetFieldDefn(i)->GetNameRef(), -1});
    return mappings;
  }

  void addFieldDefs(OGRLayer& layer, const std::vector<FieldMapping>& mappings) {
    OGRFeatureDefn* defn = layer.GetLayerDefn();
    for (const FieldMapping& m : mappings) {
      const int index = defn->GetFieldIndex(m.source.c_str());
      if (index < 0) {
        LOG_WARNING(0, "layer '" << layer.GetName() << "' has no attribute '" << m.source << "'");
        continue;
      }
      ShapeTemplate::FieldDef def;
      const OGRFieldDefn* source = defn->GetFieldDefn(index);
      def.type = m.type >= 0 ? m.type : typeOfOgrField(source->GetType());
      def.width = def.type == ShapeTemplate::String ? 0 : source->GetWidth();
      def.precision = def.type == ShapeTemplate::Real ? source->GetPrecision() : 0;
      m_gathered.fields.emplace(m.target, def);
    }
  }

  // Null with error when the layer's coordinates cannot be made geographic.
  std::unique_ptr<OGRCoordinateTransformation> toGeographic(OGRLayer& layer, std::string& error) {
    const OGRSpatialReference* layerSrs = layer.GetSpatialRef();
    // Guessing would put every shape of a projected layer nowhere.
    if (!layerSrs && !m_fallbackSrs) {
      error = "layer '" + std::string(layer.GetName()) + "' of '" + m_options.input +
              "' has no spatial reference (a shapefile without its .prj?); give it with "
              "--source-srs, e.g. --source-srs EPSG:4326";
      return nullptr;
    }
    std::unique_ptr<OGRSpatialReference> sourceSrs(m_fallbackSrs ? m_fallbackSrs->Clone() : layerSrs->Clone());
    sourceSrs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> transform(
        OGRCreateCoordinateTransformation(sourceSrs.get(), &m_wgs84));
    if (!transform)
      error = "cannot transform the coordinates of layer '" + std::string(layer.GetName()) + "'";
    return transform;
  }

  bool readLayer(OGRLayer& layer, std::string& error) {
    const std::vector<FieldMapping> mappings = mappingsOf(*layer.GetLayerDefn());
    addFieldDefs(layer, mappings);
    const std::unique_ptr<OGRCoordinateTransformation> toWgs84 = toGeographic(layer, error);
    if (!toWgs84)
      return false;
    // A layer whose every stored height is 0 was written in three
    // dimensions without having any: its shapes are laid on the ground
    // like those without heights. One 0 among real heights (a shore) is
    // kept, as a line at sea level may well be.
    const bool zeroHeights = m_terrain && onlyZeroHeights(layer);
    if (zeroHeights)
      LOG_WARNING(0, "layer '" << layer.GetName() << "' stores a height of 0 m at every vertex; taken as no "
                               "heights, its shapes are laid on the ground of " << m_options.heightsFrom);
    layer.ResetReading();
    for (auto& feature : layer)
      readFeature(layer, *feature, mappings, *toWgs84, zeroHeights);
    return true;
  }

  // Whether the layer has shapes with heights and every one of them is 0.
  static bool onlyZeroHeights(OGRLayer& layer) {
    bool any = false;
    layer.ResetReading();
    for (auto& feature : layer) {
      const OGRGeometry* geometry = feature->GetGeometryRef();
      if (!geometry || geometry->IsEmpty() || !geometry->Is3D())
        continue;
      OGREnvelope3D envelope;
      geometry->getEnvelope(&envelope);
      if (envelope.MinZ != 0 || envelope.MaxZ != 0)
        return false;
      any = true;
    }
    return any;
  }

  // The feature's shapes, one per part, or a warning and a skip.
  // `zeroHeights`: the layer's heights are all 0 and mean none.
  void readFeature(OGRLayer& layer, OGRFeature& feature, const std::vector<FieldMapping>& mappings,
                   OGRCoordinateTransformation& toWgs84, bool zeroHeights) {
    const OGRGeometry* geometry = feature.GetGeometryRef();
    const std::string source = "feature " + std::to_string(feature.GetFID()) + " of layer '" + layer.GetName() + "'";
    if (!geometry || geometry->IsEmpty()) {
      LOG_WARNING(0, source << " has no geometry; skipped");
      ++m_result.skipped;
      return;
    }
    std::vector<std::unique_ptr<OGRGeometry>> parts;
    bool unreadable = false;
    readableParts(*geometry, parts, unreadable);
    if (unreadable || parts.empty()) {
      LOG_WARNING(0, source << " is a " << OGRGeometryTypeToName(geometry->getGeometryType())
                            << ", which the viewer cannot show; skipped");
      ++m_result.skipped;
      return;
    }
    if (zeroHeights)
      for (auto& part : parts)
        part->flattenTo2D();
    // Geographic from here on; the target reference is chosen once all
    // shapes are in.
    bool transformed = true;
    for (auto& part : parts)
      transformed = transformed && part->transform(&toWgs84) == OGRERR_NONE;
    if (!transformed) {
      LOG_WARNING(0, source << " cannot be transformed into geographic coordinates; skipped");
      ++m_result.skipped;
      return;
    }
    PendingShape shape;
    shape.source = source;
    readValues(feature, mappings, shape);
    if (!giveHeights(feature, parts, shape.source)) {
      m_gathered.offModel.push_back(shape.source);
      ++m_result.skipped;
      return;
    }
    // One shape per part, each with the feature's attributes.
    unsigned number = 0;
    for (auto& part : parts) {
      m_gathered.extend(*part);
      PendingShape copy;
      copy.geometry = std::move(part);
      copy.values = shape.values;
      copy.name = shape.name;
      copy.path = shape.path;
      copy.source = shape.source;
      copy.part = ++number;
      copy.parts = static_cast<unsigned>(parts.size());
      m_gathered.shapes.push_back(std::move(copy));
    }
  }

  // The mapped values, the name and the group path.
  void readValues(OGRFeature& feature, const std::vector<FieldMapping>& mappings, PendingShape& shape) const {
    for (const FieldMapping& m : mappings) {
      const int index = feature.GetFieldIndex(m.source.c_str());
      if (index < 0 || !feature.IsFieldSetAndNotNull(index))
        continue;
      const auto def = m_gathered.fields.find(m.target);
      if (def == m_gathered.fields.end())
        continue;
      switch (def->second.type) {
      case ShapeTemplate::Integer:
        shape.values[m.target] = std::int32_t(feature.GetFieldAsInteger(index));
        break;
      case ShapeTemplate::Real:
        shape.values[m.target] = feature.GetFieldAsDouble(index);
        break;
      default:
        shape.values[m.target] = std::string(feature.GetFieldAsString(index));
      }
    }
    std::string nameSource = m_options.nameSource;
    if (nameSource.empty())
      for (const FieldMapping& m : mappings)
        if (m.target == "NAME")
          nameSource = m.source;
    const int nameIndex = nameSource.empty() ? -1 : feature.GetFieldIndex(nameSource.c_str());
    if (nameIndex >= 0 && feature.IsFieldSetAndNotNull(nameIndex)) {
      shape.name = feature.GetFieldAsString(nameIndex);
      shape.source += " (" + shape.name + ")";
    }
    shape.path = m_options.group;
    if (!m_options.groupField.empty()) {
      const int index = feature.GetFieldIndex(m_options.groupField.c_str());
      if (index >= 0 && feature.IsFieldSetAndNotNull(index))
        for (const std::string& part : splitPath(feature.GetFieldAsString(index)))
          shape.path.push_back(part);
    }
  }

  // Heights: the z field's, else the geometry's own, else the ground's. A
  // line that leaves the model is cut at its edge and keeps its parts on
  // it (a river that runs a little past the model is still drawn); false
  // when no part is left.
  bool giveHeights(OGRFeature& feature, std::vector<std::unique_ptr<OGRGeometry>>& parts, const std::string& source) {
    const int zIndex = m_options.zField.empty() ? -1 : feature.GetFieldIndex(m_options.zField.c_str());
    std::vector<std::unique_ptr<OGRGeometry>> kept;
    unsigned offVertices = 0;
    for (auto& part : parts) {
      const bool point = wkbFlatten(part->getGeometryType()) == wkbPoint;
      if (point && zIndex >= 0 && feature.IsFieldSetAndNotNull(zIndex))
        part->toPoint()->setZ(feature.GetFieldAsDouble(zIndex));
      if (part->Is3D()) {
        kept.push_back(std::move(part));
        continue;
      }
      if (!m_terrain) {
        if (point)
          ++m_gathered.flatPoints;
        else if (m_gathered.flatLines.empty() || m_gathered.flatLines.back() != source)
          m_gathered.flatLines.push_back(source);
        kept.push_back(std::move(part));
        continue;
      }
      m_result.draped += 1;
      if (point) {
        if (m_terrain->drape(*part))
          kept.push_back(std::move(part));
        continue;
      }
      std::vector<std::unique_ptr<OGRLineString>> pieces;
      unsigned off = 0;
      m_terrain->drapeCut(*part->toLineString(), pieces, off);
      offVertices += off;
      for (auto& piece : pieces)
        kept.push_back(std::move(piece));
    }
    if (offVertices > 0 && !kept.empty()) {
      m_gathered.cutLines.push_back(source);
      m_gathered.cutVertices += offVertices;
      m_result.cutVertices += offVertices;
    }
    parts = std::move(kept);
    return !parts.empty();
  }

  const BuildOptions& m_options;
  BuildResult& m_result;
  Gathered& m_gathered;
  OGRSpatialReference m_wgs84;
  std::unique_ptr<OGRSpatialReference> m_fallbackSrs;
  std::unique_ptr<TerrainHeights> m_terrain;
};

// Refuses lines without heights and warns of points without them.
bool checkHeights(const BuildOptions& options, const Gathered& gathered, std::string& error) {
  if (!gathered.flatLines.empty()) {
    error = std::to_string(gathered.flatLines.size()) + " features of " + options.input +
            " have lines or outlines without heights, which the viewer cannot draw (" +
            someOf(gathered.flatLines) + "); give --heights-from DEM to lay them on that elevation model's ground";
    return false;
  }
  if (gathered.flatPoints)
    LOG_WARNING(0, gathered.flatPoints << " points of " << options.input
                                       << " have no heights and stand at 0 m; give --heights-from DEM to "
                                          "set them on the ground");
  if (!gathered.cutLines.empty())
    LOG_WARNING(0, gathered.cutVertices << " vertices of " << gathered.cutLines.size() << " lines of "
                                        << options.input << " lie off the elevation model " << options.heightsFrom
                                        << "; the lines are cut at its edge and their parts on it kept ("
                                        << someOf(gathered.cutLines) << ")");
  if (gathered.sparseLines)
    LOG_WARNING(0, gathered.sparseLines << " lines of " << options.input << " follow the ground of "
                                        << options.heightsFrom << " more loosely than its samples: the "
                                        << options.drapedVertexBudget << " vertices a collection may gain "
                                        << "from the ground were spent");
  if (!gathered.offModel.empty())
    LOG_WARNING(0, gathered.offModel.size() << " features of " << options.input << " lie off the elevation model "
                                            << options.heightsFrom << ", which gives them no heights there; "
                                            << "skipped (" << someOf(gathered.offModel) << ")");
  return true;
}

// The collection's spatial reference; null with error for an unknown one.
std::unique_ptr<OGRSpatialReference> targetSrsOf(const BuildOptions& options, const Gathered& gathered,
                                                 const InputReader& reader, std::string& error) {
  if (options.targetSrs == "utm") {
    const OGREnvelope& extent = gathered.extent;
    const double lon = gathered.anyExtent ? (extent.MinX + extent.MaxX) / 2 : 0.0;
    const double lat = gathered.anyExtent ? (extent.MinY + extent.MaxY) / 2 : 0.0;
    const int zone = std::max(1, std::min(60, int(std::floor((lon + 180.0) / 6.0)) + 1));
    auto target = std::make_unique<OGRSpatialReference>();
    target->SetWellKnownGeogCS("WGS84");
    target->SetUTM(zone, lat >= 0.0 ? TRUE : FALSE);
    target->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return target;
  }
  if (options.targetSrs == "source")
    return std::unique_ptr<OGRSpatialReference>(reader.fallbackSrs() ? reader.fallbackSrs()->Clone()
                                                                     : reader.wgs84().Clone());
  return srsFrom(options.targetSrs, error);
}

// A collection in a UTM zone holds what that zone holds; farther shapes
// would come out displaced or not at all.
bool checkZone(const OGRSpatialReference& target, const Gathered& gathered, std::string& error) {
  int north = TRUE;
  const int zone = target.GetUTMZone(&north);
  if (zone == 0 || !gathered.anyExtent)
    return true;
  const double meridian = 6.0 * zone - 183.0;
  const double west = meridian - kZoneReach, east = meridian + kZoneReach;
  std::vector<std::string> outside;
  for (const PendingShape& shape : gathered.shapes) {
    OGREnvelope e;
    shape.geometry->getEnvelope(&e);
    if (e.MinX < west || e.MaxX > east || e.MinY < -kZoneLatitude || e.MaxY > kZoneLatitude)
      if (outside.empty() || outside.back() != shape.source)
        outside.push_back(shape.source);
  }
  if (outside.empty())
    return true;
  // A crop would cut lines and areas that cross the zone's edge, and a wide
  // layer never fits one zone; geographic coordinates hold any.
  const OGREnvelope& extent = gathered.extent;
  error = "the shapes span longitudes " + degrees(extent.MinX) + " to " + degrees(extent.MaxX) +
          " and latitudes " + degrees(extent.MinY) + " to " + degrees(extent.MaxY) +
          ", more than one UTM zone holds: " + std::to_string(outside.size()) + " features lie outside zone " +
          std::to_string(zone) + " (longitudes " + degrees(west) + " to " + degrees(east) + ", latitudes -" +
          degrees(kZoneLatitude) + " to " + degrees(kZoneLatitude) + "): " + someOf(outside) +
          ". Build a geographic collection, which holds them all: --target-srs EPSG:4326";
  return false;
}

// Which of the options' default fields are written: those that no mapping
// or constant gives. Their definitions join the gathered fields; a field
// meant for points only reads as empty (0, "") in a line's record, which
// the viewer takes as no icon.
struct Defaults {
  bool icon = false, size = false, color = false, category = false, distance = false;
  bool iconHeight = false, nearDistance = false;
};

// An icon's height above its point, and its near distance: the viewer fades
// an icon in over the 500 m past that distance, so 500 m before the camera
// keeps it whole up to the camera itself.
constexpr double kIconHeightAbovePoint = 0;
constexpr double kIconNearDistance = -500;

Defaults defaultsOf(const BuildOptions& options, Gathered& gathered) {
  Defaults d;
  const auto take = [&](const char* field, bool wanted, int type) {
    if (!wanted || gathered.fields.count(field))
      return false;
    gathered.fields[field] = ShapeTemplate::FieldDef{type, 0, 0};
    return true;
  };
  d.icon = take("ICON", !options.defaultIcon.empty(), ShapeTemplate::String);
  d.size = take("SIZE", options.defaultSize > 0, ShapeTemplate::Real);
  d.color = take("COLOR", !options.defaultColor.empty(), ShapeTemplate::String);
  d.category = take("CATEGORY", options.categoryFromGroup, ShapeTemplate::String);
  // Only line templates get this field (fillCollection).
  d.distance = options.lineReach > 0 && !gathered.fields.count("DISTANCE");
  // Only point templates get these (fillCollection).
  const auto given = [&options, &gathered](const char* field) {
    return gathered.fields.count(field) != 0 ||
           std::any_of(options.constants.begin(), options.constants.end(),
                       [field](const FieldConstant& c) { return c.target == field; });
  };
  d.iconHeight = options.iconsOnTheirPoint && !given("ICON_HOEHE");
  d.nearDistance = options.iconsOnTheirPoint && !given("DIST_OUT");
  return d;
}

// The shapes in the target reference, one template per geometry type, under
// every group key; sourceOf gets each written id's feature, for messages.
bool fillCollection(const BuildOptions& options, Gathered& gathered, OGRCoordinateTransformation& toTarget,
                    ShapeCollection& collection, BuildResult& result,
                    std::map<std::uint32_t, std::string>& sourceOf, std::string& error) {
  collection.toc().setSpatialReference(result.spatialReference);
  std::map<std::uint32_t, std::uint32_t> templateOfType; // geometry type -> template index
  const std::vector<std::string> keys =
      options.languages.empty() ? std::vector<std::string>{std::string()} : options.languages;
  std::uint32_t serial = options.firstId;
  const Defaults defaults = defaultsOf(options, gathered);
  for (PendingShape& shape : gathered.shapes) {
    const bool point = wkbFlatten(shape.geometry->getGeometryType()) == wkbPoint;
    // Measured while the line is geographic, with heights in metres.
    const double distance = point || !defaults.distance ? 0 : lineDrawingDistance(*shape.geometry, options.lineReach);
    if (shape.geometry->transform(&toTarget) != OGRERR_NONE) {
      LOG_WARNING(0, shape.source << " cannot be transformed into the target reference; skipped");
      ++result.skipped;
      continue;
    }
    if (serial > 0xFFFF && options.collection != 0) {
      error = "more shapes than one collection's 16-bit ids hold";
      return false;
    }
    const std::uint32_t id = (options.collection << 16) + serial++;
    const std::uint32_t geometryType = static_cast<std::uint32_t>(shape.geometry->getGeometryType());
    auto t = templateOfType.find(geometryType);
    if (t == templateOfType.end()) {
      const std::uint32_t index = static_cast<std::uint32_t>(templateOfType.size());
      t = templateOfType.emplace(geometryType, index).first;
      ShapeTemplate& shapeTemplate = collection.toc().shapeTemplates()[index];
      shapeTemplate.fieldDefs() = gathered.fields;
      // Points keep the viewer's own default distance.
      if (!point && defaults.distance)
        shapeTemplate.fieldDefs()["DISTANCE"] = ShapeTemplate::FieldDef{ShapeTemplate::Real, 0, 0};
      if (point && defaults.iconHeight)
        shapeTemplate.fieldDefs()["ICON_HOEHE"] = ShapeTemplate::FieldDef{ShapeTemplate::Real, 0, 0};
      if (point && defaults.nearDistance)
        shapeTemplate.fieldDefs()["DIST_OUT"] = ShapeTemplate::FieldDef{ShapeTemplate::Real, 0, 0};
      shapeTemplate.setGeometryType(geometryType);
    }
    for (const FieldConstant& c : options.constants)
      shape.values[c.target] = c.value;
    if (point && defaults.icon)
      shape.values["ICON"] = options.defaultIcon;
    if (point && defaults.size)
      shape.values["SIZE"] = options.defaultSize;
    if (point && defaults.iconHeight)
      shape.values["ICON_HOEHE"] = kIconHeightAbovePoint;
    if (point && defaults.nearDistance)
      shape.values["DIST_OUT"] = kIconNearDistance;
    if (defaults.color)
      shape.values["COLOR"] = options.defaultColor;
    if (defaults.category && !shape.path.empty())
      shape.values["CATEGORY"] = shape.path.back();
    if (distance > 0)
      shape.values["DISTANCE"] = distance;
    if (shape.path.empty())
      ++result.rootShapes;
    else if (std::find(result.topGroups.begin(), result.topGroups.end(), shape.path.front()) ==
             result.topGroups.end())
      result.topGroups.push_back(shape.path.front());
    storeHeights(*shape.geometry);
    std::string wkb(static_cast<std::size_t>(shape.geometry->WkbSize()), '\0');
    shape.geometry->exportToWkb(wkbNDR, reinterpret_cast<unsigned char*>(&wkb[0]), wkbVariantOldOgc);
    // The parts of one feature would be as many search results of one name,
    // which a person cannot tell apart before flying to one: each says
    // which part it is, in its entry and its NAME.
    if (shape.parts > 1 && !shape.name.empty()) {
      const std::string suffix =
          " (part " + std::to_string(shape.part) + " of " + std::to_string(shape.parts) + ")";
      const auto named = shape.values.find("NAME");
      if (named != shape.values.end() && std::get_if<std::string>(&named->second) &&
          std::get<std::string>(named->second) == shape.name)
        named->second = shape.name + suffix;
      shape.name += suffix;
    }
    const std::string record = encodeRecord(collection.toc().getShapeTemplates().at(t->second), shape.values, wkb);
    const std::string name = shape.name.empty() ? "shape " + std::to_string(id) : shape.name;
    for (const std::string& key : keys)
      collection.addShape(key, shape.path, name, id, t->second, record);
    sourceOf[id] = shape.source;
    ++result.shapes;
  }
  result.templates = static_cast<unsigned>(templateOfType.size());
  return true;
}

// What was written counts only when the viewer can read it.
bool checkReadBack(const BuildOptions& options, const BuildResult& result,
                   const std::map<std::uint32_t, std::string>& sourceOf, std::string& error) {
  ReadBackResult readBack;
  try {
    readBack = readCollectionBack(options.output);
  } catch (const std::exception& e) {
    error = "the collection cannot be read back: " + std::string(e.what());
    return false;
  }
  const unsigned keys = options.languages.empty() ? 1u : static_cast<unsigned>(options.languages.size());
  const unsigned expected = result.shapes * keys;
  if (readBack.entries == expected && readBack.readable == expected)
    return true;
  std::vector<std::string> lost;
  for (std::size_t i = 0; i < readBack.unreadable.size(); ++i) {
    const auto source = sourceOf.find(readBack.unreadable[i]);
    lost.push_back(
        (source == sourceOf.end() ? "shape " + std::to_string(readBack.unreadable[i]) : source->second) + ": " +
        readBack.reasons[i]);
  }
  error = "wrote " + std::to_string(expected) + " shape entries, of which " + std::to_string(readBack.readable) +
          " read back (" + std::to_string(readBack.entries) + " entries found)" +
          (lost.empty() ? std::string() : "; unreadable: " + someOf(lost));
  return false;
}

} // namespace

bool buildShapeCollection(const BuildOptions& options, BuildResult& result, std::string& error) {
  result = BuildResult();
  const std::unique_ptr<GDALDataset> input = openVectorFile(options.input, error);
  if (!input)
    return false;

  Gathered gathered;
  InputReader reader(options, result, gathered);
  if (!reader.prepare(error) || !reader.readLayers(*input, error) || !checkHeights(options, gathered, error))
    return false;
  for (const FieldConstant& c : options.constants)
    gathered.fields[c.target] = ShapeTemplate::FieldDef{c.type, 0, 0};

  const std::unique_ptr<OGRSpatialReference> target = targetSrsOf(options, gathered, reader, error);
  if (!target || !checkZone(*target, gathered, error))
    return false;
  char* proj4 = nullptr;
  if (target->exportToProj4(&proj4) != OGRERR_NONE) {
    CPLFree(proj4);
    error = "the target spatial reference has no proj4 form";
    return false;
  }
  result.spatialReference = proj4;
  CPLFree(proj4);
  const std::unique_ptr<OGRCoordinateTransformation> toTarget(
      OGRCreateCoordinateTransformation(&reader.wgs84(), target.get()));
  if (!toTarget) {
    error = "cannot transform into the target spatial reference";
    return false;
  }

  ShapeCollection collection;
  std::map<std::uint32_t, std::string> sourceOf; // shape id -> feature, for messages
  if (!fillCollection(options, gathered, *toTarget, collection, result, sourceOf, error))
    return false;
  try {
    collection.write(options.output, options.languages.empty() ? 1 : 2);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return checkReadBack(options, result, sourceOf, error);
}

} // namespace shapebuilder
