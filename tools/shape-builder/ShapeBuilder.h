#pragma once
// Turns a vector file that OGR reads (shapefile, GeoJSON, GPX, GeoPackage,
// ...) into a shape collection: every feature with a geometry becomes a
// shape whose record carries the mapped attributes and the geometry in the
// collection's spatial reference. One template per geometry type. Only
// what the viewer draws is written: points (icons) and line strings with
// heights (bands); polygons become the lines of their rings, multi-part
// geometries their parts.

#include "ShapeCollectionWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace shapebuilder {

struct FieldMapping {
  std::string target;  // field name in the collection (NAME, COLOR, SIZE, ...)
  std::string source;  // attribute of the input
  int type = -1;       // shptoc::ShapeTemplate::FieldType, or -1: from the input's field
};

struct FieldConstant {
  std::string target;
  std::string value;
  int type = 4;        // string unless told
};

struct BuildOptions {
  std::string input;
  std::vector<std::string> layers;     // empty: every layer
  std::string output;                  // base path: <output>.toc, .idx, .dat
  std::vector<FieldMapping> fields;
  std::vector<FieldConstant> constants;
  bool copyFields = false;             // every input attribute under its own name too
  std::string nameSource;              // entry names; default: the source of NAME
  std::vector<std::string> group;      // group path of every shape
  std::string groupField;              // an attribute whose value adds a sub-group
  std::string zField;                  // an attribute that gives points their height
  // An elevation model that gives shapes without heights the ground's:
  // flat lines are refused without one, flat points stand at 0.
  std::string heightsFrom;
  std::vector<std::string> languages;  // TOC2 keys; none: TOC1
  std::string sourceSrs;               // when the input carries none (default WGS84)
  std::string targetSrs = "utm";       // "utm": the zone of the data's centre; "source"
  std::uint32_t collection = 0;        // upper 16 bits of every id
  std::uint32_t firstId = 1;

  // How shapes look where no mapping or constant gives the field: ICON of
  // points, SIZE and COLOR of every shape, and the shape's innermost group
  // as its CATEGORY. Empty or 0: the field is not written.
  std::string defaultIcon;
  double defaultSize = 0;
  std::string defaultColor;
  bool categoryFromGroup = false;
  // Points' icons stand on the point and stay whole however near the
  // camera comes, unless ICON_HOEHE or DIST_OUT is mapped or set: the
  // viewer's defaults raise an icon 100 m above its point (which then seems
  // to stand north of it from a camera looking north) and hide it within
  // 500 m of the camera, fading it in over the next 500.
  bool iconsOnTheirPoint = false;
  // The viewer draws a line while the camera is within "DISTANCE" of the
  // centre of the line's box. Unless DISTANCE is mapped or set, each line
  // gets one that shows it wherever the camera is within this many metres
  // of any part of it; 0 writes none (the viewer's default, 20 km from
  // the centre).
  double lineReach = 20000;
  // New vertices that laying lines on the ground may add to the whole
  // collection; lines beyond it keep fewer.
  std::size_t drapedVertexBudget = std::size_t(2) << 20;
};

struct BuildResult {
  unsigned shapes = 0;
  unsigned templates = 0;
  unsigned skipped = 0;
  unsigned draped = 0;                 // parts given the ground's heights
  unsigned cutVertices = 0;            // vertices of lines cut off at the model's edge
  std::string spatialReference;
  // The first group of every shape's path, in the order met; shapes at
  // the root count in rootShapes.
  std::vector<std::string> topGroups;
  unsigned rootShapes = 0;
};

// False with `error` set when the input cannot be read or the output not
// written. Features it cannot use are skipped with a warning.
bool buildShapeCollection(const BuildOptions& options, BuildResult& result, std::string& error);

// The layers of a vector file and each one's attribute names; false with
// `error` when it cannot be opened.
struct InputLayer {
  std::string name;
  std::vector<std::string> attributes;
};
bool describeInput(const std::string& path, std::vector<InputLayer>& layers, std::string& error);

// The group paths a build with these options files shapes under, each once
// in the order met: the options' group, followed by the parts of each
// feature's --group-field value. Read before the build, so that what the
// groups clash with is refused before anything is made; false with `error`
// when the input cannot be opened.
bool plannedGroupPaths(const BuildOptions& options, std::vector<std::vector<std::string>>& paths,
                       std::string& error);

// Parses "TARGET=SOURCE[:int|real|string]" and "TARGET=VALUE[:type]".
bool parseFieldMapping(const std::string& text, FieldMapping& mapping);
bool parseFieldConstant(const std::string& text, FieldConstant& constant);

} // namespace shapebuilder
