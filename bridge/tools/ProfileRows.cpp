/*
 * Turns coordinates into profile rows and looks places up on them. build() fills gaps in the
 * heights, feeds each entry to running track statistics and reads the row's length and time back
 * from them. smooth() and placeAt() search such rows by binary search, so the rows must stay in
 * ascending length. Nothing is kept between calls.
 */
#include "bridge/tools/ProfileRows.h"

#include "engine/geodata/geo/Datum.h"
#include "engine/tracks/model/TrackStatistics.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>

namespace qmlbridge {

namespace {

namespace pt = boost::posix_time;

// Heights that are no numbers take the nearest known ones (the mean of
// both neighbours between two); all unknown: 0.
std::vector<float> knownHeights(const std::vector<ProfileEntry>& entries) {
  std::vector<float> heights(entries.size());
  const std::size_t n = entries.size();
  // For each entry, the index of the nearest finite height at or before it and at or after it; -1
  // stands for none.
  std::vector<std::ptrdiff_t> before(n, -1), after(n, -1);
  std::ptrdiff_t last = -1;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(entries[i].height))
      last = static_cast<std::ptrdiff_t>(i);
    before[i] = last;
  }
  last = -1;
  for (std::size_t i = n; i-- > 0;) {
    if (std::isfinite(entries[i].height))
      last = static_cast<std::ptrdiff_t>(i);
    after[i] = last;
  }
  // The mean ignores how far away the neighbours are: 10, NaN, NaN, 40 becomes 10, 25, 25, 40.
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(entries[i].height))
      heights[i] = entries[i].height;
    else if (before[i] >= 0 && after[i] >= 0)
      heights[i] = (entries[before[i]].height + entries[after[i]].height) * 0.5f;
    else if (before[i] >= 0)
      heights[i] = entries[before[i]].height;
    else if (after[i] >= 0)
      heights[i] = entries[after[i]].height;
    else
      heights[i] = 0;
  }
  return heights;
}

} // namespace

std::time_t ProfileRows::wallClock() { return std::time(nullptr); }

void ProfileRows::build(const std::vector<ProfileEntry>& entries, std::vector<ProfileRow>& rows,
                        ProfileStatistics& statistics, const Clock& clock) {
  // Both outputs are reset before the empty check, so no entries means no rows and all statistics
  // 0.
  rows.clear();
  statistics.fill(0);
  if (entries.empty())
    return;
  const std::vector<float> heights = knownHeights(entries);
  IncrementalTrackStatistics running;
  running.setFiltering(true);
  rows.reserve(entries.size());
  const trDatum& datum = trDatum::defaultDatum();
  // The clock is read for every row; its second is made a time point only
  // when it moves on.
  std::time_t second = clock();
  pt::ptime time = pt::from_time_t(second);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) {
      const std::time_t now = clock();
      if (now != second)
        time = pt::from_time_t(second = now);
    }
    const Vector3<float> position =
        datum.toCartesian<float>(GeodCoordT<float>(entries[i].latitude, entries[i].longitude), 0.0f);
    running.updateCartesianSample(Vector3<double>(position), heights[i], 0, time, false);
    ProfileRow row;
    // Read after the sample went in, so the row's length includes the step that leads to it.
    row.length = running.getLength(true);
    row.time = running.getDuration(true);
    row.height = heights[i];
    rows.push_back(row);
  }
  // HeightProfile reads these by position, from length at 0 to maximum speed at 9; a new order
  // here must be matched there.
  statistics = {running.getLength(true),      running.getDuration(true),      running.getElevation(true),
                running.getElevationUp(true), running.getElevationDown(true), running.getElevationMin(true),
                running.getElevationMax(true), running.getSpeed(true),        running.getAverageSpeed(true),
                running.getMaxSpeed(true)};
}

std::vector<ProfileRow> ProfileRows::smooth(const std::vector<ProfileRow>& rows, double window) {
  // NaN fails this test too, and the rows come back unchanged.
  if (!(window > 0))
    return rows;
  const float half = static_cast<float>(window * 0.5);
  const auto byLength = [](const ProfileRow& row, float length) { return row.length < length; };
  const auto beyond = [](float length, const ProfileRow& row) { return length < row.length; };
  std::vector<ProfileRow> smoothed;
  smoothed.reserve(rows.size());
  for (const ProfileRow& q : rows) {
    // Both ends are inclusive: a window of 100 around a row at 200 takes the rows from 150 to 250.
    // Heights are read from the input, so smoothed values never feed into later ones.
    const auto from = std::lower_bound(rows.begin(), rows.end(), q.length - half, byLength);
    const auto to = std::upper_bound(rows.begin(), rows.end(), q.length + half, beyond);
    double weights = 0, sum = 0;
    for (auto r = from; r != to; ++r) {
      const double w = std::sqrt(std::abs(double(r->length) - double(q.length)) / double(half));
      weights += w;
      sum += w * r->height;
    }
    ProfileRow row = q;
    // With a total weight of 0, as for a row alone in its window, the row keeps its own height
    // instead of dividing by zero. Length and time are never changed.
    if (weights > 0)
      row.height = static_cast<float>(sum / weights);
    smoothed.push_back(row);
  }
  return smoothed;
}

std::optional<ProfilePlace> ProfileRows::placeAt(const std::vector<ProfileRow>& rows, double length) {
  if (rows.empty())
    return std::nullopt;
  ProfilePlace place;
  const auto above = [](double value, const ProfileRow& row) { return value < row.length; };
  // Starting at the second row guarantees a row below the one found, even for a length before the
  // first row. A single row falls through to the end case.
  const auto k = std::upper_bound(rows.begin() + 1, rows.end(), length, above);
  double offset = 0, span = 0;
  if (k == rows.end()) {
    // At or beyond the end: the last row.
    place.lower = place.upper = rows.size() - 1;
    return place;
  }
  place.upper = static_cast<std::size_t>(k - rows.begin());
  place.lower = place.upper - 1;
  offset = length - rows[place.lower].length;
  span = rows[place.upper].length - rows[place.lower].length;
  // Between rows at 100 and 150, a length of 120 gives 0.4. Rows at most 1 apart take the lower
  // row, which also avoids dividing by zero where lengths coincide.
  place.fraction = span > 1.0 ? offset / span : 0.0;
  return place;
}

} // namespace qmlbridge
