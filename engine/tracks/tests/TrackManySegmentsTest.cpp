// A GPX track of many one-point segments: imported, drawn in a real shape
// stage and taken away. A one-point segment has no line to draw; each used
// to get a line renderable of its own, and each gap between two another:
// a million segments took 2.5 GB. Now the track has its first segment's
// line and one gap line through all the points, however many there are.

#include "engine/tracks/tests/StageRenderer.h"
#include "engine/tracks/tests/TrackManagerTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The stage, and the vertex count of each line made.
class CountingRenderer : public tracktest::StageRenderer {
public:
  std::map<ShapeRenderableID, unsigned> vertices;

  ShapeRenderableID createLineStringRenderable(std::shared_ptr<LineString3<float>> line,
                                               std::shared_ptr<LineStringRenderSettings> s) override {
    const unsigned count = line->getVertexCount();
    const ShapeRenderableID id = StageRenderer::createLineStringRenderable(std::move(line), std::move(s));
    vertices[id] = count;
    return id;
  }
};

std::string onePointSegments(int count) {
  std::string text = "<gpx version=\"1.1\"><trk><name>dots</name>";
  text.reserve(text.size() + std::size_t(count) * 64);
  for (int i = 0; i < count; ++i)
    text += "<trkseg><trkpt lat=\"" + std::to_string(46.0 + 0.00001 * i) + "\" lon=\"11\"><ele>800</ele></trkpt></trkseg>";
  return text + "</trk></gpx>";
}

TEST(TrackManySegments, ATrackOfOnePointSegmentsHasOneGapLineThroughItsPoints) {
  for (int segments : {2, 1000, 100000}) {
    SCOPED_TRACE(segments);
    tracktest::GeoFixture geo;
    tracktest::TempConfiguration config;
    auto renderer = std::make_shared<CountingRenderer>();
    tracktest::TestTrackManager manager{config.service, geo.geo, renderer};
    const std::vector<int> ids = manager.importGPXTrack(onePointSegments(segments), {});
    ASSERT_EQ(1u, ids.size());
    EXPECT_EQ(unsigned(segments), manager.calculateSampleCount(ids[0]));

    manager.enableTrackRendering(ids[0]);
    const std::vector<unsigned long long> pieces = manager.getTrackRenderableIds(ids[0]);
    // The first segment's line (which the track is picked and switched by)
    // and the gap line.
    ASSERT_EQ(2u, pieces.size());
    EXPECT_EQ(2u, renderer->stage->countLineStrings());
    EXPECT_EQ(1u, renderer->vertices[pieces[0]]);
    EXPECT_EQ(unsigned(segments), renderer->vertices[pieces[1]]) << "through every point";
    EXPECT_TRUE(renderer->stage->isRenderingEnabled(pieces[0]));
    EXPECT_TRUE(renderer->stage->isRenderingEnabled(pieces[1]));
    EXPECT_EQ(ids[0], manager.getTrackIDfromShapeRenderableID(pieces[1]));

    manager.disableTrackRendering(ids[0]);
    EXPECT_EQ(0u, renderer->stage->countLineStrings());
  }
}

} // namespace
