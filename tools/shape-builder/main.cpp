// korvane-shape-builder: makes a shape collection (.toc, .idx, .dat) from any
// vector file OGR reads.
//
//   korvane-shape-builder summits.geojson -o out/summits --name name
//       --field HEIGHT=ele:real --set COLOR=#ff8000 --group Summits
//
// Warnings and errors always; a summary and the engine's information lines
// only with --verbose.

#include "ShapeBuilder.h"
#include "tools/ToolLogging.h"

#include <boost/program_options.hpp>

#include <iostream>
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

} // namespace

int main(int argc, char** argv) {
  BuildOptions o;
  std::vector<std::string> fields, constants;
  std::string group, languages, nameField, colorField, sizeField, iconField;
  po::options_description options("korvane-shape-builder options");
  options.add_options()
      ("help,h", "show this help")
      ("input,i", po::value(&o.input)->required(), "vector file (shapefile, GeoJSON, GPX, GeoPackage, ...)")
      ("output,o", po::value(&o.output)->required(), "output path without suffix: <output>.toc, .idx, .dat")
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
      ("group", po::value(&group), "group path of the shapes, \"/\"-separated (default: the root)")
      ("z-field", po::value(&o.zField), "attribute that gives points their height (GPX: ele)")
      ("group-field", po::value(&o.groupField), "attribute whose value adds sub-groups below --group")
      ("languages", po::value(&languages), "KEY,KEY,...: write a TOC2 with the tree under each "
                                           "(upper-case language) key; default: TOC1")
      ("source-srs", po::value(&o.sourceSrs), "spatial reference of the input, e.g. EPSG:4326; "
                                              "needed when it carries none (a shapefile "
                                              "without .prj)")
      ("target-srs", po::value(&o.targetSrs), "collection reference: utm (the zone of the data's "
                                              "centre, default), source, or anything OGR reads")
      ("collection", po::value(&o.collection), "collection number, the upper 16 bits of the ids")
      ("first-id", po::value(&o.firstId), "id of the first shape (default 1)")
      ("verbose,v", "show a summary and the engine's information lines");
  po::positional_options_description positional;
  positional.add("input", 1);
  po::variables_map vm;
  try {
    po::store(po::command_line_parser(argc, argv).options(options).positional(positional).run(), vm);
    if (vm.count("help")) {
      std::cout << options << "\n";
      return 0;
    }
    po::notify(vm);
  } catch (const std::exception& e) {
    std::cerr << "korvane-shape-builder: " << e.what() << "\n" << options << "\n";
    return 2;
  }
  const bool verbose = vm.count("verbose") != 0;
  toollog::showEngineInfo(verbose);
  auto bad = [](const std::string& what) {
    std::cerr << "korvane-shape-builder: bad " << what << "\n";
    return 2;
  };
  for (const std::string& text : fields) {
    FieldMapping m;
    if (!parseFieldMapping(text, m))
      return bad("--field " + text + " (TARGET=SOURCE[:type])");
    o.fields.push_back(m);
  }
  for (const std::string& text : constants) {
    FieldConstant c;
    if (!parseFieldConstant(text, c))
      return bad("--set " + text + " (TARGET=VALUE[:type])");
    o.constants.push_back(c);
  }
  const std::pair<const char*, std::string*> shortcuts[] = {
      {"NAME", &nameField}, {"COLOR", &colorField}, {"SIZE", &sizeField}, {"ICON", &iconField}};
  for (const auto& s : shortcuts)
    if (!s.second->empty())
      o.fields.push_back({s.first, *s.second, -1});
  o.nameSource = nameField;
  o.copyFields = vm.count("copy-fields") != 0;
  for (const std::string& part : splitList(group, '/'))
    o.group.push_back(part);
  o.languages = splitList(languages, ',');
  if (o.collection > 0xFFFF)
    return bad("--collection (0 to 65535)");

  BuildResult result;
  std::string error;
  if (!buildShapeCollection(o, result, error)) {
    std::cerr << "korvane-shape-builder: " << error << "\n";
    return 1;
  }
  if (result.shapes == 0 && result.skipped > 0) {
    std::cerr << "korvane-shape-builder: every feature of " << o.input << " was skipped; no shapes\n";
    return 1;
  }
  if (result.shapes == 0)
    std::cerr << "korvane-shape-builder: warning: no shapes in " << o.input << "\n";
  if (verbose)
    std::cout << "Wrote " << o.output << ".toc, .idx and .dat: " << result.shapes << " shapes, "
              << result.templates << " templates, " << result.skipped << " skipped; "
              << result.spatialReference << "\n";
  return 0;
}
