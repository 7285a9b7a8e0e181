/*
 * Fills the inherited targets and routes tables from two XML documents. open loads both into
 * memory before either parser runs, so a document that fails to load leaves the tables as they
 * were. parseTargets gathers end points under their start point, while parseRoutes has parseRoute
 * fill one record per route and files it under a key taken from that record.
 */
#include "engine/shapes/routing/StaticRouting.h"

#include <pugixml.hpp>

bool StaticRouting::open(const boost::filesystem::path& targetsPath, const boost::filesystem::path& routesPath) {
  pugi::xml_document targetsDocument;
  if (!targetsDocument.load_file(targetsPath.c_str()))
    return false;
  pugi::xml_document routesDocument;
  if (!routesDocument.load_file(routesPath.c_str()))
    return false;
  parseTargets(targetsDocument);
  parseRoutes(routesDocument);
  return true;
}

void StaticRouting::parseTargets(const pugi::xml_document& document) {
  const pugi::xml_node top = document.child("possible_targets");
  for (pugi::xml_node connection : top.children("connection")) {
    const std::string source = connection.child("source").attribute("db_id").as_string();
    // operator[] creates the entry, so a source without target elements still appears with an
    // empty list, and a source named in two connections gets both sets of ends in one list.
    std::vector<std::string>& ends = targets[source];
    for (pugi::xml_node target : connection.children("target"))
      ends.emplace_back(target.attribute("db_id").as_string());
  }
}

void StaticRouting::parseRoutes(const pugi::xml_document& document) {
  const pugi::xml_node top = document.child("routes");
  for (pugi::xml_node route : top.children("route")) {
    RouteData data;
    parseRoute(route, data);
    // The key copies its texts out of data before the move assignment takes them, since std::move
    // itself is only a cast. A second route with the same source, target and difficulty replaces
    // the first.
    routes[RouteKey(data.source, data.target, data.difficulty)] = std::move(data);
  }
}

void StaticRouting::parseRoute(const pugi::xml_node& route, RouteData& data) {
  const pugi::xml_node segment = route.child("segment");
  const pugi::xml_node meta = segment.child("meta");
  data.source = meta.child("source").attribute("db_id").as_string();
  data.target = meta.child("target").attribute("db_id").as_string();
  const pugi::xml_node info = meta.child("info");
  data.lengthSlope = info.attribute("length_slope").as_double();
  data.durationSlope = info.attribute("duration_slope").as_double();
  data.lengthLift = info.attribute("length_lift").as_double();
  data.durationLift = info.attribute("duration_lift").as_double();
  data.lengthBus = info.attribute("length_bus").as_double();
  data.durationBus = info.attribute("duration_bus").as_double();
  data.difficulty = info.attribute("difficulty").as_int();
  for (pugi::xml_node partNode : segment.child("parts").children("part")) {
    RoutingNS::RoutePart part;
    part.partId = partNode.attribute("r_id").as_string();
    part.segmentLength = partNode.attribute("segment_length").as_double();
    part.segmentDuration = partNode.attribute("segment_duration").as_double();
    part.startHeight = partNode.attribute("start_height").as_double();
    part.endHeight = partNode.attribute("end_height").as_double();
    data.parts.push_back(std::move(part));
  }
}
