#include "ShapeBuilder.h"

#include "engine/foundation/util/Log.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>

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
};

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
  GDALAllRegister();
  std::unique_ptr<GDALDataset> input(static_cast<GDALDataset*>(
      GDALOpenEx(options.input.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
  if (!input) {
    error = "cannot open '" + options.input + "' as a vector file";
    return false;
  }

  std::unique_ptr<OGRSpatialReference> fallbackSrs =
      srsFrom(options.sourceSrs.empty() ? std::string("WGS84") : options.sourceSrs, error);
  if (!fallbackSrs)
    return false;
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
    std::unique_ptr<OGRSpatialReference> sourceSrs(layerSrs ? layerSrs->Clone() : fallbackSrs->Clone());
    if (!options.sourceSrs.empty())
      sourceSrs.reset(fallbackSrs->Clone());
    sourceSrs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> toWgs84(OGRCreateCoordinateTransformation(sourceSrs.get(), &wgs84));
    if (!toWgs84) {
      error = "cannot transform the coordinates of layer '" + std::string(layer->GetName()) + "'";
      return false;
    }

    layer->ResetReading();
    for (auto& feature : *layer) {
      const OGRGeometry* geometry = feature->GetGeometryRef();
      if (!geometry || geometry->IsEmpty()) {
        LOG_WARNING(0, "feature " << feature->GetFID() << " of layer '" << layer->GetName()
                                  << "' has no geometry; skipped");
        ++result.skipped;
        continue;
      }
      PendingShape shape;
      shape.geometry.reset(geometry->clone());
      // Geographic from here on; the target reference is chosen once all
      // shapes are in.
      if (shape.geometry->transform(toWgs84.get()) != OGRERR_NONE) {
        LOG_WARNING(0, "feature " << feature->GetFID() << " cannot be transformed; skipped");
        ++result.skipped;
        continue;
      }
      if (!options.zField.empty()) {
        const int index = feature->GetFieldIndex(options.zField.c_str());
        auto* point = dynamic_cast<OGRPoint*>(shape.geometry.get());
        if (point && index >= 0 && feature->IsFieldSetAndNotNull(index))
          point->setZ(feature->GetFieldAsDouble(index));
      }
      OGREnvelope e;
      shape.geometry->getEnvelope(&e);
      if (anyExtent)
        extent.Merge(e);
      else
        extent = e;
      anyExtent = true;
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
      if (nameIndex >= 0 && feature->IsFieldSetAndNotNull(nameIndex))
        shape.name = feature->GetFieldAsString(nameIndex);
      shape.path = options.group;
      if (!options.groupField.empty()) {
        const int index = feature->GetFieldIndex(options.groupField.c_str());
        if (index >= 0 && feature->IsFieldSetAndNotNull(index))
          for (const std::string& part : splitPath(feature->GetFieldAsString(index)))
            shape.path.push_back(part);
      }
      shapes.push_back(std::move(shape));
    }
  }
  for (const std::string& missing : wantedLayers)
    LOG_WARNING(0, "no layer '" << missing << "' in '" << options.input << "'");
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
    target.reset(fallbackSrs->Clone());
  } else {
    target = srsFrom(options.targetSrs, error);
    if (!target)
      return false;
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
  for (PendingShape& shape : shapes) {
    if (shape.geometry->transform(toTarget.get()) != OGRERR_NONE) {
      LOG_WARNING(0, "a shape cannot be transformed into the target reference; skipped");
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
    std::string wkb(static_cast<std::size_t>(shape.geometry->WkbSize()), '\0');
    shape.geometry->exportToWkb(wkbNDR, reinterpret_cast<unsigned char*>(&wkb[0]), wkbVariantOldOgc);
    const std::string record =
        encodeRecord(collection.toc().getShapeTemplates().at(t->second), shape.values, wkb);
    const std::string name = shape.name.empty() ? "shape " + std::to_string(id) : shape.name;
    for (const std::string& key : keys)
      collection.addShape(key, shape.path, name, id, t->second, record);
    ++result.shapes;
  }
  result.templates = static_cast<unsigned>(templateOfType.size());
  try {
    collection.write(options.output, options.languages.empty() ? 1 : 2);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

} // namespace shapebuilder
