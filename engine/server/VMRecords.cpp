#include "engine/server/VMRecords.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>

#include <cstdlib>
#include <limits>
#include <locale>
#include <sstream>

namespace server_communication {

const std::string InvalidRID;

std::int64_t timeOrderKey(const boost::posix_time::ptime& time) {
  if (time.is_not_a_date_time())
    return std::numeric_limits<std::int64_t>::max() - 1;
  if (time.is_pos_infinity())
    return std::numeric_limits<std::int64_t>::max();
  if (time.is_neg_infinity())
    return std::numeric_limits<std::int64_t>::min();
  static const boost::posix_time::ptime epoch(boost::gregorian::date(1400, 1, 1));
  return (time - epoch).ticks();
}

bool VMNewsItem::operator<(const VMNewsItem& other) const { return timeOrderKey(date) > timeOrderKey(other.date); }

boost::posix_time::time_duration parseTimeString(const std::string& text) {
  std::vector<std::string> parts;
  boost::algorithm::split(parts, text, boost::algorithm::is_any_of(":-"), boost::algorithm::token_compress_on);
  if (parts.size() < 2)
    return boost::posix_time::time_duration(0, 0, 0);
  const std::int64_t hours = boost::lexical_cast<int>(parts[0]);
  const std::int64_t minutes = boost::lexical_cast<int>(parts[1]);
  const std::int64_t seconds = parts.size() > 2 ? boost::lexical_cast<int>(parts[2]) : 0;
  std::int64_t total = hours * 3600 + minutes * 60 + seconds;
  if (hours < 0 || minutes < 0 || seconds < 0)
    total = -(std::llabs(hours) * 3600 + std::llabs(minutes) * 60 + std::llabs(seconds));
  return boost::posix_time::seconds(total);
}

boost::posix_time::ptime parseSuperUglyVMDateTimeString(const std::string& input) {
  using boost::posix_time::ptime;
  try {
    static const boost::regex oneDigitHour("\\s(\\d:\\d\\d:\\d\\d)");
    static const boost::regex noonHour("12:(\\d\\d:\\d\\d)");
    static const boost::regex oneDigitDay("\\s(\\d),");
    static const boost::regex comma(",");
    static const boost::regex blanks("\\s+");

    std::string text = boost::regex_replace(input, oneDigitHour, " 0\\1");
    text = boost::regex_replace(text, noonHour, "00:\\1");
    text = boost::regex_replace(text, oneDigitDay, " 0\\1,");
    text = boost::regex_replace(text, comma, " ");
    text = boost::regex_replace(text, blanks, " ");
    const bool afternoon = text.size() >= 3 && text.compare(text.size() - 3, 3, " PM") == 0;
    if (text.size() > 2)
      text.erase(text.size() - 3);

    ptime time(boost::posix_time::not_a_date_time);
    // Building the locale and its facet costs more than the parse: one
    // stream per thread, imbued once.
    thread_local std::istringstream in = [] {
      std::istringstream stream;
      stream.imbue(
          std::locale(std::locale::classic(), new boost::posix_time::time_input_facet("%b %d %Y %H:%M:%S")));
      return stream;
    }();
    in.clear();
    in.str(text);
    try {
      in >> time;
      if (in.fail())
        time = ptime(boost::posix_time::not_a_date_time);
    } catch (...) {
      // Out-of-range fields (a 31st of February) throw from the facet.
      time = ptime(boost::posix_time::not_a_date_time);
    }
    if (afternoon && !time.is_special())
      time += boost::posix_time::hours(12);
    return time;
  } catch (...) {
    return ptime(boost::posix_time::not_a_date_time);
  }
}

std::string getColorKey(const int& circuitRegion, const bool& clockwise) {
  switch (circuitRegion) {
  case 13:
    return clockwise ? "orange" : "green";
  case 14:
    return clockwise ? "violet" : "red";
  default:
    return std::string();
  }
}

} // namespace server_communication
