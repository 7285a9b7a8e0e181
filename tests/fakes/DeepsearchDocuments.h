/*
 * Builds each document by joining strings, with plain structs as input and no shared state.
 * Strings from the structs pass through xmlEscape or jsonEscape on their way into a document, so
 * descriptions hold raw text. An XML document starts with the prolog and a root element that
 * declares the namespaces, on which the prefixed elements inside it depend. The sample functions
 * and the default member values give inputs that fit together: the default diary day, for example,
 * lies in an area of sampleRegions.
 */
#pragma once
// The XML documents of the partner's route and diary service and the JSON
// reply of the partner's log-in, written from small descriptions. The fake
// service, the tests, the fuzz seeds and the benchmarks all start from these.

#include <string>
#include <vector>

namespace fakes {

// Escapes both kinds of quotes as well, so one function serves element text and attribute values.
// It reads the source one character at a time and never rereads its output, so the ampersand of an
// entity it wrote is not escaped again. Bytes of UTF-8 sequences pass through unchanged.
inline std::string xmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&apos;"; break;
    default: out += c;
    }
  }
  return out;
}

// Begins with a space, so calls can be chained straight after an element name. Only the value is
// escaped; the name must already be valid XML.
inline std::string attribute(const std::string& name, const std::string& value) {
  return " " + name + "=\"" + xmlEscape(value) + "\"";
}

// Returns a plain C string: one side of a + must be a std::string before it can be joined to a
// literal.
inline const char* deepsearchProlog() { return "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n"; }
// Belongs in the root element of each document. The xsi prefix is needed for the xsi:type
// attribute that favoritesDocument writes.
inline std::string deepsearchNamespaces() {
  return attribute("xmlns:snow", "http://schema.example.org/schema/DEEP.snow") +
         attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
}

// An area without subareas is valid input; regionsDocument then leaves out the subareas element
// altogether.
struct DeepsearchArea {
  std::string id;
  std::string name;
  std::vector<std::string> subareas;
};

struct DeepsearchRegion {
  std::string id;
  std::string name;
  std::vector<DeepsearchArea> areas;
};

// Covers the cases a reader has to handle: a region with several areas and one with a single area,
// an area with subareas and others without, and a name outside ASCII.
// DeepsearchServer::serveFavorites also walks this list to decide which folders accept a POST, so
// a new area here adds a path there.
inline std::vector<DeepsearchRegion> sampleRegions() {
  return {{"tirol", "Tirol", {{"stubai", "Stubai", {"Gletscher", "Tal"}}, {"oetz", "Ötztal", {}}}},
          {"salzburg", "Salzburg", {{"gastein", "Gastein", {}}}}};
}

// Flags and scale factor are the same constants for every area; only ids, names and subareas come
// from the input. A region without areas still gets an empty areas element.
inline std::string regionsDocument(const std::vector<DeepsearchRegion>& regions) {
  std::string out = deepsearchProlog();
  out += "<snow:regions" + deepsearchNamespaces() + ">\n";
  for (const auto& region : regions) {
    out += " <snow:region" + attribute("id", region.id) + attribute("name", region.name) +
           attribute("link", "https://partner.example.org/" + region.id) + ">\n  <snow:areas>\n";
    for (const auto& area : region.areas) {
      out += "   <snow:area" + attribute("id", area.id) + attribute("name", area.name) +
             attribute("incompleteWarning", "1") + attribute("recommendationsEnabled", "true") +
             attribute("diaryResultsEnabled", "false") + attribute("scaleFactor", "1.25") + ">";
      // With sampleRegions, "stubai" gets a subareas element with two entries, while "oetz" gets
      // none.
      if (!area.subareas.empty()) {
        out += "<snow:subareas>";
        for (const auto& subarea : area.subareas)
          out += "<snow:subarea>" + xmlEscape(subarea) + "</snow:subarea>";
        out += "</snow:subareas>";
      }
      out += "</snow:area>\n";
    }
    out += "  </snow:areas>\n </snow:region>\n";
  }
  out += "</snow:regions>\n";
  return out;
}

struct DeepsearchTopicRoute {
  std::string id;
  std::string name;
  std::string description;
};

// An empty list gives a root element without children, which is still a well-formed document.
inline std::string topicRoutesDocument(const std::vector<DeepsearchTopicRoute>& routes) {
  std::string out = deepsearchProlog();
  out += "<snow:topicRoutes" + deepsearchNamespaces() + ">\n";
  for (const auto& route : routes)
    out += " <snow:topic-route" + attribute("id", route.id) + attribute("name", route.name) + "><snow:description>" +
           xmlEscape(route.description) + "</snow:description></snow:topic-route>\n";
  out += "</snow:topicRoutes>\n";
  return out;
}

// One ride or run between two points. The display names in the document are derived from the ids,
// so track "L1" is written with the name "Track L1" and point "P1" as "Point P1".
struct DeepsearchStep {
  std::string track;  // id of the lift or slope
  std::string from;
  std::string to;
  double duration = 0.0;  // above 0: a lift ride
  double distance = 0.0;
};

// The counts and totals are written as given and never computed from the steps. Whoever changes
// the steps must adjust them by hand, unless a contradictory document is wanted.
struct DeepsearchRoute {
  int lifts = 0;
  int slopes = 0;
  double liftsDuration = 0.0;
  double slopesDistance = 0.0;
  double slopesDuration = 0.0;
  double totalDuration = 0.0;
  std::vector<DeepsearchStep> steps;
};

// std::to_string writes six decimals; trailing zeros are cut, but one digit stays after the point.
// 7.5 goes from "7.500000" to "7.5", 2400 becomes "2400.0" and 0 becomes "0.0".
inline std::string number(double value) {
  std::string text = std::to_string(value);
  // The look at the character before the last stops the loop at "2400.0", so it can never eat into
  // the zeros of the whole part.
  while (text.size() > 1 && text.back() == '0' && text[text.size() - 2] != '.')
    text.pop_back();
  return text;
}

// A route element ("snow:route" or "snow:manualRoute") without prolog.
inline std::string routeElement(const std::string& name, const DeepsearchRoute& route) {
  std::string out = "<" + name + attribute("liftsCount", std::to_string(route.lifts)) +
                    attribute("slopesCount", std::to_string(route.slopes)) +
                    attribute("liftsDuration", number(route.liftsDuration)) +
                    attribute("slopesDistance", number(route.slopesDistance)) +
                    attribute("slopesDuration", number(route.slopesDuration)) +
                    attribute("totalDuration", number(route.totalDuration)) + "><snow:routeItems>";
  // The type hint depends on the duration alone: in sampleRoute, L1 with 7.5 is written as a lift,
  // S1 and S2 with 0 as slopes. A lift step without a duration would therefore come out as a
  // slope.
  for (const auto& step : route.steps)
    out += "<snow:routeItem" + attribute("duration", number(step.duration)) +
           attribute("distance", number(step.distance)) + attribute("significatn", "true") + "><snow:track" +
           attribute("id", step.track) + attribute("name", "Track " + step.track) + attribute("shortName", step.track) +
           attribute("typeHint", step.duration > 0 ? "lift" : "slope") + "/><snow:from" + attribute("id", step.from) +
           attribute("name", "Point " + step.from) + "/><snow:to" + attribute("id", step.to) +
           attribute("name", "Point " + step.to) + "/></snow:routeItem>";
  out += "</snow:routeItems></" + name + ">";
  return out;
}

// The totals agree with the steps: the two slopes add up to 1500 + 900 = 2400, and 7.5 for the
// lift plus 9 for the slopes makes 16.5. The lift's own 900 is not part of slopesDistance.
inline DeepsearchRoute sampleRoute() {
  DeepsearchRoute route;
  route.lifts = 1;
  route.slopes = 2;
  route.liftsDuration = 7.5;
  route.slopesDistance = 2400;
  route.slopesDuration = 9;
  route.totalDuration = 16.5;
  // Each step starts at the point where the one before it ended, from P1 to P4.
  route.steps = {{"L1", "P1", "P2", 7.5, 900}, {"S1", "P2", "P3", 0, 1500}, {"S2", "P3", "P4", 0, 900}};
  return route;
}

inline std::string routeDocument(const DeepsearchRoute& route) {
  // routeElement knows nothing of namespaces, as it also writes the nested manualRoute. Here the
  // route is the root, so its opening "<snow:route" is cut off and written again with the
  // declarations behind it; the rest of the element follows unchanged.
  std::string element = routeElement("snow:route", route);
  // The parentheses make a std::string first; joining the prolog directly to the literal would add
  // two pointers and not compile.
  return deepsearchProlog() + ("<snow:route" + deepsearchNamespaces()) + element.substr(std::string("<snow:route").size());
}

// The route sits inside the topicRoute root as snow:manualRoute and uses the namespaces declared
// there, so it needs no declarations of its own.
inline std::string topicRouteDetailDocument(const std::string& id, const std::string& description,
                                            const DeepsearchRoute& route) {
  return std::string(deepsearchProlog()) + "<snow:topicRoute" + deepsearchNamespaces() + attribute("id", id) +
         "><snow:description>" + xmlEscape(description) + "</snow:description>" +
         routeElement("snow:manualRoute", route) + "</snow:topicRoute>\n";
}

// The part of a log-in reply that tests vary; loginReply fills in address and dates with
// constants.
struct PartnerUser {
  int id = 5;
  std::string email = "eva@example.org";
  std::string firstName = "Eva";
  std::string lastName = "Berg";
  std::string token = "t";
};

// Handles quotes and backslashes only. Control characters such as line breaks pass through as they
// are, so the text must not contain them if the reply is to be valid JSON.
inline std::string jsonEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out;
}

// The id is written as a number, the other values as strings. The token stands beside the user
// object, not inside it.
inline std::string loginReply(const PartnerUser& user) {
  return "{\"user\":{\"id\":" + std::to_string(user.id) + ",\"email\":\"" + jsonEscape(user.email) +
         "\",\"salutation\":\"Frau\",\"firstname\":\"" + jsonEscape(user.firstName) + "\",\"lastname\":\"" +
         jsonEscape(user.lastName) +
         "\",\"address\":\"Weg 1\",\"zip\":\"6020\",\"city\":\"Innsbruck\",\"country\":\"AT\","
         "\"lastLoginDate\":\"2016-12-01\",\"registrationDate\":\"2015-01-02\"},\"token\":\"" +
         jsonEscape(user.token) + "\"}";
}

} // namespace fakes

namespace fakes {

// One ski day of the diary list with its details document.
struct DeepsearchRide {
  std::string trackId;
  std::string start;  // ISO 8601 as the service writes it
  std::string end;
};

// Feeds two documents: diaryInfosDocument writes the identifying fields and listSlopeDistance,
// diaryDocument the measurements and rides. The details document does not repeat the day or area;
// only its path from diaryDetailsPath ties it to the list entry.
struct DeepsearchDiaryDay {
  std::string day = "2016-03-12T00:00:00";
  std::string customer = "pistora";
  std::string region = "tirol";
  std::string area = "stubai";
  std::string device = "dev-1";
  std::string created = "2016-03-13T08:00:00";
  // Differs from slopeDistance, 4000 by default, so a test can tell whether a value came from the
  // list or from the details.
  int listSlopeDistance = 100;
  // Details: speeds in metres per second, heights and distances in metres.
  double averageSpeed = 5;
  double topSpeed = 20;
  int elevationLiftUpHill = 800;
  int elevationUpHill = 50;
  int elevationSlopeDownHill = 700;
  int elevationDownHill = 60;
  int distance = 1000;
  int slopeDistance = 4000;
  int uphillDistance = 2500;
  int downhillDistance = 5000;
  int activeSlopeTime = 3600;
  // When false, the whole track-usage-times element is left out, even if rides are present. When
  // true with no rides, an empty element is written, so a reader can be tested with both forms.
  bool withRides = true;
  std::vector<DeepsearchRide> rides;
};

inline std::string textElement(const std::string& name, const std::string& text) {
  return "<" + name + ">" + xmlEscape(text) + "</" + name + ">";
}

inline std::string diaryInfosDocument(const std::vector<DeepsearchDiaryDay>& days) {
  std::string out = deepsearchProlog();
  out += "<snow:diaryInfos" + deepsearchNamespaces() + ">\n";
  for (const auto& day : days)
    out += " <snow:diary-info>" + textElement("snow:day", day.day) + textElement("snow:customerId", day.customer) +
           textElement("snow:regionId", day.region) + textElement("snow:areaId", day.area) +
           textElement("snow:created", day.created) + textElement("snow:deviceId", day.device) +
           textElement("snow:slopeDistance", std::to_string(day.listSlopeDistance)) + "</snow:diary-info>\n";
  out += "</snow:diaryInfos>\n";
  return out;
}

inline std::string diaryDocument(const DeepsearchDiaryDay& day) {
  std::string out = deepsearchProlog();
  out += "<snow:diary" + deepsearchNamespaces() + ">" + textElement("snow:averageSpeed", number(day.averageSpeed)) +
         textElement("snow:topSpeed", number(day.topSpeed)) +
         textElement("snow:elevationLiftUpHill", std::to_string(day.elevationLiftUpHill)) +
         textElement("snow:elevationUpHill", std::to_string(day.elevationUpHill)) +
         textElement("snow:elevationSlopeDownHill", std::to_string(day.elevationSlopeDownHill)) +
         textElement("snow:elevationDownHill", std::to_string(day.elevationDownHill)) +
         textElement("snow:distance", std::to_string(day.distance)) +
         textElement("snow:slopeDistance", std::to_string(day.slopeDistance)) +
         textElement("snow:uphillDistance", std::to_string(day.uphillDistance)) +
         textElement("snow:downhillDistance", std::to_string(day.downhillDistance)) +
         textElement("snow:activeSlopeTime", std::to_string(day.activeSlopeTime));
  if (day.withRides) {
    out += "<snow:track-usage-times>";
    for (const auto& ride : day.rides)
      out += "<snow:track-usage-time" + attribute("trackId", ride.trackId) + attribute("start", ride.start) +
             attribute("end", ride.end) + "/>";
    out += "</snow:track-usage-times>";
  }
  out += "</snow:diary>\n";
  return out;
}

// The details path of a diary day: the date part of its day.
inline std::string diaryDetailsPath(int userId, const DeepsearchDiaryDay& day) {
  // The first ten characters of an ISO 8601 time are its date: "2016-03-12T00:00:00" gives a path
  // ending in "dev-1/2016-03-12". Days that differ only in their time therefore share one path.
  // The parts are inserted without URL escaping.
  return "/v2/users/" + std::to_string(userId) + "/customers/" + day.customer + "/regions/" + day.region +
         "/areas/" + day.area + "/diaries/devices/" + day.device + "/" + day.day.substr(0, 10);
}

// Either reference or startPoint is meant to be filled; favoritesDocument decides by these two
// which attributes it writes.
struct DeepsearchFavorite {
  std::string type;  // the "xsi:type", e.g. "snow:liftFavorite"
  std::string reference;
  std::string startPoint;
  std::string endPoint;
  std::string skill;
  std::string screenName;
  std::string lastUpdated = "2016-12-01T10:00:00+01:00";
};

// A favourite of a map object or topic route, and one of a route.
inline DeepsearchFavorite favorite(const std::string& type, const std::string& reference) {
  // The start point stays empty, which keeps the route attributes out of the document.
  DeepsearchFavorite f;
  f.type = type;
  f.reference = reference;
  return f;
}
inline DeepsearchFavorite routeFavorite(const std::string& start, const std::string& end, const std::string& skill,
                                        const std::string& screenName) {
  DeepsearchFavorite f;
  f.type = "snow:routingFavorite";
  f.startPoint = start;
  f.endPoint = end;
  f.skill = skill;
  f.screenName = screenName;
  return f;
}

// The favourites of one area; region and area are ids such as "tirol" and "stubai", not display
// names.
struct DeepsearchFavoritesFolder {
  std::string region;
  std::string area;
  std::vector<DeepsearchFavorite> favorites;
};

inline std::string favoritesDocument(const std::vector<DeepsearchFavoritesFolder>& folders) {
  std::string out = deepsearchProlog();
  out += "<snow:user-favorites" + deepsearchNamespaces() + ">\n";
  for (const auto& folder : folders) {
    out += " <snow:favorites" + attribute("region", folder.region) + attribute("area", folder.area) + ">\n";
    for (const auto& favorite : folder.favorites) {
      out += "  <snow:favorite" + attribute("xsi:type", favorite.type) +
             attribute("last-updated", favorite.lastUpdated);
      if (!favorite.reference.empty())
        out += attribute("reference", favorite.reference);
      // The start point stands for the whole group: once it is set, end point, skill and screen
      // name are written too, even if they are empty.
      if (!favorite.startPoint.empty())
        out += attribute("startPoint", favorite.startPoint) + attribute("endPoint", favorite.endPoint) +
               attribute("skill", favorite.skill) + attribute("screen-name", favorite.screenName);
      out += "/>\n";
    }
    out += " </snow:favorites>\n";
  }
  out += "</snow:user-favorites>\n";
  return out;
}

} // namespace fakes
