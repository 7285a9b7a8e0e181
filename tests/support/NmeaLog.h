#pragma once
// A GPS receiver's NMEA log for tests: per fix one RMC sentence (date, time,
// position) and one GGA sentence (time, position, fix quality, satellites,
// horizontal dilution of precision, altitude), each with its checksum.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

struct NmeaFix {
  double latitude;
  double longitude;
  double altitude;
  // Seconds after the log's start time.
  int second;
  double hdop = 1.0;
};

// "*HH": the XOR of every character between '$' and '*'.
inline std::string nmeaSentence(const std::string& body) {
  unsigned char sum = 0;
  for (char c : body)
    sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return "$" + body + tail + "\r\n";
}

// ddmm.mmmm (latitude) or dddmm.mmmm (longitude) and its hemisphere letter.
inline std::string nmeaAngle(double degrees, bool latitude) {
  const double value = std::fabs(degrees);
  const int whole = static_cast<int>(value);
  const double minutes = (value - whole) * 60.0;
  char text[32];
  std::snprintf(text, sizeof text, latitude ? "%02d%07.4f,%c" : "%03d%07.4f,%c", whole, minutes,
                latitude ? (degrees < 0 ? 'S' : 'N') : (degrees < 0 ? 'W' : 'E'));
  return text;
}

// The fixes of one day (dd, mm, yy) from hh:mm:00 UTC on.
inline std::string nmeaLog(const std::vector<NmeaFix>& fixes, const std::string& ddmmyy = "010724", int hour = 9,
                           int minute = 0) {
  std::string log;
  for (const NmeaFix& fix : fixes) {
    const int total = hour * 3600 + minute * 60 + fix.second;
    char time[16];
    std::snprintf(time, sizeof time, "%02d%02d%02d.00", total / 3600 % 24, total / 60 % 60, total % 60);
    const std::string lat = nmeaAngle(fix.latitude, true), lon = nmeaAngle(fix.longitude, false);
    char gga[160];
    std::snprintf(gga, sizeof gga, "GPGGA,%s,%s,%s,1,08,%.1f,%.1f,M,0.0,M,,", time, lat.c_str(), lon.c_str(),
                  fix.hdop, fix.altitude);
    log += nmeaSentence(std::string("GPRMC,") + time + ",A," + lat + "," + lon + ",1.5,45.0," + ddmmyy + ",,,A");
    log += nmeaSentence(gga);
  }
  return log;
}

} // namespace testsupport
