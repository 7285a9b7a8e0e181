/*
 * Turns the partner's JSON documents into typed records for lifts, slopes, weather, webcams, ski
 * circuits and news. Documents are stored per kind, region and code index, so
 * allocateRegionDocuments has to run before document() can hand out a slot to fill. The region
 * queries then walk the stored documents, pick the areas whose rid matches the region and build
 * fresh records. The lift and slope queries also fill the indexes by rid that getLift and getSlope
 * read, so a lookup finds just what an earlier query has read. Ski circuits and news come from one
 * separate document.
 */
#include "engine/server/VMInformation.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cctype>

namespace server_communication {

namespace {

// Member lookups that never add members: a missing one, or one of a null
// object, is null; an object expected where something else stands throws.
const Json::Value& at(const Json::Value& value, const char* key) { return value[key]; }
const Json::Value& at(const Json::Value& value, const std::string& key) { return value[key]; }

// Null gives an empty text and numbers or booleans are converted, while an array or object throws
// Json::LogicError.
std::string text(const Json::Value& value) { return value.asString(); }

// The whole text must be the number: an empty text, a blank or a trailing letter throws
// bad_lexical_cast.
template <typename T> T toInteger(const std::string& text) { return boost::lexical_cast<T>(text); }

// The lenient counterpart of toInteger, for display numbers that may hold letters: "12" gives 12,
// while "12A" or an empty text gives 0.
std::uint32_t numberOrZero(const std::string& text) {
  try {
    return boost::lexical_cast<std::uint32_t>(text);
  } catch (const boost::bad_lexical_cast&) {
    return 0;
  }
}

std::string trimLineFeeds(std::string value) {
  const std::size_t first = value.find_first_not_of('\n');
  // A text of line feeds alone has to leave here, since substr would throw when started at npos.
  if (first == std::string::npos)
    return std::string();
  const std::size_t last = value.find_last_not_of('\n');
  // For "\n\nab\n" first is 2 and last is 3, so two characters from index 2 remain; line feeds
  // inside the text stay.
  return value.substr(first, last - first + 1);
}

std::int32_t difficultyCode(const std::string& type) {
  if (type == "easy")
    return 0;
  if (type == "medium")
    return 1;
  if (type == "hard")
    return 2;
  return 3;
}

// The codes decide in getWebcamData which member holds the address; 0 stands for any other text,
// including a missing one.
std::int32_t webcamTypeCode(const std::string& type) {
  if (type == "Image")
    return 1;
  if (type == "iFrame")
    return 2;
  if (type == "Feratel")
    return 3;
  return 0;
}

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool startsWith(const std::string& value, const char* prefix) { return value.rfind(prefix, 0) == 0; }

} // namespace

// Joins all digits wherever they stand, so "A-12" and "1x2" both give 12.
int areaRegionID(const Json::Value& area) {
  std::string digits;
  for (char c : text(at(area, "rid")))
    if (c >= '0' && c <= '9')
      digits += c;
  return toInteger<int>(digits);
}

// The comparison is exact and case-sensitive, so "Opened" or a missing state counts as unknown.
std::int32_t VMInformation::openStateCode(const std::string& state) {
  if (state == "opened")
    return VMStateOpened;
  if (state == "closed")
    return VMStateClosed;
  return VMStateUnknown;
}

// m_language serves both as the member key for texts in the documents and as the row key for
// colours. English has no colour row, because the colour keys are themselves the English words.
VMInformation::VMInformation(const std::string& language, int minRegionID, int maxRegionID)
    : m_language(language == "de" || language == "it" ? language : "en"), m_minRegionID(minRegionID),
      m_maxRegionID(maxRegionID) {
  m_colorTranslations["de"] = {{"green", "grün"}, {"red", "rot"}, {"orange", "orange"}, {"violet", "violett"}};
  m_colorTranslations["it"] = {{"green", "verde"}, {"red", "rosso"}, {"orange", "arancione"}, {"violet", "viola"}};

  // The index is the region number. Region 4, for example, is served as two documents, "4a" and
  // "4b", and index 0 has no codes.
  static const std::vector<std::vector<std::string>> table = {
      {},    {"1"}, {"2"},         {"3"}, {"4a", "4b"},   {"5a", "5b"}, {"6a", "6b"},
      {"7"}, {"8a", "8b"}, {"9"}, {"10a", "10b"}, {"11"}, {"12"}};
  // One more than the highest id, so that the id itself is a valid index: 12 gives 13 entries.
  // Regions beyond the table keep an empty code list, and a negative maximum gives no entries.
  const int entries = std::max(0, m_maxRegionID + 1);
  m_regionCodes.resize(static_cast<std::size_t>(entries));
  for (int r = 0; r < entries && r < static_cast<int>(table.size()); ++r)
    m_regionCodes[static_cast<std::size_t>(r)] = table[static_cast<std::size_t>(r)];
  resetLiftAccess();
  resetSlopeAccess();
}

const std::vector<std::string>& VMInformation::regionCodes(int region) const {
  // Static, so that the reference returned for an unknown region stays valid after the call.
  static const std::vector<std::string> none;
  if (region < 0 || region >= static_cast<int>(m_regionCodes.size()))
    return none;
  return m_regionCodes[static_cast<std::size_t>(region)];
}

// Drops the region documents held so far and creates null ones in their place, two for region 4
// with its two codes. The lift and slope indexes and the ski document are left as they are.
void VMInformation::allocateRegionDocuments() {
  for (Kind kind : {Lifts, Slopes, Weather, Webcams}) {
    auto& lists = documents(kind);
    lists.clear();
    for (const auto& codes : m_regionCodes)
      lists.emplace_back(codes.size());
  }
}

std::vector<std::vector<Json::Value>>& VMInformation::documents(Kind kind) {
  switch (kind) {
  case Lifts:
    return m_liftDocuments;
  case Slopes:
    return m_slopeDocuments;
  case Weather:
    return m_weatherDocuments;
  default:
    return m_webcamDocuments;
  }
}

const std::vector<std::vector<Json::Value>>& VMInformation::documents(Kind kind) const {
  // The cast is sound because the other overload changes nothing; it just picks a member and
  // returns a reference to it.
  return const_cast<VMInformation*>(this)->documents(kind);
}

Json::Value& VMInformation::document(Kind kind, int region, std::size_t codeIndex) {
  // Both at() calls check the range and throw std::out_of_range; a negative region becomes a huge
  // index and throws too.
  return documents(kind).at(static_cast<std::size_t>(region)).at(codeIndex);
}

const Json::Value& VMInformation::document(Kind kind, int region, std::size_t codeIndex) const {
  return documents(kind).at(static_cast<std::size_t>(region)).at(codeIndex);
}

// The pointers lead into the stored lists, so they must not be kept across
// allocateRegionDocuments, which destroys those documents.
std::vector<const Json::Value*> VMInformation::areaDocuments(Kind kind, int region) const {
  std::vector<const Json::Value*> result;
  const auto& lists = documents(kind);
  if (region < 0 || region >= static_cast<int>(lists.size()))
    return result;
  for (const Json::Value& document : lists[static_cast<std::size_t>(region)]) {
    // A document that is not an object (never loaded, or a stray disk copy)
    // contributes nothing, like one without areas.
    if (!document.isObject() || !at(document, "skiareas").isArray())
      continue;
    result.push_back(&document);
  }
  return result;
}

VMLift VMInformation::readLift(const Json::Value& lift) const {
  VMLift record;
  record.name = text(at(at(lift, "name"), m_language));
  const Json::Value& lifttype = at(lift, "lifttype");
  // Strict, unlike the lift number below: a missing or non-numeric type id throws, and that ends
  // the whole getLiftData call.
  record.lifttypeId = toInteger<std::uint32_t>(text(at(lifttype, "rid")));
  record.lifttypeName = text(at(at(lifttype, "name"), m_language));
  record.rid = text(at(lift, "rid"));
  record.pid = at(lift, "pid").asUInt();
  record.number = numberOrZero(text(at(lift, "number")));
  const Json::Value& data = at(lift, "data");
  record.capacity = at(data, "capacity").asUInt();
  const Json::Value& season = at(data, "season");
  // An unreadable season date becomes not_a_date_time without an exception, whereas a non-numeric
  // opening time below throws.
  record.seasonStart = parseSuperUglyVMDateTimeString(text(at(season, "start")));
  record.seasonEnd = parseSuperUglyVMDateTimeString(text(at(season, "end")));
  const Json::Value& opening = at(data, "opening-times");
  record.openingStart = parseTimeString(text(at(opening, "start")));
  record.openingEnd = parseTimeString(text(at(opening, "end")));
  record.state = openStateCode(text(at(lift, "state")));
  record.infoText = trimLineFeeds(text(at(at(lift, "info-text"), m_language)));
  return record;
}

VMSlope VMInformation::readSlope(const Json::Value& slope) const {
  VMSlope record;
  record.name = text(at(at(slope, "name"), m_language));
  record.slopetype = text(at(slope, "slopetype"));
  record.rid = text(at(slope, "rid"));
  record.pid = at(slope, "pid").asUInt();
  record.state = openStateCode(text(at(slope, "state")));
  record.number = numberOrZero(text(at(slope, "number")));
  // Derived from the text already stored in slopetype, so "medium" gives 1 and an unlisted type
  // gives 3.
  record.difficulty = difficultyCode(record.slopetype);
  return record;
}

std::vector<VMRegionLiftData> VMInformation::getLiftData(int region) {
  // The index is about to change, so the cached lift may go stale. Dropping it first also covers a
  // query that throws after replacing some entries.
  resetLiftAccess();
  std::vector<VMRegionLiftData> result;
  for (const Json::Value* document : areaDocuments(Lifts, region)) {
    for (const Json::Value& area : at(*document, "skiareas")) {
      if (areaRegionID(area) != region)
        continue;
      // A new map per area, so a resort that appears in two areas yields two groups. Groups come
      // out in the text order of their rids, with "10" before "9".
      std::map<std::string, VMRegionLiftData> groups;
      for (const Json::Value& item : at(area, "lifts")) {
        VMLift lift = readLift(item);
        const Json::Value& resort = at(item, "skiresort");
        const std::string resortRid = text(at(resort, "rid"));
        // The first name read for a resort is kept, also across later queries.
        if (!m_skiresortNames.count(resortRid))
          m_skiresortNames[resortRid] = text(at(at(resort, "name"), m_language));
        // Copied into the index before the move below empties the record. A lift without a rid is
        // still listed but cannot be looked up.
        if (!lift.rid.empty())
          m_lifts[lift.rid] = lift;
        VMRegionLiftData& group = groups[resortRid];
        if (lift.state == VMStateOpened)
          ++group.openLifts;
        group.lifts.push_back(std::move(lift));
      }
      for (auto& entry : groups) {
        // The rid is copied from the map key, as the group itself was created empty by the first
        // lift of that resort.
        entry.second.skiresortRid = entry.first;
        std::stable_sort(entry.second.lifts.begin(), entry.second.lifts.end());
        result.push_back(std::move(entry.second));
      }
    }
  }
  return result;
}

// Gives one record per matching area, even one without slopes, and does not group by resort as
// getLiftData does. The index is refilled on the way for getSlope.
std::vector<VMRegionSlopeData> VMInformation::getSlopeData(int region) {
  resetSlopeAccess();
  std::vector<VMRegionSlopeData> result;
  for (const Json::Value* document : areaDocuments(Slopes, region)) {
    for (const Json::Value& area : at(*document, "skiareas")) {
      if (areaRegionID(area) != region)
        continue;
      VMRegionSlopeData data;
      for (const Json::Value& item : at(area, "slopes")) {
        VMSlope slope = readSlope(item);
        if (!slope.rid.empty())
          m_slopes[slope.rid] = slope;
        data.slopes.push_back(std::move(slope));
      }
      // Slopes that compare equal keep the order of the feed.
      std::stable_sort(data.slopes.begin(), data.slopes.end());
      result.push_back(std::move(data));
    }
  }
  return result;
}

// Fills the record in place, so whatever was read before a bad value stays and the members after
// it keep their defaults. The order of the reads therefore decides what survives.
bool VMInformation::readWeather(const Json::Value& area, VMRegionWeatherData& record) const {
  try {
    record.rid = text(at(area, "rid"));
    record.name = text(at(at(area, "name"), m_language));
    const Json::Value& weather = at(area, "weather");
    const Json::Value& forecast = at(at(weather, "forecast"), m_language);
    for (const std::string& when : forecast.getMemberNames()) {
      const std::string value = text(at(forecast, when));
      std::size_t digits = 0;
      // Takes the leading digits alone: "12b" gives 12. A value that starts with anything else
      // leaves an empty text, and the conversion throws.
      while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9')
        ++digits;
      const std::int32_t code = toInteger<std::int32_t>(value.substr(0, digits));
      record.forecast.emplace_back(parseSuperUglyVMDateTimeString(when), code);
    }
    // Member names arrive in text order, where "Dec 5" precedes "Nov 30", so the entries are put
    // in time order here. Unreadable times go last and equal times are ordered by code.
    std::sort(record.forecast.begin(), record.forecast.end(), [](const auto& a, const auto& b) {
      const std::int64_t ka = timeOrderKey(a.first), kb = timeOrderKey(b.first);
      return ka != kb ? ka < kb : a.second < b.second;
    });
    record.slopesOpened = at(weather, "slopes-opened").asUInt();
    record.slopesTotal = at(weather, "slopes-total").asUInt();
    const Json::Value& stations = at(weather, "weather-stations");
    const Json::Value& mountain = at(stations, "mountain");
    // The icon is required to be an integer; if the mountain icon is missing, the valley values
    // are not read either.
    record.mountainIcon = toInteger<std::int32_t>(text(at(mountain, "icon")));
    record.mountainSnowDepth = at(mountain, "snow-depth").asUInt();
    record.mountainWindspeed = at(mountain, "windspeed").asFloat();
    record.mountainTemperature = at(mountain, "temperature").asFloat();
    const Json::Value& valley = at(stations, "valley");
    record.valleyIcon = toInteger<std::int32_t>(text(at(valley, "icon")));
    record.valleySnowDepth = at(valley, "snow-depth").asUInt();
    record.valleyWindspeed = at(valley, "windspeed").asFloat();
    record.valleyTemperature = at(valley, "temperature").asFloat();
    return true;
  } catch (const boost::bad_lexical_cast&) {
  } catch (const Json::Exception&) {
  }
  // A bad value only cuts this area's record short.
  return false;
}

std::vector<VMRegionWeatherData> VMInformation::getWeatherData(int region) const {
  std::vector<VMRegionWeatherData> result;
  for (const Json::Value* document : areaDocuments(Weather, region)) {
    for (const Json::Value& area : at(*document, "skiareas")) {
      if (areaRegionID(area) != region)
        continue;
      VMRegionWeatherData record;
      // The result is ignored on purpose of the loop: a record cut short is still returned. A bad
      // area rid is read outside readWeather's try block and does throw.
      readWeather(area, record);
      result.push_back(std::move(record));
    }
  }
  return result;
}

std::vector<VMRegionWebcamData> VMInformation::getWebcamData(int region) const {
  std::vector<VMRegionWebcamData> result;
  for (const Json::Value* document : areaDocuments(Webcams, region)) {
    for (const Json::Value& area : at(*document, "skiareas")) {
      if (areaRegionID(area) != region)
        continue;
      VMRegionWebcamData data;
      for (const Json::Value& item : at(area, "webcams")) {
        VMWebcam webcam;
        webcam.name = text(at(at(item, "name"), m_language));
        webcam.type = webcamTypeCode(text(at(item, "webcamType")));
        // Types 1 and 2 carry an address, type 3 a numeric id. A webcam of type 0 is listed with
        // neither.
        if (webcam.type == 1)
          webcam.url = text(at(item, "original-image"));
        else if (webcam.type == 2)
          webcam.url = text(at(at(item, "iframe"), m_language));
        else if (webcam.type == 3)
          webcam.feratelId = toInteger<std::uint32_t>(text(at(item, "feratelId")));
        data.webcams.push_back(std::move(webcam));
      }
      result.push_back(std::move(data));
    }
  }
  return result;
}

std::vector<VMSkiCircuit> VMInformation::getRegionSkiCircuits(int circuitRegion) const {
  std::vector<VMSkiCircuit> result;
  if (!m_skiDocument.isObject() || !at(m_skiDocument, "ski-circuits").isArray())
    return result;
  for (const Json::Value& circuit : at(m_skiDocument, "ski-circuits")) {
    const Json::Value& names = at(circuit, "name");
    const std::string english = text(at(names, "en"));
    // The circuit is recognised by its English name whatever language is set, so the match does
    // not depend on translations. The ids 13 and 14 are the ones getColorKey knows.
    const int id = startsWith(english, "Crestround") ? 13 : startsWith(english, "The Old Front") ? 14 : -1;
    if (id != circuitRegion)
      continue;
    VMSkiCircuit record;
    // Looks for the negative forms because "counter-clockwise" itself contains "clockwise"; a name
    // that gives no direction counts as clockwise.
    record.clockwise = english.find("counter-clockwise") == std::string::npos &&
                       english.find("counterclockwise") == std::string::npos;
    record.colorKey = getColorKey(id, record.clockwise);
    // With German set, circuit 13 run counter-clockwise has the key "green" and the colour "grün".
    record.color = translateColor(record.colorKey);
    record.name = text(at(names, m_language));
    record.infoText = text(at(at(circuit, "info-text"), m_language));
    record.circuitRegion = id;
    record.updateDate = parseSuperUglyVMDateTimeString(text(at(circuit, "update-date")));
    record.state = openStateCode(text(at(circuit, "state")));
    result.push_back(std::move(record));
  }
  return result;
}

std::vector<VMNewsItem> VMInformation::getNews() const {
  std::vector<VMNewsItem> result;
  if (!m_skiDocument.isObject())
    return result;
  const Json::Value& news = at(m_skiDocument, "news");
  if (news.isNull())
    return result;
  // News is an object keyed by name, not an array; getMemberNames throws for any other non-null
  // value.
  for (const std::string& key : news.getMemberNames()) {
    const Json::Value& item = at(news, key);
    VMNewsItem record;
    record.date = parseSuperUglyVMDateTimeString(text(at(item, "date")));
    record.headline = text(at(at(item, "headline"), m_language));
    record.title = text(at(at(item, "title"), m_language));
    record.shortText = text(at(at(item, "short-text"), m_language));
    record.detailText = text(at(at(item, "detail-text"), m_language));
    record.image = text(at(item, "image"));
    result.push_back(std::move(record));
  }
  // VMNewsItem's operator< puts the newest first, and items with equal dates keep the order of
  // their keys.
  std::stable_sort(result.begin(), result.end());
  return result;
}

// Remembers the last answer, including a miss, which gives a default record. Anything that changes
// m_lifts must therefore call resetLiftAccess, or the old answer would persist.
VMLift VMInformation::getLift(const std::string& rid) {
  if (rid != m_lastLiftRid) {
    m_lastLiftRid = rid;
    const auto found = m_lifts.find(rid);
    m_lastLift = found == m_lifts.end() ? VMLift() : found->second;
  }
  return m_lastLift;
}

// Works like getLift on the slope index, with its own cache entry that resetSlopeAccess clears.
VMSlope VMInformation::getSlope(const std::string& rid) {
  if (rid != m_lastSlopeRid) {
    m_lastSlopeRid = rid;
    const auto found = m_slopes.find(rid);
    m_lastSlope = found == m_slopes.end() ? VMSlope() : found->second;
  }
  return m_lastSlope;
}

// A name is known once getLiftData has read a lift of that resort; until then the result is empty.
std::string VMInformation::getSkiresortName(const std::string& rid) const {
  const auto found = m_skiresortNames.find(rid);
  return found == m_skiresortNames.end() ? std::string() : found->second;
}

// Falls back to the key itself when the language has no row or the row lacks the colour.
std::string VMInformation::translateColor(const std::string& key) const {
  const auto row = m_colorTranslations.find(m_language);
  if (row == m_colorTranslations.end())
    return key;
  const auto word = row->second.find(key);
  return word == row->second.end() ? key : word->second;
}

void VMInformation::resetLiftAccess() {
  m_lastLiftRid = InvalidRID;
  m_lastLift = VMLift();
}

void VMInformation::resetSlopeAccess() {
  m_lastSlopeRid = InvalidRID;
  m_lastSlope = VMSlope();
}

void VMInformation::forEachOpenState(const Json::Value& document, const char* itemsName,
                                     const std::function<void(int, unsigned char)>& visit) {
  if (!document.isObject() || !at(document, "skiareas").isArray())
    return;
  for (const Json::Value& area : at(document, "skiareas")) {
    // A feed of the wrong shape loses the items it spoils, not the pass.
    if (!area.isObject() || !at(area, itemsName).isArray())
      continue;
    for (const Json::Value& item : at(area, itemsName)) {
      // The try block sits inside the loop, so one bad item or a throwing visit does not stop the
      // items after it.
      try {
        const std::string rid = text(at(item, "rid"));
        if (rid.empty())
          continue;
        // The whole rid must be an integer here, unlike in areaRegionID: "L12" is skipped rather
        // than read as 12.
        const int id = boost::lexical_cast<int>(rid);
        visit(id, static_cast<unsigned char>(openStateCode(text(at(item, "state")))));
      } catch (...) {
      }
    }
  }
}

} // namespace server_communication
