// Live-tracking groups and positions against the loopback live-tracking
// service, with a recording track manager.

#include "engine/server/tests/net/RecordingTrackManager.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/threading/ProcessExit.h"
#include "engine/server/XLContentServerRequests.h"
#include "tests/fakes/LiveTrackingServer.h"
#include "tests/fakes/NodeStore.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>
#include <json/reader.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <future>
#include <random>
#include <string>
#include <thread>

namespace servertest {
namespace {

using namespace server_communication;
namespace pt = boost::posix_time;

// Records group events in order, as text.
class EventRecorder : public GroupsChangeCallback {
public:
  void onGroupChanged(std::uint32_t gid) override { add("changed " + std::to_string(gid)); }
  void onGroupAdded(std::uint32_t gid) override { add("added " + std::to_string(gid)); }
  void onGroupInvited(std::uint32_t gid) override { add("invited " + std::to_string(gid)); }
  void onGroupLost(std::uint32_t gid) override { add("lost " + std::to_string(gid)); }
  void onGroupsChecked() override { add("checked"); }

  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> all;
    all.swap(m_events);
    return all;
  }
  // Waits until a poll has been applied (not a time bound on the client:
  // the wait only keeps a broken client from hanging the test).
  bool waitForCheck() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(60), [this] {
      return std::find(m_events.begin(), m_events.end(), "checked") != m_events.end();
    });
  }

private:
  void add(const std::string& event) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(event);
    m_changed.notify_all();
  }
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_events;
};

class LiveTrackingTest : public ::testing::Test {
protected:
  LiveTrackingTest()
      : m_server("xlrest", [this](fakes::CommunityServer& s) { m_nodes.install(s); }),
        m_mlt([this](const std::string& token) { return m_server.tokenUid(token); }) {
    m_server.addUser({7, "ann", "annpass", "ann@example.org", "Ann", "Lee", false});
    m_server.addUser({8, "bob", "bobpass", "bob@example.org", "", "", false});
    m_server.addUser({9, "cid", "cidpass", "cid@example.org", "", "", false});
  }

  std::unique_ptr<XLContentServerRequests> makeClient(std::map<std::string, std::string> settings = {}) {
    auto* store = new INIFile;
    store->setString("PACKAGENAME", "org.example.mlt");
    settings.emplace("SERVER_COMMUNICATION/COMMUNITY_HOST", m_server.baseUrl());
    settings.emplace("SERVER_COMMUNICATION/MLT_HOST", m_mlt.hostAndPort());
    for (const auto& entry : settings)
      store->setString(entry.first, entry.second);
    m_configs.emplace_back(new ConfigurationAPI(store, (m_env.dir() / "dataset").string(), false));
    return std::unique_ptr<XLContentServerRequests>(new XLContentServerRequests(*m_configs.back()));
  }

  std::unique_ptr<XLContentServerRequests> annClient() {
    auto client = makeClient();
    EXPECT_EQ(LoginSucceeded, client->login("ann", "annpass"));
    return client;
  }

  static fakes::FakeGroup group(std::uint32_t gid, const std::string& name,
                                std::map<std::uint32_t, fakes::FakeMembership> members) {
    fakes::FakeGroup g;
    g.gid = gid;
    g.name = name;
    g.members = std::move(members);
    return g;
  }

  // Bodies the live-tracking service received on a procedure.
  std::vector<Json::Value> bodies(const std::string& path) const {
    std::vector<Json::Value> found;
    for (const std::string& text : m_mlt.bodies(path)) {
      Json::Value body;
      if (Json::Reader().parse(text, body))
        found.push_back(body);
    }
    return found;
  }

  testsupport::TestEnvironment m_env;
  fakes::NodeStore m_nodes;
  fakes::CommunityServer m_server;
  fakes::LiveTrackingServer m_mlt;
  std::vector<std::unique_ptr<ConfigurationAPI>> m_configs;
};

const fakes::FakeMembership kOwner{true, true, false, "2016-03-12 14:30:05"};
const fakes::FakeMembership kAccepted{true, false, false, "2016-03-12 14:30:05"};
const fakes::FakeMembership kInvited{false, false, false, "2016-03-12 14:30:05"};

TEST_F(LiveTrackingTest, RefusalsAndUnreadableRowsGiveTheirResults) {
  auto client = annClient();
  struct Case {
    const char* reply;
    ActionResult result;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"[]", ActionFailed, 504, "You are not part of the given group."},
      {R"({"details":"NOT_LOGGED_IN","message":"m"})", ActionFailed, 401, "m"},
      {R"({"message":"m"})", ActionFailed, 520, "m"},
      {"not json", ActionFailed, 520, ""},
      // Unreadable before any group was read: no group of that id came back.
      {R"([{"gid":0,"name":"g","uid":7,"accepted":true,"owner":true,"active":false,)"
       R"("last_state_change":"2016-03-12 14:30:05"}])",
       ActionFailed, 504, "You are not part of the given group."},
      {R"([{"gid":5,"name":"g","uid":0,"accepted":true,"owner":true,"active":false,)"
       R"("last_state_change":"2016-03-12 14:30:05"}])",
       ActionFailed, 504, "You are not part of the given group."},
      {R"([{"gid":5,"name":"g","uid":7,"accepted":true,"owner":true,"active":false,)"
       R"("last_state_change":"2016-03-12 14:30:05"},{"gid":6,"name":"g","uid":8,"accepted":true,)"
       R"("owner":false,"active":false,"last_state_change":"2016-03-12 14:30:05"}])",
       ActionInvalid, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    m_mlt.setReply("/rpc/group", 200, c.reply);
    const GroupActionResponse response = client->groupGet(5);
    EXPECT_EQ(c.result, response.result);
    EXPECT_EQ(c.code, response.code);
    EXPECT_EQ(c.message, response.message);
  }
}

TEST_F(LiveTrackingTest, AServerViewOfAGroupBecomesEvents) {
  auto client = annClient();
  EventRecorder recorder;
  client->registerGroupsChangeCallback(&recorder);
  ASSERT_TRUE(recorder.waitForCheck());
  recorder.take();
  client->registerGroupsChangeCallback(nullptr);

  // Requests apply their groups too; with polling stopped the events still
  // reach the callback registered last (none now), so register again
  // without a poll in sight.
  client->setGroupsPollPauses(std::chrono::hours(1), std::chrono::hours(1));
  client->registerGroupsChangeCallback(&recorder);
  ASSERT_TRUE(recorder.waitForCheck());
  recorder.take();

  auto view = [](std::uint32_t gid, const std::string& name, std::map<std::uint32_t, GroupMembership> members) {
    Group g;
    g.gid = gid;
    g.name = name;
    g.members = std::move(members);
    return g;
  };
  const GroupMembership accepted{true, false, false, pt::time_from_string("2016-03-12 14:30:05")};
  const GroupMembership invited{false, false, false, pt::time_from_string("2016-03-12 14:30:05")};
  GroupMembership later = accepted;
  later.last_state_change = pt::time_from_string("2016-03-13 10:00:00");
  const pt::ptime epoch(boost::gregorian::date(1970, 1, 1));

  struct Step {
    const char* name;
    Group group;
    std::vector<std::string> events;
    bool resets;
  };
  const Step steps[] = {
      {"accepted in a new group", view(5, "g", {{7, accepted}}), {"added 5"}, true},
      {"invited to a new group", view(6, "h", {{7, invited}}), {"added 6", "invited 6"}, false},
      {"a new name only", view(5, "g2", {{7, accepted}}), {"changed 5"}, false},
      {"a later state change only", view(5, "g2", {{7, later}}), {}, false},
      {"a new member", view(5, "g2", {{7, later}, {8, invited}}), {"changed 5"}, true},
      {"gone", view(6, "", {}), {"lost 6"}, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Moves the positions time stamp away from 1970, so a reset shows.
    m_mlt.addPosition(5, fakes::FakePosition{8, "2026-01-01 00:00:00", "", 1, 2, 3});
    RecordingTrackManager tracks;
    client->setTrackManager(tracks);
    client->updatePositions(pt::ptime());
    ASSERT_NE(epoch, client->positionsSince());
    client->updateGroups(step.group);
    EXPECT_EQ(step.events, recorder.take());
    EXPECT_EQ(step.resets, client->positionsSince() == epoch);
  }
  EXPECT_EQ(pt::time_from_string("2016-03-13 10:00:00"),
            client->getGroups().at(5).members.at(7).last_state_change);
  client->registerGroupsChangeCallback(nullptr);
}

TEST_F(LiveTrackingTest, PollingReportsGroupsComingAndGoing) {
  m_mlt.putGroup(group(5, "g", {{7, kAccepted}, {8, kOwner}}));
  m_mlt.putGroup(group(6, "h", {{7, kInvited}, {8, kOwner}}));
  auto client = annClient();
  client->setGroupsPollPauses(std::chrono::milliseconds(1), std::chrono::milliseconds(1));
  EventRecorder recorder;
  client->registerGroupsChangeCallback(&recorder);
  ASSERT_TRUE(recorder.waitForCheck());
  EXPECT_EQ((std::vector<std::string>{"added 5", "added 6", "invited 6", "checked"}), recorder.take());

  m_mlt.eraseGroup(5);
  m_mlt.eraseGroup(6);
  std::vector<std::string> events;
  while (std::find(events.begin(), events.end(), "lost 6") == events.end()) {
    ASSERT_TRUE(recorder.waitForCheck());
    for (const std::string& e : recorder.take())
      if (e != "checked")
        events.push_back(e);
  }
  EXPECT_EQ((std::vector<std::string>{"lost 5", "lost 6"}), events);
  EXPECT_TRUE(client->getGroups().empty());
  client->registerGroupsChangeCallback(nullptr);
}

TEST_F(LiveTrackingTest, GroupRequestsKeepTheCacheInStep) {
  m_mlt.refuseInvitationsOf(9);
  auto client = annClient();
  const GroupActionResponse created = client->groupCreate("trip", {8, 9});
  EXPECT_EQ(ActionFailed, created.result);
  EXPECT_EQ(503, created.code);
  EXPECT_EQ("Not all users could be invited", created.message);
  ASSERT_EQ(1u, client->getGroups().count(created.group.gid));
  EXPECT_EQ(2u, client->getGroups().at(created.group.gid).members.size());
  const Json::Value first = bodies("/rpc/group").at(0);
  EXPECT_EQ("trip", first["query_name"].asString());
  EXPECT_FALSE(first["token"].asString().empty());

  // Leaving an unknown group changes nothing; a left group is lost.
  EXPECT_EQ(ActionFailed, client->groupLeave(99).result);
  m_mlt.putGroup(group(12, "x", {{7, kAccepted}, {8, kOwner}}));
  EXPECT_EQ(ActionOk, client->groupAcceptInvitation(12).result);
  ASSERT_EQ(1u, client->getGroups().count(12));
  EXPECT_EQ(ActionOk, client->groupLeave(12).result);
  EXPECT_EQ(0u, client->getGroups().count(12));

  client->setGroupActiveState(created.group.gid, true);
  const GroupsActionResponse states = client->updateGroupStates();
  EXPECT_EQ(ActionOk, states.result);
  EXPECT_TRUE(client->getGroups().at(created.group.gid).members.at(7).active);
  EXPECT_TRUE(client->updateGroupStates().groups.empty());
}

TEST_F(LiveTrackingTest, SentPositionsAndTheirRefusals) {
  auto client = annClient();
  const pt::ptime whole = pt::time_from_string("2016-03-12 14:30:05");
  const pt::ptime fraction = whole + pt::milliseconds(250);
  EXPECT_EQ(ActionOk, client->sendPosition(fraction, 47.5f, 11.25f, 1800.0f).result);
  const Json::Value sent = bodies("/rpc/positions").at(0);
  EXPECT_EQ("20160312T143005.250000", sent["ts"].asString());
  EXPECT_EQ(static_cast<double>(47.5f), sent["lat"].asDouble());

  EXPECT_EQ(ActionOk, client->sendPosition(whole, 47.5f, 11.25f, 1800.0f).result);
  testing::internal::CaptureStderr();
  const ActionResponse duplicate = client->sendPosition(whole, 47.5f, 11.25f, 1800.0f);
  const std::string duplicateLog = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ActionFailed, duplicate.result);
  EXPECT_EQ(409, duplicate.code);
  EXPECT_NE(std::string::npos, duplicateLog.find("A sample with timestamp 20160312T143005 is already known."));

  m_mlt.setReply("/rpc/positions", 500, "oops");
  testing::internal::CaptureStderr();
  const ActionResponse refused = client->sendPosition(whole, 1, 2, 3);
  const std::string refusedLog = testing::internal::GetCapturedStderr();
  EXPECT_EQ(500, refused.code);
  EXPECT_NE(std::string::npos, refusedLog.find("failed with error code 500"));
  // The body is logged without the token.
  const std::string token = bodies("/rpc/positions").back()["token"].asString();
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(std::string::npos, refusedLog.find(token));

  m_mlt.setReply("/rpc/positions", 200, R"({"details":"X","message":"no"})");
  EXPECT_EQ(ActionFailed, client->sendPosition(whole, 1, 2, 3).result);

  // Logged out: refused without a request.
  client->logout(true);
  const std::size_t before = m_mlt.requests().size();
  const ActionResponse out = client->sendPosition(whole, 1, 2, 3);
  EXPECT_EQ(ActionFailed, out.result);
  EXPECT_EQ(401, out.code);
  EXPECT_EQ("not logged in", out.message);
  EXPECT_EQ(before, m_mlt.requests().size());
}

TEST_F(LiveTrackingTest, ReceivedPositionsReachTheTrackManagerPerUserInTimeOrder) {
  auto client = annClient();
  RecordingTrackManager tracks;
  EXPECT_EQ(0u, client->updatePositions(pt::ptime()));
  EXPECT_TRUE(m_mlt.requests().empty());
  client->setTrackManager(tracks);

  EXPECT_EQ(0u, client->updatePositions(pt::ptime()));
  EXPECT_EQ(0, tracks.addedCalls());
  EXPECT_EQ("19700101T000000", bodies("/rpc/positions").back()["added_at"].asString());

  m_mlt.addPosition(5, {9, "2016-03-12 14:30:09", "", 1, 1, 1});
  m_mlt.addPosition(5, {4, "2016-03-12 14:30:07", "", 2, 2, 2});
  m_mlt.addPosition(5, {9, "2016-03-12 14:30:01", "", 3, 3, 3});
  m_mlt.addPosition(5, {4, "2016-03-12 14:30:02", "", 4, 4, 4});
  const std::size_t userLists = m_server.hits("/xlrest/users.json");
  EXPECT_EQ(4u, client->updatePositions(pt::ptime()));
  std::vector<std::pair<std::uint32_t, float>> order;
  for (const auto& r : tracks.received())
    order.emplace_back(r.uid, r.lat);
  EXPECT_EQ((std::vector<std::pair<std::uint32_t, float>>{{4, 4}, {4, 2}, {9, 3}, {9, 1}}), order);
  EXPECT_EQ(1, tracks.addedCalls());
  // uids 4 and 9 are no community users known to the client: one refresh.
  EXPECT_EQ(userLists + 1, m_server.hits("/xlrest/users.json"));
  EXPECT_EQ(pt::time_from_string("2026-01-01 00:00:04"), client->positionsSince());

  EXPECT_EQ(0u, client->updatePositions(pt::ptime()));
  EXPECT_EQ("20260101T000004", bodies("/rpc/positions").back()["added_at"].asString());
  client->resetPositionRequestsTimestamp();
  EXPECT_EQ(4u, client->updatePositions(pt::ptime()));

  std::map<std::uint32_t, std::vector<SwigableTrackSample>> positions;
  pt::ptime since;
  EXPECT_EQ(4, client->getPositions(5, since, positions));
  EXPECT_EQ("14000101T000000", bodies("/rpc/positions").back()["added_at"].asString());
  EXPECT_EQ(2u, positions.at(4).size());
}

TEST_F(LiveTrackingTest, EndingASessionRebuildsSyncsAndDeletes) {
  auto client = annClient();
  client->getUsers();
  m_mlt.putGroup(group(30, "tour", {{7, kOwner}, {8, kAccepted}, {9, kAccepted}}));
  EventRecorder recorder;
  client->setGroupsPollPauses(std::chrono::hours(1), std::chrono::hours(1));
  client->registerGroupsChangeCallback(&recorder);
  ASSERT_TRUE(recorder.waitForCheck());
  recorder.take();
  for (std::uint32_t uid : {7u, 8u, 9u})
    for (int i = 0; i < 2; ++i)
      m_mlt.addPosition(30, {uid, "2016-03-12 14:30:0" + std::to_string(i), "", 47.0 + i, 11.0, 900});

  RecordingTrackManager tracks;
  const ActionResponse response = client->endMLTSession(tracks, 30);
  EXPECT_EQ(ActionOk, response.result) << response.message;
  const auto sessions = tracks.getMultiLiveTrackingSessionIds();
  ASSERT_EQ(1u, sessions.count(30));
  ASSERT_EQ(3u, sessions.at(30).size());
  for (const auto& entry : tracks.tracks()) {
    EXPECT_NE(InvalidNID, entry.second.nid);
    ASSERT_EQ(2u, entry.second.samples.size());
    EXPECT_EQ(5.0f, std::get<3>(entry.second.samples[0]));
  }
  EXPECT_EQ(1u, m_mlt.hits("/rpc/group_delete"));
  EXPECT_EQ(0u, m_mlt.groups().count(30));
  EXPECT_EQ(std::vector<std::string>{"lost 30"}, recorder.take());
  client->registerGroupsChangeCallback(nullptr);
}

// Ending a session synchronises its tracks under the request lock while a
// worker may be synchronising others: neither waits for the other forever,
// and both finish their work.
TEST_F(LiveTrackingTest, EndingASessionDuringASynchronisationFinishesBoth) {
  auto client = annClient();
  client->getUsers();
  m_mlt.putGroup(group(40, "tour", {{7, kOwner}, {8, kAccepted}}));
  for (std::uint32_t uid : {7u, 8u})
    m_mlt.addPosition(40, {uid, "2016-03-12 14:30:00", "", 47.0, 11.0, 900});
  RecordingTrackManager sessionTracks;
  RecordingTrackManager ownTracks;
  for (int i = 0; i < 4; ++i)
    ownTracks.create(boost::uuids::random_generator()());

  auto work = std::async(std::launch::async, [&] {
    auto syncs = std::async(std::launch::async, [&] {
      bool all = true;
      for (int i = 0; i < 3; ++i)
        all = client->syncTracks(ownTracks, nullptr, {}) && all;
      return all;
    });
    const ActionResponse ended = client->endMLTSession(sessionTracks, 40);
    return std::make_pair(ended, syncs.get());
  });
  ASSERT_EQ(std::future_status::ready, work.wait_for(std::chrono::seconds(120))) << "deadlock";
  const auto results = work.get();
  EXPECT_EQ(ActionOk, results.first.result) << results.first.message;
  EXPECT_TRUE(results.second);
  for (const auto& entry : sessionTracks.tracks())
    EXPECT_NE(InvalidNID, entry.second.nid);
  for (const auto& entry : ownTracks.tracks())
    EXPECT_NE(InvalidNID, entry.second.nid);
}

TEST_F(LiveTrackingTest, OnlyTheOwnerEndsASession) {
  auto client = annClient();
  client->getUsers();
  m_mlt.putGroup(group(31, "tour", {{7, kAccepted}, {8, kOwner}}));
  RecordingTrackManager tracks;
  const int stale = tracks.createMultiLiveTrackingSessionTrack(31, 8);
  const ActionResponse response = client->endMLTSession(tracks, 31);
  EXPECT_EQ(ActionFailed, response.result);
  EXPECT_EQ(520, response.code);
  EXPECT_EQ("You are not an owner of the given group!", response.message);
  EXPECT_FALSE(tracks.trackExists(stale));

  const ActionResponse unknown = client->endMLTSession(tracks, 77);
  EXPECT_EQ(ActionNoConnection, unknown.result);
  EXPECT_EQ(520, unknown.code);
  EXPECT_EQ("An unknown error occured.", unknown.message);
}

// A listener that accepts one connection and keeps its first bytes.
class FirstBytesListener {
public:
  FirstBytesListener() {
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_socket, 1);
    socklen_t length = sizeof address;
    ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] {
      const int peer = ::accept(m_socket, nullptr, nullptr);
      if (peer < 0)
        return;
      unsigned char bytes[3] = {0, 0, 0};
      std::size_t got = 0;
      while (got < sizeof bytes) {
        const ssize_t n = ::recv(peer, bytes + got, sizeof bytes - got, 0);
        if (n <= 0)
          break;
        got += static_cast<std::size_t>(n);
      }
      m_first.set_value(std::string(reinterpret_cast<char*>(bytes), got));
      ::close(peer);
    });
  }
  ~FirstBytesListener() {
    ::shutdown(m_socket, SHUT_RDWR);
    ::close(m_socket);
    m_thread.join();
  }
  int port() const { return m_port; }
  std::future<std::string> first() { return m_first.get_future(); }

private:
  int m_socket = -1;
  int m_port = 0;
  std::thread m_thread;
  std::promise<std::string> m_first;
};

TEST_F(LiveTrackingTest, TheConfiguredSchemeIsHonoured) {
  // A scheme in the setting stands; without one the community host's is taken.
  EXPECT_EQ("https://mlt.example.invalid:3000/",
            makeClient({{"SERVER_COMMUNICATION/MLT_HOST", "https://mlt.example.invalid:3000"}})->getMltHost());
  EXPECT_EQ("https://mlt.example.invalid:3000/",
            makeClient({{"SERVER_COMMUNICATION/COMMUNITY_HOST", "https://community.example.invalid"},
                        {"SERVER_COMMUNICATION/MLT_HOST", "mlt.example.invalid:3000"}})
                ->getMltHost());
  EXPECT_EQ("http://" + m_mlt.hostAndPort() + "/", makeClient()->getMltHost());

  // An https address is spoken to with TLS: the listener receives a handshake record.
  FirstBytesListener listener;
  std::future<std::string> first = listener.first();
  auto client = makeClient({{"SERVER_COMMUNICATION/MLT_HOST", "https://127.0.0.1:" + std::to_string(listener.port())}});
  EXPECT_EQ(ActionNoConnection, client->groupsGet().result);
  ASSERT_EQ(std::future_status::ready, first.wait_for(std::chrono::seconds(60)));
  const std::string bytes = first.get();
  ASSERT_EQ(3u, bytes.size());
  EXPECT_EQ(0x16, static_cast<unsigned char>(bytes[0])); // handshake
  EXPECT_EQ(0x03, static_cast<unsigned char>(bytes[1])); // TLS major version
}

// Polling, requests from several threads and re-registration together must
// never wait for each other for good. The mix runs until every thread has
// made its rounds; the watchdog only keeps a deadlock from hanging the suite.
TEST_F(LiveTrackingTest, PollingRequestsAndRegistrationsNeverDeadlock) {
  m_mlt.putGroup(group(5, "g", {{7, kAccepted}, {8, kOwner}}));
  m_mlt.putGroup(group(6, "h", {{7, kInvited}, {8, kOwner}}));
  auto client = annClient();
  client->setGroupsPollPauses(std::chrono::milliseconds(1), std::chrono::milliseconds(1));
  RecordingTrackManager tracks;
  client->setTrackManager(tracks);

  // A callback that calls back into the client, as a careless listener might.
  class Reentrant : public GroupsChangeCallback {
  public:
    explicit Reentrant(XLContentServerRequests& c) : m_client(c) {}
    void onGroupChanged(std::uint32_t) override { m_client.getGroups(); }
    void onGroupAdded(std::uint32_t gid) override { m_client.setGroupActiveState(gid, gid % 2 == 0); }
    void onGroupInvited(std::uint32_t) override {}
    void onGroupLost(std::uint32_t) override { m_client.getGroups(); }
    void onGroupsChecked() override { ++checks; }
    std::atomic<int> checks{0};

  private:
    XLContentServerRequests& m_client;
  } listener(*client);

  std::atomic<bool> stop{false};
  // Rounds each storm thread has finished: the storm lasts until every one
  // has made its share, however slowly the machine runs.
  std::array<std::atomic<int>, 4> rounds{};
  auto work = std::async(std::launch::async, [&] {
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
      std::mt19937 random(1);
      while (!stop) {
        client->registerGroupsChangeCallback(random() % 4 ? &listener : nullptr);
        ++rounds[0];
        // Registrations come at uneven pauses, so each meets polls at
        // different points.
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 200));
      }
    });
    threads.emplace_back([&] {
      int i = 0;
      while (!stop) {
        const GroupActionResponse made = client->groupCreate("s" + std::to_string(i++), {8});
        client->groupSetActive(made.group.gid, true);
        client->updateGroupStates();
        client->groupLeave(made.group.gid);
        ++rounds[1];
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    threads.emplace_back([&] {
      const pt::ptime start = pt::time_from_string("2016-03-12 14:30:00");
      int i = 0;
      while (!stop) {
        client->sendPosition(start + pt::seconds(i++), 47, 11, 900);
        client->updatePositions(pt::ptime());
        client->resetPositionRequestsTimestamp();
        ++rounds[2];
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    threads.emplace_back([&] {
      while (!stop) {
        client->groupsGet();
        client->groupAcceptInvitation(6);
        client->getGroups();
        ++rounds[3];
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    // Rounds of the others go on while the registrations accumulate; a
    // deadlock stops them all, and the bound then ends the storm.
    const bool stormed = testsupport::waitFor(
        [&] { return rounds[0] >= 30 && rounds[1] >= 30 && rounds[2] >= 30 && rounds[3] >= 30; }, 90.0);
    stop = true;
    for (std::thread& t : threads)
      t.join();
    if (!stormed)
      return std::string("the storm's threads stopped making rounds");
    // Every registration restarts polling and drops the poll in flight, so
    // under load the storm may have let none finish. Left alone, polling
    // still reports.
    const int before = listener.checks.load();
    client->registerGroupsChangeCallback(&listener);
    const bool checked = testsupport::waitFor([&] { return listener.checks.load() > before; }, 60.0);
    client->registerGroupsChangeCallback(nullptr);
    return checked ? std::string() : std::string("no groups check after the registrations stopped");
  });
  ASSERT_EQ(std::future_status::ready, work.wait_for(std::chrono::seconds(180))) << "deadlock";
  EXPECT_EQ(work.get(), "");
}

} // namespace
} // namespace servertest

namespace servertest {
namespace {

TEST_F(LiveTrackingTest, AsynchronousResultsReachTheirCallbacks) {
  struct Receiver : XLContentRequestCallback, MLTSessionCallback {
    void onSendPositionResponse(ActionResponse response) override { sent.set_value(response); }
    void onEndSessionResult(ActionResponse response) override { ended.set_value(response); }
    std::promise<ActionResponse> sent, ended;
  } receiver;
  auto client = annClient();
  RecordingTrackManager tracks;
  client->sendPositionAsync(receiver, pt::time_from_string("2016-03-12 14:30:05"), 47, 11, 900);
  client->endMLTSessionAsync(receiver, tracks, 77);
  auto sent = receiver.sent.get_future();
  auto ended = receiver.ended.get_future();
  ASSERT_EQ(std::future_status::ready, sent.wait_for(std::chrono::seconds(60)));
  EXPECT_EQ(ActionOk, sent.get().result);
  ASSERT_EQ(std::future_status::ready, ended.wait_for(std::chrono::seconds(60)));
  EXPECT_EQ(520, ended.get().code);
}

TEST_F(LiveTrackingTest, AClientKeptToTheEndOfTheProcessStopsPollingAtTheExitStops) {
  // Unregistering wakes the polling but does not wait for it: a client its
  // owner keeps to the end of the process polled (and logged) on while the
  // process closed its logs.
  auto client = annClient();
  client->setGroupsPollPauses(std::chrono::milliseconds(1), std::chrono::milliseconds(1));
  EventRecorder recorder;
  client->registerGroupsChangeCallback(&recorder);
  ASSERT_TRUE(recorder.waitForCheck());
  process_exit::stopAll();
  const std::size_t polls = m_mlt.hits("/rpc/groups");
  EXPECT_TRUE(testsupport::holdsFor([&] { return m_mlt.hits("/rpc/groups") == polls; }, 0.2))
      << "the groups are still polled after the exit stops";
  // A job still queued then registers again: polling does not start anew,
  // for nothing would stop it.
  client->registerGroupsChangeCallback(&recorder);
  EXPECT_TRUE(testsupport::holdsFor([&] { return m_mlt.hits("/rpc/groups") == polls; }, 0.2))
      << "polling started again after the exit stops";
  client->registerGroupsChangeCallback(nullptr);
  client.reset();
}

} // namespace
} // namespace servertest
