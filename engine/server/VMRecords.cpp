/*
 * Holds the parsing and ordering rules behind the partner records. Date texts go first through a
 * strict hand-written reader for the usual form, then through a slower path of regular expressions
 * and a Boost facet. Unreadable dates become not_a_date_time instead of an exception, and
 * timeOrderKey gives such special values a fixed place so that sorting stays consistent. Times of
 * day are stricter and throw on non-numeric parts.
 */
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

// Comparing ptime values directly gives no usable order once not_a_date_time is among them. Here
// it ranks after all real dates and just before positive infinity.
std::int64_t timeOrderKey(const boost::posix_time::ptime& time) {
  if (time.is_not_a_date_time())
    return std::numeric_limits<std::int64_t>::max() - 1;
  if (time.is_pos_infinity())
    return std::numeric_limits<std::int64_t>::max();
  if (time.is_neg_infinity())
    return std::numeric_limits<std::int64_t>::min();
  // 1400 is the first year Boost's Gregorian calendar accepts, so real dates get keys of zero or
  // more.
  static const boost::posix_time::ptime epoch(boost::gregorian::date(1400, 1, 1));
  return (time - epoch).ticks();
}

// Reversed on purpose, so an ascending sort lists the newest first; items without a readable date
// come before the dated ones.
bool VMNewsItem::operator<(const VMNewsItem& other) const { return timeOrderKey(date) > timeOrderKey(other.date); }

// "8:30" gives 8 * 3600 + 30 * 60 = 30600 seconds. Fewer than two parts, as in an empty text,
// gives zero. Fields are not range-checked, so "25:70" gives 94200 seconds.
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

namespace {

// The partner's usual form, "Dec 5, 2016 9:30:00 PM" (single blanks, a day
// of one or two digits, an hour from 1 to 12), read straight; false for
// anything else, which the general reading below takes. Both give the same
// time for every text this one accepts.
bool readUsualDateTime(const std::string& text, boost::posix_time::ptime& time) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::size_t n = text.size();
  std::size_t i = 0;
  const auto digits = [&](std::size_t least, std::size_t most, int& value) {
    std::size_t count = 0;
    value = 0;
    while (i < n && count < most && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + (text[i++] - '0');
      ++count;
    }
    // Also demands that the run of digits ends here, so a day of "123" fails instead of being read
    // as 12.
    return count >= least && (i >= n || text[i] < '0' || text[i] > '9');
  };
  // Moves on even when the character differs, which does no harm because the caller gives up at
  // the first false.
  const auto expect = [&](char c) { return i < n && text[i++] == c; };
  if (n < 3)
    return false;
  int month = 0;
  while (month < 12 && text.compare(0, 3, months[month]) != 0)
    ++month;
  if (month == 12)
    return false;
  i = 3;
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  // The checks advance i from left to right, so their order is the format itself. The last one
  // requires exactly two characters to remain for AM or PM.
  if (!expect(' ') || !digits(1, 2, day) || !expect(',') || !expect(' ') || !digits(4, 4, year) ||
      !expect(' ') || !digits(1, 2, hour) || !expect(':') || !digits(2, 2, minute) ||
      !expect(':') || !digits(2, 2, second) || !expect(' ') || i + 2 != n)
    return false;
  const bool afternoon = text.compare(i, 2, "PM") == 0;
  if (!afternoon && text.compare(i, 2, "AM") != 0)
    return false;
  if (day < 1 || day > 31 || hour < 1 || hour > 12 || minute > 59 || second > 59 || year < 1400)
    return false;
  try {
    const boost::gregorian::date date(static_cast<unsigned short>(year),
                                      static_cast<unsigned short>(month + 1),
                                      static_cast<unsigned short>(day));
    // Taking the hour modulo 12 maps 12 AM to 0 and 12 PM to 12, while 9 PM becomes 21.
    time = boost::posix_time::ptime(date, boost::posix_time::hours(hour % 12 + (afternoon ? 12 : 0)) +
                                              boost::posix_time::minutes(minute) +
                                              boost::posix_time::seconds(second));
  } catch (const std::exception&) {
    // A 31st of February: the general reading refuses it too.
    time = boost::posix_time::ptime(boost::posix_time::not_a_date_time);
  }
  return true;
}

} // namespace

boost::posix_time::ptime parseSuperUglyVMDateTimeString(const std::string& input) {
  using boost::posix_time::ptime;
  ptime usual;
  if (readUsualDateTime(input, usual))
    return usual;
  try {
    static const boost::regex oneDigitHour("\\s(\\d:\\d\\d:\\d\\d)");
    static const boost::regex noonHour("12:(\\d\\d:\\d\\d)");
    static const boost::regex oneDigitDay("\\s(\\d),");
    static const boost::regex comma(",");
    static const boost::regex blanks("\\s+");

    // These steps turn "Dec 5, 2016 9:30:00 PM" into "Dec 05 2016 09:30:00 PM", with the two-digit
    // fields the facet's format describes.
    std::string text = boost::regex_replace(input, oneDigitHour, " 0\\1");
    // Hour 12 becomes 00, so that adding twelve hours for PM gives noon and AM stays at midnight.
    text = boost::regex_replace(text, noonHour, "00:\\1");
    text = boost::regex_replace(text, oneDigitDay, " 0\\1,");
    text = boost::regex_replace(text, comma, " ");
    text = boost::regex_replace(text, blanks, " ");
    const bool afternoon = text.size() >= 3 && text.compare(text.size() - 3, 3, " PM") == 0;
    // The length check keeps size() - 3 from wrapping around on a shorter text.
    if (text.size() > 2)
      text.erase(text.size() - 3);

    ptime time(boost::posix_time::not_a_date_time);
    // Building the locale and its facet costs more than the parse: one
    // stream per thread, imbued once.
    thread_local std::istringstream in = [] {
      std::istringstream stream;
      // The locale takes ownership of the facet and deletes it, so the bare new needs no matching
      // delete.
      stream.imbue(
          std::locale(std::locale::classic(), new boost::posix_time::time_input_facet("%b %d %Y %H:%M:%S")));
      return stream;
    }();
    // The previous parse may have left end-of-file or failure flags, and with them set the next
    // read would fail at once.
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
    // A special value is left alone, so a failed parse is returned as not_a_date_time.
    if (afternoon && !time.is_special())
      time += boost::posix_time::hours(12);
    return time;
  } catch (...) {
    return ptime(boost::posix_time::not_a_date_time);
  }
}

// The keys are the English words that translateColor looks up; any other region gives an empty
// key.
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
