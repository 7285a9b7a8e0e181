/*
 * Measures how much of a recorded track ran downhill along the slopes of the shape database.
 * walkTrack turns the samples into UTM points with terrain heights and cuts them into pieces,
 * listed under rounded positions. getChallengeStats then fetches the slopes near each position and
 * hands the pieces that descend far enough to examinePiece. There matchSlope measures how well the
 * piece follows one slope, and pieceFigures sums the steps that were marked. Pieces are index
 * ranges into Walk::points, so the points must not be reordered once the walk is done.
 */
#include "engine/tracks/ChallengeStatistics.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/shapes/database/ShapeDatabaseAPI.h"
#include "engine/tracks/TrackManagerAPI.h"
#include "engine/tracks/model/TrackClock.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace pt = boost::posix_time;

namespace {

constexpr float kTurn = 10.0f;           // metres of height that make a turn
constexpr float kKeyStep = 0.03125f;     // 1/32 degree
// One and a quarter key steps. Rounding leaves a point at most about 0.022 degrees from its own
// key, so a piece that has just begun is not cut again at once.
constexpr float kLongMove = 0.0390625f;  // degrees
constexpr float kWiden = 800.0f;         // metres around a slope, x and y
constexpr float kWidenHeight = 5.0f;     // metres around a slope, z
constexpr float kNear = 10000.0f;        // (100 m)^2
constexpr float kClose = 1600.0f;        // (40 m)^2
constexpr unsigned kSlopesPerKey = 60;

using Point = Vector3<float>;
using challengeGeometry::squaredToStep;

// Starts inside out, with min at +infinity and max at -infinity, so the first add sets both and a
// box without points overlaps nothing.
struct Box {
  float min[3] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::infinity()};
  float max[3] = {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity()};
  void add(float x, float y, float z) {
    const float v[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
      min[i] = std::min(min[i], v[i]);
      max[i] = std::max(max[i], v[i]);
    }
  }
  // Boxes that merely touch do not count as overlapping: the shared range must have a positive
  // extent on each axis.
  bool overlaps(const Box& o) const {
    for (int i = 0; i < 3; ++i)
      if (!(std::min(max[i], o.max[i]) > std::max(min[i], o.min[i]))) return false;
    return true;
  }
  // Bitwise ands: a step inside or outside the box costs the same, with no
  // branch to mispredict on a track that keeps entering and leaving it.
  bool strictlyInside(const Point& p) const {
    return (p.x > min[0]) & (p.x < max[0]) & (p.y > min[1]) & (p.y < max[1]) & (p.z > min[2]) &
           (p.z < max[2]);
  }
};

using Key = std::pair<float, float>;

// Rounds to the nearest 1/32 degree, for example 46.52 * 32 = 1488.64, then 1489 / 32 = 46.53125.
// The step is a power of two, so nearby points get bitwise equal keys, which the map lookup relies
// on.
float roundKey(float degrees) {
  return static_cast<float>(std::round(degrees * 32.0f)) * kKeyStep;
}

float squared(float x, float y, float z) { return x * x + y * y + z * z; }

// Sums over steps, not points. Descent is signed: a step that climbs takes away from it.
struct Figures {
  int steps = 0;
  int seconds = 0;
  float distance = 0.0f;
  float descent = 0.0f;

  void addStep(float length, int stepSeconds, float drop) {
    steps += 1;
    seconds += stepSeconds;
    distance += length;
    descent += drop;
  }
  void add(const Figures& o) {
    steps += o.steps;
    seconds += o.seconds;
    distance += o.distance;
    descent += o.descent;
  }
};

void logFigures(const char* prefix, const char* middle, const Figures& f) {
  LOG_INFO(0, prefix << f.steps << middle << f.descent << "m " << f.distance / 1000 << "km "
                     << f.seconds << "s");
}

// The track as UTM points on the terrain, cut into pieces at turns (a rise
// or fall of kTurn after the other) and at long moves. Each piece key (a
// rounded position) lists where its pieces start and end, in pairs.
struct Walk {
  std::vector<Point> points;
  std::vector<pt::ptime> times;
  std::map<Key, std::vector<uint32_t>> pieces;
};

// Samples that cannot be converted or have no terrain height are left out, so the points before
// and after such a gap become neighbours and form one step.
Walk walkTrack(const TrackManagerAPI& manager, GeoProcessingAPI& geoProcessing, GeographyAPI& geography,
               int trackId) {
  const float inf = std::numeric_limits<float>::infinity();
  Walk walk;
  Key current(inf, inf);
  float minimum = inf, maximum = -inf;
  bool descending = true;
  const unsigned count = manager.calculateSampleCount(trackId);
  walk.points.reserve(count);
  walk.times.reserve(count);
  // Read and converted a block at a time: one lock and one projection call
  // per block, in buffers small enough to stay in the heap between blocks.
  constexpr std::size_t kBlock = 512;
  std::vector<TrackSample> samples;
  std::vector<GeodCoordT<double>> coordinates;
  std::vector<Vector2<double>> utm;
  std::vector<bool> converted;
  samples.reserve(kBlock);
  coordinates.reserve(kBlock);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t k = i % kBlock;
    if (k == 0) {
      manager.getSamples(trackId, i, kBlock, samples);
      coordinates.clear();
      for (const TrackSample& s : samples) coordinates.emplace_back(s.latitude, s.longitude);
      geography.transformGeodeticToSpecificUTMZone(coordinates, 32, false, utm, converted);
    }
    // The block may hold fewer samples than the count taken earlier promised, so the index is
    // checked before it is used.
    if (k >= samples.size() || !converted[k]) continue;
    const float lat = samples[k].latitude, lon = samples[k].longitude;
    float h = 0;
    if (!geoProcessing.getHeightFieldSample(GeodCoordT<float>(lat, lon), h)) continue;
    walk.points.push_back({static_cast<float>(utm[k].x), static_cast<float>(utm[k].y), h});
    walk.times.push_back(samples[k].time);
    const uint32_t p = static_cast<uint32_t>(walk.points.size() - 1);

    // A turn is seen only once the height has moved more than kTurn away from the last extreme.
    // Falling from 120 to 95, the track turns at the first point above 105, not at 95 itself, so
    // small bumps do not cut a piece.
    bool turn = false;
    if (descending) {
      if (h > minimum + kTurn) {
        turn = true;
        descending = false;
      }
    } else if (h < maximum - kTurn) {
      turn = true;
      descending = true;
    }
    if (turn) {
      // The extremes start afresh at the turning point; keeping the old ones would measure the
      // next turn from the wrong piece.
      minimum = inf;
      maximum = -inf;
    }
    minimum = std::min(minimum, h);
    maximum = std::max(maximum, h);

    const float dLat = current.first - lat, dLon = current.second - lon;
    // Measured from the rounded key, not from the piece's first point. The negated comparison also
    // holds for the infinite starting key, so the first point opens a piece.
    const bool longMove = !(std::sqrt(dLat * dLat + dLon * dLon) <= kLongMove);
    if (turn || longMove) {
      // Ends are exclusive. If point 7 is a turn, the old piece ends at 7 and the step from 6 to 7
      // belongs to neither piece. After a long move it ends at 8, so that step stays in the old
      // piece and point 7 lies in both. The first point has no piece to close.
      if (p != 0) walk.pieces[current].push_back(turn ? p : p + 1);
      current = Key(roundKey(lat), roundKey(lon));
      walk.pieces[current].push_back(p);
    }
  }
  // Closes the last piece, which keeps the list in pairs. With no points at all this leaves a
  // single 0 under the infinite key, which getChallengeStats skips.
  walk.pieces[current].push_back(static_cast<uint32_t>(walk.points.size()));
  return walk;
}

// How closely the piece points[start, end) follows one slope: the slope's
// length, the lengths of it the piece passed within 100 m and within 40 m,
// and the piece's steps that came within 100 m of a vertex.
struct SlopeMatch {
  bool examined = false; // false: the slope's box misses the piece's
  float total = 0, covered100 = 0, covered40 = 0, mean = 0;
  std::vector<uint32_t> matched;
};

// Takes the vertices by value because it may reverse them. Both the piece and the slope are walked
// from top to bottom, which lets one cursor move forward through the vertices instead of comparing
// each step with the whole slope.
SlopeMatch matchSlope(const std::vector<Point>& points, uint32_t start, uint32_t end, const Box& pieceBox,
                      std::vector<Vector3<float>> vertices) {
  SlopeMatch match;
  if (vertices.empty()) return match;
  Box slopeBox;
  for (const auto& v : vertices) slopeBox.add(v.x, v.y, v.z);
  for (int a = 0; a < 2; ++a) {
    slopeBox.min[a] -= kWiden;
    slopeBox.max[a] += kWiden;
  }
  slopeBox.min[2] -= kWidenHeight;
  slopeBox.max[2] += kWidenHeight;
  if (!slopeBox.overlaps(pieceBox)) return match;
  match.examined = true;
  // Slopes may be stored from the bottom up; the cursor below needs the higher end first.
  if (vertices.back().z > vertices.front().z) std::reverse(vertices.begin(), vertices.end());

  // A vertex that no step comes near keeps 800 m, which then enters the mean distance.
  std::vector<float> nearest(vertices.size(), kWiden * kWiden);
  std::size_t c = 0;
  for (uint32_t j = start; j + 1 < end; ++j) {
    const Point& a = points[j];
    const Point& b = points[j + 1];
    if (!slopeBox.strictlyInside(a)) continue;
    while (c < vertices.size() && vertices[c].z > a.z + kWidenHeight) ++c;
    // The remaining steps are not looked at once the cursor has passed the lowest vertex.
    if (c == vertices.size()) break;
    // squaredToStep divides by the squared length of the step, so a step without length is kept
    // away from it. Its start point can still be recorded as a match.
    const bool zeroStep = a.x == b.x && a.y == b.y && a.z == b.z;
    bool recorded = false;
    // Compares only vertices at about the height of the step. For a step from 1500 m to 1490 m
    // these are the ones from 1505 m down to just above 1485 m.
    for (std::size_t k = c; k < vertices.size() && vertices[k].z > b.z - kWidenHeight; ++k) {
      if (!zeroStep) nearest[k] = std::min(nearest[k], squaredToStep(vertices[k], a, b));
      if (!recorded && squared(vertices[k].x - a.x, vertices[k].y - a.y, vertices[k].z - a.z) < kNear) {
        // Recorded once per step, however many vertices are near.
        match.matched.push_back(j);
        recorded = true;
      }
    }
  }

  for (std::size_t k = 0; k < vertices.size(); ++k) {
    const float s = k == 0 ? 0.0f
                           : std::sqrt(squared(vertices[k].x - vertices[k - 1].x,
                                               vertices[k].y - vertices[k - 1].y,
                                               vertices[k].z - vertices[k - 1].z));
    match.total += s;
    // A stretch counts only if both of its ends were passed closely. With stretches of 120 m and
    // 80 m and vertices passed at 50, 90 and 130 m, covered100 is 120, covered40 is 0 and total is
    // 200.
    if (k > 0 && nearest[k] < kNear && nearest[k - 1] < kNear) match.covered100 += s;
    if (k > 0 && nearest[k] < kClose && nearest[k - 1] < kClose) match.covered40 += s;
    match.mean += std::sqrt(nearest[k]) / static_cast<float>(vertices.size());
  }
  return match;
}

// The figures of every step of the piece, and of the steps both of whose
// ends were marked as on a slope.
std::pair<Figures, Figures> pieceFigures(const Walk& walk, uint32_t start, uint32_t end,
                                         const std::vector<bool>& marked) {
  Figures valid, piece;
  for (uint32_t j = start + 1; j < end; ++j) {
    const Point& a = walk.points[j - 1];
    const Point& b = walk.points[j];
    const float step = std::sqrt(squared(b.x - a.x, b.y - a.y, b.z - a.z));
    // Without two usable times the step adds no seconds, but its length and descent still count.
    int seconds = 0;
    if (!walk.times[j].is_special() && !walk.times[j - 1].is_special() && !trackClock::isUntimed(walk.times[j]) &&
        !trackClock::isUntimed(walk.times[j - 1]))
      seconds = static_cast<int>((walk.times[j] - walk.times[j - 1]).total_seconds());
    piece.addStep(step, seconds, a.z - b.z);
    // The marks are numbered from the start of the piece, the points from the start of the track.
    if (marked[j - 1 - start] && marked[j - start]) valid.addStep(step, seconds, a.z - b.z);
  }
  return {valid, piece};
}

// One descending piece against the slopes near its key: marks the steps
// that run along a slope well enough and lists the slopes followed closely.
Figures examinePiece(const Walk& walk, uint32_t start, uint32_t end, ShapeDatabaseAPI& shapeDatabase,
                     const std::vector<ShapeDatabaseAPI::ShapeId>& slopes, ChallengeStats& result) {
  Box pieceBox;
  for (uint32_t j = start; j < end; ++j) pieceBox.add(walk.points[j].x, walk.points[j].y, walk.points[j].z);
  // One flag per point, shared by all slopes, so a step that follows two overlapping slopes is
  // counted once.
  std::vector<bool> marked(end - start, false);

  for (const auto& slope : slopes) {
    std::vector<Vector3<float>> vertices;
    shapeDatabase.getShapeGeometry(slope, vertices);
    const SlopeMatch match = matchSlope(walk.points, start, end, pieceBox, std::move(vertices));
    if (!match.examined) continue;
    // A slope with a single vertex has total 0 and the ratio is not a number, which fails the
    // comparisons below, so it marks nothing.
    const float ratio = match.covered100 / match.total;
    LOG_INFO(0, "slope achieves " << match.mean << "/" << match.covered40 << "/" << match.covered100 << "/"
                                  << match.total << " ratio is: " << ratio
                                  << " #validMatches: " << match.matched.size());
    // Marking is more lenient than listing. A 1000 m slope covered for 300 m marks its steps,
    // since 300 exceeds 250, but its ratio of 0.3 keeps it out of slopeIds.
    if (match.covered100 > 250.0f || ratio > 0.25f) {
      for (uint32_t j : match.matched) marked[j - start] = true;
      // Only the id added last is compared, which keeps successive pieces on one slope from
      // listing it twice in a row.
      if (ratio > 0.5f && match.covered40 / match.total > 0.1f &&
          (result.slopeIds.empty() || result.slopeIds.back() != slope))
        result.slopeIds.push_back(slope);
    }
  }

  const std::pair<Figures, Figures> figures = pieceFigures(walk, start, end, marked);
  const Figures& valid = figures.first;
  result.descent += valid.descent;
  result.distance += valid.distance;
  result.seconds += valid.seconds;
  result.samples += valid.steps;
  logFigures("valid matches: ", " yielding : ", valid);
  logFigures("out of total: ", " yielding : ", figures.second);
  return figures.second;
}

} // namespace

ChallengeStats getChallengeStats(const TrackManagerAPI* manager,
                                 std::shared_ptr<GeoProcessingAPI> geoProcessing,
                                 std::shared_ptr<ShapeDatabaseAPI> shapeDatabase,
                                 std::shared_ptr<GeographyAPI> geography, int trackId) {
  ChallengeStats result;
  const Walk walk = walkTrack(*manager, *geoProcessing, *geography, trackId);

  // Only pieces that go down far enough are held against the slopes.
  Figures all;
  // The map is ordered by position, so slopeIds follows that order and not the time of the track.
  for (const auto& entry : walk.pieces) {
    const std::vector<uint32_t>& list = entry.second;
    if (list.empty() || list.front() >= walk.points.size()) continue;
    // One query serves all pieces of the key; it is centred on the rounded position at the height
    // where the first piece starts.
    const std::vector<ShapeDatabaseAPI::ShapeId> slopes = shapeDatabase->filterShapes(
        shapeDatabase->filterByClassNameEquals("slope"),
        shapeDatabase->orderByDistance(GeodCoordT<double>(entry.first.first, entry.first.second),
                                       walk.points[list.front()].z, true),
        kSlopesPerKey, 0);
    for (std::size_t pair = 0; pair + 1 < list.size(); pair += 2) {
      const uint32_t start = list[pair], end = list[pair + 1];
      // The order of the ends is tested first, because the unsigned difference would wrap around.
      // A piece needs at least four points.
      if (end < start || end - start < 4 || end > walk.points.size()) continue;
      if (walk.points[start].z - walk.points[end - 1].z < kTurn) continue;
      all.add(examinePiece(walk, start, end, *shapeDatabase, slopes, result));
    }
  }
  // The values must stand in the order of the members of Figures.
  Figures total{result.samples, result.seconds, result.distance, result.descent};
  logFigures("TOTAL valid matches: ", " yielding : ", total);
  logFigures("TOTAL out of total: ", " yielding : ", all);
  return result;
}
