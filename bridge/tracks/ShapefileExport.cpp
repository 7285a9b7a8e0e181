#include "bridge/tracks/ShapefileExport.h"

#include "bridge/tracks/Track.h"
#include "bridge/tracks/TrackLineReader.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/OgrLock.h"

#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <array>
#include <memory>

namespace qmlbridge {

namespace {

struct DatasetCloser {
  void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};

struct FeatureDeleter {
  void operator()(OGRFeature* feature) const { OGRFeature::DestroyFeature(feature); }
};

} // namespace

bool writeToShapefile(const std::string& path, const std::vector<Track*>& tracks, bool withHeights) {
  OgrLock lock;
  OGRDriverResource::RegisterAll();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
  char* options[] = {const_cast<char*>("GPX_USE_EXTENSIONS=YES"), nullptr};
  std::unique_ptr<GDALDataset, DatasetCloser> dataset(
      driver ? driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, options) : nullptr);
  if (!dataset) {
    LOG_ERROR("Creation of output shapefile '" << path << "' failed.");
    return false;
  }

  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  // Longitude is x, as in every shapefile.
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);

  OGRLayer* layer = dataset->CreateLayer("exported line strings", &wgs84,
                                         withHeights ? wkbLineString25D : wkbLineString, nullptr);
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

  for (Track* track : tracks) {
    std::unique_ptr<OGRFeature, FeatureDeleter> feature(OGRFeature::CreateFeature(layer->GetLayerDefn()));
    feature->SetField("name", track->name().toUtf8().constData());
    feature->SetField("desc", track->comment().toUtf8().constData());

    const std::vector<std::array<float, 3>> entries = readLineEntries(QVariant::fromValue<QObject*>(track));
    auto line = std::make_unique<OGRLineString>();
    if (!withHeights)
      line->flattenTo2D();
    for (const std::array<float, 3>& entry : entries) {
      if (withHeights)
        line->addPoint(entry[1], entry[0], entry[2]);
      else
        line->addPoint(entry[1], entry[0]);
    }
    line->assignSpatialReference(&wgs84);
    feature->SetGeometryDirectly(line.release());
    if (layer->CreateFeature(feature.get()) != OGRERR_NONE) {
      LOG_ERROR("Feature creation failed: track '" << track->name().toStdString() << "' of '" << path << "'.");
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
