#pragma once
// The arithmetic of a height profile: one row per coordinate with the
// horizontal length from the first, the time and the height; the line's
// statistics; the smoothing of heights over a window of length; and where
// a length falls between two rows.
//
// Times come from the input (a track's samples); without them the time
// column, the duration and the speeds stay 0. Heights that are no numbers
// (a height field's hole) take the height of their nearest neighbours with
// one, so a marker value never becomes a height. The statistics use the
// heights unfiltered, so their lowest and highest are the rows' own and a
// chart scaled by them holds every row.
//
// Threads: any; stateless.

#include <array>
#include <cstddef>
#include <optional>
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
  // `times`: seconds since 1970 per entry (NaN for one without), or empty.
  static void build(const std::vector<ProfileEntry>& entries, const std::vector<double>& times,
                    std::vector<ProfileRow>& rows, ProfileStatistics& statistics);
  // Each row's height becomes the mean of the heights within half the
  // window on either side, weighted 1 at the row and falling linearly to 0
  // at the window's edge. A window of 0 or less changes nothing.
  static std::vector<ProfileRow> smooth(const std::vector<ProfileRow>& rows, double window);
  // The rows around a length: the first row beyond it and the one before,
  // with the fraction between them (0 for pieces of 1 m or less). Before
  // the first row the first piece is extended; at or beyond the last row
  // the last row itself. Empty without rows.
  static std::optional<ProfilePlace> placeAt(const std::vector<ProfileRow>& rows, double length);
  // The profile drawn as `count` bins of equal length (at most the rows'
  // number): each the highest height of the rows in it, or, for a bin no
  // row falls in, the height where the line crosses its middle. A chart
  // draws these whatever the line's length. Empty without rows.
  static std::vector<float> bins(const std::vector<ProfileRow>& rows, std::size_t count);
};

} // namespace qmlbridge
