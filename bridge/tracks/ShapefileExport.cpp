#include "bridge/tracks/ShapefileExport.h"

#include "bridge/tracks/Track.h"
#include "bridge/tracks/TrackLineReader.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/OgrLock.h"

#include <cpl_minixml.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace qmlbridge {

namespace {

struct DatasetCloser {
  void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};

struct FeatureDeleter {
  void operator()(OGRFeature* feature) const { OGRFeature::DestroyFeature(feature); }
};

// The wanted "KEY=VALUE" options that the driver lists among its data set
// creation options: an option a driver does not know only earns a warning.
CPLStringList knownCreationOptions(GDALDriver& driver, const std::vector<std::string>& wanted) {
  CPLStringList known;
  const char* list = driver.GetMetadataItem(GDAL_DMD_CREATIONOPTIONLIST);
  CPLXMLNode* root = list ? CPLParseXMLString(list) : nullptr;
  for (const std::string& option : wanted) {
    const std::string key = option.substr(0, option.find('='));
    for (CPLXMLNode* node = root ? root->psChild : nullptr; node; node = node->psNext)
      if (node->eType == CXT_Element && EQUAL(node->pszValue, "Option") &&
          EQUAL(CPLGetXMLValue(node, "name", ""), key.c_str())) {
        known.AddString(option.c_str());
        break;
      }
  }
  if (root)
    CPLDestroyXMLNode(root);
  return known;
}

} // namespace

bool writeToShapefile(const std::string& path, const std::vector<Track*>& tracks, bool withHeights) {
  // Read before taking the OGR lock: reading takes the track manager's lock,
  // and a track manager that draws takes the OGR lock under its own.
  struct Feature {
    std::string name, description;
    std::vector<std::array<float, 3>> entries;
  };
  std::vector<Feature> features;
  features.reserve(tracks.size());
  for (Track* track : tracks) {
    std::vector<std::array<float, 3>> entries = readLineEntries(QVariant::fromValue<QObject*>(track));
    // A track without points is no line: as a feature without geometry it
    // would drag the file's extent to 0/0.
    if (entries.empty())
      continue;
    features.push_back({track->name().toUtf8().toStdString(), track->comment().toUtf8().toStdString(),
                        std::move(entries)});
  }
  if (features.empty()) {
    LOG_ERROR("No track with points to write to shapefile '" << path << "'.");
    return false;
  }

  OgrLock lock;
  OGRDriverResource::RegisterAll();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
  // The same options as every vector export of tracks; the shapefile driver
  // takes none of them today.
  const CPLStringList options =
      driver ? knownCreationOptions(*driver, {"GPX_USE_EXTENSIONS=YES"}) : CPLStringList();
  std::unique_ptr<GDALDataset, DatasetCloser> dataset(
      driver ? driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, options.List()) : nullptr);
  if (!dataset) {
    LOG_ERROR("Creation of output shapefile '" << path << "' failed.");
    return false;
  }

  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  // Longitude is x, as in every shapefile.
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);

  // The attributes are UTF-8 and the .cpg file says so: the driver's own
  // default, Latin-1, turns every other letter (an en dash) into "?".
  CPLStringList layerOptions;
  layerOptions.AddString("ENCODING=UTF-8");
  OGRLayer* layer = dataset->CreateLayer("exported line strings", &wgs84,
                                         withHeights ? wkbLineString25D : wkbLineString, layerOptions.List());
  if (!layer) {
    LOG_ERROR("Layer creation failed.");
    return false;
  }
  for (const char* name : {"name", "desc"}) {
    OGRFieldDefn field(name, OFTString);
    if (layer->CreateField(&field, TRUE) != OGRERR_NONE) {
      LOG_ERROR("Field creation failed: '" << name << "' of '" << path << "'.");
      return false;
    }
  }

  for (const Feature& track : features) {
    std::unique_ptr<OGRFeature, FeatureDeleter> feature(OGRFeature::CreateFeature(layer->GetLayerDefn()));
    feature->SetField("name", track.name.c_str());
    feature->SetField("desc", track.description.c_str());

    auto line = std::make_unique<OGRLineString>();
    if (!withHeights)
      line->flattenTo2D();
    for (const std::array<float, 3>& entry : track.entries) {
      if (withHeights)
        line->addPoint(entry[1], entry[0], entry[2]);
      else
        line->addPoint(entry[1], entry[0]);
    }
    line->assignSpatialReference(&wgs84);
    feature->SetGeometryDirectly(line.release());
    if (layer->CreateFeature(feature.get()) != OGRERR_NONE) {
      LOG_ERROR("Feature creation failed: track '" << track.name << "' of '" << path << "'.");
      return false;
    }
  }

  // Closing writes the shapefile and its companion files.
  CPLErrorReset();
  dataset.reset();
  if (CPLGetLastErrorType() >= CE_Failure) {
    LOG_ERROR("Closing output shapefile '" << path << "' failed.");
    return false;
  }
  return true;
}

} // namespace qmlbridge
