#pragma once
// The partner's stored information documents and the records read from
// them. The documents are parsed again on every query; only the lift and
// slope indexes, the ski-resort names and a one-entry lookup cache are kept
// between calls.
//
// Not locked: the partner client holds its data lock around every call.

#include "engine/server/VMRecords.h"

#include <json/value.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace server_communication {

class VMInformation {
public:
  enum Kind { Lifts, Slopes, Weather, Webcams };

  // language: "en", "de" or "it"; anything else reads as "en".
  VMInformation(const std::string& language, int minRegionID, int maxRegionID);

  const std::string& language() const { return m_language; }
  int minRegionID() const { return m_minRegionID; }
  int maxRegionID() const { return m_maxRegionID; }

  // The codes under which the partner serves region r's documents.
  const std::vector<std::string>& regionCodes(int region) const;
  // Makes room for a document per code of every region (full information).
  void allocateRegionDocuments();
  // The stored document of a kind, region and code index; null when never loaded.
  Json::Value& document(Kind kind, int region, std::size_t codeIndex);
  const Json::Value& document(Kind kind, int region, std::size_t codeIndex) const;
  bool hasRegionDocuments() const { return !m_liftDocuments.empty(); }
  Json::Value& skiDocument() { return m_skiDocument; }

  // Region queries; a region outside the stored documents gives nothing.
  // Conversion and JSON type errors leave as exceptions.
  std::vector<VMRegionLiftData> getLiftData(int region);
  std::vector<VMRegionSlopeData> getSlopeData(int region);
  std::vector<VMRegionWeatherData> getWeatherData(int region) const;
  std::vector<VMRegionWebcamData> getWebcamData(int region) const;
  std::vector<VMSkiCircuit> getRegionSkiCircuits(int circuitRegion) const;
  std::vector<VMNewsItem> getNews() const;

  VMLift getLift(const std::string& rid);
  VMSlope getSlope(const std::string& rid);
  std::string getSkiresortName(const std::string& rid) const;
  std::string translateColor(const std::string& key) const;

  void resetLiftAccess();
  void resetSlopeAccess();

  // Walks a whole-feed document ("lifts" or "slopes" array per area) and
  // hands each item with an integer rid to visit(id, state). Items and areas
  // of the wrong shape are skipped, as is an item whose visit throws.
  static void forEachOpenState(const Json::Value& document, const char* itemsName,
                               const std::function<void(int, unsigned char)>& visit);

  // The open-state code of a state text.
  static std::int32_t openStateCode(const std::string& text);

private:
  VMLift readLift(const Json::Value& lift) const;
  VMSlope readSlope(const Json::Value& slope) const;
  bool readWeather(const Json::Value& area, VMRegionWeatherData& record) const;
  // The stored documents of a kind and region that hold an array "skiareas",
  // in code order.
  std::vector<const Json::Value*> areaDocuments(Kind kind, int region) const;
  std::vector<std::vector<Json::Value>>& documents(Kind kind);
  const std::vector<std::vector<Json::Value>>& documents(Kind kind) const;

  std::string m_language;
  int m_minRegionID;
  int m_maxRegionID;
  std::map<std::string, std::map<std::string, std::string>> m_colorTranslations;
  std::vector<std::vector<std::string>> m_regionCodes;
  Json::Value m_skiDocument;
  std::vector<std::vector<Json::Value>> m_weatherDocuments;
  std::vector<std::vector<Json::Value>> m_webcamDocuments;
  std::vector<std::vector<Json::Value>> m_liftDocuments;
  std::vector<std::vector<Json::Value>> m_slopeDocuments;
  std::map<std::string, VMLift> m_lifts;
  std::map<std::string, VMSlope> m_slopes;
  std::map<std::string, std::string> m_skiresortNames;
  std::string m_lastLiftRid;
  VMLift m_lastLift;
  std::string m_lastSlopeRid;
  VMSlope m_lastSlope;
};

// The area's region id: the digits of its "rid" text; throws bad_lexical_cast
// when there are none.
int areaRegionID(const Json::Value& area);

} // namespace server_communication
