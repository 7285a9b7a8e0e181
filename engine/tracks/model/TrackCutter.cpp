/*
 * Turns index ranges into one keep flag per sample, then copies the flagged samples into new
 * segments. Both functions count samples across all segments, so the flags from keptSamples fit
 * cut only for the same track.
 */
#include "engine/tracks/model/TrackCutter.h"

#include <algorithm>
#include <cstddef>

namespace trackCut {

std::vector<bool> keptSamples(unsigned count, std::vector<unsigned> from, std::vector<unsigned> to,
                              bool keepInside) {
  for (auto* list : {&from, &to}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  from.erase(std::remove_if(from.begin(), from.end(), [count](unsigned i) { return i == 0 || i >= count; }),
             from.end());
  to.erase(std::remove_if(to.begin(), to.end(), [count](unsigned i) { return i + 1 >= count; }), to.end());

  std::vector<bool> kept(count, false);
  // With start 5 and end 2 in ten samples, the track begins inside a range, which gives 0 to 2 and
  // 5 to 9.
  bool inside = from.empty() || (!to.empty() && to.front() < from.front());
  std::size_t f = 0, t = 0;
  for (unsigned j = 0; j < count; ++j) {
    if (f < from.size() && from[f] == j) {
      inside = true;
      ++f;
    }
    kept[j] = inside == keepInside;
    if (t < to.size() && to[t] == j) {
      ++t;
      if (f < from.size()) {
        // The next range opens at the next start, unless another end comes
        // first: then the range from here to that end stays open.
        const unsigned s = from[f];
        // A start at j + 1 opens its range by itself on the next pass. With starts 1 and 8 and
        // ends 3 and 5, the end at 3 leaves the range open up to 5.
        inside = s <= j + 1 ? false : (t < to.size() && to[t] < s);
      } else {
        inside = false;
      }
    }
  }
  return kept;
}

std::vector<std::vector<TrackSample>> cut(const std::vector<std::vector<TrackSample>>& segments,
                                          const std::vector<bool>& kept) {
  std::vector<std::vector<TrackSample>> out;
  std::size_t index = 0;
  bool joined = false; // whether the last kept sample came from this segment
  for (const std::vector<TrackSample>& segment : segments) {
    joined = false;
    for (const TrackSample& sample : segment) {
      // Samples past the end of a shorter flag list are dropped.
      if (index < kept.size() && kept[index]) {
        if (!joined) out.emplace_back();
        out.back().push_back(sample);
        joined = true;
      }
      ++index;
    }
  }
  return out;
}

} // namespace trackCut
