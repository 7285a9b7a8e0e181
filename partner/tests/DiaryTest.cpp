// The diary: entries appear one by one once their details are in, sorted by
// day, with speeds in km/h and rides linked to the map's shapes; entries of
// a user who logged out, or logged in again, meanwhile are dropped.

#include "partner/Diary.h"
#include "partner/DiaryEntry.h"
#include "partner/DeepsearchXml.h"
#include "partner/tests/PartnerWorld.h"

#include "bridge/shapes/ShapeCollection.h"

#include <QDomDocument>
#include <QLocale>
#include <QSignalSpy>

using namespace pistora;
using fakes::DeepsearchDiaryDay;

namespace {

// Gives each test three shapes, loaded regions and an empty favorites list, but nobody is logged
// in yet. A test first sets up the diary on the server and then logs in, because the log-in is
// what fetches it.
class DiaryTest : public partnertest::PartnerWorld {
protected:
  void SetUp() override {
    addShape(1, "Gipfelbahn", "Lifte", "L1", {{"type", "Sessellift"}});
    addShape(2, "Talabfahrt", "Pisten", "S1", {{"difficulty", "Rot (mittel)"}});
    // This difficulty is not one the diary knows, which the test of the rides relies on.
    addShape(3, "Buckelpiste", "Pisten", "S2", {{"difficulty", "Grün"}});
    startManager();
    loadRegions();
    // Logging in fetches the favorites as well, so the server needs a reply for them even where
    // only the diary matters.
    server.serveFavorites(kUserId, {});
  }

  static DeepsearchDiaryDay day(const std::string& date, const std::string& device = "dev-1") {
    DeepsearchDiaryDay d;
    d.day = date + "T00:00:00";
    d.device = device;
    return d;
  }

  // Keeps the diary's own order, so that the tests can see whether it is sorted.
  QStringList days() const {
    QStringList list;
    for (DiaryEntry* entry : manager->diary()->entryList())
      list << entry->day().toString(Qt::ISODate);
    return list;
  }
};

} // namespace

TEST_F(DiaryTest, EntriesArriveOneByOneSortedByDay) {
  // Served out of order on purpose: the order of arrival and the order by day must differ to be
  // told apart.
  server.serveDiary(kUserId, {day("2016-03-12"), day("2016-03-03"), day("2016-03-20")});
  std::vector<QStringList> seen;
  QObject::connect(manager->diary(), &Diary::entriesChanged, [&] { seen.push_back(days()); });
  logIn();
  ASSERT_TRUE(waitIdle());
  BRIDGE_TRY_EQ(days().size(), 3);
  EXPECT_EQ(days(), (QStringList{"2016-03-03", "2016-03-12", "2016-03-20"}));
  ASSERT_EQ(seen.size(), 3u);
  // Details come in the list's order, so the 12th appears first and the 3rd is then inserted
  // before it.
  EXPECT_EQ(seen[0], QStringList{"2016-03-12"});
  EXPECT_EQ(seen[1], (QStringList{"2016-03-03", "2016-03-12"}));

  // The list first, then the details of each entry in list order, two-digit
  // months and days in the path.
  const auto gets = requestsTo("GET", "/v2/users/5/");
  std::vector<std::string> paths;
  // Keeps the diary list and the details, and leaves out the favorites, which share the user's
  // path.
  for (const auto& request : gets)
    if (request.path.find("diar") != std::string::npos)
      paths.push_back(request.path);
  ASSERT_EQ(paths.size(), 4u);
  EXPECT_EQ(paths[0], "/v2/users/5/diaries");
  // Index 2 is the second entry's details, and the 3rd is second in the served list although it is
  // the earliest day.
  EXPECT_EQ(paths[2], "/v2/users/5/customers/pistora/regions/tirol/areas/stubai/diaries/devices/dev-1/2016-03-03");

  DiaryEntry* first = manager->diary()->entryList()[0];
  // 3 March 2016 was a Thursday, day 4. The weekday follows the system's language, so the expected
  // text is built from the same locale.
  EXPECT_EQ(first->title(), "03.03.2016 - " + QLocale::system().dayName(4, QLocale::LongFormat));
  EXPECT_EQ(first->userId(), kUserId);
  EXPECT_EQ(first->customer(), "pistora");
  // An entry belongs to an area, so its object part stays empty.
  EXPECT_EQ(first->id()->complete(), "tirol/stubai/");
  EXPECT_EQ(first->deviceId(), "dev-1");
  EXPECT_EQ(first->created(), QDateTime::fromString("2016-03-13T08:00:00", Qt::ISODate));

  manager->logOut();
  EXPECT_TRUE(manager->diary()->entryList().empty());
  EXPECT_EQ(manager->diary()->userId(), -1);
}

TEST_F(DiaryTest, StatisticsAndRides) {
  DeepsearchDiaryDay d = day("2016-03-12");
  // One ride for each case: a lift, a slope of known difficulty, a slope of unknown difficulty and
  // an identifier without a shape.
  d.rides = {{"L1", "2016-03-12T09:00:00Z", "2016-03-12T09:10:00Z"},
             {"S1", "2016-03-12T09:12:00Z", "2016-03-12T09:20:00Z"},
             {"S2", "2016-03-12T09:22:00Z", "2016-03-12T09:30:00Z"},
             {"T9", "2016-03-12T09:32:00Z", "2016-03-12T09:40:00Z"}};
  server.serveDiary(kUserId, {d});
  logIn();
  ASSERT_TRUE(waitIdle());
  BRIDGE_TRY_EQ(manager->diary()->entryList().size(), 1u);
  DiaryEntry* entry = manager->diary()->entryList()[0];
  // Speeds arrive in metres per second and are multiplied by 3.6, so 18 km/h stands for 5 m/s and
  // 72 km/h for 20 m/s.
  EXPECT_FLOAT_EQ(entry->avgSpeed(), 18.0f);
  EXPECT_FLOAT_EQ(entry->maxSpeed(), 72.0f);
  EXPECT_EQ(entry->elevationUp(), 850);
  EXPECT_EQ(entry->elevationDown(), 760);
  EXPECT_EQ(entry->slopeDistance(), 5000);  // the details replace the list's 100
  EXPECT_EQ(entry->distanceUp(), 2500);
  EXPECT_EQ(entry->distanceDown(), 5000);
  EXPECT_EQ(entry->activeSlopeTime(), 3600);

  const auto& rides = entry->trackItemList();
  ASSERT_EQ(rides.size(), 4u);
  EXPECT_EQ(rides[0]->type(), DiaryTrackItem::ChairLift);
  EXPECT_EQ(rides[0]->name(), "Gipfelbahn");
  EXPECT_EQ(rides[1]->type(), DiaryTrackItem::RedSlope);
  EXPECT_EQ(rides[2]->type(), DiaryTrackItem::Unknown);  // a slope of an unknown difficulty
  EXPECT_EQ(rides[2]->name(), "Buckelpiste");
  EXPECT_EQ(rides[3]->type(), DiaryTrackItem::Unknown);
  // No shape carries T9, so the full identifier serves as the name. The ride still has a shape
  // collection, just an empty one, so callers need no null check for it.
  EXPECT_EQ(rides[3]->name(), "tirol/stubai/T9");
  ASSERT_NE(rides[3]->shapes(), nullptr);
  EXPECT_EQ(rides[3]->shapes()->shapeCount(), 0);
  EXPECT_EQ(rides[0]->startTime(), QDateTime::fromString("2016-03-12T09:00:00Z", Qt::ISODate));
  EXPECT_EQ(entry->routeIds(),
            (QStringList{"tirol/stubai/L1", "tirol/stubai/S1", "tirol/stubai/S2", "tirol/stubai/T9"}));
  // The entry gathers the shapes of its rides; T9 has none, so four rides give three shapes.
  EXPECT_EQ(entry->shapes()->shapeCount(), 3);
}

TEST_F(DiaryTest, ADayWithoutRides) {
  DeepsearchDiaryDay d = day("2016-03-12");
  d.withRides = false;
  server.serveDiary(kUserId, {d});
  logIn();
  ASSERT_TRUE(waitIdle());
  BRIDGE_TRY_EQ(manager->diary()->entryList().size(), 1u);
  DiaryEntry* entry = manager->diary()->entryList()[0];
  EXPECT_TRUE(entry->trackItemList().empty());
  EXPECT_TRUE(entry->routeIds().isEmpty());
  EXPECT_EQ(entry->shapes()->shapeCount(), 0);
}

TEST_F(DiaryTest, LogOutWithDetailsPendingDropsTheLateEntries) {
  server.serveDiary(kUserId, {day("2016-03-12"), day("2016-03-03"), day("2016-03-20")});
  // The delay leaves time to log out between the request for the details and their arrival.
  server.setResponseDelay(100);
  logIn();
  // Wait for the list, then leave before the details are in.
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return !requestsTo("GET", "/diaries/devices/").empty(); }));
  manager->logOut();
  ASSERT_TRUE(waitIdle());
  // An idle queue alone would not rule out an entry added a moment later, so the event loop runs
  // on before the list is checked.
  bridgetest::processEventsUntil([] { return false; }, 300);
  EXPECT_TRUE(manager->diary()->entryList().empty());
  // Logging out does not take back the requests: all three details are still fetched, and only
  // their results are dropped.
  EXPECT_EQ(requestsTo("GET", "/diaries/devices/").size(), 3u);
}

TEST_F(DiaryTest, LoggingInAgainWhileDetailsArriveShowsOnlyTheNewLogInsEntries) {
  const std::vector<DeepsearchDiaryDay> served = {day("2016-03-12"), day("2016-03-03"), day("2016-03-20")};
  server.serveDiary(kUserId, served);
  // The gate holds back the first entry's details, so the second log-in is certain to fall while
  // they are under way, whatever the machine's speed.
  testsupport::Gate& gate = server.holdNext("GET", fakes::diaryDetailsPath(kUserId, served[0]));
  logIn();
  // The same user logs in again while the first log-in's details are on
  // their way: none of them may join the new list.
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return gate.entered(); }, 10000));
  manager->logIn("eva", "pw");
  gate.open();
  ASSERT_TRUE(bridgetest::processEventsUntil(
      [&] { return requestsTo("GET", "/diaries/devices/").size() == 6u && manager->isLoggedIn(); }, 10000));
  ASSERT_TRUE(waitIdle());
  bridgetest::processEventsUntil([] { return false; }, 300);
  EXPECT_EQ(days().join(' ').toStdString(), "2016-03-03 2016-03-12 2016-03-20");
  for (DiaryEntry* entry : manager->diary()->entryList())
    EXPECT_EQ(entry->parent(), manager->diary());
}

TEST_F(DiaryTest, AnotherDocumentFailsTheListAndTheQueueGoesOn) {
  // A favorites document in place of the diary's: well-formed, but of another kind. The diary
  // stays empty, and the favorites are still fetched once afterwards.
  server.setReply("GET", "/v2/users/5/diaries", 200, fakes::favoritesDocument({}));
  logIn();
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(manager->diary()->entryList().empty());
  EXPECT_EQ(requestsTo("GET", "/v2/users/5/favorites").size(), 1u);
}

// The readers alone: missing values give zeros and empty texts, never an error.
TEST(DiaryReaderTest, MissingValuesGiveZeros) {
  QDomDocument document;
  document.setContent(QByteArray("<snow:diary><snow:averageSpeed>fast</snow:averageSpeed>"
                                 "<snow:topSpeed>2.5</snow:topSpeed><snow:distance/></snow:diary>"));
  const DiaryDetails details = DiaryDetails::readXml(document.documentElement());
  // "fast" is not a number and gives zero, 2.5 m/s times 3.6 gives 9 km/h, and the empty distance
  // gives zero.
  EXPECT_FLOAT_EQ(details.avgSpeed, 0.0f);
  EXPECT_FLOAT_EQ(details.maxSpeed, 9.0f);
  EXPECT_EQ(details.slopeDistance, 0);
  EXPECT_TRUE(details.rides.isEmpty());
  // Even a null element can be read, so callers need not check that the document had one.
  EXPECT_FLOAT_EQ(DiaryDetails::readXml(QDomElement()).avgSpeed, 0.0f);

  document.setContent(QByteArray("<snow:diary-info><snow:day>2016-02-29T17:00:00</snow:day></snow:diary-info>"));
  const DiaryInfo info = DiaryInfo::readXml(document.documentElement());
  // Only the date is kept; the time of day, 17:00, is dropped.
  EXPECT_EQ(info.day, QDate(2016, 2, 29));
  EXPECT_TRUE(info.customer.isEmpty());
  EXPECT_FALSE(info.created.isValid());

  // Ride times move by their own offset; the end by the start's.
  document.setContent(QByteArray(R"(<snow:track-usage-time trackId="x" start="2016-03-12T10:00:00+01:00" )"
                                 R"(end="2016-03-12T10:30:00Z"/>)"));
  const DiaryRide ride = DiaryRide::readXml(document.documentElement());
  // The start's offset of one hour is added to both times: 10:00 becomes 11:00 with its +01:00
  // kept, and the end, though written in UTC, moves from 10:30 to 11:30.
  EXPECT_EQ(ride.start, QDateTime::fromString("2016-03-12T11:00:00+01:00", Qt::ISODate));
  EXPECT_EQ(ride.end, QDateTime::fromString("2016-03-12T11:30:00Z", Qt::ISODate));
}
