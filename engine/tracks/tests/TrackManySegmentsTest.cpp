// A GPX track of many one-point segments: imported, drawn in a real shape
// stage and taken away in time linear in its segments. Each segment's line
// used to hang under the one before, and each new line's place was checked
// up that chain: 100,000 segments froze the program for more than ten
// minutes, at the import and at every start.

#include "engine/tracks/tests/StageRenderer.h"
#include "engine/tracks/tests/TrackManagerTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string onePointSegments(int count) {
  std::string text = "<gpx version=\"1.1\"><trk><name>dots</name>";
  text.reserve(text.size() + std::size_t(count) * 64);
  for (int i = 0; i < count; ++i)
    text += "<trkseg><trkpt lat=\"" + std::to_string(46.0 + 0.00001 * i) + "\" lon=\"11\"><ele>800</ele></trkpt></trkseg>";
  return text + "</trk></gpx>";
}

TEST(TrackManySegments, ATrackOfOnePointSegmentsImportsAndDrawsInLinearTime) {
  constexpr int kSegments = 100000;
  tracktest::GeoFixture geo;
  tracktest::TempConfiguration config;
  auto renderer = std::make_shared<tracktest::StageRenderer>();
  tracktest::TestTrackManager manager{config.service, geo.geo, renderer};
  const std::vector<int> ids = manager.importGPXTrack(onePointSegments(kSegments), {});
  ASSERT_EQ(1u, ids.size());
  EXPECT_EQ(unsigned(kSegments), manager.calculateSampleCount(ids[0]));

  manager.enableTrackRendering(ids[0]);
  const std::vector<unsigned long long> pieces = manager.getTrackRenderableIds(ids[0]);
  // A line per segment and a gap between each two.
  ASSERT_EQ(std::size_t(2 * kSegments - 1), pieces.size());
  // The segments' lines hang under the first, one level deep: switching the
  // first switches them all, and no walk goes deeper than one step.
  for (int i = 1; i < kSegments; ++i)
    ASSERT_EQ(pieces[0], renderer->stage->getShapeRenderableHandle(pieces[i])->getParent()) << i;
  renderer->stage->disableRendering(pieces[0]);
  EXPECT_FALSE(renderer->stage->isRenderingEnabled(pieces[kSegments - 1]));
  renderer->stage->enableRendering(pieces[0]);
  EXPECT_TRUE(renderer->stage->isRenderingEnabled(pieces[kSegments - 1]));

  manager.disableTrackRendering(ids[0]);
  EXPECT_EQ(nullptr, renderer->stage->getShapeRenderableHandle(pieces[kSegments - 1]));
  EXPECT_EQ(nullptr, renderer->stage->getShapeRenderableHandle(pieces.back()));
}

} // namespace
