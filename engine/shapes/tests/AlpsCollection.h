/*
 * Turns coordinates into WKT, the WKT into WKB, and the WKB plus field values into one encoded
 * record per shape, gathered in a collection that is written to disk last. Adding a shape encodes
 * it at once with the template stored under its index, so templates have to be in place before the
 * first shape; the constructor keeps that order. Tests may add further shapes until they write the
 * collection.
 */
#pragma once
// A small ski-area collection in UTM zone 32 written with the shape
// builder's writer: three points (one a hut under the aggregated Food/Huts)
// and two lifts, one of them with an icon a quarter along its length. Tests
// add shapes or spoil records before writing it.

#include "ShapeCollectionWriter.h"

#include <ogr_geometry.h>

#include <boost/filesystem/operations.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace alps {

constexpr const char* kSrs = "+proj=utm +zone=32 +ellps=WGS84 +datum=WGS84 +units=m +no_defs";
// Near Bolzano: about 11.3 E, 46.5 N.
constexpr double kEast = 680000.0;
constexpr double kNorth = 5150000.0;
constexpr std::uint32_t kPointTemplate = 0;
constexpr std::uint32_t kLineTemplate = 1;

enum Id : std::uint32_t { Summit = 1, Hut = 2, Hotel = 3, ChairLift = 4, TBar = 5 };

// Text that OGR cannot parse yields an empty string, so a mistyped geometry shows up as a record
// without geometry bytes.
inline std::string wkbOf(const std::string& wkt) {
  OGRGeometry* geometry = nullptr;
  OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &geometry);
  if (!geometry)
    return std::string();
  std::string bytes(geometry->WkbSize(), '\0');
  // Little-endian, with the older type codes that mark a z value by the high bit. That matches the
  // templates' geometry types: a point is 1, with z 0x80000001.
  geometry->exportToWkb(wkbNDR, reinterpret_cast<unsigned char*>(&bytes[0]), wkbVariantOldOgc);
  // createFromWkt hands the geometry to the caller, so it is released here once its bytes are
  // copied.
  OGRGeometryFactory::destroyGeometry(geometry);
  return bytes;
}

// std::to_string writes six decimals, so 1000 becomes "1000.000000" and anything finer than a
// millionth is lost.
inline std::string point(double e, double n, double z) {
  return "POINT (" + std::to_string(e) + " " + std::to_string(n) + " " + std::to_string(z) + ")";
}

// Each point needs at least two values, x and y; a third is written as z, and further ones are
// ignored.
inline std::string line(const std::vector<std::vector<double>>& points) {
  std::string text = "LINESTRING (";
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i)
      text += ",";
    text += std::to_string(points[i][0]) + " " + std::to_string(points[i][1]);
    if (points[i].size() > 2)
      text += " " + std::to_string(points[i][2]);
  }
  return text + ")";
}

inline shptoc::ShapeTemplate pointTemplate() {
  shptoc::ShapeTemplate t;
  t.fieldDefs()["NAME"] = {shptoc::ShapeTemplate::String, 0, 0};
  t.fieldDefs()["ICON"] = {shptoc::ShapeTemplate::String, 0, 0};
  t.fieldDefs()["ICON_LABEL"] = {shptoc::ShapeTemplate::String, 0, 0};
  t.fieldDefs()["FLY"] = {shptoc::ShapeTemplate::Real, 0, 0};
  t.setGeometryType(0x80000001u);
  return t;
}

inline shptoc::ShapeTemplate lineTemplate() {
  shptoc::ShapeTemplate t;
  t.fieldDefs()["NAME"] = {shptoc::ShapeTemplate::String, 0, 0};
  t.fieldDefs()["ICON"] = {shptoc::ShapeTemplate::String, 0, 0};
  t.fieldDefs()["ICON_POS"] = {shptoc::ShapeTemplate::Real, 0, 0};
  t.fieldDefs()["XML_GID"] = {shptoc::ShapeTemplate::Integer, 0, 0};
  t.fieldDefs()["SECTION"] = {shptoc::ShapeTemplate::Integer, 0, 0};
  t.setGeometryType(0x80000002u);
  return t;
}

struct Collection {
  explicit Collection(const std::string& key = "DE", const std::string& srs = kSrs) : key(key) {
    collection.toc().setSpatialReference(srs);
    collection.toc().shapeTemplates()[kPointTemplate] = pointTemplate();
    collection.toc().shapeTemplates()[kLineTemplate] = lineTemplate();
    addPoint(Summit, {"Peaks"}, "Gipfel", kEast, kNorth, 1000, {{"FLY", 123.0}});
    addPoint(Hut, {"Food", "Huts"}, "Alm", kEast + 300, kNorth + 200, 1800);
    addPoint(Hotel, {"Hotels"}, "Hotel Post", kEast - 500, kNorth - 400, 1200, {{"ICON", std::string("hotel")},
                                                                                 {"ICON_LABEL", std::string("Post")}});
    // The line runs 20 m east, so ICON_POS 0.25 falls 5 m from its start, midway between the first
    // two vertices.
    addLine(ChairLift, {"Lifts", "Chair lifts"}, "Sessel",
            {{kEast, kNorth, 1500}, {kEast + 10, kNorth, 1500}, {kEast + 20, kNorth, 1500}},
            {{"ICON", std::string("lift")}, {"ICON_POS", 0.25}, {"XML_GID", 17}});
    addLine(TBar, {"Lifts", "T-bar"}, "Schlepp", {{kEast, kNorth + 100, 1400}, {kEast + 200, kNorth + 300, 1600}});
  }

  // The name goes into both the entry and the NAME field, replacing a NAME passed in values. To
  // make the two differ, call add directly.
  void addPoint(std::uint32_t id, const std::vector<std::string>& path, const std::string& name, double e, double n,
                double z, shapebuilder::FieldValues values = {}) {
    values["NAME"] = name;
    add(id, path, name, kPointTemplate, values, point(e, n, z));
  }
  void addLine(std::uint32_t id, const std::vector<std::string>& path, const std::string& name,
               const std::vector<std::vector<double>>& points, shapebuilder::FieldValues values = {}) {
    values["NAME"] = name;
    add(id, path, name, kLineTemplate, values, line(points));
  }
  // An empty groupKey files the shape under the collection's own key.
  void add(std::uint32_t id, const std::vector<std::string>& path, const std::string& name, std::uint32_t templ,
           const shapebuilder::FieldValues& values, const std::string& wkt, const std::string& groupKey = "") {
    const shptoc::ShapeTemplate& t = collection.toc().shapeTemplates()[templ];
    collection.addShape(groupKey.empty() ? key : groupKey, path, name, id, templ,
                        shapebuilder::encodeRecord(t, values, wkbOf(wkt)));
  }

  // <folder>/<base>.toc, .idx and .dat.
  void write(const boost::filesystem::path& folder, const std::string& base = "alps") const {
    boost::filesystem::create_directories(folder);
    // Only the collection's own key decides this argument; a groupKey given to add has no
    // influence.
    collection.write((folder / base).string(), key.empty() ? 1 : 2);
  }

  std::string key;
  // A test that replaces this with a fresh collection loses the spatial reference and templates
  // too, and must set them again before adding shapes.
  shapebuilder::ShapeCollection collection;
};

} // namespace alps
