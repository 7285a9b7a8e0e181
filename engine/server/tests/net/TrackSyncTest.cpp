// Track nodes and the two-way synchronisation against the loopback node
// store, with the engine's track manager behind the adapter.

#include "engine/foundation/config/PathConfig.h"
#include "engine/server/tests/net/RecordingTrackManager.h"
#include "engine/server/TrackManagerAdapter.h"
#include "engine/server/XLContentServerRequests.h"
#include "engine/tracks/tests/TrackManagerTestSupport.h"
#include "tests/fakes/NodeStore.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <json/reader.h>

#include <fstream>
#include <future>
#include <set>
#include <thread>

namespace servertest {
namespace {

using namespace server_communication;
namespace fs = boost::filesystem;
namespace pt = boost::posix_time;

// Runs the client's track synchronisation against an in-process server and then compares the track
// manager, the node store and the requests received. The fixture owns the servers, the
// configuration and the manager, while each test makes its own client and wraps the manager in an
// adapter. Several tests synchronise once to link a track with a node, change one side, and
// synchronise again to see which way the change travels. The progress callback records ids per
// kind of event. Replies set by hand on the node store stay in force until they are cleared, so
// tests that go on afterwards clear them.
class CountingProgress : public SyncTracksProgressCallback {
public:
  void onSyncTrackImported(int id) override { imported.push_back(id); }
  void onSyncTrackUploaded(int id) override { uploaded.push_back(id); }
  void onSyncTrackRemoved(int id) override { removed.push_back(id); }
  void onSyncTrackChanged(int id) override { changed.push_back(id); }
  void onSyncFinished(bool result) override { finished.push_back(result); }
  std::vector<int> imported, uploaded, removed, changed;
  std::vector<bool> finished;
};

class TrackSyncTest : public ::testing::Test {
public:
  // The lambda reaches m_nodes through this, which works because m_nodes is declared before
  // m_server and is already constructed when the server's constructor may call it.
  TrackSyncTest() : m_server("xlrest", [this](fakes::CommunityServer& s) { m_nodes.install(s); }) {
    m_server.addUser({7, "ann", "annpass", "ann@example.org", "Ann", "Lee", false});
    m_server.addUser({8, "bob", "bobpass", "bob@example.org", "", "", false});
  }

  // Each call replaces m_config and so destroys the configuration that an earlier client was built
  // from. Tests that loop let the old client go out of scope before they make the next one.
  std::unique_ptr<XLContentServerRequests> makeClient() {
    auto* store = new INIFile;
    store->setString("PACKAGENAME", "org.example.sync");
    store->setString("SERVER_COMMUNICATION/COMMUNITY_HOST", m_server.baseUrl());
    m_config.reset(new ConfigurationAPI(store, (m_env.dir() / "dataset").string(), false));
    return std::unique_ptr<XLContentServerRequests>(new XLContentServerRequests(*m_config));
  }

  // Declared first and so destroyed last: the directory it provides is used for the data set and
  // for test files by what follows.
  testsupport::TestEnvironment m_env;
  fakes::NodeStore m_nodes;
  fakes::CommunityServer m_server;
  std::unique_ptr<ConfigurationAPI> m_config;
  tracktest::GeoFixture m_geo;
  tracktest::TempConfiguration m_trackConfig;
  tracktest::TestTrackManager m_manager{m_trackConfig.service, m_geo.geo};
};

TEST_F(TrackSyncTest, NotLoggedInMakesNoRequest) {
  auto client = makeClient();
  TrackManagerAdapter tracks(m_manager);
  CountingProgress progress;
  // The server keeps all requests in one list, so comparing its size before and after proves that
  // nothing was sent.
  const std::size_t before = m_server.requests().size();
  EXPECT_FALSE(client->syncTracks(tracks, &progress, {}));
  EXPECT_EQ(before, m_server.requests().size());
  // Exactly one entry is expected, and it is false: the end is reported once even when the
  // synchronisation never starts.
  EXPECT_EQ(std::vector<bool>{false}, progress.finished);
}

TEST_F(TrackSyncTest, LocalTracksBecomeNodesAndASecondRunSendsNothing) {
  auto client = makeClient();
  ASSERT_EQ(LoginSucceeded, client->login("ann", "annpass"));
  TrackManagerAdapter tracks(m_manager);
  // This track gets neither a name nor a type, to show what a node looks like when the track has
  // nothing to offer: the title falls back to "userTrack" and the type stays empty.
  const int unnamed = m_manager.createTrack("a", false);
  const int named = m_manager.createTrack("b", false);
  m_manager.setName(named, "Ridge walk");
  m_manager.setType(named, "Hike");
  m_manager.addSample(named, 47.1f, 11.2f, 1800.0f, 5.0f, tracktest::at(0), true, false, false, false);

  CountingProgress progress;
  EXPECT_TRUE(client->syncTracks(tracks, &progress, {}));
  const auto posts = m_nodes.posts();
  ASSERT_EQ(2u, posts.size());
  // Keyed by title so that the checks don't depend on the order in which the two tracks were sent.
  std::map<std::string, Json::Value> byTitle;
  for (const auto& post : posts) {
    Json::Value node;
    ASSERT_TRUE(Json::Reader().parse(post, node));
    byTitle[node["title"].asString()] = node;
  }
  ASSERT_EQ(1u, byTitle.count("userTrack"));
  EXPECT_EQ("", byTitle["userTrack"]["field_type"].asString());
  EXPECT_EQ(0, byTitle["userTrack"]["status"].asInt());
  // The node carries the track's uuid, which is what lets a later run, or another device, match a
  // node with a local track.
  EXPECT_EQ(uuidText(m_manager.getUuid(unnamed)), byTitle["userTrack"]["field_track_hash"].asString());
  EXPECT_EQ("Hike", byTitle["Ridge walk"]["field_type"].asString());
  // The node ids the server gave out must be written back to the local tracks. Without them the
  // second run below would take the tracks for new ones.
  EXPECT_NE(InvalidNID, m_manager.getNID(unnamed));
  EXPECT_NE(InvalidNID, m_manager.getNID(named));
  EXPECT_EQ(2u, progress.uploaded.size());
  // The GPX went up as a file and names the track.
  EXPECT_NE(std::string::npos, m_server.file(m_nodes.node(m_manager.getNID(named)).gpxFid).find("Ridge walk"));

  // Nothing changed: two node lists and the user list, no update.
  const std::size_t before = m_server.requests().size();
  // Progress is optional, and a null callback is accepted.
  EXPECT_TRUE(client->syncTracks(tracks, nullptr, {}));
  const auto after = m_server.requests();
  std::vector<std::string> paths;
  for (std::size_t i = before; i < after.size(); ++i)
    paths.push_back(after[i].method + " " + after[i].path);
  // The whole sequence is compared, order included, so an extra upload or update would fail the
  // test just as a missing fetch would.
  EXPECT_EQ((std::vector<std::string>{"GET /xlrest/nodes.json", "GET /xlrest/users.json", "GET /xlrest/nodes.json"}),
            paths);
}

TEST_F(TrackSyncTest, ASharedNodeIsImportedWithTheSharersName) {
  auto client = makeClient();
  ASSERT_EQ(LoginSucceeded, client->login("ann", "annpass"));
  TrackManagerAdapter tracks(m_manager);
  const std::string gpx = "<gpx version=\"1.1\"><trk><name>Lake loop</name><trkseg>"
                          "<trkpt lat=\"47.0\" lon=\"11.0\"><ele>900</ele></trkpt></trkseg></trk></gpx>";
  // The file must be on the server under the id that the node names in gpxFid, since the import
  // downloads the track from there.
  m_server.putFile(61, gpx);
  fakes::FakeNode node;
  node.owner = 7;
  node.uuid = "0000000a-0000-0000-0000-00000000abcd";
  node.gpxFid = 61;
  node.title = "Lake loop";
  node.text = "windy";
  node.fieldType = "Hike";
  node.changed = 1500000000;
  // The node belongs to ann, who is logged in, but bob shared it. The author of the imported track
  // must therefore be "bob", and its origin "Shared" rather than ann's own.
  node.sharerUid = 8;
  const std::uint64_t nid = m_nodes.add(node);

  EXPECT_TRUE(client->syncTracks(tracks, nullptr, {}));
  // The import keeps the node's uuid, so the new track can be found by it.
  const int id = m_manager.findTrackID(uuidFromText(node.uuid));
  ASSERT_NE(TrackManagerAPI::InvalidTrackId, id);
  EXPECT_EQ(nid, m_manager.getNID(id));
  EXPECT_EQ("Shared", m_manager.getOrigin(id));
  EXPECT_EQ("bob", m_manager.getAuthor(id));
  EXPECT_EQ("Lake loop", m_manager.getName(id));
  EXPECT_EQ("windy", m_manager.getComment(id));
  EXPECT_EQ("Hike", m_manager.getType(id));
  // The node's time is taken over instead of the time of the import: 1500000000 is 2017-07-14
  // 02:40:00 UTC. Otherwise the fresh track would look newer than its node on the next run.
  EXPECT_EQ(pt::from_time_t(1500000000), m_manager.getModificationTime(id));
  EXPECT_EQ(1u, m_manager.calculateSampleCount(id));
}

// Only a node the server reports gone takes its local track with it.
TEST_F(TrackSyncTest, LinkedTracksAreDeletedOnlyWhenTheServerReportsTheirNodeGone) {
  // The change is applied between two synchronisations, and kept tells whether the linked track
  // must survive the second.
  struct Case {
    const char* name;
    std::function<void(TrackSyncTest&, XLContentServerRequests&, std::uint64_t)> change;
    bool kept;
  };
  const Case cases[] = {
      {"a list reply without nodes",
       [](TrackSyncTest& t, XLContentServerRequests&, std::uint64_t) {
         t.m_nodes.setReply("GET", "/xlrest/nodes.json", 200, R"({"status":200,"message":"OK","data":{}})");
       },
       true},
      {"another account",
       [](TrackSyncTest&, XLContentServerRequests& c, std::uint64_t) { c.login("bob", "bobpass"); }, true},
      {"a node deleted on the server",
       [](TrackSyncTest& t, XLContentServerRequests&, std::uint64_t nid) { t.m_nodes.erase(nid); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the local side is reset here. Nodes of earlier cases stay in the store, which is why
    // the checks below look at this case's own track and at the number of removals.
    m_manager.removeAllTracks();
    auto client = makeClient();
    ASSERT_EQ(LoginSucceeded, client->login("ann", "annpass"));
    TrackManagerAdapter tracks(m_manager);
    const int id = m_manager.createTrack("linked", false);
    ASSERT_TRUE(client->syncTracks(tracks, nullptr, {}));
    const std::uint64_t nid = m_manager.getNID(id);
    ASSERT_NE(InvalidNID, nid);

    c.change(*this, *client, nid);
    CountingProgress progress;
    // The return value is left unchecked on purpose, as the cases are about what happens to the
    // track and not about whether the run succeeds.
    client->syncTracks(tracks, &progress, {});
    EXPECT_EQ(c.kept, m_manager.trackExists(id));
    EXPECT_EQ(c.kept ? 0u : 1u, progress.removed.size());
    // The empty list would otherwise also answer the first synchronisation of the next case.
    m_nodes.clearReply("GET", "/xlrest/nodes.json");
  }
}

TEST_F(TrackSyncTest, DeletingATrackNeedsTheServersExactConfirmation) {
  // The reply is compared as text. "[ true ]" means the same as "[true]" in JSON, yet it counts as
  // a refusal, and the local track stays.
  const std::pair<const char*, bool> replies[] = {{"[true]", true}, {"[false]", false}, {"[ true ]", false}};
  for (const auto& reply : replies) {
    SCOPED_TRACE(reply.first);
    m_manager.removeAllTracks();
    auto client = makeClient();
    ASSERT_EQ(LoginSucceeded, client->login("ann", "annpass"));
    TrackManagerAdapter tracks(m_manager);
    const int id = m_manager.createTrack("gone", false);
    // Links the track with a node first, because the path of the request to be answered contains
    // the node id.
    ASSERT_TRUE(client->syncTracks(tracks, nullptr, {}));
    const std::string path = "/xlrest/node/" + std::to_string(m_manager.getNID(id)) + ".json";
    m_nodes.setReply("DELETE", path, 200, reply.first);
    EXPECT_EQ(reply.second ? ActionOk : ActionFailed, client->deleteTrack(tracks, id, nullptr));
    EXPECT_EQ(!reply.second, m_manager.trackExists(id));
  }
  // A track without a node goes without a request.
  auto client = makeClient();
  TrackManagerAdapter tracks(m_manager);
  const int local = m_manager.createTrack("local", false);
  // This client never logged in, so the deletion of an unlinked track needs no session either.
  const std::size_t before = m_server.requests().size();
  EXPECT_EQ(ActionOk, client->deleteTrack(tracks, local, nullptr));
  EXPECT_FALSE(m_manager.trackExists(local));
  EXPECT_EQ(before, m_server.requests().size());
}

TEST_F(TrackSyncTest, ImagesTravelBothWays) {
  // Both directions are tried twice, with the node update accepted and refused. The download has
  // to work in either round, while the upload counts only if the update goes through.
  for (const bool updateFails : {false, true}) {
    SCOPED_TRACE(updateFails ? "update refused" : "update accepted");
    m_manager.removeAllTracks();
    auto client = makeClient();
    ASSERT_EQ(LoginSucceeded, client->login("ann", "annpass"));
    const fs::path images = m_config->getPaths().getTrackImagesPath();
    fs::create_directories(images);
    TrackManagerAdapter tracks(m_manager);
    const int id = m_manager.createTrack("photos", false);
    ASSERT_TRUE(client->syncTracks(tracks, nullptr, {}));
    const std::uint64_t nid = m_manager.getNID(id);

    // The server has an image the track lacks; the track has a new one.
    m_server.putFile(7, "jpeg-bytes-7");
    // The test edits the server's state by changing a copy of the node and adding it back under
    // the same node id.
    fakes::FakeNode node = m_nodes.node(nid);
    node.images = {7};
    m_nodes.add(node);
    const fs::path photo = m_env.dir() / "photo.jpg";
    std::ofstream(photo.string()) << "new-photo";
    // InvalidFID marks the image as not yet known to the server, which makes the next
    // synchronisation upload it.
    ASSERT_TRUE(tracks.addImage(id, XLContentFile(InvalidFID, m_env.dir() / "", "photo.jpg"), 91, 181, 0));
    if (updateFails)
      m_nodes.setReply("PUT", "/xlrest/nodes/" + std::to_string(nid) + ".json", 500,
                       R"({"status":500,"message":"broken","data":{}})");

    EXPECT_EQ(!updateFails, client->syncTracks(tracks, nullptr, {}));
    // The local image keeps its place at the front and the fetched one is appended, so the indexes
    // below are fixed.
    const std::vector<XLContentFile> list = tracks.getImages(id);
    ASSERT_EQ(2u, list.size());
    const XLContentFile& uploaded = list[0];
    const XLContentFile& fetched = list[1];
    EXPECT_EQ(7u, fetched.fid);
    EXPECT_EQ("7", fetched.relativePath.string());
    EXPECT_EQ("jpeg-bytes-7", m_server.file(7));
    EXPECT_TRUE(fs::exists(fetched.basePath / fetched.relativePath));
    // After a refused update the node doesn't list the new image, so the track must not record a
    // file id for it. The image stays marked as new and a later run can try again.
    if (updateFails) {
      EXPECT_EQ(InvalidFID, uploaded.fid);
    } else {
      ASSERT_NE(InvalidFID, uploaded.fid);
      EXPECT_EQ("new-photo", m_server.file(uploaded.fid));
      // The update sends the complete list: the server's own image 7 is kept and the new id is
      // added after it.
      EXPECT_EQ((std::vector<std::uint32_t>{7, uploaded.fid}), m_nodes.node(nid).images);
    }
  }
}

TEST_F(TrackSyncTest, ANewerNodeLendsItsMetadataToTheTrack) {
  auto client = makeClient();
  ASSERT_EQ(LoginSucceeded, client->login("ann", "annpass"));
  TrackManagerAdapter tracks(m_manager);
  const int id = m_manager.createTrack("old", false);
  m_manager.setName(id, "Old name");
  ASSERT_TRUE(client->syncTracks(tracks, nullptr, {}));
  const std::uint64_t nid = m_manager.getNID(id);
  fakes::FakeNode node = m_nodes.node(nid);
  node.title = "New name";
  node.text = "from the web";
  node.fieldType = "SkiTour";
  // An hour ahead of the present, so the node is newer than the track however quickly the test
  // runs. With equal times the direction of the copy would be open.
  node.changed = (pt::second_clock::universal_time() - pt::ptime(boost::gregorian::date(1970, 1, 1))).total_seconds() +
                 3600;
  m_nodes.add(node);
  // Counted after the linking run, so that the last check sees only updates sent by the second
  // one. Metadata taken from the server must not be sent back.
  const std::size_t puts = m_nodes.puts().size();

  EXPECT_TRUE(client->syncTracks(tracks, nullptr, {}));
  EXPECT_EQ("New name", m_manager.getName(id));
  EXPECT_EQ("from the web", m_manager.getComment(id));
  EXPECT_EQ("SkiTour", m_manager.getType(id));
  EXPECT_EQ(puts, m_nodes.puts().size());
}

} // namespace
} // namespace servertest

namespace servertest {
namespace {

TEST_F(TrackSyncTest, TracksDifferTable) {
  // No login is needed, as tracksDiffer compares data already at hand. It isn't a pure comparison
  // though: it also copies newer server metadata into the track.
  auto client = makeClient();
  const pt::ptime older = pt::time_from_string("2020-01-01 00:00:00");
  const pt::ptime newer = pt::time_from_string("2021-01-01 00:00:00");
  // The field differ says whether the server needs an update. An empty fids means that the
  // resulting set is not checked in that case, not that it must be empty.
  struct Case {
    const char* name;
    std::vector<std::uint32_t> local, node;
    const char* nodeTitle;
    pt::ptime nodeChanged;
    bool differ;
    std::set<std::uint32_t> fids;
    const char* titleAfter;
  };
  // In the second case the local 0 is an image without a file id and 7 exists only on the server:
  // the result is {3, 7}, and the new image alone makes the sides differ. In the third the node is
  // a year newer, so the track becomes "Renamed" and nothing has to be sent. In the last the node
  // is a day older, so the track keeps "Walk" and has to be sent.
  const Case cases[] = {
      {"all equal", {3, 5}, {3, 5}, "Walk", newer, false, {}, "Walk"},
      {"a new local image and a new server image", {3, 0}, {3, 7}, "Walk", newer, true, {3, 7}, "Walk"},
      {"newer server metadata", {3}, {3}, "Renamed", newer, false, {}, "Renamed"},
      {"newer local metadata", {3}, {3}, "Renamed", older - pt::hours(24), true, {}, "Walk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingTrackManager tracks;
    const int id = tracks.create(boost::uuids::uuid{});
    tracks.setName(id, "Walk");
    tracks.setType(id, "Hike");
    tracks.setModificationTime(id, older);
    for (std::uint32_t fid : c.local)
      tracks.addImage(id, XLContentFile(fid, "/images", std::to_string(fid) + ".jpg"), 91, 181, 0);
    ServerTrack node;
    node.nid = 5;
    node.title = c.nodeTitle;
    node.type = "Hike";
    node.changed = c.nodeChanged;
    node.imageFids = c.node;
    boost::optional<std::uint32_t> gpx;
    std::set<std::uint32_t> fids;
    EXPECT_EQ(c.differ, client->tracksDiffer(tracks, id, node, gpx, fids));
    if (!c.fids.empty()) {
      EXPECT_EQ(c.fids, fids);
    }
    EXPECT_FALSE(gpx);
    EXPECT_EQ(c.titleAfter, tracks.getName(id));
    // Taking over a title must leave the time alone. A changed time would make the track look
    // edited locally.
    EXPECT_EQ(older, tracks.getModificationTime(id));
  }
}

TEST_F(TrackSyncTest, AFailedNodeCreationKeepsTheUploadedGpx) {
  auto client = makeClient();
  ASSERT_EQ(LoginSucceeded, client->login("ann", "annpass"));
  TrackManagerAdapter tracks(m_manager);
  const int id = m_manager.createTrack("retry", false);
  // Only the creation of the node fails. The GPX upload before it goes to another path and
  // succeeds.
  m_nodes.setReply("POST", "/xlrest/nodes.json", 500, R"({"status":500,"message":"down","data":{}})");
  EXPECT_FALSE(client->syncTracks(tracks, nullptr, {}));
  EXPECT_EQ(InvalidNID, m_manager.getNID(id));
  m_nodes.clearReply("POST", "/xlrest/nodes.json");
  EXPECT_TRUE(client->syncTracks(tracks, nullptr, {}));
  EXPECT_NE(InvalidNID, m_manager.getNID(id));
  // One upload over both runs: the second reuses the file from the first instead of leaving an
  // orphan on the server.
  EXPECT_EQ(1u, m_server.hits("/xlrest/file/create_raw.json"));
}

} // namespace
} // namespace servertest

namespace servertest {
namespace {

// Two synchronisations of one client at once (a worker's and the end of a
// live-tracking session's) share the node list: run together they would
// both send the same tracks up.
TEST_F(TrackSyncTest, SynchronisationsOfOneClientTakeTurns) {
  auto client = makeClient();
  ASSERT_EQ(LoginSucceeded, client->login("ann", "annpass"));
  TrackManagerAdapter tracks(m_manager);
  std::vector<int> ids;
  for (int i = 0; i < 6; ++i)
    ids.push_back(m_manager.createTrack("t" + std::to_string(i), false));

  // Both workers wait on one shared future, so they start as close together as possible and the
  // overlap is likely.
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  auto sync = [&] {
    start.wait();
    return client->syncTracks(tracks, nullptr, {});
  };
  auto first = std::async(std::launch::async, sync);
  auto second = std::async(std::launch::async, sync);
  go.set_value();
  // A bounded wait turns two runs that block each other into a message instead of a silent hang.
  ASSERT_EQ(std::future_status::ready, first.wait_for(std::chrono::seconds(120))) << "deadlock";
  ASSERT_EQ(std::future_status::ready, second.wait_for(std::chrono::seconds(120))) << "deadlock";
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());

  EXPECT_EQ(ids.size(), m_nodes.posts().size());
  // A set drops duplicates, so six entries mean that each track has a node id of its own.
  std::set<std::uint64_t> nids;
  for (int id : ids)
    nids.insert(m_manager.getNID(id));
  EXPECT_EQ(ids.size(), nids.size());
  EXPECT_EQ(0u, nids.count(InvalidNID));
  EXPECT_EQ(ids.size(), m_nodes.nodes().size());
}

// The groups' poller checks the session again now and then, which rewrites
// the logged-in user's data while a synchronisation signs tracks with it.
TEST_F(TrackSyncTest, ASessionCheckDuringASynchronisationKeepsTheAuthor) {
  auto client = makeClient();
  ASSERT_EQ(LoginSucceeded, client->login("ann", "annpass"));
  TrackManagerAdapter tracks(m_manager);
  std::vector<int> ids;
  for (int i = 0; i < 4; ++i)
    ids.push_back(m_manager.createTrack("t" + std::to_string(i), false));

  // Atomic because the checking thread reads it while the test's thread writes it.
  std::atomic<bool> stop{false};
  std::thread checks([&] {
    while (!stop) {
      client->loggedIn(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // A synchronisation that starts or meets a request while a check is under
  // way may find no session and stop; a later one goes through.
  const bool synced = testsupport::waitFor([&] { return client->syncTracks(tracks, nullptr, {}); }, 60.0);
  // The thread is stopped and joined before anything is asserted. A failed ASSERT returns from the
  // test at once, and destroying a thread that is still joinable ends the process.
  stop = true;
  checks.join();
  EXPECT_TRUE(synced);
  for (int id : ids) {
    SCOPED_TRACE(id);
    EXPECT_EQ("ann", m_manager.getAuthor(id));
    const std::uint64_t nid = m_manager.getNID(id);
    ASSERT_NE(InvalidNID, nid);
    // The author is also written into the uploaded GPX, so a user name read halfway through a
    // rewrite would show up in the file as well as in the track.
    EXPECT_NE(std::string::npos, m_server.file(m_nodes.node(nid).gpxFid).find("<name>ann</name>"));
  }
  EXPECT_EQ(LoggedIn, client->loggedIn(false));
}

} // namespace
} // namespace servertest
