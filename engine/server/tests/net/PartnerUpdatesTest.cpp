// The partner client's update cycles against the loopback partner server:
// open states, disk copies, JSON-update listeners, refusals, time-outs and
// the update thread.

#include "PartnerFixture.h"

#include "engine/foundation/threading/ProcessExit.h"
#include "tests/support/LogCapture.h"

#include <boost/filesystem/operations.hpp>
#include <boost/lexical_cast.hpp>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

namespace servertest {
namespace {

using fakes::PartnerArea;
using fakes::PartnerLift;
using fakes::PartnerSlope;
using Calls = std::vector<std::string>;

// Two areas with three lifts, of which only lift 12 varies. "closed" reaches listeners as state 0
// and "opened" as 1, so changing the argument should cause exactly one lift call.
std::string liftsFeed(const std::string& state12) {
  return fakes::liftsDocument(
      {{"1", {PartnerLift{"12", state12}, PartnerLift{"12a", "opened"}}}, {"2", {PartnerLift{"13", "opened"}}}});
}

const std::string kSlopes = fakes::slopesDocument({{"1", {PartnerSlope{"5", "opened"}}}});

class PartnerOpenStateTest : public PartnerFixture {
protected:
  // The empty region is the one an open-state client asks for: one lifts and one slopes document
  // cover all areas.
  void SetUp() override {
    m_server.setDocument("lifts", "", liftsFeed("closed"));
    m_server.setDocument("slopes", "", kSlopes);
  }
};

TEST_F(PartnerOpenStateTest, ListenersHearChangesOnceAndCompletionEveryCycle) {
  auto client = makeClient(true);
  EXPECT_FALSE(client->isDataPresent());
  RecordingListener listener;
  client->addOpenStateUpdatesCallback(&listener);
  // Adding again keeps one entry, but tells the states again.
  client->addOpenStateUpdatesCallback(&listener);
  // With nothing loaded there are no states to tell, yet each add still ends in "completed".
  EXPECT_EQ(Calls({"completed", "completed"}), listener.take());

  // Runs one whole cycle on the calling thread, so the listener and the disk can be checked right
  // after it.
  client->getJsonUpdates();
  // "12a" is no lift id.
  EXPECT_EQ(Calls({"lift 12 0", "lift 13 1", "slope 5 1", "completed"}), listener.take());
  EXPECT_TRUE(client->isDataPresent());
  // The disk copy is the served text as it came, not a rewritten form of it.
  EXPECT_EQ(liftsFeed("closed"), diskCopy("lifts.json"));
  EXPECT_EQ(kSlopes, diskCopy("slopes.json"));

  m_server.setDocument("lifts", "", liftsFeed("opened"));
  client->getJsonUpdates();
  // Lift 13 and slope 5 came again with the same state, so they stay silent; "completed" marks the
  // end of the cycle whether or not anything changed.
  EXPECT_EQ(Calls({"lift 12 1", "completed"}), listener.take());

  // An unchanged feed is neither written nor announced.
  boost::filesystem::remove(dataCache() / "lifts.json");
  client->getJsonUpdates();
  EXPECT_EQ(Calls({"completed"}), listener.take());
  // The file was deleted before the cycle, so its absence shows that nothing wrote it.
  EXPECT_EQ("<none>", diskCopy("lifts.json"));
  // One hit for each of the three cycles: an unchanged feed is still downloaded, and the
  // comparison comes after that.
  EXPECT_EQ(3u, m_server.hits("lifts", ""));

  // A late listener hears every current state first.
  RecordingListener late;
  client->addOpenStateUpdatesCallback(&late);
  EXPECT_EQ(Calls({"lift 12 1", "lift 13 1", "slope 5 1", "completed"}), late.take());
  EXPECT_TRUE(listener.take().empty());

  client->removeOpenStateUpdatesCallback(&listener);
  m_server.setDocument("lifts", "", liftsFeed("closed"));
  client->getJsonUpdates();
  EXPECT_TRUE(listener.take().empty());
  EXPECT_EQ(Calls({"lift 12 0", "completed"}), late.take());
  // Region -1 re-reads the stored feed: nothing changed, nothing told.
  EXPECT_TRUE(client->getLiftData(-1).empty());
  EXPECT_TRUE(client->getSlopeData(-1).empty());
  EXPECT_TRUE(late.take().empty());
}

TEST_F(PartnerOpenStateTest, ANewClientStartsFromTheDiskCopies) {
  // The temporary client is gone at the end of this statement, so the files are all that it leaves
  // behind.
  makeClient(true)->getJsonUpdates();
  m_server.removeDocument("lifts", "");
  auto client = makeClient(true);
  EXPECT_TRUE(client->isDataPresent());
  RecordingListener listener;
  client->addOpenStateUpdatesCallback(&listener);
  EXPECT_EQ(Calls({"lift 12 0", "lift 13 1", "slope 5 1", "completed"}), listener.take());
  // Region queries of an open-state client have no documents to read.
  EXPECT_TRUE(client->getLiftData(4).empty());
  EXPECT_TRUE(client->getWeatherData(4).empty());
}

TEST_F(PartnerOpenStateTest, RefusedOrBrokenAnswersKeepTheLastGoodCopy) {
  auto client = makeClient(true);
  client->getJsonUpdates();
  RecordingListener listener;
  client->addOpenStateUpdatesCallback(&listener);
  // Drops the states told on adding, so that each row below sees its own cycle only.
  listener.take();

  // Each row fails in its own way: an error status over a well-formed document, a page that is not
  // JSON, an empty body, JSON that is no object, and a redirect status over a good feed. Accepting
  // the last one would show as "lift 12 1".
  const struct {
    int status;
    std::string body;
  } answers[] = {
      {500, fakes::liftsDocument({})}, {200, "<html>maintenance</html>"}, {200, ""}, {200, "[1,2,3]"},
      {302, liftsFeed("opened")},
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.body);
    m_server.setDocument("lifts", "", answer.body, answer.status);
    client->getJsonUpdates();
    EXPECT_EQ(Calls({"completed"}), listener.take());
    EXPECT_EQ(liftsFeed("closed"), diskCopy("lifts.json"));
    EXPECT_TRUE(client->isDataPresent());
  }
  m_server.removeDocument("lifts", "");
  client->getJsonUpdates();
  EXPECT_EQ(liftsFeed("closed"), diskCopy("lifts.json"));
}

TEST_F(PartnerOpenStateTest, TheAccountComesFromTheSettingsAndStaysOutOfTheLog) {
  std::size_t leaks = 0;
  {
    auto client = makeClient(true, "en", {{"SERVER_COMMUNICATION_VMS/INFO_PASSWORD", "wrong secret"}});
    testsupport::LogCapture capture;
    client->getJsonUpdates();
    EXPECT_FALSE(client->isDataPresent());
    // "secret" would also be found in a logged query, because encoding turns the space of "wrong
    // secret" into %20 and leaves the word whole.
    leaks = capture.count("secret") + capture.count("partner-account");
  }
  EXPECT_EQ(0u, leaks);
  EXPECT_EQ("<none>", diskCopy("lifts.json"));
  auto client = makeClient(true);
  client->getJsonUpdates();
  EXPECT_TRUE(client->isDataPresent());
  const auto requests = m_server.requests();
  ASSERT_FALSE(requests.empty());
  // The last cycle asked for the lifts, then the slopes.
  ASSERT_GE(requests.size(), 2u);
  // The password "p&ss word" travels as p%26ss%20word; a bare ampersand would end the value and
  // start another parameter.
  EXPECT_EQ("username=partner-account&password=p%26ss%20word&noOverview=1&data=lifts&region=",
            requests[requests.size() - 2].query);
}

// Lift 12 is missing from the expected calls, but lift 13, the slope and the completion follow it:
// the client has to catch per call, not around the whole round.
TEST_F(PartnerOpenStateTest, AThrowingListenerLosesOnlyItsItem) {
  struct Throwing : RecordingListener {
    void onLiftOpenStateUpdate(int id, unsigned char state) override {
      if (id == 12)
        throw std::runtime_error("listener failed");
      RecordingListener::onLiftOpenStateUpdate(id, state);
    }
  } throwing;
  auto client = makeClient(true);
  // Added while there are no states yet, so the throw happens inside the cycle and not in this
  // call.
  client->addOpenStateUpdatesCallback(&throwing);
  throwing.take();
  client->getJsonUpdates();
  EXPECT_EQ(Calls({"lift 13 1", "slope 5 1", "completed"}), throwing.take());
}

TEST_F(PartnerOpenStateTest, AStalledServerNeverBlocksQueries) {
  auto client = makeClient(true);
  client->getJsonUpdates();
  m_server.setDocument("lifts", "", liftsFeed("opened"));
  m_server.stall("lifts");
  // The cycle needs a thread of its own, as it stays inside the held request until release().
  std::thread cycle([&client] { client->getJsonUpdates(); });
  // Without this wait the queries could run before the transfer began and prove nothing.
  ASSERT_TRUE(m_server.waitForStalledRequest(10000));

  RecordingListener listener;
  auto query = std::async(std::launch::async, [&] {
    client->addOpenStateUpdatesCallback(&listener);
    client->getLiftData(-1);
    return client->isDataPresent();
  });
  // The verdict is taken before release(), since afterwards a query blocked by the transfer would
  // finish too.
  const bool answered = query.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  m_server.release();
  // The join comes before the next assertion, because a failed ASSERT leaves the test and
  // destroying a joinable std::thread ends the process.
  cycle.join();
  ASSERT_TRUE(answered);
  EXPECT_TRUE(query.get());
  const Calls calls = listener.take();
  // The first four calls are the old states told on adding. Once released, the cycle may add "lift
  // 12 1" and "completed" behind them, so the length is only a minimum.
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(Calls({"lift 12 0", "lift 13 1", "slope 5 1", "completed"}), Calls(calls.begin(), calls.begin() + 4));
}

TEST_F(PartnerOpenStateTest, ATransferThatTakesTooLongIsGivenUp) {
  auto client = makeClient(true);
  client->setTransferTimeout(std::chrono::milliseconds(300));
  m_server.stall("lifts");
  client->getJsonUpdates();
  EXPECT_EQ("<none>", diskCopy("lifts.json"));
  EXPECT_FALSE(client->isDataPresent());
  // The next cycle tries again.
  m_server.release();
  // A generous limit again, so that the second attempt cannot fail merely because the machine is
  // slow.
  client->setTransferTimeout(std::chrono::seconds(60));
  client->getJsonUpdates();
  EXPECT_EQ(liftsFeed("closed"), diskCopy("lifts.json"));
  EXPECT_TRUE(client->isDataPresent());
}

// ---- the update thread ----

TEST_F(PartnerOpenStateTest, NoIntervalMeansNoRequestsAtAll) {
  for (bool openState : {true, false}) {
    SCOPED_TRACE(openState);
    auto client = makeClient(openState, "en", {{"SERVER_COMMUNICATION/VMS_JSONS_UPDATE_INTERVAL", "0"}});
    client->startUpdates();
    EXPECT_FALSE(client->waitForCycles(1, std::chrono::seconds(30)));
    // A false waitForCycles alone could also mean a slow thread; this shows that the thread really
    // finished.
    EXPECT_TRUE(client->updateThreadEnded());
  }
  EXPECT_EQ(0u, m_server.reportRequests());
}

// The fixture sets no OPENSTATUS_UPDATE_INTERVAL, and the first cycle gets both documents. With
// nothing missing and no period to wait for, the thread ends by itself.
TEST_F(PartnerOpenStateTest, AZeroOpenStatusPeriodFetchesOnceAndStops) {
  auto client = makeClient(true);
  client->startUpdates();
  ASSERT_TRUE(client->waitForCycles(1, std::chrono::seconds(30)));
  EXPECT_FALSE(client->waitForCycles(2, std::chrono::seconds(30)));
  EXPECT_TRUE(client->updateThreadEnded());
  EXPECT_EQ(1u, m_server.hits("lifts", ""));
  EXPECT_EQ(1u, m_server.hits("slopes", ""));
}

// While a document is missing, the short retry pause applies instead of the 3600 seconds;
// otherwise three cycles could not pass within the 30 seconds allowed.
TEST_F(PartnerOpenStateTest, MissingDocumentsAreAskedForAgainAfterThePause) {
  m_server.removeDocument("slopes", "");
  struct Throwing : RecordingListener {
    // Atomic because the test sets it while the update thread reads it.
    std::atomic<bool> armed{false};
    void onCompleted() override {
      // Not even a std::exception: it reaches the update thread's last guard.
      if (armed)
        throw 42;
    }
  } throwing;
  auto client = makeClient(true, "en", {{"OPENSTATUS_UPDATE_INTERVAL", "3600"}});
  EXPECT_EQ(3600u, client->getUpdateInterval());
  client->setRetryPause(std::chrono::milliseconds(5));
  client->startUpdates();
  // A listener that throws on the update thread does not end it.
  client->addOpenStateUpdatesCallback(&throwing);
  // Armed only after the listener was added, since adding tells the completion on the test's own
  // thread and would throw there.
  throwing.armed = true;
  ASSERT_TRUE(client->waitForCycles(3, std::chrono::seconds(30)));
  m_server.setDocument("slopes", "", kSlopes);
  const unsigned seen = client->cyclesRun();
  // The cycle after the count was read may have begun before the slopes came back; the one after
  // that certainly began later, hence two more.
  ASSERT_TRUE(client->waitForCycles(seen + 2, std::chrono::seconds(30)));
  EXPECT_TRUE(client->isDataPresent());
  // Now the hour's pause holds the thread until the client goes.
  EXPECT_FALSE(client->updateThreadEnded());
  client->removeOpenStateUpdatesCallback(&throwing);
  // Must cut the hour's pause short, or the test would hang here.
  client.reset();
}

TEST_F(PartnerOpenStateTest, AClientKeptToTheEndOfTheProcessEndsItsThreadAtTheExitStops) {
  auto client = makeClient(true, "en", {{"OPENSTATUS_UPDATE_INTERVAL", "3600"}});
  client->startUpdates();
  ASSERT_TRUE(client->waitForCycles(1, std::chrono::seconds(30)));
  // The hour's pause holds the thread; the owner still holds the client.
  EXPECT_FALSE(client->updateThreadEnded());
  // The thread has ended by the time this returns, although the client still exists and its pause
  // had nearly an hour to go.
  process_exit::stopAll();
  EXPECT_TRUE(client->updateThreadEnded());
  const std::size_t requests = m_server.reportRequests();
  client.reset();
  // The same count before and after shows that destroying a stopped client sends no further
  // request.
  EXPECT_EQ(requests, m_server.reportRequests());
}

TEST_F(PartnerOpenStateTest, TheUpdateThreadNeedsASharedOwner) {
  // The client lives on the stack without a std::shared_ptr, so it cannot obtain a shared pointer
  // to itself and the start throws. The other tests get theirs from make_shared through
  // makeClient.
  VMServerRequestsImpl client(makeConfiguration(), nullptr, "en", true);
  EXPECT_THROW(client.startUpdates(), std::bad_weak_ptr);
}

// ---- full information ----

class PartnerFullTest : public PartnerFixture {
protected:
  // Full information comes per region code, and region 4 is split into the codes 4a and 4b. Codes
  // not set here have no document, which keeps the data incomplete.
  void SetUp() override {
    m_server.setDocument("ski", "", fakes::skiDocument({{"Crestround"}}, {{"n1", "Jan 2, 2017 1:00:00 AM", "New"}}));
    m_server.setDocument("lifts", "4a", fakes::liftsDocument({{"4a", {PartnerLift{"L1", "opened"}}}}));
    m_server.setDocument("lifts", "4b", fakes::liftsDocument({{"4b", {PartnerLift{"L2", "closed"}}}}));
    m_server.setDocument("slopes", "12", fakes::slopesDocument({{"12", {PartnerSlope{"S1"}}}}));
  }
};

TEST_F(PartnerFullTest, ChangedDocumentsAreStoredAndAnnouncedPerRegion) {
  auto client = makeClient(false, "de");
  RecordingListener listener;
  client->addJsonUpdatesCallback(&listener);
  client->addJsonUpdatesCallback(&listener);

  client->getJsonUpdates();
  // The one ski document accounts for the news and both circuit regions. Lifts 4a and 4b both
  // arrived, yet region 4 is announced once, and adding the listener twice has not doubled any
  // call.
  EXPECT_EQ(Calls({"news", "circuits 13", "circuits 14", "lifts 4", "slopes 12"}), listener.take());
  EXPECT_FALSE(client->isDataPresent());
  EXPECT_EQ("Lift (de)", client->getLift("L1").name);
  EXPECT_EQ("Lift (de)", client->getLift("L2").name);
  EXPECT_EQ("Resort A (de)", client->getSkiresortName("A"));
  // A region query joins both halves: L1 comes from 4a and L2 from 4b.
  EXPECT_EQ(2u, client->getLiftData(4).size());
  EXPECT_EQ(1u, client->getNews().size());
  EXPECT_EQ("orange", client->getRegionSkiCircuits(13).at(0).colorKey);
  EXPECT_NE("<none>", diskCopy("lifts4a.json"));
  EXPECT_NE("<none>", diskCopy("ski.json"));
  EXPECT_EQ("<none>", diskCopy("weather4a.json"));

  client->getJsonUpdates();
  EXPECT_TRUE(listener.take().empty());

  // Both halves change before the same cycle, and again a single "lifts 4" is expected.
  m_server.setDocument("lifts", "4b", fakes::liftsDocument({{"4b", {PartnerLift{"L2", "opened"}}}}));
  m_server.setDocument("lifts", "4a", fakes::liftsDocument({{"4a", {PartnerLift{"L1", "closed"}}}}));
  client->getJsonUpdates();
  EXPECT_EQ(Calls({"lifts 4"}), listener.take());
  EXPECT_EQ(0, client->getLift("L1").state);

  client->removeJsonUpdatesCallback(&listener);
  m_server.setDocument("ski", "", fakes::skiDocument({}, {}));
  client->getJsonUpdates();
  EXPECT_TRUE(listener.take().empty());
  // The new document was still taken in with no listener left, so storing does not depend on
  // anyone being told.
  EXPECT_TRUE(client->getNews().empty());
}

TEST_F(PartnerFullTest, AllDocumentsPresentAfterEveryCodeArrived) {
  auto client = makeClient(false, "en", {{"SERVER_COMMUNICATION/VMS_MAX_REGION_ID", "4"}});
  const std::string empty = fakes::liftsDocument({});
  // Four kinds in five codes make 20 pairs; the two for lifts 4a and 4b are skipped to keep the
  // documents of SetUp with L1 and L2. The other 18 get an empty lifts document, which counts as
  // present for any kind.
  for (const char* kind : {"lifts", "slopes", "weather", "webcams"})
    for (const char* code : {"1", "2", "3", "4a", "4b"})
      if (!(std::string(kind) == "lifts" && std::string(code).substr(0, 1) == "4"))
        m_server.setDocument(kind, code, empty);
  client->getJsonUpdates();
  EXPECT_TRUE(client->isDataPresent());
  // Regions above the maximum are never asked for.
  EXPECT_EQ(0u, m_server.hits("slopes", "12"));

  // The next client reads them all from disk, indexes included.
  m_server.removeDocument("lifts", "4a");
  auto next = makeClient(false, "en", {{"SERVER_COMMUNICATION/VMS_MAX_REGION_ID", "4"}});
  EXPECT_TRUE(next->isDataPresent());
  // The lift can only come from the disk copy: its document was removed from the server and this
  // client has run no cycle.
  EXPECT_EQ("L1", next->getLift("L1").rid);
}

TEST_F(PartnerFullTest, AnUnreadableDiskCopyDoesNotStopTheClient) {
  // The files must lie in place before the client is built, because it reads the folder at its
  // start.
  boost::filesystem::create_directories(dataCache());
  std::ofstream((dataCache() / "lifts1.json").string()) << R"({"skiareas":[{"rid":"none","lifts":[]}]})";
  std::ofstream((dataCache() / "slopes2.json").string()) << "not json";
  auto client = makeClient(false);
  // Valid JSON whose area id "none" is no number: building the client survives it, and the error
  // surfaces only when region 1 is asked for. Text that is not JSON just leaves its region empty.
  EXPECT_THROW(client->getLiftData(1), boost::bad_lexical_cast);
  EXPECT_TRUE(client->getSlopeData(2).empty());
}

// The page's idLang is 1 for English, 3 for German and 94 for Italian. Any other language, here
// "fr", falls back to English in both the address and language().
TEST_F(PartnerFullTest, MobilePageInTheClientsLanguage) {
  const struct {
    const char* language;
    const char* url;
    const char* kept;
  } cases[] = {
      {"en", "https://m.example.org/mobile/index.jsp?incLogo=1&idLang=1", "en"},
      {"de", "https://m.example.org/mobile/index.jsp?incLogo=1&idLang=3", "de"},
      {"it", "https://m.example.org/mobile/index.jsp?incLogo=1&idLang=94", "it"},
      {"fr", "https://m.example.org/mobile/index.jsp?incLogo=1&idLang=1", "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    auto client = makeClient(false, c.language, {{"SERVER_COMMUNICATION/VMS_JSONS_UPDATE_INTERVAL", "0"}});
    EXPECT_EQ(c.url, client->getSkipassPurchaseURL());
    EXPECT_EQ(c.kept, client->language());
    // The ranges are the same in every language: regions 1 to 12, with circuit regions 13 and 14
    // directly after them.
    EXPECT_EQ(1, client->getMinRegionID());
    EXPECT_EQ(12, client->getMaxRegionID());
    EXPECT_EQ(13, client->getMinCircuitRegionID());
    EXPECT_EQ(14, client->getMaxCircuitRegionID());
    EXPECT_EQ(0u, client->getUpdateInterval());
  }
}

} // namespace
} // namespace servertest
