#pragma once
// Fakes for the track tests: an analytic height field over a rectangle, a
// collision service that serves it, and a fixed clock.

#include "engine/interfaces/IsoFieldAPI.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"
#include "engine/tracks/GeoProcessing.h"
#include "engine/tracks/model/TrackClock.h"

#include "engine/geodata/geo/GeographyAPI.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <functional>
#include <memory>

namespace tracktest {

// In the map: lat in [latMin, latMax], lon in [lonMin, lonMax], height from
// the function; outside: OutOfBounds. A point at failLat gives NoData.
class AnalyticIsoField : public IsoFieldAPI {
public:
  float latMin = 45.0f, latMax = 48.0f, lonMin = 5.0f, lonMax = 12.0f;
  float failLat = -100.0f;
  std::function<float(float, float)> height = [](float, float) { return 500.0f; };

  bool isInMap(const GeodCoordT<float>& c) const override {
    return c.lat >= latMin && c.lat <= latMax && c.lon >= lonMin && c.lon <= lonMax;
  }
  float getHeightAt(const GeodCoordT<float>& c, float, isoInterpolationMode, bool) const override {
    if (!isInMap(c)) return OutOfBounds;
    if (c.lat == failLat) return NoData;
    return height(c.lat, c.lon);
  }
};

class FakeCollision : public LegacyCollisionAPI {
public:
  std::shared_ptr<AnalyticIsoField> field = std::make_shared<AnalyticIsoField>();
  const IsoFieldAPI* getHeightField() const override { return field.get(); }
  // The rest of the service is not the tracks' business.
  bool delayedInit() override { return true; }
  bool isCompletelyInitialized() const override { return true; }
  const CollisionInfo* getCollisionInfo() const override { return nullptr; }
  const CollisionInfo* getInnerCollisionInfo() const override { return nullptr; }
  const IsoField* getIsoField() const override { return nullptr; }
  bool removeIsoFields(int) override { return false; }
  bool addIsoFields(const std::string&, int) override { return false; }
  void reinitEllipsoid(int, const Vector3<double>&, const Vector3<double>&, double) override {}
  bool isInsideCollisionEllipsoid(GeodCoordT<float>, float) const override { return true; }
};

// Geoprocessing over the real geography service and the fake height field.
struct GeoFixture {
  std::shared_ptr<FakeCollision> collision = std::make_shared<FakeCollision>();
  std::shared_ptr<GeoProcessing> geo =
      std::make_shared<GeoProcessing>(std::make_shared<GeographyAPI>(), collision);
};

inline boost::posix_time::ptime at(int seconds, int millis = 0) {
  return boost::posix_time::ptime(boost::gregorian::date(2024, 5, 1)) +
         boost::posix_time::seconds(seconds) + boost::posix_time::milliseconds(millis);
}

// Sets the track clock for a test and restores the system clock after it.
class ScopedClock {
public:
  explicit ScopedClock(boost::posix_time::ptime start) : m_now(std::make_shared<boost::posix_time::ptime>(start)) {
    auto now = m_now;
    trackClock::setSource([now] { return *now; });
  }
  ~ScopedClock() { trackClock::setSource(nullptr); }
  void advance(boost::posix_time::time_duration d) { *m_now += d; }
  void set(boost::posix_time::ptime t) { *m_now = t; }

private:
  std::shared_ptr<boost::posix_time::ptime> m_now;
};

} // namespace tracktest
