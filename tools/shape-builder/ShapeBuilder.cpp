#include "ShapeBuilder.h"

#include "CollectionReadBack.h"
#include "TerrainHeights.h"
#include "engine/foundation/util/Log.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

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
  GDALAllRegister();
  std::unique_ptr<GDALDataset> input(static_cast<GDALDataset*>(
      GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
  if (!input) {
    error = "cannot open '" + path + "' as a vector file";
    return false;
  }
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

bool buildShapeCollection(const BuildOptions& options, BuildResult& result, std::string& error) {
  result = BuildResult();
  GDALAllRegister();
  std::unique_ptr<GDALDataset> input(static_cast<GDALDataset*>(
      GDALOpenEx(options.input.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
  if (!input) {
    error = "cannot open '" + options.input + "' as a vector file";
    return false;
  }

  std::unique_ptr<OGRSpatialReference> fallbackSrs;
  if (!options.sourceSrs.empty()) {
    fallbackSrs = srsFrom(options.sourceSrs, error);
    if (!fallbackSrs)
      return false;
  }
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);

  // Field set of every template: the mappings, the constants, and with
  // copyFields every attribute of the input.
  std::map<std::string, ShapeTemplate::FieldDef> fields;
  std::vector<FieldMapping> mappings = options.fields;
  std::set<std::string> wantedLayers(options.layers.begin(), options.layers.end());
  std::vector<PendingShape> shapes;
  OGREnvelope extent;
  bool anyExtent = false;
  std::unique_ptr<TerrainHeights> terrain;
  if (!options.heightsFrom.empty()) {
    terrain = std::make_unique<TerrainHeights>();
    if (!terrain->open(options.heightsFrom, error))
      return false;
  }
  // Lines without heights the viewer refuses, points without them it
  // buries; both are counted to say so once.
  std::vector<std::string> flatLines;
  unsigned flatPoints = 0;

  for (OGRLayer* layer : input->GetLayers()) {
    if (!wantedLayers.empty() && !wantedLayers.count(layer->GetName()))
      continue;
    wantedLayers.erase(layer->GetName());
    OGRFeatureDefn* defn = layer->GetLayerDefn();
    std::vector<FieldMapping> layerMappings = mappings;
    if (options.copyFields)
      for (int i = 0; i < defn->GetFieldCount(); ++i)
        layerMappings.push_back({defn->GetFieldDefn(i)->GetNameRef(), defn->GetFieldDefn(i)->GetNameRef(), -1});
    for (const FieldMapping& m : layerMappings) {
      const int index = defn->GetFieldIndex(m.source.c_str());
      if (index < 0) {
        LOG_WARNING(0, "layer '" << layer->GetName() << "' has no attribute '" << m.source << "'");
        continue;
      }
      ShapeTemplate::FieldDef def;
      const OGRFieldDefn* source = defn->GetFieldDefn(index);
      def.type = m.type >= 0 ? m.type : typeOfOgrField(source->GetType());
      def.width = def.type == ShapeTemplate::String ? 0 : source->GetWidth();
      def.precision = def.type == ShapeTemplate::Real ? source->GetPrecision() : 0;
      fields.emplace(m.target, def);
    }
    const OGRSpatialReference* layerSrs = layer->GetSpatialRef();
    // Guessing would put every shape of a projected layer nowhere.
    if (!layerSrs && !fallbackSrs) {
      error = "layer '" + std::string(layer->GetName()) + "' of '" + options.input +
              "' has no spatial reference (a shapefile without its .prj?); give it with "
              "--source-srs, e.g. --source-srs EPSG:4326";
      return false;
    }
    std::unique_ptr<OGRSpatialReference> sourceSrs(fallbackSrs ? fallbackSrs->Clone() : layerSrs->Clone());
    sourceSrs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> toWgs84(OGRCreateCoordinateTransformation(sourceSrs.get(), &wgs84));
    if (!toWgs84) {
      error = "cannot transform the coordinates of layer '" + std::string(layer->GetName()) + "'";
      return false;
    }

    layer->ResetReading();
    for (auto& feature : *layer) {
      const OGRGeometry* geometry = feature->GetGeometryRef();
      const std::string source =
          "feature " + std::to_string(feature->GetFID()) + " of layer '" + layer->GetName() + "'";
      if (!geometry || geometry->IsEmpty()) {
        LOG_WARNING(0, source << " has no geometry; skipped");
        ++result.skipped;
        continue;
      }
      std::vector<std::unique_ptr<OGRGeometry>> parts;
      bool unreadable = false;
      readableParts(*geometry, parts, unreadable);
      if (unreadable || parts.empty()) {
        LOG_WARNING(0, source << " is a " << OGRGeometryTypeToName(geometry->getGeometryType())
                              << ", which the viewer cannot show; skipped");
        ++result.skipped;
        continue;
      }
      // Geographic from here on; the target reference is chosen once all
      // shapes are in.
      bool transformed = true;
      for (auto& part : parts)
        transformed = transformed && part->transform(toWgs84.get()) == OGRERR_NONE;
      if (!transformed) {
        LOG_WARNING(0, source << " cannot be transformed into geographic coordinates; skipped");
        ++result.skipped;
        continue;
      }
      PendingShape shape;
      shape.source = source;
      for (const FieldMapping& m : layerMappings) {
        const int index = feature->GetFieldIndex(m.source.c_str());
        if (index < 0 || !feature->IsFieldSetAndNotNull(index))
          continue;
        const auto def = fields.find(m.target);
        if (def == fields.end())
          continue;
        switch (def->second.type) {
        case ShapeTemplate::Integer:
          shape.values[m.target] = std::int32_t(feature->GetFieldAsInteger(index));
          break;
        case ShapeTemplate::Real:
          shape.values[m.target] = feature->GetFieldAsDouble(index);
          break;
        default:
          shape.values[m.target] = std::string(feature->GetFieldAsString(index));
        }
      }
      std::string nameSource = options.nameSource;
      if (nameSource.empty())
        for (const FieldMapping& m : layerMappings)
          if (m.target == "NAME")
            nameSource = m.source;
      const int nameIndex = nameSource.empty() ? -1 : feature->GetFieldIndex(nameSource.c_str());
      if (nameIndex >= 0 && feature->IsFieldSetAndNotNull(nameIndex)) {
        shape.name = feature->GetFieldAsString(nameIndex);
        shape.source += " (" + shape.name + ")";
      }
      shape.path = options.group;
      if (!options.groupField.empty()) {
        const int index = feature->GetFieldIndex(options.groupField.c_str());
        if (index >= 0 && feature->IsFieldSetAndNotNull(index))
          for (const std::string& part : splitPath(feature->GetFieldAsString(index)))
            shape.path.push_back(part);
      }
      const int zIndex = options.zField.empty() ? -1 : feature->GetFieldIndex(options.zField.c_str());
      // Heights: the z field's, else the geometry's own, else the ground's.
      bool offTerrain = false;
      for (auto& part : parts) {
        const bool point = wkbFlatten(part->getGeometryType()) == wkbPoint;
        if (point && zIndex >= 0 && feature->IsFieldSetAndNotNull(zIndex))
          part->toPoint()->setZ(feature->GetFieldAsDouble(zIndex));
        if (part->Is3D())
          continue;
        if (terrain) {
          offTerrain = offTerrain || !terrain->drape(*part);
          result.draped += 1;
        } else if (point) {
          ++flatPoints;
        } else if (flatLines.empty() || flatLines.back() != shape.source) {
          flatLines.push_back(shape.source);
        }
      }
      if (offTerrain) {
        LOG_WARNING(0, shape.source << " lies partly off the elevation model " << options.heightsFrom
                              << ", which gives it no heights there; skipped");
        ++result.skipped;
        continue;
      }
      // One shape per part, each with the feature's attributes.
      for (auto& part : parts) {
        OGREnvelope e;
        part->getEnvelope(&e);
        if (anyExtent)
          extent.Merge(e);
        else
          extent = e;
        anyExtent = true;
        PendingShape copy;
        copy.geometry = std::move(part);
        copy.values = shape.values;
        copy.name = shape.name;
        copy.path = shape.path;
        copy.source = shape.source;
        shapes.push_back(std::move(copy));
      }
    }
  }
  for (const std::string& missing : wantedLayers)
    LOG_WARNING(0, "no layer '" << missing << "' in '" << options.input << "'");
  if (!flatLines.empty()) {
    error = std::to_string(flatLines.size()) + " features of " + options.input +
            " have lines or outlines without heights, which the viewer cannot draw (" +
            someOf(flatLines) + "); give --heights-from DEM to lay them on that elevation model's ground";
    return false;
  }
  if (flatPoints)
    LOG_WARNING(0, flatPoints << " points of " << options.input
                              << " have no heights and stand at 0 m; give --heights-from DEM to "
                                 "set them on the ground");
  for (const FieldConstant& c : options.constants)
    fields[c.target] = ShapeTemplate::FieldDef{c.type, 0, 0};

  // The collection's spatial reference.
  std::unique_ptr<OGRSpatialReference> target;
  if (options.targetSrs == "utm") {
    const double lon = anyExtent ? (extent.MinX + extent.MaxX) / 2 : 0.0;
    const double lat = anyExtent ? (extent.MinY + extent.MaxY) / 2 : 0.0;
    const int zone = std::max(1, std::min(60, int(std::floor((lon + 180.0) / 6.0)) + 1));
    target = std::make_unique<OGRSpatialReference>();
    target->SetWellKnownGeogCS("WGS84");
    target->SetUTM(zone, lat >= 0.0 ? TRUE : FALSE);
    target->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  } else if (options.targetSrs == "source") {
    target.reset(fallbackSrs ? fallbackSrs->Clone() : wgs84.Clone());
  } else {
    target = srsFrom(options.targetSrs, error);
    if (!target)
      return false;
  }
  // A collection in a UTM zone holds what that zone holds; farther shapes
  // would come out displaced or not at all.
  int north = TRUE;
  const int zone = target->GetUTMZone(&north);
  if (zone != 0 && anyExtent) {
    const double meridian = 6.0 * zone - 183.0;
    const double west = meridian - kZoneReach, east = meridian + kZoneReach;
    std::vector<std::string> outside;
    for (const PendingShape& shape : shapes) {
      OGREnvelope e;
      shape.geometry->getEnvelope(&e);
      if (e.MinX < west || e.MaxX > east || e.MinY < -kZoneLatitude || e.MaxY > kZoneLatitude)
        if (outside.empty() || outside.back() != shape.source)
          outside.push_back(shape.source);
    }
    if (!outside.empty()) {
      // A crop would cut lines and areas that cross the zone's edge, and
      // a wide layer never fits one zone; geographic coordinates hold any.
      error = "the shapes span longitudes " + degrees(extent.MinX) + " to " + degrees(extent.MaxX) +
              " and latitudes " + degrees(extent.MinY) + " to " + degrees(extent.MaxY) +
              ", more than one UTM zone holds: " + std::to_string(outside.size()) +
              " features lie outside zone " + std::to_string(zone) + " (longitudes " +
              degrees(west) + " to " + degrees(east) + ", latitudes -" + degrees(kZoneLatitude) +
              " to " + degrees(kZoneLatitude) + "): " + someOf(outside) +
              ". Build a geographic collection, which holds them all: --target-srs EPSG:4326";
      return false;
    }
  }
  char* proj4 = nullptr;
  if (target->exportToProj4(&proj4) != OGRERR_NONE) {
    CPLFree(proj4);
    error = "the target spatial reference has no proj4 form";
    return false;
  }
  result.spatialReference = proj4;
  CPLFree(proj4);
  std::unique_ptr<OGRCoordinateTransformation> toTarget(OGRCreateCoordinateTransformation(&wgs84, target.get()));
  if (!toTarget) {
    error = "cannot transform into the target spatial reference";
    return false;
  }

  ShapeCollection collection;
  collection.toc().setSpatialReference(result.spatialReference);
  std::map<std::uint32_t, std::uint32_t> templateOfType; // geometry type -> template index
  const std::vector<std::string> keys =
      options.languages.empty() ? std::vector<std::string>{std::string()} : options.languages;
  std::uint32_t serial = options.firstId;
  std::map<std::uint32_t, std::string> sourceOf; // shape id -> feature, for messages
  for (PendingShape& shape : shapes) {
    if (shape.geometry->transform(toTarget.get()) != OGRERR_NONE) {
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
      shapeTemplate.fieldDefs() = fields;
      shapeTemplate.setGeometryType(geometryType);
    }
    for (const FieldConstant& c : options.constants)
      shape.values[c.target] = c.value;
    storeHeights(*shape.geometry);
    std::string wkb(static_cast<std::size_t>(shape.geometry->WkbSize()), '\0');
    shape.geometry->exportToWkb(wkbNDR, reinterpret_cast<unsigned char*>(&wkb[0]), wkbVariantOldOgc);
    const std::string record =
        encodeRecord(collection.toc().getShapeTemplates().at(t->second), shape.values, wkb);
    const std::string name = shape.name.empty() ? "shape " + std::to_string(id) : shape.name;
    for (const std::string& key : keys)
      collection.addShape(key, shape.path, name, id, t->second, record);
    sourceOf[id] = shape.source;
    ++result.shapes;
  }
  result.templates = static_cast<unsigned>(templateOfType.size());
  try {
    collection.write(options.output, options.languages.empty() ? 1 : 2);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }

  // What was written counts only when the viewer can read it.
  ReadBackResult readBack;
  try {
    readBack = readCollectionBack(options.output);
  } catch (const std::exception& e) {
    error = "the collection cannot be read back: " + std::string(e.what());
    return false;
  }
  const unsigned expected = result.shapes * static_cast<unsigned>(keys.size());
  if (readBack.entries != expected || readBack.readable != expected) {
    std::vector<std::string> lost;
    for (std::size_t i = 0; i < readBack.unreadable.size(); ++i) {
      const auto source = sourceOf.find(readBack.unreadable[i]);
      lost.push_back((source == sourceOf.end() ? "shape " + std::to_string(readBack.unreadable[i])
                                               : source->second) +
                     ": " + readBack.reasons[i]);
    }
    error = "wrote " + std::to_string(expected) + " shape entries, of which " +
            std::to_string(readBack.readable) + " read back (" + std::to_string(readBack.entries) +
            " entries found)" + (lost.empty() ? std::string() : "; unreadable: " + someOf(lost));
    return false;
  }
  return true;
}

} // namespace shapebuilder
