/*
 * Joins a set of places into one network of footpaths and writes it as a GeoJSON map layer, two
 * XML route files and two CSV graph files. Places read from a vector source go to the writer,
 * which first lays a tree of trails over them, nearest pairs first. That tree feeds every output:
 * the drawn lines take heights from a ground lookup, the routes are found by searching the tree
 * for each ordered pair of places, and the graph holds one edge per trail. Trails refer to places
 * by index, so the list must keep its order throughout.
 */
#include "PlaceRoutes.h"

#include "RoutingGraphWriter.h"

#include <gdal.h>
#include <ogr_api.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>

namespace routinggraph {

namespace {

// Metres, so trail lengths, the gap and the point spacing are in metres too.
constexpr double kEarthRadius = 6371000.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTrailGap = 200.0; // metres, at most

// Great-circle distance on a sphere by the haversine formula; the heights of the places play no
// part in it.
double groundDistance(const Place& a, const Place& b) {
  const double lat1 = a.latitude * kPi / 180, lat2 = b.latitude * kPi / 180;
  const double dLat = lat2 - lat1, dLon = (b.longitude - a.longitude) * kPi / 180;
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(lat1) * std::cos(lat2) * std::sin(dLon / 2) * std::sin(dLon / 2);
  // Rounding can lift the root a hair above 1 for places on opposite sides of the globe, and asin
  // would then return NaN.
  return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\')
      out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      std::ostringstream code;
      code << "\\u" << std::hex << std::setw(4) << std::setfill('0') << int(c);
      out += code.str();
      continue;
    }
    out += c;
  }
  return out + "\"";
}

bool writeFile(const std::string& path, const std::string& text, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so the check below also catches a write that fails only at the
  // end, as well as a file that never opened.
  out.close();
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// A trail is named by the two places it joins, which read the same in
// every language of the interface.
std::string trailName(const Place& a, const Place& b) { return a.id + " \u2013 " + b.id; }

} // namespace

GridHeights::~GridHeights() {
  if (m_model)
    GDALClose(static_cast<GDALDatasetH>(m_model));
}

bool GridHeights::open(const std::string& path, double scale, std::string& error) {
  GDALAllRegister();
  GDALDatasetH model = GDALOpen(path.c_str(), GA_ReadOnly);
  // The null test must come first, as the other two calls need an open dataset.
  if (!model || GDALGetGeoTransform(model, m_transform) != CE_None || GDALGetRasterCount(model) < 1) {
    if (model)
      GDALClose(model);
    error = "cannot read the elevation model " + path;
    return false;
  }
  // From here the handle belongs to this object and the destructor closes it; the failure path
  // above closes its own.
  m_model = model;
  m_scale = scale;
  return true;
}

// Reads the one cell that holds the point, without blending neighbours, and returns nothing when
// no model is open, the point is off the grid or the read fails.
std::optional<double> GridHeights::at(double latitude, double longitude) const {
  if (!m_model)
    return std::nullopt;
  GDALDatasetH model = static_cast<GDALDatasetH>(m_model);
  // Only the origin and cell size are used, so the grid must run along longitude and latitude.
  // With origin -106 and cells of 0.01, longitude -105.975 falls in column 2. Rounding down rather
  // than towards zero keeps a point just west of the grid at -1 instead of letting it into column
  // 0.
  const double px = std::floor((longitude - m_transform[0]) / m_transform[1]);
  const double py = std::floor((latitude - m_transform[3]) / m_transform[5]);
  // Written as a negated range test so that NaN coordinates are refused too.
  if (!(px >= 0 && py >= 0 && px < GDALGetRasterXSize(model) && py < GDALGetRasterYSize(model)))
    return std::nullopt;
  float value = 0;
  if (GDALRasterIO(GDALGetRasterBand(model, 1), GF_Read, int(px), int(py), 1, 1, &value, 1, 1, GDT_Float32, 0, 0) !=
      CE_None)
    return std::nullopt;
  return double(value) * m_scale;
}

// Grows a tree from the first place: each round adds the shortest link between a joined and an
// unjoined place (Prim's method). N places give N - 1 trails, every place can be reached, and
// there are no loops, which wayBetween relies on. On equal distances the pair met first wins, so
// the order of the places can affect the result.
std::vector<Trail> layTrails(const std::vector<Place>& places) {
  std::vector<Trail> trails;
  if (places.size() < 2)
    return trails;
  std::vector<bool> joined(places.size(), false);
  joined[0] = true;
  for (std::size_t n = 1; n < places.size(); ++n) {
    double best = std::numeric_limits<double>::infinity();
    std::size_t from = 0, to = 0;
    for (std::size_t a = 0; a < places.size(); ++a)
      for (std::size_t b = 0; joined[a] && b < places.size(); ++b)
        if (!joined[b] && groundDistance(places[a], places[b]) < best) {
          best = groundDistance(places[a], places[b]);
          from = a;
          to = b;
        }
    joined[to] = true;
    trails.push_back({"trail-" + std::to_string(n), from, to, best});
  }
  return trails;
}

std::vector<Step> wayBetween(const std::vector<Place>& places, const std::vector<Trail>& trails, std::size_t from,
                             std::size_t to) {
  // Breadth first from `from`; in a tree the first way found is the only one.
  std::vector<int> cameBy(places.size(), -1);
  std::vector<bool> seen(places.size(), false);
  std::vector<std::size_t> queue{from};
  seen[from] = true;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::size_t at = queue[head];
    for (std::size_t t = 0; t < trails.size(); ++t) {
      // A trail can be walked from either end; one that doesn't touch this place yields the place
      // itself and is skipped below.
      const std::size_t next = trails[t].from == at ? trails[t].to : trails[t].to == at ? trails[t].from : at;
      if (next == at || seen[next])
        continue;
      seen[next] = true;
      cameBy[next] = int(t);
      queue.push_back(next);
    }
  }
  std::vector<Step> steps;
  // An empty way means either the same place or no connection; the caller skips both alike.
  if (from == to || !seen[to])
    return steps;
  for (std::size_t at = to; at != from;) {
    const Trail& trail = trails[std::size_t(cameBy[at])];
    // The way is traced from its end, so standing at a trail's `from` here means it is walked from
    // `to` to `from`. With trails 0-1 and 0-2, the way from 1 to 2 is the first trail backwards,
    // then the second forwards.
    steps.push_back({std::size_t(cameBy[at]), trail.from == at});
    at = trail.from == at ? trail.to : trail.from;
  }
  std::reverse(steps.begin(), steps.end());
  return steps;
}

// Walking at 4 km an hour plus an hour for each 400 m climbed; descent neither adds nor saves
// time. 2000 m with 100 m of climb takes 30 + 15 = 45 minutes, and 30 the other way.
double walkingMinutes(double length, double climb) { return length / 4000.0 * 60.0 + std::max(0.0, climb) / 400.0 * 60.0; }

bool readPlaces(const std::string& file, const std::string& idField, const std::string& heightField,
                std::vector<Place>& places, std::string& error) {
  places.clear();
  GDALAllRegister();
  GDALDatasetH source = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!source) {
    error = "cannot read " + file;
    return false;
  }
  for (int l = 0; l < GDALDatasetGetLayerCount(source); ++l) {
    OGRLayerH layer = GDALDatasetGetLayer(source, l);
    OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
      OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
      const int idIndex = OGR_F_GetFieldIndex(feature, idField.c_str());
      const int heightIndex = OGR_F_GetFieldIndex(feature, heightField.c_str());
      // Flattening the type lets points with a height pass as well as plain ones. Features of
      // other shapes, or without an id, are left out silently.
      if (geometry && wkbFlatten(OGR_G_GetGeometryType(geometry)) == wkbPoint && idIndex >= 0 &&
          OGR_F_IsFieldSetAndNotNull(feature, idIndex)) {
        Place place;
        place.id = OGR_F_GetFieldAsString(feature, idIndex);
        // X and Y are taken as they stand, with no reprojection, so the source must be in degrees
        // of longitude and latitude.
        place.longitude = OGR_G_GetX(geometry, 0);
        place.latitude = OGR_G_GetY(geometry, 0);
        // A missing or null height field falls back to the point's own Z, which is 0 for a flat
        // point.
        place.height = heightIndex >= 0 && OGR_F_IsFieldSetAndNotNull(feature, heightIndex)
                           ? OGR_F_GetFieldAsDouble(feature, heightIndex)
                           : OGR_G_GetZ(geometry, 0);
        if (!place.id.empty())
          places.push_back(place);
      }
      // The geometry is borrowed from the feature, so the feature may go only after the
      // coordinates are read.
      OGR_F_Destroy(feature);
    }
  }
  GDALClose(source);
  if (places.size() < 2) {
    error = file + " holds " + std::to_string(places.size()) + " places with '" + idField + "'; routes need two";
    return false;
  }
  return true;
}

// The folder must already exist. Files are written one after another, so a failure leaves the
// earlier ones in place.
bool writePlaceRoutes(const std::vector<Place>& places, const std::string& folder, double spacing,
                      const GroundHeight& ground, std::string& error) {
  const std::vector<Trail> trails = layTrails(places);
  // Keeps a zero or negative spacing from breaking the division into pieces below.
  spacing = std::max(1.0, spacing);

  std::ostringstream json;
  // The default of six digits would round a longitude such as -105.4856 to three decimals, roughly
  // a hundred metres.
  json << std::setprecision(10) << "{\"type\": \"FeatureCollection\", \"features\": [";
  for (std::size_t t = 0; t < trails.size(); ++t) {
    const Place& a = places[trails[t].from];
    const Place& b = places[trails[t].to];
    // The line stops short of its places, so that a click on a place picks
    // the place rather than the trail that leads there.
    // Far enough that the place's icon, which stands over its point, does
    // not lie on the trail's end seen from afar.
    const double gap = trails[t].length > 240.0 ? std::min(kTrailGap, trails[t].length / 5) / trails[t].length : 0.0;
    // A 500 m trail loses a fifth at each end, leaving 300 m; at a spacing of 80 that makes 4
    // pieces and 5 points. At least one piece keeps a trail of zero length from dividing by zero.
    const int pieces = std::max(1, int(std::ceil(trails[t].length * (1 - 2 * gap) / spacing)));
    json << (t ? ",\n" : "\n") << " {\"type\": \"Feature\", \"properties\": {\"r_id\": " << jsonString(trails[t].partId)
         << ", \"name\": " << jsonString(trailName(a, b))
         << "}, \"geometry\": {\"type\": \"LineString\", \"coordinates\": [";
    for (int i = 0; i <= pieces; ++i) {
      // The fraction is measured along the whole trail, gaps included, so the fallback height
      // below matches the point's true position between the places.
      const double f = gap + (1 - 2 * gap) * double(i) / pieces;
      const double lon = a.longitude + (b.longitude - a.longitude) * f;
      const double lat = a.latitude + (b.latitude - a.latitude) * f;
      std::optional<double> height = ground ? ground(lat, lon) : std::nullopt;
      if (!height)
        height = a.height + (b.height - a.height) * f;
      json << (i ? ", " : "") << "[" << lon << ", " << lat << ", " << *height << "]";
    }
    json << "]}}";
  }
  json << "\n]}\n";
  if (!writeFile(folder + "/trails.geojson", json.str(), error))
    return false;

  pugi::xml_document targets;
  pugi::xml_node possible = targets.append_child("possible_targets");
  pugi::xml_document routes;
  pugi::xml_node routeList = routes.append_child("routes");
  for (std::size_t from = 0; from < places.size(); ++from) {
    pugi::xml_node connection = possible.append_child("connection");
    connection.append_child("source").append_attribute("db_id") = places[from].id.c_str();
    for (std::size_t to = 0; to < places.size(); ++to) {
      const std::vector<Step> steps = wayBetween(places, trails, from, to);
      if (steps.empty())
        continue;
      // Target and route are added in the same pass, so both files list the same pairs. Each
      // direction gets its own route, since the climb differs.
      connection.append_child("target").append_attribute("db_id") = places[to].id.c_str();
      pugi::xml_node segment = routeList.append_child("route").append_child("segment");
      pugi::xml_node meta = segment.append_child("meta");
      meta.append_child("source").append_attribute("db_id") = places[from].id.c_str();
      meta.append_child("target").append_attribute("db_id") = places[to].id.c_str();
      pugi::xml_node info = meta.append_child("info");
      pugi::xml_node parts = segment.append_child("parts");
      double length = 0, duration = 0;
      for (const Step& step : steps) {
        const Trail& trail = trails[step.trail];
        // A trail walked backwards swaps its end heights, which turns climb into descent in the
        // minutes.
        const double start = places[step.backwards ? trail.to : trail.from].height;
        const double end = places[step.backwards ? trail.from : trail.to].height;
        const double minutes = walkingMinutes(trail.length, end - start);
        pugi::xml_node part = parts.append_child("part");
        part.append_attribute("r_id") = trail.partId.c_str();
        part.append_attribute("segment_length") = trail.length;
        part.append_attribute("segment_duration") = minutes;
        part.append_attribute("start_height") = start;
        part.append_attribute("end_height") = end;
        length += trail.length;
        duration += minutes;
      }
      // Walked, not skied: the slope totals stand for the whole way.
      info.append_attribute("length_slope") = length;
      info.append_attribute("duration_slope") = duration;
      info.append_attribute("length_lift") = 0;
      info.append_attribute("duration_lift") = 0;
      info.append_attribute("length_bus") = 0;
      info.append_attribute("duration_bus") = 0;
      info.append_attribute("difficulty") = 0;
    }
  }
  // If the targets can't be saved, the routes aren't attempted.
  if (!targets.save_file((folder + "/routing_targets.xml").c_str()) ||
      !routes.save_file((folder + "/routing_routes.xml").c_str())) {
    error = "cannot write the route files into " + folder;
    return false;
  }

  std::vector<EdgeRecord> edges;
  for (const Trail& trail : trails) {
    EdgeRecord edge;
    // Graph vertices are numbered from 1, and must match the p + 1 given to the vertex records
    // below.
    edge.source = trail.from + 1;
    edge.target = trail.to + 1;
    edge.length = trail.length;
    edge.startHeight = places[trail.from].height;
    edge.endHeight = places[trail.to].height;
    edge.duration = walkingMinutes(trail.length, edge.endHeight - edge.startHeight);
    edge.cost1 = edge.cost2 = edge.cost3 = edge.duration;
    // One edge serves both directions: the swapped heights give the time for walking it from
    // target to source.
    edge.reverseCost = walkingMinutes(trail.length, edge.startHeight - edge.endHeight);
    edge.partId = trail.partId;
    edges.push_back(edge);
  }
  std::vector<VertexRecord> vertices;
  for (std::size_t p = 0; p < places.size(); ++p)
    vertices.push_back({p + 1, float(places[p].latitude), float(places[p].longitude)});
  return writeFile(folder + "/routing_graph.csv", edgeFileText(edges), error) &&
         writeFile(folder + "/routing_graph_vertex_pos.csv", vertexFileText(vertices), error);
}

} // namespace routinggraph
