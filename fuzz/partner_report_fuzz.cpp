// The partner's information documents and texts: the first byte picks the
// reader (0 lifts, 1 slopes, 2 weather, 3 webcams of region 4, both of its
// codes; 4 the "ski" document with circuits and news; 5 the date and time
// texts), the rest is the document or text. Lift and slope documents also
// run the whole-feed open-state walk.

#include "FuzzSupport.h"

#include "engine/server/VMInformation.h"
#include "engine/server/WebHelpers.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace server_communication;

namespace {

// A false condition aborts, which libFuzzer reports as a crash and keeps the input for; unlike
// assert, this still works when NDEBUG is defined.
void check(bool condition) {
  if (!condition)
    std::abort();
}

// Reads region 4, the one the caller fills. Exceptions from the getters pass through to the
// caller, which accepts two kinds.
void readRegion(VMInformation& info, VMInformation::Kind kind) {
  switch (kind) {
  case VMInformation::Lifts:
    for (const VMRegionLiftData& group : info.getLiftData(4)) {
      check(std::is_sorted(group.lifts.begin(), group.lifts.end()));
      // Recounts the open lifts independently: a group with three lifts, two of them in
      // VMStateOpened, must report openLifts as 2.
      const auto open = std::count_if(group.lifts.begin(), group.lifts.end(),
                                      [](const VMLift& lift) { return lift.state == VMStateOpened; });
      check(static_cast<std::uint32_t>(open) == group.openLifts);
      for (const VMLift& lift : group.lifts) {
        check(lift.state >= 0 && lift.state <= 2);
        // Only the rid is compared, so lifts sharing a rid pass whichever one the look-up returns.
        // An empty rid is exempt.
        check(info.getLift(lift.rid).rid == lift.rid || lift.rid.empty());
      }
    }
    break;
  case VMInformation::Slopes:
    for (const VMRegionSlopeData& data : info.getSlopeData(4)) {
      check(std::is_sorted(data.slopes.begin(), data.slopes.end()));
      for (const VMSlope& slope : data.slopes)
        check(slope.difficulty >= 0 && slope.difficulty <= 3);
    }
    break;
  case VMInformation::Weather:
    // Codes are the leading digits of their texts.
    for (const VMRegionWeatherData& data : info.getWeatherData(4))
      for (const auto& entry : data.forecast)
        check(entry.second >= 0);
    break;
  case VMInformation::Webcams:
    for (const VMRegionWebcamData& data : info.getWebcamData(4))
      for (const VMWebcam& webcam : data.webcams)
        check(webcam.type >= 0 && webcam.type <= 3 && (webcam.type == 1 || webcam.type == 2 || webcam.url.empty()) &&
              (webcam.type == 3 || webcam.feratelId == 0));
    break;
  }
}

} // namespace

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty input has no selector byte, and size - 1 below would wrap around.
  if (size < 1 || size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  // The remainder makes every byte value usable: 10 gives 10 % 6 = 4, the "ski" document.
  const int reader = data[0] % 6;

  if (reader == 5) {
    const boost::posix_time::ptime time = parseSuperUglyVMDateTimeString(text);
    // Accepts not-a-date-time or an ordinary time; the infinities are special too and fail here.
    check(time.is_not_a_date_time() || !time.is_special());
    try {
      parseTimeString(text);
    } catch (const boost::bad_lexical_cast&) {
    }
    return 0;
  }

  VMInformation info("de", 1, 12);
  info.allocateRegionDocuments();
  // Parsed outside the try block, so an exception escaping parseResponse counts as a crash.
  const Json::Value document = parseResponse(text);
  try {
    if (reader == 4) {
      info.skiDocument() = document;
      for (int region : {-1, 13, 14})
        for (const VMSkiCircuit& circuit : info.getRegionSkiCircuits(region))
          check(circuit.circuitRegion == region && circuit.colorKey == getColorKey(region, circuit.clockwise));
      const auto news = info.getNews();
      check(std::is_sorted(news.begin(), news.end()));
    } else {
      // The cast relies on Kind numbering its values in the order of the selector, 0 to 3.
      const auto kind = static_cast<VMInformation::Kind>(reader);
      info.document(kind, 4, 0) = document;
      info.document(kind, 4, 1) = document;
      readRegion(info, kind);
    }
  } catch (const boost::bad_lexical_cast&) {
  } catch (const Json::Exception&) {
  }

  // Runs even when the region reading ended in a caught exception, since document is const and
  // still whole. Nothing is caught here, so the walk itself must not throw.
  if (reader <= 1) {
    int visits = 0;
    VMInformation::forEachOpenState(document, reader == 0 ? "lifts" : "slopes", [&visits](int, unsigned char state) {
      check(state <= 2);
      ++visits;
    });
    (void)visits;
  }
  return 0;
}
