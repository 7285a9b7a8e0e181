#pragma once
// Trails and routes over a handful of places: every place is joined to the
// nearest place already joined by a straight trail (a tree, so between two
// places there is exactly one way), and every ordered pair of places gets
// its route over the trails between them. Written as the routing service
// reads them: the trails as GeoJSON lines (for the shape builder), the
// possible targets and the routes as its two XML files, and the routing
// graph over the trails (places as vertices, trails as edges both ways).

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace routinggraph {

struct Place {
  std::string id; // the places' main identifier in the shape database
  double latitude = 0.0;
  double longitude = 0.0;
  double height = 0.0; // metres
};

struct Trail {
  std::string partId; // "trail-<n>", from 1
  std::size_t from = 0, to = 0; // indices of the places it joins
  double length = 0.0; // metres on the ground, ignoring the climb
};

// The tree of trails, one fewer than the places, in the order they were
// laid (each from a joined place to a new one).
std::vector<Trail> layTrails(const std::vector<Place>& places);

// The trails between two places, in travel order, each with whether it is
// walked backwards (from its `to` to its `from`).
struct Step {
  std::size_t trail = 0;
  bool backwards = false;
};
std::vector<Step> wayBetween(const std::vector<Place>& places, const std::vector<Trail>& trails, std::size_t from,
                             std::size_t to);

// Minutes for a walk: 4 km/h on the flat, and an hour for each 400 m of climb.
double walkingMinutes(double length, double climb);

// The point features of a GeoJSON file (read through OGR): the attribute
// `idField` as the identifier, the point's latitude and longitude, and the
// attribute `heightField` (else the point's own height). False with `error`
// when the file cannot be read or holds fewer than two places.
bool readPlaces(const std::string& file, const std::string& idField, const std::string& heightField,
                std::vector<Place>& places, std::string& error);

// The ground's height in metres at a latitude and longitude, none off the
// model.
using GroundHeight = std::function<std::optional<double>(double latitude, double longitude)>;

// An elevation model on a plain latitude and longitude grid, read through
// GDAL: the height of the pixel that holds a point, times a scale. One
// handle; one thread.
class GridHeights {
public:
  GridHeights() = default;
  ~GridHeights();
  GridHeights(const GridHeights&) = delete;
  GridHeights& operator=(const GridHeights&) = delete;
  // False with `error` when the file is no georeferenced raster.
  bool open(const std::string& path, double scale, std::string& error);
  std::optional<double> at(double latitude, double longitude) const;

private:
  void* m_model = nullptr; // GDALDatasetH
  double m_transform[6] = {0, 1, 0, 0, 0, 1};
  double m_scale = 1.0;
};

// Writes trails.geojson, routing_targets.xml, routing_routes.xml,
// routing_graph.csv and routing_graph_vertex_pos.csv into `folder` (which
// exists). Each trail line stops a fifth of its length, at most 200 m,
// short of its places (a trail longer than 240 m) and has a point every
// `spacing` metres or closer, at the ground's height where `ground` knows it (without `ground`, or off
// it, the line runs straight between its places' heights).
bool writePlaceRoutes(const std::vector<Place>& places, const std::string& folder, double spacing,
                      const GroundHeight& ground, std::string& error);

} // namespace routinggraph
