#pragma once
// The arithmetic of a height profile: one row per coordinate with the
// horizontal length from the first, the time and the height; the line's
// statistics; the smoothing of heights over a window of length; and where
// a length falls between two rows.
//
// The statistics run the heights through their eight-sample elevation
// filter; the rows keep the heights as given, so a chart is scaled by the
// rows' own extremes, not by the filtered figures. Times are the
// clock's while the rows are built, read for each row in whole seconds: the
// time column, the duration and the speeds stay 0 unless a second passes.
// Heights that are no numbers (a height field's hole) take the height of
// their nearest neighbours with one, so a marker value never becomes a
// height.
//
// Threads: any; stateless.

#include <array>
#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace qmlbridge {

struct ProfileEntry {
  float latitude = 0;
  float longitude = 0;
  float height = 0;
};

struct ProfileRow {
  float length = 0;
  float time = 0;
  float height = 0;
};

// length, duration, elevation, elevationUp, elevationDown, elevationMin,
// elevationMax, speed, averageSpeed, maxSpeed.
using ProfileStatistics = std::array<float, 10>;

struct ProfilePlace {
  std::size_t lower = 0;
  std::size_t upper = 0;
  double fraction = 0;
};

class ProfileRows {
public:
  // UTC seconds since 1970.
  using Clock = std::function<std::time_t()>;
  static std::time_t wallClock();

  static void build(const std::vector<ProfileEntry>& entries, std::vector<ProfileRow>& rows,
                    ProfileStatistics& statistics, const Clock& clock = wallClock);
  // Each row's height becomes the weighted mean of the heights within half
  // the window on either side, each weighing the square root of its
  // distance from the row over half the window: 0 for the row itself, 1 at
  // the window's edge. A row alone in its window (or only with rows at its
  // own length) keeps its height. A window of 0 or less changes nothing.
  static std::vector<ProfileRow> smooth(const std::vector<ProfileRow>& rows, double window);
  // The rows around a length: the first row beyond it and the one before,
  // with the fraction between them (0 for pieces of 1 m or less). Before
  // the first row the first piece is extended; at or beyond the last row
  // the last row itself. Empty without rows.
  static std::optional<ProfilePlace> placeAt(const std::vector<ProfileRow>& rows, double length);
};

} // namespace qmlbridge
