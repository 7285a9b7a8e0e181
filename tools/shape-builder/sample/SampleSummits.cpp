// korvane-sample-summits: the named summits of the Blanca Peak massif that
// lie inside the sample region, as a GeoJSON file of 3D points whose heights
// come from the sample's elevation model. The build turns it into the
// sample's shape collection with the shape builder.
//
//   korvane-sample-summits --dem trinidad.nc --z-scale 0.3048
//       --dataset build/sample/blanca -o build/sample/summits.geojson

#include "engine/geodata/georef/TerrainQuadtreeHeader.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/terrain/dataset/TerrainDataset.h"
#include "tools/ToolLogging.h"

#include <gdal.h>
#include <ogr_spatialref.h>

#include <boost/program_options.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>

namespace po = boost::program_options;

namespace {

// Degrees in WGS84, the system main transforms them from; the name becomes the feature's "name"
// property.
struct Summit {
  const char* name;
  double lat, lon;
};

const Summit kSummits[] = {
    {"Blanca Peak", 37.5775, -105.4856},
    {"Ellingwood Point", 37.5826, -105.4925},
    {"Little Bear Peak", 37.5667, -105.4972},
    {"Mount Lindsey", 37.5836, -105.4447},
};

// The model's height in the pixel that holds the point (the model is a
// plain latitude and longitude grid), or NaN outside it.
double modelHeight(GDALDatasetH model, double lat, double lon) {
  // GDAL's affine terms: gt[0] and gt[3] are the outer corner of the first pixel, gt[1] and gt[5]
  // the steps per column and row, gt[5] being negative when rows run southwards.
  double gt[6];
  if (GDALGetGeoTransform(model, gt) != CE_None)
    return std::nan("");
  // floor, not a bare cast: a point 0.4 pixel west of the grid gives -0.4, which a cast would turn
  // into column 0, while floor gives -1 and the range check refuses it. With gt[3] = 38 and gt[5]
  // = -0.01, latitude 37.5775 gives 42.25, so row 42.
  const int px = int(std::floor((lon - gt[0]) / gt[1]));
  const int py = int(std::floor((lat - gt[3]) / gt[5]));
  if (px < 0 || py < 0 || px >= GDALGetRasterXSize(model) || py >= GDALGetRasterYSize(model))
    return std::nan("");
  float value = 0;
  if (GDALRasterIO(GDALGetRasterBand(model, 1), GF_Read, px, py, 1, 1, &value, 1, 1, GDT_Float32, 0, 0) != CE_None)
    return std::nan("");
  return value;
}

// Escapes quotes and backslashes alone, so the text must hold no control characters, as the names
// in kSummits do not.
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

} // namespace

// Returns 2 for a bad command line and 1 for data that cannot be read or written. A summit that is
// skipped does not change the 0.
int main(int argc, char** argv) {
  std::string dem, dataset, output;
  double zScale = 1.0;
  po::options_description options("korvane-sample-summits options");
  options.add_options()
      ("help,h", "show this help")
      ("dem", po::value(&dem)->required(), "the sample's elevation model (latitude and longitude grid)")
      ("z-scale", po::value(&zScale), "heights to metres (0.3048 for feet)")
      ("dataset", po::value(&dataset)->required(), "the sample dataset, path without suffix")
      ("output,o", po::value(&output)->required(), "GeoJSON file to write")
      ("verbose,v", "show the engine's information lines");
  po::variables_map vm;
  try {
    po::store(po::parse_command_line(argc, argv, options), vm);
    // Help is answered before notify, which throws when a required option is missing and would
    // make a lone --help fail.
    if (vm.count("help")) {
      std::cout << options << "\n";
      return 0;
    }
    // Only here do the parsed values reach dem, zScale, dataset and output.
    po::notify(vm);
  } catch (const std::exception& e) {
    std::cerr << "korvane-sample-summits: " << e.what() << "\n" << options << "\n";
    return 2;
  }
  toollog::showEngineInfo(vm.count("verbose") != 0);

  // The region's extent: the geometry channel's grid, in its UTM zone.
  TerrainQuadtreeHeader header;
  {
    // Declared before the dataset that points to it, so it is destroyed after it. The header lives
    // outside the block and outlasts both.
    PipelineContext pipeline;
    TerrainDataset terrain(&pipeline);
    if (!terrain.open(dataset) || !terrain.get_header("geometry", header)) {
      std::cerr << "korvane-sample-summits: cannot read the geometry channel of " << dataset << "\n";
      return 1;
    }
    terrain.close();
  }
  if (header.projection.kind != PROJECTION_UTM) {
    std::cerr << "korvane-sample-summits: the sample is not in a UTM projection\n";
    return 1;
  }
  // Copied out first: the header is packed, its doubles may sit unaligned.
  const double originX = header.geoTransform.originX, extentX = header.geoTransform.extentX;
  const double originY = header.geoTransform.originY, extentY = header.geoTransform.extentY;
  // An extent may be negative: origin 4170000 with extent -20000 spans 4150000 to 4170000.
  const double minX = std::min(originX, originX + extentX), maxX = std::max(originX, originX + extentX);
  const double minY = std::min(originY, originY + extentY), maxY = std::max(originY, originY + extentY);

  OGRSpatialReference wgs84, utm;
  wgs84.SetWellKnownGeogCS("WGS84");
  // Without this GDAL 3 would expect latitude first; the loop passes longitude as x.
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  utm.SetWellKnownGeogCS("WGS84");
  // SetUTM asks whether the zone is northern, hence the inverted flag.
  utm.SetUTM(header.projection.utmZone(), header.projection.utmSouthern() ? FALSE : TRUE);
  utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> toUtm(OGRCreateCoordinateTransformation(&wgs84, &utm));

  GDALAllRegister();
  GDALDatasetH model = GDALOpen(dem.c_str(), GA_ReadOnly);
  if (!model || !toUtm) {
    std::cerr << "korvane-sample-summits: cannot read " << dem << "\n";
    return 1;
  }
  std::ostringstream json;
  // The default six digits would write -105.4856 as -105.486, some 35 metres off.
  json << std::setprecision(10) << "{\"type\": \"FeatureCollection\", \"features\": [";
  int written = 0;
  for (const Summit& s : kSummits) {
    // Transform overwrites its arguments, so it gets copies; the degrees in s are still needed for
    // the height and the output.
    double x = s.lon, y = s.lat;
    if (!toUtm->Transform(1, &x, &y) || x < minX || x > maxX || y < minY || y > maxY) {
      LOG_INFO(0, s.name << " lies outside the sample region");
      continue;
    }
    const double height = modelHeight(model, s.lat, s.lon) * zScale;
    // NaN survives the scaling, so this one test covers every failure in modelHeight; JSON has no
    // way to write NaN.
    if (std::isnan(height)) {
      std::cerr << "korvane-sample-summits: warning: no model height at " << s.name << "\n";
      continue;
    }
    // The counter is 0 for the first feature written, which therefore gets no comma, even when
    // earlier summits were skipped.
    json << (written++ ? ",\n" : "\n") << " {\"type\": \"Feature\", \"properties\": {\"name\": "
         << jsonString(s.name) << ", \"ele\": " << height << "}, \"geometry\": {\"type\": \"Point\", "
         << "\"coordinates\": [" << s.lon << ", " << s.lat << ", " << height << "]}}";
  }
  json << "\n]}\n";
  GDALClose(model);
  std::ofstream out(output, std::ios::trunc);
  out << json.str();
  // Closing flushes the buffer, so a write that fails only then, as on a full disk, still shows in
  // the stream's state below.
  out.close();
  if (!out) {
    std::cerr << "korvane-sample-summits: cannot write " << output << "\n";
    return 1;
  }
  return 0;
}
