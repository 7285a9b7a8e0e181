/*
 * Turns plain structs with ready defaults into JSON texts, and a log-in result into a SOAP answer.
 * A caller sets the fields its test is about and passes lists of structs to a document function,
 * which builds a Json::Value tree and ends in writeJson. Functions such as liftItem hold the
 * member names of one entry, the document functions the nesting around it. The log-in takes two
 * steps: loginProfile writes the profile as JSON, and loginReply escapes and wraps that text.
 * Nothing checks the values, so odd ones can be written too.
 */
#pragma once
// The documents a ski-area partner's information service and log-in write,
// built from small descriptions. The fake partner server, the tests, the
// fuzz seeds and the benchmarks all start from these.

#include <json/value.h>
#include <json/writer.h>

#include <string>
#include <utility>
#include <vector>

namespace fakes {

// Texts in the partner's three languages: "en" as given, "de" and "it"
// marked with their language.
inline Json::Value languages(const std::string& english) {
  // "Lift" becomes "Lift", "Lift (de)" and "Lift (it)", so a test can see which language was read.
  // An empty text still gets its marks in "de" and "it".
  Json::Value value(Json::objectValue);
  value["en"] = english;
  value["de"] = english + " (de)";
  value["it"] = english + " (it)";
  return value;
}

// Empty indentation puts the document on one line. Object members come out sorted by name, so the
// order of assignment in the builders has no effect on the text.
inline std::string writeJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// Only rid lacks a default. Season dates use a 12-hour clock with AM or PM and opening times a
// 24-hour one; both are written as plain text, unchanged.
struct PartnerLift {
  std::string rid;
  std::string state = "opened";
  std::string number = "1";
  std::string name = "Lift";
  std::string resortRid = "A";
  std::string resortName = "Resort A";
  unsigned pid = 1;
  unsigned capacity = 2400;
  std::string lifttypeRid = "3";
  std::string seasonStart = "Dec 5, 2016 9:30:00 AM";
  std::string seasonEnd = "Apr 17, 2017 4:00:00 PM";
  std::string openingStart = "08:30";
  std::string openingEnd = "16:45";
  std::string infoText = "\nRuns daily\n";
};

// slopetype is free text here; bigSlopesFeed uses "easy", "medium" and "hard".
struct PartnerSlope {
  std::string rid;
  std::string state = "opened";
  std::string number = "1";
  std::string name = "Slope";
  std::string slopetype = "medium";
  unsigned pid = 1;
};

// One shape for lifts, slopes and webcams. An area without items is still written, with an empty
// array.
template <typename T> struct PartnerArea {
  std::string rid;
  std::vector<T> items;
};

inline Json::Value liftItem(const PartnerLift& lift) {
  Json::Value item(Json::objectValue);
  item["rid"] = lift.rid;
  item["pid"] = lift.pid;
  item["state"] = lift.state;
  item["number"] = lift.number;
  item["name"] = languages(lift.name);
  item["info-text"] = languages(lift.infoText);
  // This must be a reference, as a copy would leave the item without its data. The member starts
  // as null and turns into an object with the first assignment.
  Json::Value& data = item["data"];
  data["capacity"] = lift.capacity;
  data["opening-times"]["start"] = lift.openingStart;
  data["opening-times"]["end"] = lift.openingEnd;
  data["season"]["start"] = lift.seasonStart;
  data["season"]["end"] = lift.seasonEnd;
  item["lifttype"]["rid"] = lift.lifttypeRid;
  // The name stays the same whatever lifttypeRid says, so a test can only tell types apart by rid.
  item["lifttype"]["name"] = languages("Chair lift");
  item["skiresort"]["rid"] = lift.resortRid;
  item["skiresort"]["name"] = languages(lift.resortName);
  return item;
}

// Slopes carry no info text, data or resort, unlike lifts.
inline Json::Value slopeItem(const PartnerSlope& slope) {
  Json::Value item(Json::objectValue);
  item["rid"] = slope.rid;
  item["pid"] = slope.pid;
  item["state"] = slope.state;
  item["number"] = slope.number;
  item["name"] = languages(slope.name);
  item["slopetype"] = slope.slopetype;
  return item;
}

inline std::string liftsDocument(const std::vector<PartnerArea<PartnerLift>>& areas) {
  Json::Value document(Json::objectValue);
  // The array is set explicitly, so that an empty list of areas is written as [] and not as null.
  Json::Value& list = document["skiareas"] = Json::Value(Json::arrayValue);
  for (const auto& area : areas) {
    Json::Value value(Json::objectValue);
    value["rid"] = area.rid;
    Json::Value& lifts = value["lifts"] = Json::Value(Json::arrayValue);
    for (const auto& lift : area.items)
      lifts.append(liftItem(lift));
    // append copies the value, so the area's lifts have to be complete before this line.
    list.append(value);
  }
  return writeJson(document);
}

inline std::string slopesDocument(const std::vector<PartnerArea<PartnerSlope>>& areas) {
  Json::Value document(Json::objectValue);
  Json::Value& list = document["skiareas"] = Json::Value(Json::arrayValue);
  for (const auto& area : areas) {
    Json::Value value(Json::objectValue);
    value["rid"] = area.rid;
    Json::Value& slopes = value["slopes"] = Json::Value(Json::arrayValue);
    for (const auto& slope : area.items)
      slopes.append(slopeItem(slope));
    list.append(value);
  }
  return writeJson(document);
}

// Icons are written as text, while depths, wind speeds and temperatures are written as numbers.
struct PartnerWeather {
  std::string areaRid;
  std::string name = "Area";
  // Forecast date text and value text ("3 sunny"), in the "en" object; the
  // other languages get the same entries.
  std::vector<std::pair<std::string, std::string>> forecast;
  unsigned slopesOpened = 12;
  unsigned slopesTotal = 20;
  std::string mountainIcon = "4";
  unsigned mountainSnowDepth = 120;
  double mountainWindspeed = 25.5;
  double mountainTemperature = -7.5;
  std::string valleyIcon = "2";
  unsigned valleySnowDepth = 40;
  double valleyWindspeed = 5;
  double valleyTemperature = 1.5;
};

inline std::string weatherDocument(const std::vector<PartnerWeather>& areas) {
  Json::Value document(Json::objectValue);
  Json::Value& list = document["skiareas"] = Json::Value(Json::arrayValue);
  for (const auto& area : areas) {
    Json::Value value(Json::objectValue);
    value["rid"] = area.areaRid;
    value["name"] = languages(area.name);
    Json::Value& weather = value["weather"];
    // An object keyed by the date text: of two entries with the same date the last one wins, and
    // the order of the vector is lost. Without entries it is written as {}.
    Json::Value forecast(Json::objectValue);
    for (const auto& entry : area.forecast)
      forecast[entry.first] = entry.second;
    for (const char* language : {"en", "de", "it"})
      weather["forecast"][language] = forecast;
    weather["slopes-opened"] = area.slopesOpened;
    weather["slopes-total"] = area.slopesTotal;
    Json::Value& mountain = weather["weather-stations"]["mountain"];
    mountain["icon"] = area.mountainIcon;
    mountain["snow-depth"] = area.mountainSnowDepth;
    mountain["windspeed"] = area.mountainWindspeed;
    mountain["temperature"] = area.mountainTemperature;
    Json::Value& valley = weather["weather-stations"]["valley"];
    valley["icon"] = area.valleyIcon;
    valley["snow-depth"] = area.valleySnowDepth;
    valley["windspeed"] = area.valleyWindspeed;
    valley["temperature"] = area.valleyTemperature;
    list.append(value);
  }
  return writeJson(document);
}

struct PartnerWebcam {
  std::string name = "Cam";
  std::string type = "Image";
  std::string image = "https://cams.example.org/top.jpg";
  std::string iframe = "https://cams.example.org/live";
  std::string feratelId = "77";
};

inline std::string webcamsDocument(const std::vector<PartnerArea<PartnerWebcam>>& areas) {
  Json::Value document(Json::objectValue);
  Json::Value& list = document["skiareas"] = Json::Value(Json::arrayValue);
  for (const auto& area : areas) {
    Json::Value value(Json::objectValue);
    value["rid"] = area.rid;
    Json::Value& webcams = value["webcams"] = Json::Value(Json::arrayValue);
    for (const auto& webcam : area.items) {
      Json::Value item(Json::objectValue);
      item["name"] = languages(webcam.name);
      item["webcamType"] = webcam.type;
      item["original-image"] = webcam.image;
      // The iframe link goes through languages, so its "de" form ends in " (de)", while the image
      // is one link for all languages.
      item["iframe"] = languages(webcam.iframe);
      item["feratelId"] = webcam.feratelId;
      webcams.append(item);
    }
    list.append(value);
  }
  return writeJson(document);
}

struct PartnerCircuit {
  std::string name;  // English
  std::string state = "opened";
  std::string updateDate = "Jan 2, 2017 8:00:00 AM";
  std::string infoText = "Info";
};

// The key becomes the member name in the news object and is not repeated inside the entry.
struct PartnerNews {
  std::string key;
  std::string date;
  std::string headline = "Headline";
  std::string image = "https://news.example.org/1.jpg";
};

// Circuits go out as an array in the given order, but news as an object sorted by key.
inline std::string skiDocument(const std::vector<PartnerCircuit>& circuits, const std::vector<PartnerNews>& news) {
  Json::Value document(Json::objectValue);
  Json::Value& list = document["ski-circuits"] = Json::Value(Json::arrayValue);
  for (const auto& circuit : circuits) {
    Json::Value item(Json::objectValue);
    item["name"] = languages(circuit.name);
    item["info-text"] = languages(circuit.infoText);
    item["update-date"] = circuit.updateDate;
    item["state"] = circuit.state;
    list.append(item);
  }
  Json::Value& items = document["news"] = Json::Value(Json::objectValue);
  for (const auto& entry : news) {
    Json::Value item(Json::objectValue);
    item["date"] = entry.date;
    item["headline"] = languages(entry.headline);
    // All texts derive from the headline: "Snow" gives "Snow title", "Snow short" and "Snow
    // detail", each then marked by language.
    item["title"] = languages(entry.headline + " title");
    item["short-text"] = languages(entry.headline + " short");
    item["detail-text"] = languages(entry.headline + " detail");
    item["image"] = entry.image;
    // A second entry with the same key replaces the first, so keys must differ for both to appear.
    items[entry.key] = item;
  }
  return writeJson(document);
}

// A whole feed of n lifts (or slopes) spread over `areas` areas, every
// `closedEvery`th one closed; ids count from `firstId`.
inline std::string bigLiftsFeed(unsigned n, unsigned areas, unsigned firstId = 1, unsigned closedEvery = 3) {
  // With n = 10, areas = 3 and the defaults, area "1" gets rids 1, 4, 7 and 10, area "2" gets 2, 5
  // and 8, and area "3" gets 3, 6 and 9. Both areas and closedEvery divide the index, so neither
  // may be 0 once n is above 0.
  std::vector<PartnerArea<PartnerLift>> list(areas);
  for (unsigned a = 0; a < areas; ++a)
    list[a].rid = std::to_string(a + 1);
  for (unsigned i = 0; i < n; ++i) {
    PartnerLift lift;
    lift.rid = std::to_string(firstId + i);
    lift.pid = i;
    // Numbers repeat, as lift 97 has "0" again; only rid and pid tell the lifts apart.
    lift.number = std::to_string(i % 97);
    // Counted by index and not by rid, so the first lift is closed whatever firstId is. In the
    // example above rids 1, 4, 7 and 10 are closed, which is the whole of area "1".
    lift.state = i % closedEvery == 0 ? "closed" : "opened";
    lift.name = "Lift " + std::to_string(i);
    lift.resortRid = "R" + std::to_string(i % 7);
    list[i % areas].items.push_back(lift);
  }
  return liftsDocument(list);
}

// Ids start at 1 here as in bigLiftsFeed, so pass another firstId when lifts and slopes must not
// share rids.
inline std::string bigSlopesFeed(unsigned n, unsigned areas, unsigned firstId = 1, unsigned closedEvery = 4) {
  std::vector<PartnerArea<PartnerSlope>> list(areas);
  for (unsigned a = 0; a < areas; ++a)
    list[a].rid = std::to_string(a + 1);
  for (unsigned i = 0; i < n; ++i) {
    PartnerSlope slope;
    slope.rid = std::to_string(firstId + i);
    slope.pid = i;
    slope.number = std::to_string(i % 53);
    slope.state = i % closedEvery == 0 ? "closed" : "opened";
    slope.name = "Slope " + std::to_string(i);
    // The types cycle with the index: slopes 0, 1 and 2 are easy, medium and hard, and 3 is easy
    // again.
    slope.slopetype = i % 3 == 0 ? "easy" : i % 3 == 1 ? "medium" : "hard";
    list[i % areas].items.push_back(slope);
  }
  return slopesDocument(list);
}

// ---- log-in ----

inline std::string xmlText(const std::string& text) {
  std::string out;
  // Each character is handled once, so the "&" of an entity just added is not escaped again.
  // Quotes stay as they are, which suits element text but not attribute values.
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// The SOAP answer around a result text.
inline std::string loginReply(const std::string& resultText, const std::string& prefix = "soap") {
  // The prefix stands in the tags and in the namespace declaration alike, so another prefix means
  // the same to a reader that resolves namespaces. The result is escaped and arrives as one text,
  // even if it contains tags.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><" + prefix + ":Envelope xmlns:" + prefix +
         "=\"http://www.w3.org/2003/05/soap-envelope\"><" + prefix +
         ":Body><CheckStdLoginResponse xmlns=\"https://myvalmora.partner.korvane.invalid/\"><CheckStdLoginResult>" +
         xmlText(resultText) + "</CheckStdLoginResult></CheckStdLoginResponse></" + prefix + ":Body></" + prefix +
         ":Envelope>";
}

// A profile as the log-in's result text; errorCode as JSON (number or text).
inline std::string loginProfile(const Json::Value& errorCode, const std::string& errorText,
                                const std::string& guid = "5c1e0d3a-guid") {
  Json::Value profile(Json::objectValue);
  profile["id_errore"] = errorCode;
  // An empty text leaves the member out altogether instead of writing an empty one.
  if (!errorText.empty())
    profile["errore"] = errorText;
  // Ids come in both kinds, numbers here and in id_lang but text in id_region, so a reader has to
  // accept either.
  profile["id_persona"] = 4711;
  profile["persona_guid"] = guid;
  profile["email"] = "eva@example.org";
  profile["firstname"] = "Eva";
  profile["lastname"] = "Rossi";
  profile["dateofbirth"] = "1990-04-01";
  profile["gender"] = "f";
  profile["id_region"] = "4";
  profile["country"] = "IT";
  profile["area"] = "North";
  profile["id_lang"] = 2;
  profile["lang"] = "it";
  profile["registrationdate"] = "2016-01-01";
  profile["lastlogindate"] = "2016-12-05";
  return writeJson(profile);
}

} // namespace fakes
