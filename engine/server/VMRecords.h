#pragma once
// Plain records of the ski-area partner's information and log-in services.
// Dates the partner's texts could not give are not-a-date-time.

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace server_communication {

// The lift or slope rid of "no record".
extern const std::string InvalidRID;

// Open-state codes of lifts, slopes and circuits.
enum VMOpenState : std::int32_t { VMStateClosed = 0, VMStateOpened = 1, VMStateUnknown = 2 };

struct VMLift {
  std::string name;
  std::uint32_t lifttypeId = 0;
  std::string lifttypeName;
  std::string rid;
  std::uint32_t pid = 0;
  std::uint32_t number = 0;
  std::uint32_t capacity = 0;
  boost::posix_time::ptime seasonStart;
  boost::posix_time::ptime seasonEnd;
  boost::posix_time::time_duration openingStart;
  boost::posix_time::time_duration openingEnd;
  std::int32_t state = VMStateUnknown;
  std::string infoText;

  bool operator<(const VMLift& other) const { return number < other.number; }
};

struct VMSlope {
  std::string name;
  std::string slopetype;
  std::string rid;
  std::uint32_t pid = 0;
  std::int32_t state = VMStateUnknown;
  std::uint32_t number = 0;
  std::int32_t difficulty = 3;

  bool operator<(const VMSlope& other) const { return rid < other.rid; }
};

struct VMRegionLiftData {
  std::string skiresortRid;
  std::vector<VMLift> lifts;
  std::uint32_t openLifts = 0;
};

struct VMRegionSlopeData {
  std::vector<VMSlope> slopes;
};

struct VMRegionWeatherData {
  std::string rid;
  std::string name;
  std::vector<std::pair<boost::posix_time::ptime, std::int32_t>> forecast;
  std::uint32_t slopesOpened = 0;
  std::uint32_t slopesTotal = 0;
  std::int32_t mountainIcon = 0;
  std::uint32_t mountainSnowDepth = 0;
  float mountainWindspeed = 0;
  float mountainTemperature = 0;
  std::int32_t valleyIcon = 0;
  std::uint32_t valleySnowDepth = 0;
  float valleyWindspeed = 0;
  float valleyTemperature = 0;
};

struct VMWebcam {
  std::string name;
  std::int32_t type = 0;
  std::uint32_t feratelId = 0;
  std::string url;
};

struct VMRegionWebcamData {
  std::vector<VMWebcam> webcams;
};

struct VMSkiCircuit {
  boost::posix_time::ptime updateDate;
  std::string name;
  std::string infoText;
  std::string colorKey;
  std::string color;
  bool clockwise = true;
  std::int32_t circuitRegion = -1;
  std::int32_t state = VMStateUnknown;
};

struct VMNewsItem {
  boost::posix_time::ptime date;
  std::string headline;
  std::string title;
  std::string shortText;
  std::string detailText;
  std::string image;

  // Newest first; an undated item before every dated one.
  bool operator<(const VMNewsItem& other) const;
};

// The profile the partner's log-in answers with.
struct UserObject {
  std::int32_t errorCode = 0;
  std::string errorText;
  std::uint32_t uid = 0;
  std::string guid;
  std::string email;
  std::string firstName;
  std::string lastName;
  std::string dateOfBirth;
  std::string gender;
  std::uint32_t regionID = 0;
  std::string country;
  std::string area;
  std::uint32_t languageID = 0;
  std::string language;
  std::string dateOfRegistration;
  std::string dateOfLastLogin;
  std::string json;
};

// Texts of the partner's documents.
// "08:30", "8-30-15": hours, minutes and optional seconds; fewer than two
// parts give zero. A part that is not an integer throws bad_lexical_cast.
boost::posix_time::time_duration parseTimeString(const std::string& text);
// The partner's English date and time, "Dec 5, 2016 9:30:00 PM"; anything
// unreadable gives not-a-date-time. Never throws.
boost::posix_time::ptime parseSuperUglyVMDateTimeString(const std::string& text);
// A key that orders times by their raw tick count: not-a-date-time after
// every date.
std::int64_t timeOrderKey(const boost::posix_time::ptime& time);
// The colour word (English) of a circuit region and direction; empty for
// other regions.
std::string getColorKey(const int& circuitRegion, const bool& clockwise);

} // namespace server_communication
