#pragma once
// The ski area's performance service on 127.0.0.1 for tests: answers POSTs
// to "/jsp/flash/skiPerformance.get" with a fixed document and status, and
// records every request. Header-only: it is a loopback server with one route.

#include "tests/support/LoopbackServer.h"

#include <string>
#include <utility>
#include <vector>

namespace fakes {

struct SkiRide {
  std::string liftId;
  std::string time; // "hh:mm"
};

struct SkiDay {
  std::string date; // "yyyyMMdd"
  std::vector<SkiRide> rides;
};

struct SkiLift {
  std::string id;
  std::string hstart, hend, len, time; // as they stand in the reply
  std::string text;
};

// <root><days><day g=".."><lift id=".." t=".."/>...</day>...</days><lifts>...</lifts></root>
inline std::string skiPerformanceDocument(const std::vector<SkiDay>& days, const std::vector<SkiLift>& lifts) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><days>";
  for (const SkiDay& day : days) {
    text += "<day g=\"" + day.date + "\">";
    for (const SkiRide& ride : day.rides)
      text += "<lift id=\"" + ride.liftId + "\" t=\"" + ride.time + "\"/>";
    text += "</day>";
  }
  text += "</days><lifts>";
  for (const SkiLift& lift : lifts)
    text += "<lift idl=\"" + lift.id + "\" type=\"chair\" hstart=\"" + lift.hstart + "\" hend=\"" + lift.hend +
            "\" len=\"" + lift.len + "\" time=\"" + lift.time + "\">" + lift.text + "</lift>";
  return text + "</lifts></root>\n";
}

class SkiPerformanceServer {
public:
  static constexpr const char* kPath = "/jsp/flash/skiPerformance.get";

  explicit SkiPerformanceServer(int status = 200, const std::string& body = "<root/>") {
    m_loopback.serve(kPath, status, body, "text/xml");
    m_loopback.start();
  }
  std::string url() const { return m_loopback.url(kPath); }
  std::vector<testsupport::RecordedRequest> requests() const { return m_loopback.requests(); }

private:
  testsupport::LoopbackServer m_loopback;
};

} // namespace fakes
