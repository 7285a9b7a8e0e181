/*
 * Checks how TrackLines draws tracks as line pieces in a renderer and keeps them up to date during
 * recording. enable() builds the pieces, queue() notes that a track has changed, updateAll() does
 * the noted work and drop() takes the pieces away. LinesFixture plays the owner: its host
 * callbacks supply the settings and carry out a switch-off, which comes back into drop(). The
 * tests hold the tracks' mutex while they record, queue or drop, but questions about the queue
 * must be answered without it.
 */
#include "engine/tracks/drawing/TrackLines.h"

#include "engine/shapes/render/LineStringRenderSettings.h"
#include "engine/tracks/model/TrackLog.h"
#include "engine/tracks/model/TrackTable.h"

#include "tests/support/NullRenderer.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/uuid/uuid_generators.hpp>

#include <chrono>
#include <future>
#include <map>
#include <thread>

namespace {

// Keeps each line renderable with its line, parent and enabled flag.
class LinesRenderer : public testsupport::NullRenderer {
public:
  struct Renderable {
    std::shared_ptr<LineString3<float>> line;
    // 0 means no parent, as ids start at 1.
    ShapeRenderableID parent = 0;
    bool enabled = true;
  };
  std::map<ShapeRenderableID, Renderable> renderables;
  ShapeRenderableID next = 1;
  // Counted apart, so a test can tell a line extended in place from one built anew.
  int creations = 0, updates = 0;

  ShapeRenderableID createLineStringRenderable(std::shared_ptr<LineString3<float>> line,
                                               std::shared_ptr<LineStringRenderSettings>) override {
    ++creations;
    renderables[next] = Renderable{std::move(line)};
    return next++;
  }
  void updateLineStringRenderable(ShapeRenderableID id, std::shared_ptr<LineString3<float>> line) override {
    ++updates;
    // at() throws for an unknown id, so updating a piece that was already deleted fails the test
    // instead of passing unnoticed.
    renderables.at(id).line = std::move(line);
  }
  void addToParent(ShapeRenderableID parent, ShapeRenderableID child) override {
    renderables.at(child).parent = parent;
  }
  // False for an id the renderer does not know, unlike disabling, which ignores such an id without
  // a word.
  bool enableShapeRenderable(ShapeRenderableID id) override {
    auto it = renderables.find(id);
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
};

std::shared_ptr<ResidentLineStringRenderSettings> settings(bool gap) {
  return std::make_shared<ResidentLineStringRenderSettings>(Vector4<float>(1, 0, 0, 1), Vector4<float>(1, 1, 0, 1),
                                                            0.0f, 0.0f, 2.0f, 0.0f, 0.0f, false, gap);
}

// The lines of a table of tracks, hosted the way the manager does it: the
// switch-off marks the track off and drops its pieces.
struct LinesFixture {
  // Recursive, because the tests hold it while calling into TrackLines, which gets the same mutex,
  // and switchOff() locks it again.
  std::recursive_mutex mutex;
  TrackTable tracks;
  std::shared_ptr<LinesRenderer> renderer = std::make_shared<LinesRenderer>();
  std::vector<int> switchedOff, switchedOn;
  // Declared last and so destroyed first, while the mutex, table and renderer it works with still
  // exist.
  std::unique_ptr<TrackLines> lines;

  LinesFixture() {
    TrackLines::Host host;
    host.settings = [](int) { return settings(false); };
    host.gapSettings = [] { return settings(true); };
    host.onTerrain = [](int) { return false; };
    // Reads `lines` when called, not when set up, so it can be written before `lines` exists. The
    // track is marked off before its pieces go, both under one lock.
    host.switchOff = [this](int id) {
      std::lock_guard<std::recursive_mutex> lock(mutex);
      switchedOff.push_back(id);
      const unsigned index = tracks.requireIndex(id);
      tracks.at(index)->m_rendering = false;
      lines->drop(id, index);
    };
    host.switchedOn = [this](int id) { switchedOn.push_back(id); };
    lines = std::make_unique<TrackLines>(mutex, tracks, renderer, nullptr, std::move(host));
  }
  ~LinesFixture() { lines->stop(); }

  // A track with the given sample counts per segment.
  int track(const std::vector<int>& samples) {
    // Held until the track is complete, so no other thread meets one with half its samples.
    // trackAdded() comes right after the append, before the first segment.
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto* log = new TrackLog("", false);
    log->setUuid(boost::uuids::random_generator()());
    tracks.append(log);
    lines->trackAdded();
    for (int count : samples) {
      log->createTrackSegment();
      for (int i = 0; i < count; ++i) record(*log, 0);
    }
    return TrackTable::idOf(log->getUuid());
  }
  // One more sample at the end of the track's last segment.
  void record(TrackLog& log, int) {
    // Needs at least one segment: with none the unsigned subtraction would wrap round to a huge
    // index.
    const unsigned segment = log.getTrackSegmentCount() - 1;
    // Both position and time follow from `t`. The third sample of the second segment has t = 2 +
    // 100 = 102, so latitude 46.102 and 102 seconds; the segments' times stay in order while each
    // has at most 100 samples.
    const int t = static_cast<int>(log.getTrackSegment(segment)->getSampleCount()) + 100 * static_cast<int>(segment);
    log.getTrackSegment(segment)->addSample(46.0f + t * 0.001f, 7.0f + segment * 0.01f, 800.0f, 3.0f,
                                            boost::posix_time::ptime(boost::gregorian::date(2020, 1, 1)) +
                                                boost::posix_time::seconds(t),
                                            false);
  }
};

TEST(TrackLinesTest, RecordingExtendsThePiecesInPlaceAndASwitchOffForgetsTheQueue) {
  LinesFixture x;
  const int id = x.track({3, 2});
  x.lines->enable(id);
  EXPECT_EQ(x.switchedOn, std::vector<int>{id});
  const auto ids = x.lines->renderableIds(id);
  ASSERT_EQ(ids.size(), 3u); // two segments, one gap
  // The first piece is the root the other segment hangs from, so its id stands for the whole
  // track's line.
  EXPECT_EQ(x.renderer->renderables.at(ids[1]).parent, ids[0]);
  EXPECT_EQ(x.lines->trackOf(ids[2]), id);

  {
    std::lock_guard<std::recursive_mutex> lock(x.mutex);
    x.record(*x.tracks.require(id), 0);
    x.lines->queue(id);
  }
  // Asking for the list does not empty it; the work stays pending until updateAll().
  EXPECT_EQ(x.lines->updateList(), std::vector<int>{id});
  EXPECT_TRUE(x.lines->pending());
  const int created = x.renderer->creations;
  x.lines->updateAll();
  // Only the last segment grew: same pieces, its line one vertex longer.
  EXPECT_EQ(x.renderer->creations, created);
  EXPECT_EQ(x.lines->renderableIds(id), ids);
  // Two samples and the recorded one; the line was replaced under the same id.
  EXPECT_EQ(x.renderer->renderables.at(ids[1]).line->getVertexCount(), 3u);
  EXPECT_TRUE(x.lines->updateList().empty());
  EXPECT_FALSE(x.lines->pending());

  {
    std::lock_guard<std::recursive_mutex> lock(x.mutex);
    x.lines->queue(id);
    // Dropping must also take the track off the queue, or a later update would work on pieces that
    // no longer exist.
    x.lines->drop(id, x.tracks.requireIndex(id));
  }
  EXPECT_TRUE(x.lines->updateList().empty());
  EXPECT_FALSE(x.lines->shown(id));
  for (auto piece : ids) EXPECT_EQ(x.renderer->renderables.count(piece), 0u);
  // -1 says that no track owns this renderable any more.
  EXPECT_EQ(x.lines->trackOf(ids[0]), -1);
}

TEST(TrackLinesTest, APieceTheRendererForgotSwitchesTheTrackOffThroughItsOwner) {
  LinesFixture x;
  const int id = x.track({2});
  x.lines->enable(id);
  const auto ids = x.lines->renderableIds(id);
  ASSERT_EQ(ids.size(), 1u);
  // The renderer loses its pieces without TrackLines being told, so the ids it keeps now lead
  // nowhere.
  x.renderer->renderables.clear();
  // Finds the lost piece and asks the host to switch the track off rather than rebuilding at once;
  // the fixture's callback then drops the old ids.
  x.lines->enable(id);
  EXPECT_EQ(x.switchedOff, std::vector<int>{id});
  EXPECT_TRUE(x.lines->renderableIds(id).empty());
  // The next switch-on builds anew.
  x.lines->enable(id);
  EXPECT_EQ(x.lines->renderableIds(id).size(), 1u);
  EXPECT_TRUE(x.lines->shown(id));
}

TEST(TrackLinesTest, QueueQuestionsAreAnsweredWhileAnotherThreadHoldsTheTracksLock) {
  LinesFixture x;
  const int id = x.track({2});
  {
    std::lock_guard<std::recursive_mutex> lock(x.mutex);
    x.lines->queue(id);
  }
  // `held` tells the test that the lock is taken, `release` tells the holder to let go, so the
  // questions below surely fall in between.
  std::promise<void> held, release;
  std::thread holder([&] {
    std::lock_guard<std::recursive_mutex> lock(x.mutex);
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  // Asked on a thread of its own, so that an answer stuck on the lock ends in a failed check after
  // 20 seconds instead of a hanging test.
  auto answer = std::async(std::launch::async, [&] { return x.lines->pending() && x.lines->updateList().size() == 1; });
  const bool answered = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // Must come before the ASSERT: leaving the test early would otherwise wait for ever, since the
  // future from std::async blocks in its destructor until the call ends.
  release.set_value();
  holder.join();
  ASSERT_TRUE(answered);
  EXPECT_TRUE(answer.get());
}

} // namespace
