/*
 * Reduces each segment's line to its two ends and joins the ends across the gaps into polylines.
 * trackLineEnds() supplies the ends; trackGapLines() and trackGapLineCount() both run them through
 * walkGaps() with the same test for repeated points, which is what keeps the count equal to the
 * lines made.
 */
#include "engine/tracks/drawing/TrackGapLines.h"

namespace {

bool samePlace(const Vector3<float>& a, const Vector3<float>& b) { return a.x == b.x && a.y == b.y; }

// Walks the gap runs: point(p) for each point of the current run, close()
// at the end of each.
template <typename Point, typename Close>
void walkGaps(const std::vector<TrackLineEnds>& ends, Point&& point, Close&& close) {
  // Drawn A, one-point P, drawn B give A.last, P, B.first, close, then B.last alone, which the
  // final close discards.
  bool started = false;
  for (const TrackLineEnds& end : ends) {
    if (started) {
      point(end.first);
      if (!end.drawn) continue;
      close();
    }
    started = true;
    point(end.last);
  }
  close();
}

} // namespace

std::vector<TrackLineEnds> trackLineEnds(const std::vector<std::shared_ptr<ResidentLineString3<float>>>& lines,
                                         const std::vector<unsigned>& after, const std::vector<Vector3<float>>& lone) {
  std::vector<TrackLineEnds> ends;
  ends.reserve(lines.size() + lone.size());
  std::size_t next = 0;
  for (std::size_t j = 0; j < lines.size(); ++j) {
    const unsigned count = lines[j]->getVertexCount();
    if (count > 0) ends.push_back({lines[j]->getVertex(0), lines[j]->getVertex(count - 1), count > 1});
    for (unsigned k = 0; j < after.size() && k < after[j] && next < lone.size(); ++k, ++next)
      ends.push_back({lone[next], lone[next], false});
  }
  return ends;
}

std::vector<std::shared_ptr<ResidentLineString3<float>>> trackGapLines(const std::vector<TrackLineEnds>& ends,
                                                                        const std::string& srs) {
  std::vector<std::shared_ptr<ResidentLineString3<float>>> gaps;
  std::vector<Vector3<float>> run;
  walkGaps(
      ends,
      [&](const Vector3<float>& p) {
        if (run.empty() || !samePlace(run.back(), p)) run.push_back(p);
      },
      [&] {
        // The clear is needed in both cases: a moved-from vector has unspecified content, and a
        // run too short still holds its point.
        if (run.size() > 1) gaps.push_back(std::make_shared<ResidentLineString3<float>>(std::move(run), srs));
        run.clear();
      });
  return gaps;
}

std::size_t trackGapLineCount(const std::vector<TrackLineEnds>& ends) {
  std::size_t count = 0, points = 0;
  Vector3<float> last;
  walkGaps(
      ends,
      [&](const Vector3<float>& p) {
        if (points == 0 || !samePlace(last, p)) ++points;
        last = p;
      },
      [&] {
        count += points > 1;
        points = 0;
      });
  return count;
}
