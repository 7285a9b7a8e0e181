// Multi live tracking over the real track manager service and its community
// client against the loopback live-tracking service: the current group and
// its members, invitations, group operations, user names, session ends and
// their export, and switching off while the client's threads call back.

#include "bridge/community/MultiLiveTracking.h"
#include "bridge/community/MultiLiveTrackingGroup.h"
#include "bridge/community/MultiLiveTrackingUser.h"
#include "bridge/community/tests/CommunityTestSupport.h"
#include "bridge/tracks/TrackGroup.h"
#include "engine/server/XLContentServerRequests.h"
#include "engine/tracks/live/LiveTracker.h"
#include "tests/support/LogCapture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <chrono>

namespace communitytest {
namespace {

using qmlbridge::MultiLiveTracking;
using qmlbridge::MultiLiveTrackingGroup;
using qmlbridge::MultiLiveTrackingUser;

// The map is keyed by uid, so members are held in ascending uid order however a test lists them;
// the remaining fields of the group keep their defaults.
fakes::FakeGroup group(std::uint32_t gid, const std::string& name,
                       std::map<std::uint32_t, fakes::FakeMembership> members) {
  fakes::FakeGroup g;
  g.gid = gid;
  g.name = name;
  g.members = std::move(members);
  return g;
}

const fakes::FakeMembership kOwner{true, true, true, "2016-03-12 14:30:05"};
const fakes::FakeMembership kMember{true, false, false, "2016-03-12 14:30:05"};
// Differs from kMember in the first flag alone, which is what separates a pending invitation from
// a joined member.
const fakes::FakeMembership kInvited{false, false, false, "2016-03-12 14:30:05"};

// Counts a request body at most once. The match is plain text, including the spaces around the
// colon, so it depends on how the client formats its JSON.
std::size_t bodiesNaming(const fakes::LiveTrackingServer& mlt, const std::string& path, std::uint32_t gid) {
  std::size_t n = 0;
  for (const std::string& body : mlt.bodies(path))
    n += body.find("\"query_gid\" : " + std::to_string(gid)) != std::string::npos;
  return n;
}

// Logs in as ann, who is uid 7 on the server, and leaves tracking switched off. A test first puts
// its groups on the server and then calls start(), so the first poll already finds them.
class LiveTrackingPage : public CommunityTest {
protected:
  void SetUp() override {
    CommunityTest::SetUp();
    server.addUser({10, "Anna", "x", "anna@example.org", "", "", false});
    server.addUser({11, "anna2", "x", "anna2@example.org", "", "", false});
    attach();
    logIn(QStringLiteral("ann"), QStringLiteral("annpass"));
    tracking = std::make_unique<MultiLiveTracking>();
    tracking->setClock([this] { return now; });
  }
  // The tracking object goes while the base fixture is still up, because it refers to the
  // fixture's viewer.
  void TearDown() override {
    tracking.reset();
    CommunityTest::TearDown();
  }

  // Switches on and waits for the client, with quick group polling.
  void start() {
    // The viewer has to be set before switching on: setting a new one switches tracking off, as
    // the last test shows.
    tracking->setViewer(&viewer);
    tracking->setActive(true);
    // The client appears some time after setActive(true), hence the wait. A failed ASSERT returns
    // from start() alone; the calling test carries on.
    ASSERT_TRUE(bridgetest::processEventsUntil([&] { return tracking->liveTracking() != nullptr; }));
    tracking->liveTracking()->setGroupsPollPauses(std::chrono::milliseconds(50), std::chrono::milliseconds(50));
    bridgetest::processEventsUntil([&] { return !tracking->working(); });
  }

  // The clock given to the tracking object reads this member, so a test moves time by assigning it
  // instead of sleeping.
  QDateTime now = QDateTime::currentDateTime();
  std::unique_ptr<MultiLiveTracking> tracking;
};

// Takes group 7 through its life: picked up from the server, refreshed in vain, renamed with a
// member gone, and finally lost.
TEST_F(LiveTrackingPage, TheAcceptedGroupBecomesCurrentWithItsServerNameAndMembers) {
  mlt.putGroup(group(7, "Bergfreunde", {{7, kOwner}, {8, kMember}}));
  // Gid 12 does not exist on the server, so this object shows the placeholders used until server
  // data arrives; the name is built from the gid.
  MultiLiveTrackingGroup fresh(tracking.get(), 12);
  EXPECT_EQ(QStringLiteral("Gruppe #12"), fresh.name());
  EXPECT_EQ(QStringLiteral("<unbekannt>"), fresh.ownerName());

  start();
  BRIDGE_TRY_TRUE(tracking->currentGroup() != nullptr);
  MultiLiveTrackingGroup* current = tracking->currentGroup();
  ASSERT_NE(nullptr, current);
  EXPECT_EQ(7u, current->gid());
  // The client calls back on its own threads, yet the group must be a child of the tracking object
  // and live in its thread.
  EXPECT_EQ(tracking.get(), current->parent());
  EXPECT_EQ(tracking->thread(), current->thread());
  // The group becomes current before its server name is known, so the name is waited for. The
  // member list is then expected without a further wait.
  BRIDGE_TRY_EQ(current->name(), QStringLiteral("Bergfreunde"));
  ASSERT_EQ(2u, current->members().size());
  EXPECT_EQ(7u, current->members()[0]->uid());
  EXPECT_EQ(8u, current->members()[1]->uid());
  EXPECT_TRUE(current->members()[0]->owner());
  EXPECT_EQ(QStringLiteral("ann"), current->ownerName());
  BRIDGE_TRY_EQ(current->members()[1]->userName(), QStringLiteral("bob"));

  // A refresh the server refuses keeps name and members.
  mlt.setReply("/rpc/group", 200, fakes::mltRefusal("NOT_MEMBER", "You are not part of the given group."));
  // The request count is taken before update(). Waiting for it to rise and for the work to end
  // makes sure the refusal has really been handled; otherwise the unchanged name would prove
  // nothing.
  const std::size_t asked = mlt.hits("/rpc/group");
  current->update();
  BRIDGE_TRY_TRUE(mlt.hits("/rpc/group") > asked && !tracking->working());
  bridgetest::processEvents();
  EXPECT_EQ(QStringLiteral("Bergfreunde"), current->name());
  EXPECT_EQ(2u, current->members().size());
  mlt.clearReply("/rpc/group");

  // A member who leaves goes from the list; a renamed group follows.
  mlt.putGroup(group(7, "Gipfelgruppe", {{7, kOwner}}));
  // Set up before the update, so that going from two members to one must give exactly one signal.
  QSignalSpy users(current, &MultiLiveTrackingGroup::usersChanged);
  current->update();
  BRIDGE_TRY_EQ(current->name(), QStringLiteral("Gipfelgruppe"));
  EXPECT_EQ(1u, current->members().size());
  EXPECT_EQ(1, users.count());

  // The polling reports the group lost: closed with its name.
  QSignalSpy closed(tracking.get(), &MultiLiveTracking::groupClosed);
  mlt.eraseGroup(7);
  BRIDGE_TRY_TRUE(tracking->currentGroup() == nullptr);
  // The current group is already null here, so the signal has to carry the name itself; the old
  // pointer is not used again.
  ASSERT_EQ(1, closed.count());
  EXPECT_EQ(QStringLiteral("Gipfelgruppe"), closed.at(0).at(0).toString());
}

// Ann owns group 7 and is invited to 9, 10 and 11. She rejects 9, is shown 10 and accepts it,
// which must leave 7 and reject 11.
TEST_F(LiveTrackingPage, InvitationsOneAtATime) {
  mlt.putGroup(group(7, "Eigene", {{7, kOwner}}));
  mlt.putGroup(group(9, "Erste", {{8, kOwner}, {7, kInvited}}));
  mlt.putGroup(group(10, "Zweite", {{8, kOwner}, {7, kInvited}}));
  mlt.putGroup(group(11, "Dritte", {{8, kOwner}, {7, kInvited}}));
  start();
  BRIDGE_TRY_TRUE(tracking->currentGroup() != nullptr);
  tracking->evaluateInvites();
  BRIDGE_TRY_TRUE(tracking->inviteGroup() != nullptr);
  EXPECT_EQ(9u, tracking->inviteGroup()->gid());
  // Another one while this one shows waits.
  MultiLiveTrackingGroup* shown = tracking->inviteGroup();
  // Comparing the pointer afterwards, not just the gid, shows that the invitation on display was
  // not replaced by a new object for the same group.
  tracking->evaluateInvites();
  bridgetest::processEventsUntil([&] { return !tracking->working(); });
  bridgetest::processEvents();
  EXPECT_EQ(shown, tracking->inviteGroup());

  // Rejected: left on the server, and the next one shows.
  tracking->rejectInvite();
  // The null check comes first because no invitation may be showing between the rejected one and
  // the next.
  BRIDGE_TRY_TRUE(tracking->inviteGroup() != nullptr && tracking->inviteGroup()->gid() == 10u);
  EXPECT_EQ(1u, bodiesNaming(mlt, "/rpc/group_leave", 9));
  EXPECT_EQ(0u, mlt.groups().at(9).members.count(7));

  // Accepted with a current group: that one is left, the invitation
  // accepted and every other pending one rejected.
  tracking->acceptInvite();
  // The page switches at once, so these two are checked without waiting; the effects on the server
  // are waited for below.
  EXPECT_EQ(10u, tracking->currentGroup()->gid());
  EXPECT_EQ(nullptr, tracking->inviteGroup());
  BRIDGE_TRY_TRUE(mlt.groups().at(11).members.count(7) == 0);
  bridgetest::processEventsUntil([&] { return !tracking->working(); });
  EXPECT_EQ(1u, bodiesNaming(mlt, "/rpc/group_leave", 7));
  EXPECT_TRUE(mlt.groups().at(10).members.at(7).accepted);
  // Guards against the accepted invitation being rejected along with the other pending ones.
  EXPECT_EQ(0u, bodiesNaming(mlt, "/rpc/group_leave", 10));
}

TEST_F(LiveTrackingPage, CreateGroupInviteAndUserNames) {
  start();
  BRIDGE_TRY_TRUE(tracking->userNames().contains(QStringLiteral("anna2")));
  // The filter ignores case, while a valid name must match exactly: "anna" finds two users below
  // but is itself no user name.
  tracking->setUserNameFilter(QStringLiteral("ANNA"));
  EXPECT_EQ((QStringList{QStringLiteral("Anna"), QStringLiteral("anna2")}), tracking->filteredUserNames());
  EXPECT_TRUE(tracking->isValidUserName(QStringLiteral("Anna")));
  EXPECT_FALSE(tracking->isValidUserName(QStringLiteral("anna")));
  QSignalSpy filtered(tracking.get(), &MultiLiveTracking::filteredUserNamesChanged);
  // Differs from the previous filter in case only, so the filtered list stays the same and no
  // signal may come.
  tracking->setUserNameFilter(QStringLiteral("anna"));
  EXPECT_EQ(0, filtered.count());
  tracking->setUserNameFilter(QString());
  EXPECT_EQ(tracking->userNames(), tracking->filteredUserNames());

  // Without an argument the group gets a default name, which must reach the server as well as the
  // page.
  tracking->createGroup();
  BRIDGE_TRY_TRUE(tracking->currentGroup() != nullptr);
  MultiLiveTrackingGroup* created = tracking->currentGroup();
  BRIDGE_TRY_EQ(created->name(), QStringLiteral("Brenko Gruppe"));
  EXPECT_EQ("Brenko Gruppe", mlt.groups().at(created->gid()).name);

  // The unknown name goes first: once Anna's invitation has arrived, a single request in total
  // shows that none was sent for "nobody".
  tracking->inviteUser(created, QStringLiteral("nobody"));
  tracking->inviteUser(created, QStringLiteral("Anna"));
  BRIDGE_TRY_TRUE(mlt.groups().at(created->gid()).members.count(10) == 1);
  EXPECT_EQ(1u, mlt.bodies("/rpc/group_invite").size());

  // A second group replaces the first, which is left.
  const std::uint32_t first = created->gid();
  // The first gid was copied to a local beforehand, because the group object it came from is about
  // to be replaced.
  tracking->createGroup(QStringLiteral("Zweite"));
  BRIDGE_TRY_TRUE(tracking->currentGroup() != nullptr && tracking->currentGroup()->gid() != first);
  BRIDGE_TRY_EQ(bodiesNaming(mlt, "/rpc/group_leave", first), std::size_t(1));
}

TEST_F(LiveTrackingPage, MembersShowColourAndAgeOfTheirLastPosition) {
  mlt.putGroup(group(7, "Bergfreunde", {{7, kOwner}, {8, kMember}, {10, kMember}}));
  mlt.addPosition(7, {8, "2016-03-12 14:30:05", "", 47.0, 11.0, 900});
  start();
  BRIDGE_TRY_TRUE(tracking->currentGroup() != nullptr && tracking->currentGroup()->members().size() == 3u);
  MultiLiveTrackingUser* bob = tracking->currentGroup()->members()[1];
  MultiLiveTrackingUser* anna = tracking->currentGroup()->members()[2];
  // The server's time text is UTC, while the page reports local time, so the expected value is
  // converted before comparing.
  const QDateTime reported =
      QDateTime(QDate(2016, 3, 12), QTime(14, 30, 5), Qt::UTC).toLocalTime();
  // 180 seconds of age give a freshness of 1 - 180/360 = 0.5 and the text "3 Minuten".
  now = reported.addSecs(180);
  BRIDGE_TRY_EQ(bob->updateTime(), reported);
  BRIDGE_TRY_EQ(bob->freshness(), 0.5);
  EXPECT_EQ(QStringLiteral("3 Minuten"), bob->updateTimeString());
  EXPECT_TRUE(bob->color().isValid());
  EXPECT_EQ(1.0, bob->color().alphaF());
  // Nothing known of Anna: no position, transparent.
  BRIDGE_TRY_EQ(anna->updateTimeString(), QStringLiteral("noch keine Meldungen"));
  EXPECT_EQ(QColor(0, 0, 0, 0), anna->color());
  EXPECT_EQ(0.0, anna->freshness());

  // Nothing but the clock moves here, so the text has to follow without a new position.
  now = reported.addSecs(1);
  BRIDGE_TRY_EQ(bob->updateTimeString(), QStringLiteral("1 Sekunde"));
  // On another day the freshness is fixed at 0; the formula alone would give 1 - 86400/360 = -239.
  now = reported.addDays(1);
  BRIDGE_TRY_EQ(bob->updateTimeString(), QStringLiteral("heute noch keine"));
  EXPECT_EQ(0.0, bob->freshness());

  bob->flyToLastPosition();
  ASSERT_FALSE(navigation->calls.empty());
  QSignalSpy marker(bob, &MultiLiveTrackingUser::displayMarkerChanged);
  // The marker is shown by default, so the first call is a change and the second is not.
  bob->setDisplayMarker(false);
  bob->setDisplayMarker(false);
  EXPECT_EQ(1, marker.count());
}

// Two positions of bob and one of ann make up the session that is stored when it ends and then
// written as GPX.
TEST_F(LiveTrackingPage, EndingTheSessionStoresItAndItsExport) {
  mlt.putGroup(group(7, "Bergfreunde", {{7, kOwner}, {8, kMember}}));
  mlt.addPosition(7, {8, "2016-03-12 14:30:05", "", 47.0, 11.0, 900});
  mlt.addPosition(7, {8, "2016-03-12 14:31:05", "", 47.001, 11.001, 910});
  mlt.addPosition(7, {7, "2016-03-12 14:30:10", "", 47.01, 11.01, 950});
  start();
  BRIDGE_TRY_TRUE(tracking->currentGroup() != nullptr);
  EXPECT_TRUE(tracking->sessionGroups().empty());

  QSignalSpy working(tracking.get(), &MultiLiveTracking::workingChanged);
  MultiLiveTrackingGroup* session = nullptr;
  {
    testsupport::LogCapture log;
    tracking->endSession();
    // The working state must be set before endSession() returns, or the wait below would end at
    // once.
    EXPECT_TRUE(tracking->working());
    BRIDGE_TRY_TRUE(!tracking->working());
    BRIDGE_TRY_EQ(tracking->sessionGroups().size(), std::size_t(1));
    session = tracking->sessionGroups().front();
    EXPECT_EQ(7u, session->gid());
    EXPECT_TRUE(session->name().startsWith(QStringLiteral("Einsatz vom ")));
    ASSERT_GE(session->tracks()->count(), 1);
    // The session's tracks know their origin.
    for (const qmlbridge::Track* track : session->tracks()->tracks()) {
      // An ASSERT, because the next line dereferences the origin.
      ASSERT_NE(nullptr, track->origin());
      EXPECT_EQ(TrackManagerAPI::OriginMLTSession, track->origin()->originString());
    }
    EXPECT_EQ(0u, log.count("unknown origin string")) << log.err();
  }

  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("session.gpx"));
  // The http address goes first to show that a target which is no local file does not keep the
  // next export from working.
  tracking->exportSession(session, QUrl(QStringLiteral("http://example.org/session.gpx")));
  tracking->exportSession(session, QUrl::fromLocalFile(file));
  QFile written(file);
  // Opened without any wait, so exportSession() must have finished writing when it returns.
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QString gpx = QString::fromUtf8(written.readAll());
  // A file for other programs: the GPX namespace; the session export's creator.
  EXPECT_TRUE(gpx.contains(QStringLiteral("creator=\"Brenko Viewer von 3D Altiplex\""))) << gpx.toStdString();
  EXPECT_TRUE(gpx.contains(QStringLiteral("xmlns=\"http://www.topografix.com/GPX/1/1\"")));
  EXPECT_EQ(session->tracks()->count(), gpx.count(QStringLiteral("<trk>")));

}

TEST_F(LiveTrackingPage, SwitchingOffOrGoingWhileTheClientCallsBackIsSafe) {
  mlt.putGroup(group(7, "Bergfreunde", {{7, kOwner}, {8, kMember}}));
  start();
  BRIDGE_TRY_TRUE(tracking->currentGroup() != nullptr);
  auto client = tracking->liveTracking();
  // Polling every millisecond makes it likely that a callback is under way at the moment of
  // switching off.
  client->setGroupsPollPauses(std::chrono::milliseconds(1), std::chrono::milliseconds(1));
  for (int i = 0; i < 10; ++i) {
    // Every round changes the group, so the polling calls back.
    mlt.putGroup(group(7, "Runde " + std::to_string(i), {{7, kOwner}, {8, kMember}}));
    tracking->setActive(false);
    // Group, client and names must be gone as soon as setActive(false) returns, before any event
    // is processed.
    EXPECT_EQ(nullptr, tracking->currentGroup());
    EXPECT_EQ(nullptr, tracking->liveTracking());
    EXPECT_TRUE(tracking->userNames().isEmpty());
    // Delivers what the client's threads had queued before the switch; such late calls must not
    // bring the old state back.
    bridgetest::processEvents();
    tracking->setActive(true);
    bridgetest::processEventsUntil([&] { return tracking->liveTracking() != nullptr; }, 2000);
    // Switching on makes a new client, so the short pauses are set again. A client that is not
    // there in time skips this without failing the round.
    if (auto again = tracking->liveTracking())
      again->setGroupsPollPauses(std::chrono::milliseconds(1), std::chrono::milliseconds(1));
  }
  // Gone while active and polling: live tracking ends with the page.
  tracking.reset();
  EXPECT_FALSE(service->liveTracker().isRunning());
  // Changes the server and runs events for some 40 ms more, so that a late call into the destroyed
  // object would show up.
  for (int i = 0; i < 20; ++i) {
    mlt.putGroup(group(7, "Nach " + std::to_string(i), {{7, kOwner}, {8, kMember}}));
    bridgetest::processEvents();
    QThread::msleep(2);
  }
  SUCCEED();
}

TEST_F(LiveTrackingPage, ANewViewerSwitchesOffAndSameValuesChangeNothing) {
  start();
  QSignalSpy active(tracking.get(), &MultiLiveTracking::activeChanged);
  tracking->setActive(true);
  EXPECT_EQ(0, active.count());
  bridgetest::TestViewer other;
  // Replacing the viewer switches off by itself, with one signal and the client and tracker
  // already gone when the call returns.
  tracking->setViewer(&other);
  EXPECT_EQ(1, active.count());
  EXPECT_FALSE(tracking->active());
  EXPECT_EQ(nullptr, tracking->liveTracking());
  EXPECT_FALSE(service->liveTracker().isRunning());
  // Without a current group: no end, not working.
  tracking->endSession();
  EXPECT_FALSE(tracking->working());
}

} // namespace
} // namespace communitytest
