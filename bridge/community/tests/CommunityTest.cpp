// The community account: log-in and the user's folder, refused log-ins,
// the order of queued jobs, registration, track synchronisation and the
// import after a log-in, which never costs a track the server has not seen.

#include "bridge/community/tests/CommunityTestSupport.h"

#include "app/common/StartupOptions.h"
#include "bridge/core/Offline.h"

#include "engine/server/XLContentTypes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Restore.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSignalSpy>

#include <boost/filesystem.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <iostream>
#include <sstream>
#include <vector>

namespace communitytest {
namespace {

using qmlbridge::Community;

// Builds a node as the fake server would list it. The owner is a uid of the fixture's users, 7 for
// ann and 8 for bob, and gpxFid must match a file put on the server under the same number. The
// field type and change time are fixed because the test that uses this helper looks at neither.
fakes::FakeNode nodeOf(std::uint32_t owner, const std::string& title, std::uint32_t gpxFid, const std::string& uuid) {
  fakes::FakeNode node;
  node.owner = owner;
  node.title = title;
  node.gpxFid = gpxFid;
  node.uuid = uuid;
  node.fieldType = "Hike";
  node.changed = 1500000000;
  return node;
}

// Passing the number of requests seen so far as from gives just the paths that came after that
// moment. The list is fetched once, so the loop runs over one fixed copy, and a from at or past
// its end gives an empty result.
std::vector<std::string> requestPaths(const fakes::CommunityServer& server, std::size_t from = 0) {
  std::vector<std::string> paths;
  const auto requests = server.requests();
  for (std::size_t i = from; i < requests.size(); ++i)
    paths.push_back(requests[i].path);
  return paths;
}

// A path that does not occur gives paths.size(), not an error. Callers that compare two positions
// must first check that each lies below the size, or a missing request would pass for a late one.
std::size_t indexOf(const std::vector<std::string>& paths, const std::string& path) {
  return std::find(paths.begin(), paths.end(), path) - paths.begin();
}

// The folder name is part of where tracks are stored, so another hash or encoding would leave a
// user's existing tracks behind in the old folder. The last case tells the encodings apart: the
// name is hashed as five bytes in UTF-8 but would be four in Latin-1.
TEST(CommunityFolder, IsTheMd5OfTheUtf8Name) {
  EXPECT_EQ(QStringLiteral("a70f9e38ff015afaa9ab0aacabee2e13"), Community::userFolderName(QStringLiteral("anna")));
  EXPECT_EQ(QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"), Community::userFolderName(QString()));
  // UTF-8, not Latin-1.
  EXPECT_EQ(QString::fromLatin1(QCryptographicHash::hash("J\xc3\xbcrg", QCryptographicHash::Md5).toHex()),
            Community::userFolderName(QString::fromUtf8("J\xc3\xbcrg")));
}

// Adds nothing to the fixture but gives these tests their own suite name. Each test calls attach()
// itself, so that it can first fill the server or replace a service of the engine.
class CommunityAccount : public CommunityTest {};

TEST_F(CommunityAccount, LogInMovesToTheUsersFolderAndBringsTheServersTracks) {
  server.putFile(61, trackbridgetest::gpxText({"Lake loop"}));
  // The node names file 61, which was put on the server just before. Its owner 7 is ann, so the
  // log-in's import should find exactly this one track.
  nodes.add(nodeOf(7, "Lake loop", 61, "0000000a-0000-0000-0000-00000000abcd"));
  attach();
  EXPECT_EQ(QUrl(QString::fromStdString(server.baseUrl()) + "/"), community->serverUrl());
  QSignalSpy user(community, &Community::userChanged);
  QSignalSpy premium(community, &Community::premiumUserChanged);
  QSignalSpy working(community, &Community::workingChanged);
  const QString base = community->baseStorageLocation();

  logIn(QStringLiteral("ann"), QStringLiteral("annpass"));
  EXPECT_EQ(QStringLiteral("ann"), community->userName());
  EXPECT_TRUE(community->premiumUser());
  EXPECT_EQ(1, user.count());
  EXPECT_GE(premium.count(), 2);
  EXPECT_EQ(base + "/" + Community::userFolderName("ann"), community->storageLocation());
  EXPECT_EQ(7u, community->getLoggedInUid());
  EXPECT_TRUE(community->errorString().isEmpty());
  // Working while the log-in and the import ran, idle afterwards.
  EXPECT_GE(working.count(), 2);
  // The track may reach the list only after further events have run, so the size is waited for.
  // front() on the next line relies on it being 1.
  BRIDGE_TRY_EQ(community->tracksContainer().size(), std::size_t(1));
  EXPECT_EQ(QStringLiteral("Lake loop"), community->tracksContainer().front()->name());

  // Again while logged in: out and in again, back in the same folder.
  community->logIn(QStringLiteral("ann"), QStringLiteral("annpass"));
  // The log-out takes effect inside the logIn call itself, before any job has run. That is why
  // this can be checked without waiting, while the new log-in needs waitIdle().
  EXPECT_FALSE(community->loggedIn());
  waitIdle();
  EXPECT_TRUE(community->loggedIn());
  EXPECT_EQ(base + "/" + Community::userFolderName("ann"), community->storageLocation());
}

TEST_F(CommunityAccount, RefusedLogInsLeaveTheUserLoggedOut) {
  struct Case {
    const char* name;
    // Zero means no canned reply: the fake server then judges the password itself. In the cases
    // with a status the password is the right one, so the refusal can come only from the reply.
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"wrong password", 0, ""},
      {"401", 401, R"(["Wrong username or password."])"},
      {"403 without a session", 403, R"(["Access denied for user anonymous"])"},
      {"406", 406, R"(["Already logged in as ann."])"},
      {"broken reply", 200, "not json"},
  };
  attach();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.status)
      server.setReply("/xlrest/user/login.json", c.status, c.body);
    else
      server.clearReply("/xlrest/user/login.json");
    QSignalSpy error(community, &Community::errorStringChanged);
    QSignalSpy user(community, &Community::userChanged);
    const QString folder = community->storageLocation();
    // Starts before the attempt, so that all that the log-in writes, on success or failure, is
    // searched for the password below.
    testsupport::LogCapture log;
    community->logIn(QStringLiteral("ann"), QString::fromUtf8(c.status ? "annpass" : "s3cret-Wr0ng"));
    waitIdle();
    EXPECT_FALSE(community->loggedIn());
    EXPECT_TRUE(community->userName().isEmpty());
    // Each kind of refusal gives the same text, even a reply with status 200 whose body cannot be
    // read. A user name and folder that stay as they were show that a failed attempt changes no
    // account state.
    EXPECT_EQ(QStringLiteral("invalid username/password"), community->errorString());
    EXPECT_EQ(0, user.count());
    EXPECT_EQ(folder, community->storageLocation());
    // The password never reaches a log.
    EXPECT_EQ(0u, log.count("s3cret-Wr0ng"));
    EXPECT_EQ(0u, log.count("annpass"));
  }
  // A later success clears the text.
  server.clearReply("/xlrest/user/login.json");
  logIn(QStringLiteral("ann"), QStringLiteral("annpass"));
  EXPECT_TRUE(community->errorString().isEmpty());
}

TEST_F(CommunityAccount, ALogInWhileLoggedInLogsOutFirstAndOneWhileWorkingIsDropped) {
  attach();
  logIn(QStringLiteral("ann"), QStringLiteral("annpass"));
  // Taken after ann's log-in, so that her own login request is not counted among those examined
  // below.
  const std::size_t before = server.requests().size();
  community->logIn(QStringLiteral("bob"), QStringLiteral("bobpass"));
  // Queued behind the log-out: the second request waits for the worker.
  BRIDGE_TRY_TRUE(community->working());
  // This call comes while the worker is busy and is dropped, not queued. Were it kept, ann would
  // end up logged in instead of bob, and two login requests would follow the mark.
  community->logIn(QStringLiteral("ann"), QStringLiteral("annpass"));
  waitIdle();
  BRIDGE_TRY_EQ(community->userName(), QStringLiteral("bob"));
  const std::vector<std::string> paths = requestPaths(server, before);
  const std::size_t logout = indexOf(paths, "/user/logout");
  const std::size_t login = indexOf(paths, "/xlrest/user/login.json");
  // Both requests must have been sent before their order means anything, since a missing one has
  // the index paths.size().
  ASSERT_LT(logout, paths.size());
  ASSERT_LT(login, paths.size());
  EXPECT_LT(logout, login);
  EXPECT_EQ(1, std::count(paths.begin(), paths.end(), std::string("/xlrest/user/login.json")));
  EXPECT_EQ(Community::userFolderName("bob"), QFileInfo(community->storageLocation()).fileName());
}

TEST_F(CommunityAccount, ASessionAlreadyHeldIsNotAdoptedAgain) {
  attach();
  // The session is opened on the server directly for uid 7, so the community gets a valid session
  // without ever seeing ann's password.
  const std::string session = server.openSession(7, server.sessionName());
  community->logInFromSession(QString::fromStdString(session), QString::fromStdString(server.sessionName()));
  // Both conditions are needed: logged in alone could be true while the import that follows is
  // still running, and its requests would then spoil the count taken below.
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return community->loggedIn() && !community->working(); }));
  EXPECT_EQ(QStringLiteral("ann"), community->userName());
  const std::size_t before = server.requests().size();
  community->logInFromSession(QString::fromStdString(session), QString::fromStdString(server.sessionName()));
  bridgetest::processEvents();
  // One round of events is enough for a wrongly queued job to show up as working. The request
  // count after waitIdle() then confirms that nothing was sent.
  EXPECT_FALSE(community->working());
  waitIdle();
  EXPECT_EQ(before, server.requests().size());
}

TEST_F(CommunityAccount, LogOutEmptiesTheListAndMovesToTheLoggedOutFolder) {
  attach();
  logIn(QStringLiteral("ann"), QStringLiteral("annpass"));
  localTrack("mine");
  // localTrack() puts the track into the service only. The import brings it into the community's
  // list, which must not be empty or the check after the log-out would prove nothing.
  community->importTracks();
  waitIdle();
  ASSERT_FALSE(community->tracksContainer().empty());
  QSignalSpy user(community, &Community::userChanged);
  const std::size_t logouts = server.hits("/user/logout");
  community->logOut();
  // The user, the folder and the list change within the logOut() call. Only the request to the
  // server runs later, which is why the hit count and the uid are checked after waitIdle().
  EXPECT_FALSE(community->loggedIn());
  EXPECT_TRUE(community->userName().isEmpty());
  EXPECT_EQ(1, user.count());
  // The premium flag stays until the next log-in.
  EXPECT_TRUE(community->premiumUser());
  EXPECT_EQ(community->baseStorageLocation() + "/" + Community::userFolderName(QString()),
            community->storageLocation());
  EXPECT_TRUE(community->tracksContainer().empty());
  waitIdle();
  EXPECT_GT(server.hits("/user/logout"), logouts);
  EXPECT_EQ(0u, community->getLoggedInUid());
}

TEST_F(CommunityAccount, RegistrationResultsMapToTheirOwnErrors) {
  attach();
  struct Case {
    const char* name;
    const char* mail;
    int signal; // -1: finished
  };
  // The fixture registers ann and bob. So cid is new in both respects, dan clashes only by ann's
  // mail address and bob only by name, which lets each case reach one error.
  const Case cases[] = {{"cid", "cid@example.org", -1},
                        {"dan", "ann@example.org", Community::EmailInUse},
                        {"bob", "new@example.org", Community::NameInUse}};
  // The community's worker thread emits the outcome; a QSignalSpy would
  // record it there while this thread reads it. Counted on this thread.
  QObject here;
  int finished = 0;
  std::vector<int> failed;
  // The object here lives on the test's thread, so Qt queues the worker's signals to it and runs
  // the lambdas in this thread's event loop. The counters therefore need no lock.
  QObject::connect(community, &Community::registrationFinished, &here, [&finished] { ++finished; });
  QObject::connect(community, &Community::registrationFailed, &here,
                   [&failed](Community::RegistrationError error) { failed.push_back(static_cast<int>(error)); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    finished = 0;
    failed.clear();
    community->registerUser(c.name, "pw-123456", c.mail, "First", "Last");
    // Waits for an outcome of either kind, so a wrong result fails the checks below at once
    // instead of running into a timeout.
    BRIDGE_TRY_EQ(finished + static_cast<int>(failed.size()), 1);
    if (c.signal < 0) {
      EXPECT_EQ(1, finished);
    } else {
      ASSERT_EQ(1u, failed.size());
      EXPECT_EQ(c.signal, failed[0]);
    }
  }
  // Any other refusal is a generic failure.
  server.setReply("/xlrest/user/register.json", 500, "");
  // The last case left one entry behind. Without clearing it the wait below would be satisfied
  // before the new registration had answered.
  failed.clear();
  community->registerUser("eve", "pw", "eve@example.org", "", "");
  BRIDGE_TRY_EQ(failed.size(), 1u);
  ASSERT_EQ(1u, failed.size());
  EXPECT_EQ(static_cast<int>(Community::GenericFailure), failed[0]);
}

// Counts a signal that the community's worker thread emits, on the test's
// own thread: a QSignalSpy would record it on the worker while the test
// reads it.
class Tally {
public:
  // Any signal of the community will do, because Qt lets a slot take fewer arguments than the
  // signal carries. With m_here as the context, the lambda runs on the thread that made the Tally,
  // and the connection ends with the object.
  template <typename Signal> Tally(Community* sender, Signal signal) {
    QObject::connect(sender, signal, &m_here, [this] { ++m_count; });
  }
  // The count moves only while the owning thread processes events, so a test must wait for a value
  // and not read it straight after the call.
  int count() const { return m_count; }

private:
  // Decides the thread on which signals are counted, so a Tally must be made on the thread that
  // runs the event loop. As a QObject it also makes the class impossible to copy, which keeps the
  // captured this valid.
  QObject m_here;
  int m_count = 0;
};

TEST_F(CommunityAccount, SyncingATrackReportsItsOutcome) {
  attach();
  const int id = localTrack("walk");
  community->importTracks();
  waitIdle();
  qmlbridge::Track* track = community->findNamedTrack(QStringLiteral("walk"));
  ASSERT_NE(nullptr, track);
  Tally succeeded(community, &Community::trackUploadSucceeded);
  Tally failed(community, &Community::trackUploadFailed);
  // Nobody logged in.
  community->syncTrack(track);
  BRIDGE_TRY_EQ(failed.count(), 1);
  community->syncTrack(nullptr);
  waitIdle();
  // The null track was ignored: the count is still the 1 from the attempt without a log-in.
  EXPECT_EQ(1, failed.count());

  logIn(QStringLiteral("ann"), QStringLiteral("annpass"));
  // The walk, never uploaded, came along into ann's folder.
  track = community->findNamedTrack(QStringLiteral("walk"));
  ASSERT_NE(nullptr, track);
  // The track moved to another folder, yet the service still knows it by the same id, so the id
  // taken before the log-in can be used for the node check at the end.
  EXPECT_EQ(id, track->internalId());
  community->syncTrack(track);
  BRIDGE_TRY_EQ(succeeded.count(), 1);
  EXPECT_NE(server_communication::InvalidNID, service->getNID(id));
}

TEST_F(CommunityAccount, ARemovalTheServerRefusesLeavesTheTrackStored) {
  attach();
  logIn(QStringLiteral("ann"), QStringLiteral("annpass"));
  const int id = localTrack("synced");
  // Uploads the new track and so gives it a node id. Without one there would be nothing on the
  // server whose removal could be refused.
  community->syncTracks();
  waitIdle();
  const std::uint64_t nid = service->getNID(id);
  ASSERT_NE(server_communication::InvalidNID, nid);
  qmlbridge::Track* track = community->findNamedTrack(QStringLiteral("synced"));
  ASSERT_NE(nullptr, track);

  // Only the DELETE of this one node fails; all other requests are answered as usual.
  nodes.setReply("DELETE", "/xlrest/node/" + std::to_string(nid) + ".json", 500, "[false]");
  community->removeTrack(track);
  // Out of the list at once.
  EXPECT_EQ(nullptr, community->findNamedTrack(QStringLiteral("synced")));
  waitIdle();
  // The list drops the track at once, but the service deletes it only after the server has agreed.
  // The import below therefore finds it again, and the user loses nothing.
  EXPECT_TRUE(service->trackExists(id));
  community->importTracks();
  waitIdle();
  EXPECT_NE(nullptr, community->findNamedTrack(QStringLiteral("synced")));

  // Accepted: gone on both sides.
  nodes.clearReply("DELETE", "/xlrest/node/" + std::to_string(nid) + ".json");
  // Looked up afresh, because the pointer from before was taken out of the list by the first
  // removal.
  community->removeTrack(community->findNamedTrack(QStringLiteral("synced")));
  waitIdle();
  EXPECT_FALSE(service->trackExists(id));
}

TEST_F(CommunityAccount, TheLogInsImportNeverDeletesWhatTheServerHasNotSeen) {
  attach();
  logIn(QStringLiteral("ann"), QStringLiteral("annpass"));
  const int synced = localTrack("synced");
  const int gone = localTrack("deleted on the web");
  community->syncTracks();
  waitIdle();
  ASSERT_NE(server_communication::InvalidNID, service->getNID(gone));
  // Removes the node behind the client's back, as a deletion on the web would. The local track
  // keeps its node id, and this is what tells it from one that was never uploaded.
  nodes.erase(service->getNID(gone));
  // Must come after syncTracks(), which would otherwise upload this track too and give it a node.
  const int neverUploaded = localTrack("never uploaded");
  community->logOut();
  waitIdle();

  // The server's list cannot be read: nothing at all is deleted.
  nodes.setReply("GET", "/xlrest/nodes.json", 500, "");
  // The log-in itself succeeds although the node list fails. A list that cannot be read must not
  // be taken for an empty one, or synced and gone would both be deleted here.
  logIn(QStringLiteral("ann"), QStringLiteral("annpass"));
  waitIdle();
  for (int id : {synced, gone, neverUploaded})
    EXPECT_TRUE(service->trackExists(id)) << id;
  // Temporary tracks live only in the folder that is open.
  const int temporary = service->createTrack("temporary", true);

  // Readable: only the track whose node is gone goes; the never uploaded
  // one is offered for upload.
  nodes.clearReply("GET", "/xlrest/nodes.json");
  QSignalSpy offered(community, &Community::unsynchronisedTracksChanged);
  // Asked for directly, without another log-in, so the only difference from the run before is that
  // the node list can be read.
  community->importTracksDestructive();
  waitIdle();
  EXPECT_TRUE(service->trackExists(synced));
  EXPECT_FALSE(service->trackExists(gone));
  EXPECT_TRUE(service->trackExists(neverUploaded));
  EXPECT_TRUE(service->trackExists(temporary));
  // Counts neverUploaded alone: synced has a node, gone was deleted, and the temporary track is
  // kept but not offered.
  EXPECT_EQ(1, community->unsynchronisedTrackCount());
  EXPECT_GE(offered.count(), 1);
  community->uploadUnsynchronisedTracks();
  waitIdle();
  EXPECT_EQ(0, community->unsynchronisedTrackCount());
  EXPECT_NE(server_communication::InvalidNID, service->getNID(neverUploaded));
}

TEST_F(CommunityAccount, TracksMadeWhileLoggedOutStayListedAfterTheLogInAndAreOfferedForUpload) {
  attach();
  // Gives the path at which a track's file lies in a folder, named after its uuid. The service
  // must still know the id, so paths are worked out before a change of account closes the folder.
  const auto fileIn = [this](const QString& folder, int id) {
    return boost::filesystem::path(folder.toStdString()) / (boost::uuids::to_string(service->getUuid(id)) + ".track");
  };
  const QString start = community->storageLocation();
  // Synchronised by some account before: it belongs to that account.
  const int elsewhere = localTrack("synced elsewhere");
  service->setNID(elsewhere, 4711);
  // Stored so that the node id is in the file as well, and does not exist only in memory when the
  // log-in changes the folder.
  service->store(elsewhere);
  const boost::filesystem::path elsewhereFile = fileIn(start, elsewhere);
  qmlbridge::Track* walk = community->importTrackFromGpxString(QString::fromStdString(trackbridgetest::gpxText({"walk"})));
  ASSERT_NE(nullptr, walk);
  const int walkId = walk->internalId();
  const boost::filesystem::path walkFile = fileIn(start, walkId);
  const boost::filesystem::path walkName = walkFile.filename();
  ASSERT_TRUE(boost::filesystem::exists(walkFile));
  waitIdle();

  logIn(QStringLiteral("ann"), QStringLiteral("annpass"));
  waitIdle();
  const QString annsFolder = community->storageLocation();
  ASSERT_EQ(community->baseStorageLocation() + "/" + Community::userFolderName("ann"), annsFolder);
  ASSERT_TRUE(service->trackExists(walkId));
  // Exactly one: the walk is neither lost in the move nor listed a second time by the import.
  EXPECT_EQ(1, std::count_if(community->tracksContainer().begin(), community->tracksContainer().end(),
                             [](qmlbridge::Track* t) { return t->name() == QStringLiteral("walk"); }));
  EXPECT_TRUE(boost::filesystem::exists(boost::filesystem::path(annsFolder.toStdString()) / walkName));
  // Together with the check before it this shows a move and not a copy. A file left behind would
  // be taken along again by the next account that logs in.
  EXPECT_FALSE(boost::filesystem::exists(walkFile));
  // The track with a node id is no longer loaded, but its file stays in the start folder. Only
  // tracks without a node id follow the user, so one account's track never ends up in another's
  // folder.
  EXPECT_FALSE(service->trackExists(elsewhere));
  EXPECT_TRUE(boost::filesystem::exists(elsewhereFile));
  // The walk is the only one offered, as the track from elsewhere did not come along.
  EXPECT_EQ(1, community->unsynchronisedTrackCount());
  community->uploadUnsynchronisedTracks();
  waitIdle();
  EXPECT_NE(server_communication::InvalidNID, service->getNID(walkId));

  // Made after a log-out: the next account takes it along; ann's walk stays hers.
  community->logOut();
  waitIdle();
  const int later = localTrack("after the log-out");
  logIn(QStringLiteral("bob"), QStringLiteral("bobpass"));
  waitIdle();
  EXPECT_TRUE(service->trackExists(later));
  EXPECT_FALSE(service->trackExists(walkId));
  EXPECT_TRUE(boost::filesystem::exists(boost::filesystem::path(annsFolder.toStdString()) / walkName));
  // This is the track made after the log-out. Ann's walk already has a node and lies in her
  // folder, so bob is not asked about it.
  EXPECT_EQ(1, community->unsynchronisedTrackCount());
}

TEST_F(CommunityAccount, ImportedTracksAreSyncedOnlyWithAutoSyncOn) {
  attach();
  // Logged out, an import tries no upload, so none fails.
  {
    Tally failed(community, &Community::trackUploadFailed);
    // Adds up the requests and the posts the node store took, so an upload would change the sum
    // whichever of the two records it.
    const std::size_t before = server.requests().size() + nodes.posts().size();
    ASSERT_NE(nullptr, community->importTrackFromGpxString(
                           QString::fromStdString(trackbridgetest::gpxText({"logged out"}))));
    waitIdle();
    EXPECT_EQ(before, server.requests().size() + nodes.posts().size());
    EXPECT_EQ(failed.count(), 0);
  }
  logIn(QStringLiteral("ann"), QStringLiteral("annpass"));
  community->setAutoSyncOnImport(false);
  const std::size_t before = server.requests().size() + nodes.posts().size();
  qmlbridge::Track* quiet = community->importTrackFromGpxString(QString::fromStdString(trackbridgetest::gpxText({"quiet"})));
  ASSERT_NE(nullptr, quiet);
  waitIdle();
  // With the switch off the import has not even left a job running, and the unchanged sum shows
  // that nothing was sent.
  EXPECT_FALSE(community->working());
  EXPECT_EQ(before, server.requests().size() + nodes.posts().size());

  community->setAutoSyncOnImport(true);
  Tally succeeded(community, &Community::trackUploadSucceeded);
  qmlbridge::Track* loud = community->importTrackFromGpxString(QString::fromStdString(trackbridgetest::gpxText({"loud"})));
  ASSERT_NE(nullptr, loud);
  BRIDGE_TRY_EQ(succeeded.count(), 1);
  // The success signal alone would not show which track was meant; the node id ties the upload to
  // this one.
  EXPECT_NE(server_communication::InvalidNID, service->getNID(loud->internalId()));
}


// Started offline, what a person asks of the account says so and sends
// nothing; below the bridge, the engine's client refuses as well.
TEST_F(CommunityAccount, StartedOfflineEveryAccountActionSaysSoAndSendsNothing) {
  attach();
  // The track is made and listed before the switch to offline, so that the sync and upload calls
  // below have a real track to refuse.
  const int id = localTrack("walk");
  community->importTracks();
  waitIdle();
  qmlbridge::Track* track = community->findNamedTrack(QStringLiteral("walk"));
  ASSERT_NE(nullptr, track);
  const std::size_t before = server.requests().size();

  // Set only after attach(), so the flag has to be looked at when an action is asked for, not just
  // once at the start.
  testsupport::Restore offline(StartupOptions::instance()->state().offline, true);
  QSignalSpy uploadFailed(community, &Community::trackUploadFailed);
  QSignalSpy registrationFailed(community, &Community::registrationFailed);
  community->logIn(QStringLiteral("ann"), QStringLiteral("annpass"));
  EXPECT_EQ(community->errorString(), qmlbridge::offlineNotice());
  community->logIn(QStringLiteral("token"));
  community->logInFromSession(QStringLiteral("sid"), QStringLiteral("SESS"));
  community->registerUser("cid", "pw-123456", "cid@example.org", "", "");
  community->resetPassword("ann");
  community->importTracks();
  community->syncTracks();
  community->syncTrack(track);
  community->uploadTrack(track);
  // Any job still queued has to run while the flag is set. Ending the offline state first could
  // let it reach the server.
  waitIdle();
  offline.end();

  EXPECT_FALSE(community->loggedIn());
  EXPECT_EQ(community->errorString(), qmlbridge::offlineNotice());
  // The calls to syncTracks, syncTrack and uploadTrack above report one failure in all, not one
  // each.
  EXPECT_EQ(uploadFailed.count(), 1);
  ASSERT_EQ(registrationFailed.count(), 1);
  // The first argument of the first emission, which holds the error. Being offline has no value of
  // its own and is reported as the generic failure.
  EXPECT_EQ(Community::GenericFailure, registrationFailed.at(0).at(0).value<Community::RegistrationError>());
  EXPECT_EQ(requestPaths(server, before), std::vector<std::string>{});
  EXPECT_EQ(server_communication::InvalidNID, service->getNID(id));
}

TEST_F(CommunityAccount, AnOfflineEngineSendsNothingEvenWhenTheBridgeAsks) {
  // Replaces the fixture's service under the same name, this time made offline by its last
  // argument. It has to happen before attach(), where the viewer is given the engine. The startup
  // option is left alone, so the bridge does not stop the log-in itself.
  engine->provide<ServerCommunicationAPI>(
      "ServerCommunicationAPI", std::make_shared<BasicServerCommunication>(storage.configuration, nullptr, true));
  attach();
  community->logIn(QStringLiteral("ann"), QStringLiteral("annpass"));
  waitIdle();
  EXPECT_FALSE(community->loggedIn());
  EXPECT_FALSE(community->errorString().isEmpty());
  // Counted from the first request on, so this covers attaching as well as the log-in.
  EXPECT_EQ(requestPaths(server), std::vector<std::string>{});
}

} // namespace
} // namespace communitytest
