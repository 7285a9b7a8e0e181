// korvane-shape-builder: makes a shape collection (.toc, .idx, .dat) from any
// vector file OGR reads. The viewer draws points as icons and line strings
// with heights as bands; polygons become their outlines, and shapes
// without heights take them from --heights-from. With --add-to, the
// dataset configuration named loads the collection and shows its groups
// as layers.
//
//   korvane-shape-builder summits.geojson -o out/summits --name name
//       --field HEIGHT=ele:real --set COLOR=#ff8000 --group Summits
//       --add-to out/region.ini
//
// Warnings and errors always; a summary and the engine's information lines
// only with --verbose.

#include "CollectionCommit.h"
#include "DatasetConfiguration.h"
#include "ShapeBuilder.h"
#include "StagedOutput.h"
#include "ToolCommandLine.h"
#include "tools/ToolLogging.h"

#include <boost/filesystem.hpp>
#include <boost/program_options.hpp>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace po = boost::program_options;
using namespace shapebuilder;

namespace {

std::vector<std::string> splitList(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator))
    if (!part.empty())
      parts.push_back(part);
  return parts;
}

// "ele:float": a type after the last colon that is none of ours, unless
// the whole of SOURCE names an attribute ("name:en").
bool unknownType(const std::string& mapping, const std::vector<InputLayer>& layers, std::string& type) {
  const std::size_t eq = mapping.find('='), colon = mapping.rfind(':');
  if (eq == std::string::npos || colon == std::string::npos || colon < eq)
    return false;
  type = mapping.substr(colon + 1);
  for (const char* known : {"int", "integer", "real", "double", "string", "text"})
    if (type == known)
      return false;
  const std::string source = mapping.substr(eq + 1);
  for (const InputLayer& layer : layers)
    if (std::find(layer.attributes.begin(), layer.attributes.end(), source) != layer.attributes.end())
      return false;
  return true;
}

// What a person's shapes look like unless told: a place icon the program
// ships, the size the sample's summits have, a colour that stands out
// from the terrain's, and their group as their category.
constexpr const char* kDefaultIcon = "place.png";
constexpr double kDefaultIconSize = 400;
constexpr const char* kDefaultColor = "#d62818";
// The languages of the program's interface: the viewer files a shape
// only under the key of the language it speaks.
constexpr const char* kDefaultLanguages = "DE,EN,IT";

// The icon on the buttons of the collection's layers: the one every point
// shows, when there is one.
std::string layerIcon(const BuildOptions& o) {
  for (const FieldMapping& m : o.fields)
    if (m.target == "ICON")
      return std::string();
  for (const FieldConstant& c : o.constants)
    if (c.target == "ICON")
      return c.value;
  return o.defaultIcon;
}

} // namespace

int main(int argc, char** argv) {
  toolcli::ToolCommandLine cli("korvane-shape-builder", "[options] INPUT -o OUTPUT");
  BuildOptions o;
  std::vector<std::string> fields, constants;
  std::string group, languages = kDefaultLanguages, nameField, colorField, sizeField, iconField, addTo;
  po::options_description options("Options");
  options.add_options()
      ("input,i", po::value(&o.input)->required(), "vector file (shapefile, GeoJSON, GPX, GeoPackage, ...)")
      ("output,o", po::value(&o.output)->required(), "output path without suffix: <output>.toc, .idx, .dat; a folder: the input's name in it")
      ("layer", po::value(&o.layers)->composing(), "read only this layer; repeatable (default: all)")
      ("field", po::value(&fields)->composing(),
       "TARGET=SOURCE[:int|real|string]: the collection field TARGET (NAME, COLOR, SIZE, ICON, "
       "LINE_WIDTH, ...) from the input attribute SOURCE; repeatable")
      ("set", po::value(&constants)->composing(),
       "TARGET=VALUE[:int|real|string]: a field with the same value for every shape; repeatable")
      ("name", po::value(&nameField), "attribute for NAME and the entries' names")
      ("color", po::value(&colorField), "attribute for COLOR (\"#rrggbb\")")
      ("size", po::value(&sizeField), "attribute for SIZE")
      ("icon", po::value(&iconField), "attribute for ICON")
      ("copy-fields", "also copy every input attribute under its own name")
      ("group", po::value(&group), "group path of the shapes, \"/\"-separated (default: the input's "
                                   "name); the first group is the shapes' layer in the viewer")
      ("z-field", po::value(&o.zField), "attribute that gives points their height (GPX: ele)")
      ("heights-from", po::value(&o.heightsFrom),
       "elevation model (any raster GDAL reads, e.g. the DEM of the dataset) that gives shapes "
       "without heights the ground's: needed for lines without heights, which the viewer "
       "cannot draw otherwise")
      ("group-field", po::value(&o.groupField), "attribute whose value adds sub-groups below --group")
      ("languages", po::value(&languages), "KEY,KEY,...: the (upper-case) languages the tree is "
                                           "written under; the viewer shows the shapes only in these "
                                           "(default: DE,EN,IT, every language of its interface)")
      ("add-to", po::value(&addTo), "dataset configuration (.ini) that is to load the collection and "
                                    "show its groups as layers, on at start, in every language")
      ("plain", "no defaults for what no mapping or constant gives: without it points get the icon "
                "place.png of size 400, and every shape the colour #d62818 and its group as its "
                "CATEGORY. Lines always get a DISTANCE (unless mapped or set) that has the viewer draw "
                "them wherever the camera is within 20 km of them")
      ("source-srs", po::value(&o.sourceSrs), "spatial reference of the input, e.g. EPSG:4326; "
                                              "needed when it carries none (a shapefile "
                                              "without .prj)")
      ("target-srs", po::value(&o.targetSrs), "collection reference: utm (the zone of the data's "
                                              "centre, default), source, or anything OGR reads")
      ("collection", po::value(&o.collection), "collection number, the upper 16 bits of the ids (default: "
                                               "with --add-to one that no other collection of the "
                                               "configuration uses, else 0)")
      ("first-id", po::value(&o.firstId), "id of the first shape (default 1)")
      ("verbose,v", "show a summary and the engine's information lines");
  po::positional_options_description positional;
  positional.add("input", 1);
  po::variables_map vm;
  if (const auto exit = cli.parse(argc, argv, options, vm, &positional))
    return *exit;
  const bool verbose = vm.count("verbose") != 0;
  toollog::showEngineInfo(verbose);
  for (const std::string& text : constants) {
    FieldConstant c;
    if (!parseFieldConstant(text, c))
      return cli.refuse("--set", "'" + text + "' is not TARGET=VALUE[:int|real|string]");
    o.constants.push_back(c);
  }
  if (o.collection > 0xFFFF)
    return cli.refuse("--collection", "must lie between 0 and 65535");
  if (o.firstId < 1)
    return cli.refuse("--first-id", "must be at least 1");
  // Layers and attributes are checked before anything is written.
  std::vector<InputLayer> layers;
  std::string error;
  if (!describeInput(o.input, layers, error))
    return cli.fail(error);
  for (const std::string& wanted : o.layers)
    if (std::none_of(layers.begin(), layers.end(), [&](const InputLayer& l) { return l.name == wanted; })) {
      std::string names;
      for (const InputLayer& l : layers)
        names += (names.empty() ? "" : ", ") + l.name;
      return cli.refuse("--layer", "no layer '" + wanted + "' in " + o.input + " (layers: " + names + ")");
    }
  for (const std::string& text : fields) {
    FieldMapping m;
    std::string type;
    if (!parseFieldMapping(text, m))
      return cli.refuse("--field", "'" + text + "' is not TARGET=SOURCE[:int|real|string]");
    if (unknownType(text, layers, type))
      return cli.refuse("--field", "unknown type '" + type + "' in '" + text + "' (int, real or string)");
    o.fields.push_back(m);
  }
  const std::pair<const char*, std::string*> shortcuts[] = {
      {"NAME", &nameField}, {"COLOR", &colorField}, {"SIZE", &sizeField}, {"ICON", &iconField}};
  for (const auto& s : shortcuts)
    if (!s.second->empty())
      o.fields.push_back({s.first, *s.second, -1});
  o.nameSource = nameField;
  o.copyFields = vm.count("copy-fields") != 0;
  if (!vm.count("group"))
    group = boost::filesystem::path(o.input).stem().string();
  for (const std::string& part : splitList(group, '/'))
    o.group.push_back(part);
  o.languages = splitList(languages, ',');
  if (o.languages.empty())
    return cli.refuse("--languages", "names no language");
  for (std::string& language : o.languages)
    for (char& c : language)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!vm.count("plain")) {
    o.defaultIcon = kDefaultIcon;
    o.defaultSize = kDefaultIconSize;
    o.defaultColor = kDefaultColor;
    o.categoryFromGroup = true;
    o.iconsOnTheirPoint = true;
  }
  // Read before the work: a missing configuration stops it early.
  DatasetConfiguration configuration;
  if (!addTo.empty() && !configuration.read(addTo, error))
    return cli.fail(error);

  // A folder as the target: the collection takes the input's name there,
  // not hidden files named only by their suffixes.
  if (!o.output.empty() && (o.output.back() == '/' || boost::filesystem::is_directory(o.output)))
    o.output = (boost::filesystem::path(o.output) / boost::filesystem::path(o.input).stem()).string();
  toolcli::StagedOutput staged(cli.tool());
  // The collection's number and layers are settled with the configuration
  // before anything is built: its ids and groups must not clash with those
  // of the collections it loads already.
  if (!addTo.empty()) {
    std::optional<std::uint32_t> given;
    if (vm.count("collection"))
      given = o.collection;
    // The groups the build will make, from the input's --group-field values
    // too: their top groups become layers, and each of them must stay out
    // of the configuration's other layers.
    std::vector<std::vector<std::string>> paths;
    if (!plannedGroupPaths(o, paths, error))
      return cli.fail(error);
    std::vector<std::string> layers, categories;
    std::set<std::string> seen;
    for (const std::vector<std::string>& path : paths) {
      if (path.empty())
        continue;
      if (std::find(layers.begin(), layers.end(), path.front()) == layers.end())
        layers.push_back(path.front());
      std::string category;
      for (const std::string& part : path) {
        category += (category.empty() ? "" : "/") + part;
        if (seen.insert(category).second)
          categories.push_back(category);
      }
    }
    if (!configuration.prepareCollection(o.output, layers, given, o.collection, error, categories))
      return given && error.rfind("--collection", 0) == 0 ? cli.refuse("--collection", error.substr(error.find(": ") + 2))
                                                          : cli.fail(error);
    if (!configuration.addCollection(o.output, layers, o.languages, layerIcon(o), error) ||
        !configuration.check(error))
      return cli.fail(error);
    configuration.discardChanges();
  }
  if (!staged.prepare(toolcli::StagedOutput::folderOf(o.output), error))
    return cli.fail(error);
  const std::string output = o.output;
  o.output = staged.path(toolcli::StagedOutput::nameOf(output));
  BuildResult result;
  if (!buildShapeCollection(o, result, error))
    return cli.fail(staged.unstage(error));
  // Nothing readable came out of the input: leave no empty collection behind.
  if (result.shapes == 0 && result.skipped > 0)
    return cli.fail(staged.unstage("every feature of " + o.input + " was skipped; no shapes"));
  // A rebuild killed while it puts the files in place leaves the old
  // collection or the new one, never a mix.
  if (!commitCollection(staged, output, error))
    return cli.fail(staged.unstage(error));
  o.output = output;
  if (result.shapes == 0)
    cli.warn("no shapes in " + o.input);
  if (!addTo.empty()) {
    if (result.rootShapes > 0)
      cli.warn(std::to_string(result.rootShapes) + " shapes stand in no group, which no layer shows");
    if (!configuration.addCollection(o.output, result.topGroups, o.languages, layerIcon(o), error) ||
        !configuration.write(error))
      return cli.fail(error);
  }
  if (verbose)
    std::cout << "Wrote " << o.output << ".toc, .idx and .dat: " << result.shapes << " shapes, "
              << result.templates << " templates, " << result.skipped << " skipped; "
              << result.spatialReference << "\n";
  return 0;
}
