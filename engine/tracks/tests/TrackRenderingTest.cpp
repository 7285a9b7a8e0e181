/*
 * Checks the line renderables that the track manager makes for its tracks, whether built during
 * the call or by the line thread. Asking for lines().frameLines() switches from the first way to
 * the second: changes then wait in a queue until the test plays the frame's part with drain(). A
 * fake renderer keeps what it is given, and its describe() turns a track's lines into text, so
 * that a recorded track can be compared with the same track hidden and shown again. A second
 * fixture uses the terrain's height function to see whether the manager's lock is free while lines
 * are made.
 */
#include "engine/tracks/MultiFileTrackManager.h"
#include "engine/tracks/tests/TrackStorageTestSupport.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/shapes/render/LineStringRenderSettings.h"
#include "engine/stages/tests/FakeRenderer.h"

#include "tests/support/LogCapture.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

using namespace tracktest;

namespace {

// A renderer that keeps every line renderable with its line, settings,
// parent and enabled flag. Shapes are made enabled, as the shape stage does.
class TrackRendererFake : public stagetest::RecordingRenderer {
public:
  struct Renderable {
    std::shared_ptr<LineString3<float>> line;
    std::shared_ptr<LineStringRenderSettings> settings;
    ShapeRenderableID parent = 0;
    bool enabled = true;
  };
  std::map<ShapeRenderableID, Renderable> renderables;
  // Ids begin at 1, since a parent of 0 stands for no parent.
  ShapeRenderableID next = 1;
  // Together these tell an update in place from a rebuild: a rebuild deletes and creates, so
  // creations would grow past the number of pieces.
  int creations = 0, updates = 0;
  Vector4<float> markerColour;

  ShapeRenderableID createLineStringRenderable(std::shared_ptr<LineString3<float>> line,
                                               std::shared_ptr<LineStringRenderSettings> settings) override {
    ++creations;
    // The settings pointer is kept as given, so tests can compare pointers to see whether two
    // lines share one style object.
    renderables[next] = Renderable{std::move(line), std::move(settings)};
    return next++;
  }
  void updateLineStringRenderable(ShapeRenderableID id, std::shared_ptr<LineString3<float>> line) override {
    ++updates;
    // at() throws for an id that was deleted or not yet made, so a late update shows up as a
    // failure and does not bring the line back.
    renderables.at(id).line = std::move(line);
  }
  void addToParent(ShapeRenderableID parent, ShapeRenderableID child) override {
    renderables.at(child).parent = parent;
  }
  bool enableShapeRenderable(ShapeRenderableID id) override {
    auto it = renderables.find(id);
    // An unknown id is answered with false and no throw, since one test clears the map behind the
    // manager's back and then enables the track.
    if (it == renderables.end()) return false;
    it->second.enabled = true;
    return true;
  }
  void disableShapeRenderable(ShapeRenderableID id) override {
    auto it = renderables.find(id);
    if (it != renderables.end()) it->second.enabled = false;
  }
  bool isShapeRenderableEnabled(ShapeRenderableID id) const override {
    auto it = renderables.find(id);
    return it != renderables.end() && it->second.enabled;
  }
  void deleteShapeRenderable(ShapeRenderableID id) override { renderables.erase(id); }
  // Terrain heights are divided by this: 500 m of ground becomes a z of 250.
  float getShapeZScale() const override { return 2.0f; }
  bool setUserPositionMarkerColor(const Vector4<float>& colour) override {
    markerColour = colour;
    return true;
  }

  // What the track looks like, independent of ids: per renderable of the
  // list, its parent's place in the list, colour, style and vertices.
  std::string describe(const std::vector<ShapeRenderableID>& ids) const {
    std::ostringstream out;
    for (ShapeRenderableID id : ids) {
      const Renderable& r = renderables.at(id);
      // Printed as a position, so a rebuild with new ids gives the same text. No parent prints -1;
      // a parent that is not in the list prints the list's length, as 3 for a list of three.
      const auto parent = std::find(ids.begin(), ids.end(), r.parent);
      out << "[parent " << (r.parent ? parent - ids.begin() : -1) << " colour " << r.settings->getColor()[0]
          << "," << r.settings->getColor()[1] << "," << r.settings->getColor()[2] << ","
          << r.settings->getColor()[3] << (r.settings->isDisconnected() ? " gap" : " line")
          << (r.enabled ? " on" : " off") << " |";
      // The stream writes six significant digits, so 46.00012 and 46.0001 read the same and small
      // rounding differences do not break a comparison.
      for (unsigned v = 0; v < r.line->getVertexCount(); ++v)
        out << " " << r.line->getVertex(v).x << "/" << r.line->getVertex(v).y << "/" << r.line->getVertex(v).z;
      out << "]\n";
    }
    return out.str();
  }
};

struct RenderFixture {
  StorageFixture f;
  std::shared_ptr<TrackRendererFake> renderer = std::make_shared<TrackRendererFake>();
  // Declared last, as it is opened through f with the renderer, and so also destroyed first.
  std::unique_ptr<MultiFileTrackManager> m = f.open(renderer);

  // A track with the given sample counts per segment.
  int track(const std::vector<int>& samples, bool temporary = false) {
    const int id = m->createTrack("", temporary);
    int t = 0;
    for (std::size_t s = 0; s < samples.size(); ++s) {
      m->getTrack(id)->createTrackSegment();
      for (int i = 0; i < samples[s]; ++i, ++t)
        m->getTrack(id)->getTrackSegment(static_cast<unsigned>(s))
            ->addSample(46.0f + t * 0.001f, 7.0f + s * 0.01f, 800.0f + t, 3.0f, at(t), false);
    }
    return id;
  }
  const TrackRendererFake::Renderable& r(unsigned long long id) const { return renderer->renderables.at(id); }
};

// A manager whose lock a test may try from another thread.
// Watches the line thread lay lines onto the terrain: each height it asks
// for is counted as asked with the manager's lock free or held, and the
// first one asked with it free runs `whileMaking` on a thread of its own,
// as a caller acting in the middle of the line thread's work.
struct LineThreadFixture {
  StorageFixture f;
  std::shared_ptr<TrackRendererFake> renderer = std::make_shared<TrackRendererFake>();
  std::unique_ptr<MultiFileTrackManager> m = std::make_unique<MultiFileTrackManager>(
      f.configuration, renderer, f.geo.geo, nullptr, nullptr, nullptr);
  // Taken while the fixture is built, so the fixture has to be created on the thread that runs the
  // test.
  const std::thread::id testThread = std::this_thread::get_id();
  // Atomic because the height function counts on the line thread while the test reads. Heights
  // asked for on the test thread go to askedByCaller and leave the other two untouched.
  std::atomic<int> askedFree{0}, askedLocked{0}, askedByCaller{0};
  // Makes whileMaking run once. It turns true just before the action starts, so a test that sees
  // it set knows the action was reached, not that it has ended.
  std::atomic<bool> acted{false};
  // Set before the line thread starts.
  std::function<void()> whileMaking;

  LineThreadFixture() {
    f.geo.collision->field->height = [this](float, float) {
      // Set on the helper thread that runs whileMaking. Heights the manager asks for during that
      // action are answered at once and are not counted as the line thread's.
      static thread_local bool acting = false;
      if (std::this_thread::get_id() == testThread) ++askedByCaller;
      if (std::this_thread::get_id() == testThread || acting) return 500.0f;
      // The lock is tried from a thread of its own, because the thread that is asking may hold it:
      // try_lock by the owner is undefined for a plain mutex and succeeds for a recursive one.
      bool free = false;
      // Held by the line thread, the lock stays taken while it waits here;
      // the test thread's own short calls let it go within moments.
      std::thread probe([&] {
        // Up to 200 attempts with a pause of at least 1 ms after each failed one, so a lock counts
        // as held only after some 200 ms.
        for (int attempt = 0; attempt < 200 && !free; ++attempt) {
          free = m->mutex().try_lock();
          if (free)
            m->mutex().unlock();
          else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
      // Joined before free is read, which is why a plain bool is enough.
      probe.join();
      ++(free ? askedFree : askedLocked);
      // Runs only with the lock free, since the line thread waits in join() below: if it held the
      // lock, an action that calls the manager would wait for it without end. exchange() lets the
      // first caller through and turns later ones away.
      if (free && whileMaking && !acted.exchange(true)) {
        std::thread other([this] {
          acting = true;
          whileMaking();
        });
        other.join();
      }
      return 500.0f;
    };
  }
  // Called before frameLines() in the tests, so these first lines are built on the test thread and
  // only what is recorded later goes to the line thread.
  int track(int samples) {
    const int id = m->createTrack("", false);
    for (int i = 0; i < samples; ++i)
      m->addSample(id, 46.0f + i * 0.001f, 7.0f, 800.0f, 3.0f, at(i), false, false, false, false);
    m->enableTrackRendering(id);
    return id;
  }
  // second is both the place and the time, so record(id, 2) goes on where track(2) ended. It adds
  // to the last segment.
  void record(int id, int second) {
    m->addSample(id, 46.0f + second * 0.001f, 7.0f, 800.0f, 3.0f, at(second), false, false, false, false);
  }
  // Counts gap lines too: two segments with 4 points in all and the gap between them give 4 + 2 =
  // 6.
  unsigned vertices(int id) const {
    unsigned count = 0;
    for (auto renderable : m->getTrackRenderableIds(id)) count += renderer->renderables.at(renderable).line->getVertexCount();
    return count;
  }
};

} // namespace

TEST(TrackRenderingTest, FullBuildHangsSegmentsUnderTheFirstAndAddsInactiveGaps) {
  RenderFixture x;
  struct Case {
    const char* what;
    std::vector<int> samples;
    bool temporary;
    // The ids list the segment lines first and the gaps after them. An empty segment gets no line
    // and the gap spans it, so {3, 0, 2} has two lines and one gap. The first segment is the
    // exception: {0, 3} still has two lines, as the others hang under the first. A temporary track
    // has no gaps.
    unsigned segments, gaps;
  } cases[] = {
      {"three segments", {3, 4, 2}, false, 3, 2},
      {"temporary", {3, 4, 2}, true, 3, 0},
      {"empty middle segment", {3, 0, 2}, false, 2, 1},
      {"no segments", {}, false, 0, 0},
      {"empty first segment", {0, 3}, false, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int id = x.track(c.samples, c.temporary);
    x.m->enableTrackRendering(id);
    const auto ids = x.m->getTrackRenderableIds(id);
    ASSERT_EQ(ids.size(), c.segments + c.gaps);
    for (unsigned i = 0; i < ids.size(); ++i) {
      const auto& renderable = x.r(ids[i]);
      const bool gap = i >= c.segments;
      EXPECT_EQ(renderable.settings->isDisconnected(), gap);
      // Gaps have no parent, and neither has the first line; the remaining lines hang under that
      // one.
      EXPECT_EQ(renderable.parent, gap || i == 0 ? 0 : ids[0]);
      EXPECT_TRUE(renderable.enabled);
      if (gap) {
        EXPECT_EQ(renderable.line->getVertexCount(), 2u);
        EXPECT_EQ(renderable.settings->getColor(), Vector4<float>(0.7f, 0.7f, 0.7f, 0.5f));
      } else {
        EXPECT_EQ(renderable.settings->getColor(), x.m->lineStyles().groupColours("GroupOwn").first);
      }
    }
    // The gap joins the end of one drawn segment to the start of the next.
    if (c.gaps > 0) {
      const auto& first = *x.r(ids[0]).line;
      const auto& second = *x.r(ids[1]).line;
      // With c.segments lines in front, this index is the first gap.
      const auto& gap = *x.r(ids[c.segments]).line;
      EXPECT_EQ(gap.getVertex(0), first.getVertex(first.getVertexCount() - 1));
      EXPECT_EQ(gap.getVertex(1), second.getVertex(0));
    }
    // A track without renderables counts as not shown, even right after it was enabled.
    EXPECT_EQ(x.m->isTrackRenderingEnabled(id), !ids.empty());
    const int created = x.renderer->creations;
    x.m->enableTrackRendering(id);
    // Enabling a shown track again creates nothing and keeps its ids.
    EXPECT_EQ(x.renderer->creations, created);
    EXPECT_EQ(x.m->getTrackRenderableIds(id), ids);
    for (auto renderable : ids) EXPECT_EQ(x.m->getTrackIDfromShapeRenderableID(renderable), id);
    x.m->disableTrackRendering(id);
    EXPECT_TRUE(x.m->getTrackRenderableIds(id).empty());
    // Hiding a track deletes its lines from the renderer and does not just switch them off.
    for (auto renderable : ids) EXPECT_EQ(x.renderer->renderables.count(renderable), 0u);
  }
  // For an unknown id the two queries answer with InvalidTrackId and false, while switching on or
  // off throws.
  EXPECT_EQ(x.m->getTrackIDfromShapeRenderableID(999999), TrackManagerAPI::InvalidTrackId);
  EXPECT_FALSE(x.m->isTrackRenderingEnabled(424242));
  EXPECT_THROW(x.m->disableTrackRendering(424242), std::invalid_argument);
  EXPECT_THROW(x.m->enableTrackRendering(424242), std::invalid_argument);
}

TEST(TrackRenderingTest, OnePointSegmentsHaveNoLineOfTheirOwnAndTheGapsThroughThemAreOneLine) {
  struct Case {
    const char* what;
    std::vector<int> samples;
    // The segments that get a line, and per gap line the segments whose
    // points it passes through (the first's last, the last's first).
    std::vector<unsigned> lines;
    // For {3, 1, 1, 4} this is one line of four points: the end of segment 0, the points of 1 and
    // 2, and the start of 3. With {1, 0, 1, 3} the empty segment adds no point. A first segment of
    // one point still has its own line, as the parent of the others.
    std::vector<std::vector<unsigned>> gaps;
  } cases[] = {
      {"one point", {1}, {0}, {}},
      {"points only", {1, 1, 1}, {0}, {{0, 1, 2}}},
      {"points between lines", {3, 1, 1, 4}, {0, 3}, {{0, 1, 2, 3}}},
      {"a point after a line", {3, 1}, {0}, {{0, 1}}},
      {"lines and points taking turns", {2, 1, 2, 1, 2}, {0, 2, 4}, {{0, 1, 2}, {2, 3, 4}}},
      {"an empty segment among points", {1, 0, 1, 3}, {0, 3}, {{0, 2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built at once, and by the line thread for a frame: the same lines.
    std::string built;
    for (bool frameLines : {false, true}) {
      SCOPED_TRACE(frameLines ? "by the line thread" : "at once");
      // A new manager for each round, because asking for the queue moves its line building to the
      // line thread.
      RenderFixture x;
      const int id = x.track(c.samples);
      const TrackLog& track = *x.m->getTrack(id);
      std::shared_ptr<TrackLineQueue> frame;
      if (frameLines) frame = x.m->lines().frameLines();
      x.m->enableTrackRendering(id);
      if (frameLines) {
        // Drains on every try, since the lines reach the renderer only through the queue; done
        // once nothing is pending and the text matches.
        ASSERT_TRUE(testsupport::waitFor([&] {
          frame->drain(*x.renderer);
          return !x.m->lines().pending() && x.renderer->describe(x.m->getTrackRenderableIds(id)) == built;
        })) << x.renderer->describe(x.m->getTrackRenderableIds(id)) << "\n" << built;
        continue;
      }
      const auto ids = x.m->getTrackRenderableIds(id);
      built = x.renderer->describe(ids);
      ASSERT_EQ(ids.size(), c.lines.size() + c.gaps.size()) << built;
      for (std::size_t i = 0; i < c.lines.size(); ++i) {
        const auto& renderable = x.r(ids[i]);
        EXPECT_FALSE(renderable.settings->isDisconnected());
        EXPECT_EQ(renderable.parent, i == 0 ? 0 : ids[0]);
        EXPECT_EQ(renderable.line->getVertexCount(), track.getTrackSegment(c.lines[i])->getSampleCount());
      }
      for (std::size_t g = 0; g < c.gaps.size(); ++g) {
        const auto& renderable = x.r(ids[c.lines.size() + g]);
        EXPECT_TRUE(renderable.settings->isDisconnected());
        const std::vector<unsigned>& through = c.gaps[g];
        ASSERT_EQ(renderable.line->getVertexCount(), through.size());
        for (std::size_t v = 0; v < through.size(); ++v) {
          const TrackSegment& segment = *track.getTrackSegment(through[v]);
          float lat = 0, lon = 0, height = 0;
          // The first segment gives its last sample and the later ones their first. For a segment
          // of one point these are the same. Longitude is x and latitude y.
          segment.getLatLonHeight(v == 0 ? segment.getSampleCount() - 1 : 0, lat, lon, height);
          // Within a resampling's rounding.
          EXPECT_NEAR(renderable.line->getVertex(static_cast<unsigned>(v)).x, lon, 1e-5f) << v;
          EXPECT_NEAR(renderable.line->getVertex(static_cast<unsigned>(v)).y, lat, 1e-5f) << v;
        }
      }
    }
  }
}

TEST(TrackRenderingTest, RecordedOnePointSegmentsJoinTheGapAsAFreshBuildDrawsIt) {
  RenderFixture x;
  const int id = x.track({3});
  x.m->enableTrackRendering(id);
  // Updates after each sample, so a piece is made or grown for that one step.
  const auto record = [&](int second, bool newSegment) {
    x.m->addSample(id, 46.5f + second * 0.001f, 7.5f, 800.0f, 3.0f, at(second), newSegment, false, false, false);
    x.m->updateTrackRenderables();
  };
  record(100, true);
  EXPECT_EQ(x.m->getTrackRenderableIds(id).size(), 2u) << "the line and the gap to the new point";
  record(101, true);
  record(102, true);
  EXPECT_EQ(x.m->getTrackRenderableIds(id).size(), 2u) << "the gap goes on through the points";
  // A second sample makes the last one-point segment a line of its own. The gap before it still
  // ends at its first point.
  record(103, false);
  // Opens the second gap, from the end of the new line to this point.
  record(104, true);
  const auto recorded = x.m->getTrackRenderableIds(id);
  EXPECT_EQ(recorded.size(), 4u) << "two lines, the gap up to the second and the gap after it";
  const std::string drawn = x.renderer->describe(recorded);
  const int creations = x.renderer->creations;
  // The first line, the first gap, the second line and the second gap, made once each.
  EXPECT_EQ(creations, 4) << "the gap grown in place, never rebuilt:\n" << drawn;
  x.m->disableTrackRendering(id);
  x.m->enableTrackRendering(id);
  EXPECT_EQ(x.renderer->describe(x.m->getTrackRenderableIds(id)), drawn);
}

TEST(TrackRenderingTest, OnlyFlightsAndIgcImportsKeepTheirHeights) {
  RenderFixture x;
  struct Case {
    const char* type;
    const char* origin;
    bool projected;
  } cases[] = {
      {"Flight", "UserTracking", false}, {"Flight", "IGCImport", false}, {"Flight", "GPXImport", false},
      {"Hike", "IGCImport", false},      {"Hike", "UserTracking", true}, {"Undefined", "GPXImport", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.origin);
    const int id = x.track({2});
    x.m->setType(id, c.type);
    x.m->setOrigin(id, c.origin);
    EXPECT_EQ(x.m->shouldProjectOntoHeightField(id), c.projected);
    x.m->enableTrackRendering(id);
    // Where heights are kept, z is the sample's own 800 m and is not divided by the renderer's
    // scale.
    const auto& line = *x.r(x.m->getTrackRenderableIds(id)[0]).line;
    // The terrain is 500 m high and the shapes are drawn at twice the height.
    EXPECT_EQ(line.getVertex(0).z, c.projected ? 250.0f : x.m->getTrack(id)->getTrackSegment(0)->getTrackSample(0).height);
  }
}

// The track a recording names is drawn in the currently-recording style,
// its colours and its sizes, and left out of the track list without the
// recording; it loses the style when the recording names none or it goes.
TEST(TrackRenderingTest, TheRecordingTrackTakesTheRecordingStyle) {
  RenderFixture x;
  INIFile& ini = x.f.configuration->getConfiguration();
  // Four different values, so that a size taken from the wrong key would show.
  ini.setString("TRACK_MANAGER/CURRENT_TRACKING_EXTRUSION_HEIGHT", "9.5");
  ini.setString("TRACK_MANAGER/CURRENT_TRACKING_EXTRUSION_WIDTH", "11");
  ini.setString("TRACK_MANAGER/CURRENT_TRACKING_FADE_DISTANCE", "1000");
  ini.setString("TRACK_MANAGER/CURRENT_TRACKING_CULL_DISTANCE", "2000");
  x.m->setCurrentlyRecordingTrackColor({0.3f, 0.3f, 0.9f, 1.0f}, {0.4f, 0.4f, 1.0f, 1.0f});
  const int recorded = x.track({3, 2});
  const int other = x.track({2});
  x.m->enableTrackRendering(recorded);
  x.m->enableTrackRendering(other);
  const auto own = x.m->getLineStringRenderingSettings(std::string("UserTracking"));
  // Compared as pointers: tracks of one group share a single settings object.
  ASSERT_EQ(x.r(x.m->getTrackRenderableIds(recorded)[0]).settings, own);
  EXPECT_EQ(x.m->recorder().recordingTrackId(), TrackManagerAPI::InvalidTrackId);

  // An unknown id is refused, and no recording is named by it.
  EXPECT_FALSE(x.m->setRecordingTrack(424242));
  EXPECT_EQ(x.m->recorder().recordingTrackId(), TrackManagerAPI::InvalidTrackId);
  ASSERT_TRUE(x.m->setRecordingTrack(recorded));
  EXPECT_EQ(x.m->recorder().recordingTrackId(), recorded);
  // Asked for again, as the change of style may have given the track new ids.
  const auto ids = x.m->getTrackRenderableIds(recorded);
  ASSERT_EQ(ids.size(), 3u); // two segments and their gap
  const auto& settings = *x.r(ids[0]).settings;
  EXPECT_EQ(settings.getColor(), Vector4<float>(0.3f, 0.3f, 0.9f, 1.0f));
  EXPECT_EQ(settings.getHighlightColor(), Vector4<float>(0.4f, 0.4f, 1.0f, 1.0f));
  EXPECT_FLOAT_EQ(settings.getExtrusionHeight(), 9.5f);
  EXPECT_FLOAT_EQ(settings.getExtrusionWidth(), 11.0f);
  EXPECT_FLOAT_EQ(settings.getFadeDistance(), 1000.0f);
  EXPECT_FLOAT_EQ(settings.getCullDistance(), 2000.0f);
  EXPECT_EQ(x.r(ids[1]).settings, x.r(ids[0]).settings);
  // The gap keeps the style for inactive lines, also while the track is being recorded.
  EXPECT_EQ(x.r(ids[2]).settings, x.m->getInactiveLinesRenderingSettings());
  EXPECT_EQ(x.r(x.m->getTrackRenderableIds(other)[0]).settings, own);
  EXPECT_EQ(x.m->getTrackIds(true), std::vector<int>{other});
  EXPECT_EQ(x.m->getTrackIds(false), (std::vector<int>{recorded, other}));

  // A hidden track takes the style the next time it is shown.
  x.m->disableTrackRendering(other);
  // Naming another track gives the first one its group's style back and does not show the hidden
  // one.
  ASSERT_TRUE(x.m->setRecordingTrack(other));
  EXPECT_EQ(x.r(x.m->getTrackRenderableIds(recorded)[0]).settings, own);
  EXPECT_FALSE(x.m->isTrackRenderingEnabled(other));
  x.m->enableTrackRendering(other);
  EXPECT_EQ(x.r(x.m->getTrackRenderableIds(other)[0]).settings, x.m->getCurrentTrackingLineStringRenderingSettings());

  // InvalidTrackId is accepted here and ends the naming, unlike the unknown id above.
  ASSERT_TRUE(x.m->setRecordingTrack(TrackManagerAPI::InvalidTrackId));
  EXPECT_EQ(x.r(x.m->getTrackRenderableIds(other)[0]).settings, own);
  ASSERT_TRUE(x.m->setRecordingTrack(recorded));
  x.m->deleteTrack(recorded);
  EXPECT_EQ(x.m->recorder().recordingTrackId(), TrackManagerAPI::InvalidTrackId);
}

TEST(TrackRenderingTest, ColoursFollowGroupsAndSingleTracks) {
  RenderFixture x;
  // A highlight of -1 in all parts asks for one derived from the colour.
  x.m->setUserTrackColor({0.6f, 0.2f, 0.95f, 0.8f}, {-1, -1, -1, -1});
  const Vector4<float> derived = x.m->lineStyles().groupColours("GroupOwn").second;
  // In these cases a colour part above 0.5 rises by 0.1 up to 1 at most: 0.6 becomes 0.7 and 0.95
  // becomes 1. 0.2 and the alpha of 0.8 stay, and so does 0.5 exactly in the next check.
  const float expected[] = {0.7f, 0.2f, 1.0f, 0.8f};
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(derived[c], expected[c], 1e-6f) << c;
  x.m->setUserTrackColor({0.5f, 0.2f, 0.3f, 1.0f}, {-1, -1, -1, -1});
  EXPECT_EQ(x.m->lineStyles().groupColours("GroupOwn").second, Vector4<float>(0.5f, 0.2f, 0.3f, 1.0f));

  const int id = x.track({3});
  x.m->enableTrackRendering(id);
  const auto before = x.m->getTrackRenderableIds(id);
  // An invalid colour changes nothing and rebuilds nothing.
  x.m->setUserTrackColor({0.1f, 0.1f, 0.1f, 1.5f}, {-1, -1, -1, -1});
  EXPECT_EQ(x.m->lineStyles().groupColours("GroupOwn").first, Vector4<float>(0.5f, 0.2f, 0.3f, 1.0f));
  EXPECT_EQ(x.m->getTrackRenderableIds(id), before);
  // A valid one rebuilds the group's rendered tracks in it.
  x.m->setUserTrackColor({0.1f, 0.9f, 0.1f, 1.0f}, {0.2f, 1.0f, 0.2f, 1.0f});
  auto ids = x.m->getTrackRenderableIds(id);
  // The rebuild gives new ids, so ids fetched before a change of colour must not be used after it.
  EXPECT_NE(ids, before);
  EXPECT_EQ(x.r(ids[0]).settings->getColor(), Vector4<float>(0.1f, 0.9f, 0.1f, 1.0f));
  EXPECT_EQ(x.r(ids[0]).settings->getHighlightColor(), Vector4<float>(0.2f, 1.0f, 0.2f, 1.0f));

  // A track's own colour serves as its highlight as well, with nothing derived.
  x.m->setTrackColor(id, {1.0f, 0.0f, 0.0f, 1.0f});
  ids = x.m->getTrackRenderableIds(id);
  EXPECT_EQ(x.r(ids[0]).settings->getColor(), Vector4<float>(1.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_EQ(x.r(ids[0]).settings->getHighlightColor(), Vector4<float>(1.0f, 0.0f, 0.0f, 1.0f));
  // All parts at -1 take the track's own colour away, and it returns to the object shared by its
  // group.
  x.m->setTrackColor(id, {-1, -1, -1, -1});
  ids = x.m->getTrackRenderableIds(id);
  EXPECT_EQ(x.r(ids[0]).settings, x.m->getLineStringRenderingSettings(std::string("UserTracking")));
  // Unlike enabling, colouring an unknown track is passed over without a throw.
  EXPECT_NO_THROW(x.m->setTrackColor(424242, {1, 0, 0, 1}));

  // Both origins belong to GroupImported and so share one settings object.
  EXPECT_EQ(x.m->getLineStringRenderingSettings(std::string("GPXImport")),
            x.m->getLineStringRenderingSettings(std::string("Planned")));
  x.m->setCurrentlyRecordingTrackColor({0.3f, 0.3f, 0.9f, 1.0f}, {-1, -1, -1, -1});
  // The recording colour is also handed to the renderer for the user's position marker.
  EXPECT_EQ(x.renderer->markerColour, Vector4<float>(0.3f, 0.3f, 0.9f, 1.0f));
  EXPECT_EQ(x.m->getCurrentTrackingLineStringRenderingSettings()->getExtrusionWidth(), 8.0f);
  EXPECT_TRUE(x.m->getInactiveLinesRenderingSettings()->isDisconnected());

  // Case matters: Shared has a group of its own, while shared falls to GroupImported as the empty
  // origin does.
  struct Group {
    const char* origin;
    const char* group;
  } groups[] = {{"Undefined", "GroupOwn"},      {"UserTracking", "GroupOwn"}, {"MLTSession", "GroupMLT"},
                {"Planned", "GroupImported"},   {"shared", "GroupImported"},  {"Shared", "GroupShared"},
                {"", "GroupImported"},          {"IGCImport", "GroupImported"}};
  for (const Group& g : groups) EXPECT_EQ(TrackManagerAPI::getOriginGroup(g.origin), g.group) << g.origin;
}

TEST(TrackRenderingTest, RecordingEndsLikeAFreshBuild) {
  RenderFixture x;
  const int id = x.m->createTrack("", false);
  // Switched on while still empty; its lines come with the updates below.
  x.m->enableTrackRendering(id);
  for (int i = 0; i < 200; ++i) {
    const bool newSegment = i == 120 || i == 170;
    x.m->addSample(id, 46.0f + i * 0.0001f, 7.0f + (i >= 120) * 0.01f, 800.0f, 3.0f, at(i), newSegment, false,
                   false, false);
    // Updates come every seventh sample and at a break, so one update often has to take in several
    // samples.
    if (i % 7 == 0 || newSegment) x.m->updateTrackRenderables();
  }
  // The last update in the loop is at 196; this one brings in 197 to 199.
  x.m->updateTrackRenderables();
  EXPECT_TRUE(x.m->getTrackUpdateList().empty());
  const auto recorded = x.m->getTrackRenderableIds(id);
  // Three segments, split at 120 and 170, and two gaps.
  ASSERT_EQ(recorded.size(), 5u);
  const std::string incremental = x.renderer->describe(recorded);
  EXPECT_GT(x.renderer->updates, 0);
  EXPECT_EQ(x.renderer->creations, 5); // updated in place, never rebuilt

  x.m->disableTrackRendering(id);
  x.m->enableTrackRendering(id);
  EXPECT_EQ(x.renderer->describe(x.m->getTrackRenderableIds(id)), incremental);
  // Still five, so the lines from before the rebuild were deleted.
  EXPECT_EQ(x.renderer->renderables.size(), 5u);
}

TEST(TrackRenderingTest, UpdatesCheckTheirArgumentsAndRebuildForgottenRenderables) {
  RenderFixture x;
  const int id = x.track({3, 3});
  testsupport::LogCapture log;
  x.m->updateTrackRenderable(424242, -1);
  // The segments are 0 and 1, so 2 is one past the last. Both wrong calls are logged and build
  // nothing.
  x.m->updateTrackRenderable(id, 2);
  EXPECT_EQ(log.count("Update of non-existing track requested."), 1u);
  EXPECT_EQ(log.count("Update of non-existing track segment requested."), 1u);
  EXPECT_TRUE(x.m->getTrackRenderableIds(id).empty());
  x.m->updateTrackRenderable(id, -1); // an unrendered track is built in full
  EXPECT_EQ(x.m->getTrackRenderableIds(id).size(), 3u);

  // The renderer lost the renderables: enabling drops the list, the next builds anew.
  x.renderer->renderables.clear();
  x.m->enableTrackRendering(id);
  EXPECT_TRUE(x.m->getTrackRenderableIds(id).empty());
  x.m->enableTrackRendering(id);
  EXPECT_EQ(x.m->getTrackRenderableIds(id).size(), 3u);
}

TEST(TrackRenderingTest, APassSkipsNoQueuedTrackWhenAnotherIsRebuilt) {
  RenderFixture x;
  const int a = x.track({2}), b = x.track({2});
  for (int id : {a, b}) x.m->enableTrackRendering(id);
  // a's list is made to look foreign, so its update rebuilds it in full.
  x.m->getTrack(a)->createTrackSegment();
  x.m->addSample(a, 46.5f, 7.5f, 800.0f, 3.0f, at(100), true, false, false, false);
  x.m->addSample(b, 46.5f, 7.5f, 800.0f, 3.0f, at(100), false, false, false, false);
  x.m->setTrackColor(a, {1, 0, 0, 1}); // a's rebuild drops it from the update list
  // Puts a back on the update list after the rebuild took it off, so the pass has both tracks to
  // handle.
  x.m->addSample(a, 46.6f, 7.5f, 800.0f, 3.0f, at(101), false, false, false, false);
  const int updatesBefore = x.renderer->updates;
  x.m->updateTrackRenderables();
  EXPECT_GT(x.renderer->updates, updatesBefore);
  const auto& bLine = *x.r(x.m->getTrackRenderableIds(b)[0]).line;
  // Two samples from the start and the one recorded: b got its update in the same pass as a.
  EXPECT_EQ(bLine.getVertexCount(), 3u);
}

TEST(TrackRenderingTest, RecordedLinesReachTheRendererOnlyThroughTheFramesQueue) {
  RenderFixture x;
  const int id = x.m->createTrack("", false);
  x.m->enableTrackRendering(id);
  // Creations from before the queue existed; they are subtracted below because the queue's
  // counters know nothing of them.
  const int made = x.renderer->creations;
  const std::shared_ptr<TrackLineQueue> frame = x.m->lines().frameLines();
  EXPECT_EQ(x.m->lines().frameLines(), frame) << "one queue, one line thread";
  for (int i = 0; i < 200; ++i) {
    const bool newSegment = i == 120 || i == 170;
    x.m->addSample(id, 46.0f + i * 0.0001f, 7.0f + (i >= 120) * 0.01f, 800.0f, 3.0f, at(i), newSegment, false,
                   false, false);
  }
  // Only the frame's side is played here: the line thread never reaches the
  // renderer for a recording, so the fake is not shared between threads.
  const auto drawn = [&] {
    frame->drain(*x.renderer);
    const auto ids = x.m->getTrackRenderableIds(id);
    // Gives up early until all pieces exist: three lines and two gaps.
    if (ids.size() != 5) return false;
    unsigned vertices = 0;
    for (auto renderable : ids) vertices += x.r(renderable).line->getVertexCount();
    // The 200 samples and two gaps of two points each, 204 in total.
    return vertices == 200 + 2 * 2;
  };
  ASSERT_TRUE(testsupport::waitFor(drawn)) << x.renderer->describe(x.m->getTrackRenderableIds(id));
  EXPECT_TRUE(x.m->getTrackUpdateList().empty());
  const TrackLineQueue::Counters counters = frame->counters();
  // Holds only if no line was created or updated outside drain().
  EXPECT_EQ(static_cast<std::size_t>(x.renderer->creations - made + x.renderer->updates), counters.applied)
      << "every change came through the queue";
  EXPECT_EQ(x.renderer->creations, 5) << "updated in place, never rebuilt";

  const auto recorded = x.m->getTrackRenderableIds(id);
  const std::string queued = x.renderer->describe(recorded);
  x.m->disableTrackRendering(id);
  x.m->enableTrackRendering(id);
  // The rebuild goes through the line thread as well, so the text matches only after some drains.
  EXPECT_TRUE(testsupport::waitFor([&] {
    frame->drain(*x.renderer);
    return x.renderer->describe(x.m->getTrackRenderableIds(id)) == queued;
  })) << "as a fresh build draws it:\n"
      << x.renderer->describe(x.m->getTrackRenderableIds(id)) << "\n" << queued;
}

TEST(TrackRenderingTest, PiecesOnTheirWayCountAsShownAndAreDroppedWithTheirTrack) {
  RenderFixture x;
  const int id = x.track({3});
  x.m->enableTrackRendering(id);
  const std::shared_ptr<TrackLineQueue> frame = x.m->lines().frameLines();
  // Changes both ends: the open segment may have to be redone, and a gap to the new point is
  // needed.
  x.m->addSample(id, 46.5f, 7.5f, 800.0f, 3.0f, at(100), true, false, false, false);
  // The new segment's one point has no line of its own, only the gap to it.
  ASSERT_TRUE(testsupport::waitFor([&] { return frame->counters().waiting == 2; }))
      << "the last segment made again and the gap to the new one";
  // Nothing has been drained yet, so the gap waits in the queue without an id.
  EXPECT_EQ(x.m->getTrackRenderableIds(id).size(), 1u) << "ids only once the frame made them";
  EXPECT_TRUE(x.m->isTrackRenderingEnabled(id));
  x.m->enableTrackRendering(id);
  EXPECT_EQ(x.renderer->creations, 1) << "enabling again waits for them instead of rebuilding";
  x.m->disableTrackRendering(id);
  // Both waiting pieces belong to a hidden track. They leave the queue without being applied,
  // which the skipped counter shows.
  EXPECT_EQ(frame->drain(*x.renderer), 0u);
  EXPECT_TRUE(x.renderer->renderables.empty()) << "nothing made for a track no longer shown";
  EXPECT_EQ(frame->counters().skipped, 2u);
}

TEST(TrackLineThreadTest, RecordedLinesAreLaidOntoTheTerrainWithoutTheManagersLock) {
  LineThreadFixture x;
  const int id = x.track(2);
  const std::shared_ptr<TrackLineQueue> frame = x.m->lines().frameLines();
  for (int i = 2; i < 6; ++i) x.record(id, i);
  ASSERT_TRUE(testsupport::waitFor([&] {
    frame->drain(*x.renderer);
    // Two samples from the start and the four recorded.
    return x.m->getTrackUpdateList().empty() && x.vertices(id) == 6;
  }));
  // Without this, the check for a held lock would also pass if the line thread had asked for no
  // heights.
  EXPECT_GT(x.askedFree.load(), 0);
  EXPECT_EQ(x.askedLocked.load(), 0) << "the line thread held the manager's lock while laying lines";
  const auto& line = *x.renderer->renderables.at(x.m->getTrackRenderableIds(id).at(0)).line;
  EXPECT_FLOAT_EQ(line.getVertex(5).z, 250.0f) << "the ground's height over the stage's scale";
}

TEST(TrackLineThreadTest, ATrackSwitchedOffWhileItsLinesAreMadeStaysOff) {
  LineThreadFixture x;
  const int id = x.track(2), other = x.track(2);
  // Set before frameLines() starts the line thread, which reads it without the lock.
  x.whileMaking = [&] { x.m->disableTrackRendering(id); };
  const std::shared_ptr<TrackLineQueue> frame = x.m->lines().frameLines();
  x.record(id, 2);
  ASSERT_TRUE(testsupport::waitFor([&] { return x.acted.load(); }));
  // The other track's lines come in a later pass, so once they arrive the
  // switched-off track's pass is over.
  x.record(other, 3);
  ASSERT_TRUE(testsupport::waitFor([&] {
    frame->drain(*x.renderer);
    // Two samples and the one recorded.
    return x.m->getTrackUpdateList().empty() && x.vertices(other) == 3;
  }));
  EXPECT_FALSE(x.m->isTrackRenderingEnabled(id));
  EXPECT_TRUE(x.m->getTrackRenderableIds(id).empty());
  // The one line left is that of the other track.
  EXPECT_EQ(x.renderer->renderables.size(), 1u) << x.renderer->describe(x.m->getTrackRenderableIds(other));
  EXPECT_EQ(x.askedLocked.load(), 0);
}

TEST(TrackLineThreadTest, ATrackRebuiltWhileItsLinesAreMadeEndsAsAFreshBuildDrawsIt) {
  LineThreadFixture x;
  const int id = x.track(2);
  // The next sample goes into this new segment as its one point. The sample recorded at 3 turns it
  // into a line of two.
  x.m->getTrack(id)->createTrackSegment();
  x.record(id, 2);
  // Recolouring rebuilds the track, so the plan the line thread is working from no longer fits its
  // pieces.
  x.whileMaking = [&] { x.m->setTrackColor(id, {1, 0, 0, 1}); };
  const std::shared_ptr<TrackLineQueue> frame = x.m->lines().frameLines();
  x.record(id, 3);
  ASSERT_TRUE(testsupport::waitFor([&] { return x.acted.load(); }));
  // The pass that was planned before the rebuild is planned again: its
  // lines reach the frame as an update of the rebuilt pieces.
  ASSERT_TRUE(testsupport::waitFor([&] {
    frame->drain(*x.renderer);
    // pushed > 0 rules out the moment before the line thread has delivered anything, when the
    // queue is empty too. Two segments of two points and their gap make 6.
    return x.m->getTrackUpdateList().empty() && frame->counters().pushed > 0 && frame->counters().waiting == 0 &&
           x.vertices(id) == 4 + 2;
  })) << x.renderer->describe(x.m->getTrackRenderableIds(id));
  const std::string drawn = x.renderer->describe(x.m->getTrackRenderableIds(id));
  // The own colour has to be on a segment line; a gap would read gap instead of line.
  EXPECT_NE(drawn.find("colour 1,0,0,1 line"), std::string::npos) << drawn;
  x.m->disableTrackRendering(id);
  x.m->enableTrackRendering(id);
  EXPECT_TRUE(testsupport::waitFor([&] {
    frame->drain(*x.renderer);
    return x.renderer->describe(x.m->getTrackRenderableIds(id)) == drawn;
  })) << "as a fresh build draws it:\n"
      << x.renderer->describe(x.m->getTrackRenderableIds(id)) << "\n" << drawn;
  EXPECT_EQ(x.askedLocked.load(), 0);
}

TEST(TrackLineThreadTest, SwitchingOnAndRestylingLayNoLineOnTheCallersThread) {
  LineThreadFixture x;
  const std::shared_ptr<TrackLineQueue> frame = x.m->lines().frameLines();
  const int id = x.m->createTrack("", false);
  // Two segments of four and two samples, which with the gap make the 6 + 2 vertices waited for
  // below.
  for (int i = 0; i < 6; ++i)
    x.m->addSample(id, 46.0f + i * 0.001f, 7.0f + (i >= 4) * 0.01f, 800.0f, 3.0f, at(i), i == 4, false, false,
                   false);
  const auto filled = [&](const std::vector<unsigned long long>& ids) {
    return testsupport::waitFor([&] {
      frame->drain(*x.renderer);
      // The ids have to stay those given at once: the line thread fills these pieces and does not
      // replace them.
      return x.m->getTrackRenderableIds(id) == ids && x.vertices(id) == 6 + 2;
    });
  };
  // The cases build on one another: the last first removes the own colour set by the second, as
  // that would hide the group's.
  struct Case {
    const char* what;
    std::function<void()> act;
    Vector4<float> colour;
  } cases[] = {
      {"switched on", [&] { x.m->enableTrackRendering(id); }, x.m->lineStyles().groupColours("GroupOwn").first},
      {"own colour", [&] { x.m->setTrackColor(id, {1, 0, 0, 1}); }, {1, 0, 0, 1}},
      {"group colour",
       [&] {
         x.m->setTrackColor(id, {-1, -1, -1, -1});
         x.m->setUserTrackColor({0, 0, 1, 1}, {-1, -1, -1, -1});
       },
       {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = x.askedByCaller.load();
    c.act();
    // Compared with the count before the act, since act() runs on the test thread and a height
    // asked for there would add to it.
    EXPECT_EQ(x.askedByCaller.load(), before) << "lines were laid onto the terrain on the caller's thread";
    const auto ids = x.m->getTrackRenderableIds(id);
    ASSERT_EQ(ids.size(), 3u) << "the ids of both segments and their gap are there at once";
    EXPECT_TRUE(x.m->isTrackRenderingEnabled(id));
    ASSERT_TRUE(filled(ids)) << x.renderer->describe(x.m->getTrackRenderableIds(id));
    EXPECT_EQ(x.renderer->renderables.at(ids[0]).settings->getColor(), c.colour);
    // 250 is the 500 m of ground over the scale of 2, so the second segment was laid onto the
    // terrain too.
    EXPECT_FLOAT_EQ(x.renderer->renderables.at(ids[1]).line->getVertex(0).z, 250.0f);
  }
  EXPECT_EQ(x.askedLocked.load(), 0);

  // Off before the line thread got to it: its lines are dropped with the pieces.
  x.m->disableTrackRendering(id);
  x.m->enableTrackRendering(id);
  x.m->disableTrackRendering(id);
  EXPECT_TRUE(testsupport::waitFor([&] {
    // Drained until neither an update nor a piece is left, so a line arriving late would still be
    // caught by the check below.
    frame->drain(*x.renderer);
    return x.m->getTrackUpdateList().empty() && frame->counters().waiting == 0;
  }));
  EXPECT_TRUE(x.renderer->renderables.empty()) << x.renderer->describe(x.m->getTrackRenderableIds(id));
}
