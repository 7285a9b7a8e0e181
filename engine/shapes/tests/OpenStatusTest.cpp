// The open state of lifts and slopes: reading the feed, keeping the state of
// each lift and slope, and naming the overlay of an icon.

#include "engine/shapes/database/OpenStatusFeed.h"
#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <boost/filesystem/fstream.hpp>

#include <string>
#include <utility>
#include <vector>

using namespace shapedbtest;

namespace {

using Applied = std::vector<std::pair<std::int32_t, int>>;

// Runs applyFeed over a body and gathers each callback in call order, with its return value handed
// out through complete. The state is widened to int, so a failing check prints a number such as
// 255 and not a raw character.
Applied read(const std::string& body, bool& complete) {
  Applied applied;
  complete = openstatus::applyFeed(body, [&](std::int32_t id, unsigned char state) { applied.emplace_back(id, state); });
  return applied;
}

// Adds the root element that applyFeed requires: the same lifts under another root, as in the "no
// open_status" row, are refused with nothing applied.
std::string feed(const std::string& inner) { return "<open_status>" + inner + "</open_status>"; }

} // namespace

// The callback runs while the body is being read, so a failure takes nothing back. In the "open
// 256" row, lift 1 has been reported before lift 2 fails, and lift 3 is not reached, which leaves
// {{1, 1}} and false. A gid may be negative, but open must be plain digits from 0 to 255.
TEST(OpenStatusFeedTest, ElementsInDocumentOrderUntilTheFirstBadOne) {
  const struct {
    const char* what;
    std::string body;
    bool complete;
    Applied applied;
  } cases[] = {
      {"valid", feed("<lifts><lift gid=\"17\" open=\"1\"/><lift gid=\"-3\" open=\"0\"/></lifts>"
                     "<slopes><slope gid=\"4\" open=\"255\"/></slopes>"),
       true, {{17, 1}, {-3, 0}, {4, 255}}},
      {"same gid twice", feed("<lifts><lift gid=\"17\" open=\"0\"/><lift gid=\"17\" open=\"1\"/></lifts>"), true,
       {{17, 0}, {17, 1}}},
      {"slope under lifts, lift under slopes",
       feed("<lifts><slope gid=\"5\" open=\"1\"/></lifts><slopes><lift gid=\"6\" open=\"0\"/></slopes>"), true,
       {{5, 1}, {6, 0}}},
      {"other elements skipped",
       feed("<news/><lifts><gondola gid=\"1\" open=\"1\"/><lift gid=\"2\" open=\"1\"/></lifts>"), true, {{2, 1}}},
      {"open 256", feed("<lifts><lift gid=\"1\" open=\"1\"/><lift gid=\"2\" open=\"256\"/><lift gid=\"3\" open=\"1\"/>"
                        "</lifts>"),
       false, {{1, 1}}},
      {"negative open", feed("<lifts><lift gid=\"1\" open=\"-1\"/></lifts>"), false, {}},
      {"open with letters", feed("<lifts><lift gid=\"1\" open=\"1a\"/></lifts>"), false, {}},
      {"open with blanks", feed("<lifts><lift gid=\"1\" open=\" 1\"/></lifts>"), false, {}},
      {"missing gid", feed("<lifts><lift gid=\"1\" open=\"1\"/><lift open=\"1\"/></lifts>"), false, {{1, 1}}},
      {"gid beyond 32 bits", feed("<lifts><lift gid=\"2147483648\" open=\"1\"/></lifts>"), false, {}},
      {"no open_status", "<status><lifts><lift gid=\"1\" open=\"1\"/></lifts></status>", false, {}},
      {"error page", "<html><body><h1>500 Internal Server Error</h1></body></html>", false, {}},
      {"empty body", "", false, {}},
      {"truncated", "<open_status><lifts><lift gid=\"1\" open=\"1\"/>", false, {}},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so the check below can't pass on a leftover
    // value.
    bool complete = !c.complete;
    EXPECT_EQ(c.applied, read(c.body, complete)) << c.what;
    EXPECT_EQ(c.complete, complete) << c.what;
  }
}

// The arguments of addStatusIcon are lift or slope, the gid, and the icon. Icons 100 and 101 share
// lift 17, so one change of state has to produce two drawings.
TEST(OpenStatusTest, StateChangesRedrawEveryIconOfTheirEntry) {
  DatabaseFixture f;
  TestDatabase& db = *f.database;
  db.addStatusIcon(true, 17, 100);
  db.addStatusIcon(true, 17, 101);
  using Updates = std::vector<std::pair<ShapeRenderableID, unsigned char>>;
  // Filing draws the unknown state.
  EXPECT_EQ((Updates{{100, 2}, {101, 2}}), db.statusUpdatesSoFar());

  // Drops the two drawings made by filing, so that the next comparison lists only what the feed
  // causes.
  db.statusUpdates.clear();
  EXPECT_TRUE(db.applyOpenStatusFeed(feed("<lifts><lift gid=\"17\" open=\"0\"/><lift gid=\"17\" open=\"1\"/></lifts>")));
  // Both elements for gid 17 take effect in document order and are not merged into the last one: 0
  // goes to both icons first, then 1 to both.
  EXPECT_EQ((Updates{{100, 0}, {101, 0}, {100, 1}, {101, 1}}), db.statusUpdatesSoFar());
  EXPECT_EQ(1, db.statusOf(true, 17));

  // A repeated state leaves the icons alone; a bad element keeps what came before.
  db.statusUpdates.clear();
  // Three outcomes in one body: lift 17 already has state 1 and draws nothing, gid 9 is stored
  // without having an icon, and 256 exceeds an unsigned char and makes the call return false.
  EXPECT_FALSE(db.applyOpenStatusFeed(
      feed("<lifts><lift gid=\"17\" open=\"1\"/><slope gid=\"9\" open=\"0\"/><lift gid=\"17\" open=\"256\"/></lifts>")));
  EXPECT_TRUE(db.statusUpdatesSoFar().empty());
  // Asked as a lift although the element was a slope, because the feed keys both kinds by gid in
  // the lift map. It also shows that the state from before the bad element stays.
  EXPECT_EQ(0, db.statusOf(true, 9));

  // A shape filed after its state arrived starts with that state.
  db.addStatusIcon(true, 9, 102);
  // The stored 0 is drawn directly, without the unknown state 2 coming first.
  EXPECT_EQ((Updates{{102, 0}}), db.statusUpdatesSoFar());
}

// Number 5 is used for both a lift and a slope. Partner reports name the kind and so reach
// separate entries, while a feed element reaches the lift entry whatever its tag says.
TEST(OpenStatusTest, PartnerReportsKeepLiftsAndSlopesApartWhileTheFeedSharesOneMap) {
  DatabaseFixture f;
  TestDatabase& db = *f.database;
  db.addStatusIcon(true, 5, 200);
  db.addStatusIcon(false, 5, 201);
  db.statusUpdates.clear();
  db.onLiftOpenStateUpdate(5, 1);
  db.onSlopeOpenStateUpdate(5, 0);
  db.onCompleted();
  using Updates = std::vector<std::pair<ShapeRenderableID, unsigned char>>;
  // Each report redraws one icon: 200 is filed under lift 5 and 201 under slope 5. With a shared
  // entry, both icons would be drawn twice.
  EXPECT_EQ((Updates{{200, 1}, {201, 0}}), db.statusUpdatesSoFar());
  EXPECT_EQ(1, db.statusOf(true, 5));
  EXPECT_EQ(0, db.statusOf(false, 5));

  // The feed's slopes go to the one map keyed by gid.
  db.statusUpdates.clear();
  EXPECT_TRUE(db.applyOpenStatusFeed(feed("<slopes><slope gid=\"5\" open=\"3\"/></slopes>")));
  // A slope element redraws icon 200, the lift's, and leaves 201 and the slope's stored 0 alone.
  EXPECT_EQ((Updates{{200, 3}}), db.statusUpdatesSoFar());
  EXPECT_EQ(0, db.statusOf(false, 5));
}

// An overlay is looked for as "<stem>_status_<state>.png" in the images folder; when there is no
// such file, the name falls back to "icon_status_<state>.png".
TEST(OpenStatusTest, OverlayOfAnIconPrefersItsOwnImage) {
  DatabaseFixture f;
  TestDatabase& db = *f.database;
  const boost::filesystem::path images =
      f.service.configuration->getPaths().getPersistentDatasetPath() / "images";
  boost::filesystem::create_directories(images);
  // Only state 1 of the stem "lift" gets a file, so the same icon has its own overlay for state 1
  // and the general one for state 0.
  boost::filesystem::ofstream(images / "lift_status_1.png") << "png";
  db.addStatusIcon(true, 1, 300, "lift");
  db.addStatusIcon(true, 2, 301, "gondola");
  using Names = std::vector<std::string>;
  EXPECT_EQ((Names{"lift_status_1.png"}), db.getBlendIconNameFromRenderable(300, 1));
  EXPECT_EQ((Names{"icon_status_0.png"}), db.getBlendIconNameFromRenderable(300, 0));
  EXPECT_EQ((Names{"icon_status_1.png"}), db.getBlendIconNameFromRenderable(301, 1));
  // Icon 999 was not filed and has no stem, yet it still gets a general name rather than an empty
  // list.
  EXPECT_EQ((Names{"icon_status_255.png"}), db.getBlendIconNameFromRenderable(999, 255));
}

// Covers the whole life of a registration with the partner: made once after the start, used for
// reports, and removed when the database is destroyed.
TEST(OpenStatusTest, PartnerModeRegistersOnceAndLeavesOnClose) {
  ConfiguredService service("OPENSTATUS_VMS_MODE=1\n");
  auto partner = std::make_shared<RecordingServerCommunication>();
  // The first list holds lifts and the second slopes. The partner hands these states over at
  // registration.
  partner->openStates->setStates({{5, 1}}, {{5, 0}});
  {
    auto db = startedDatabase<TestDatabase>(service.configuration, nullptr, nullptr, std::make_shared<HostRenderer>(),
                                             languages(), partner);
    // Registration runs on another thread, so the test has to wait for it. The state checks that
    // follow have no wait of their own and rely on the states having been told by the time the
    // count reads 1.
    ASSERT_TRUE(testsupport::waitFor([&] { return partner->openStates->addedCount() == 1; }));
    // A lift and a slope of the same number keep their own states.
    EXPECT_EQ(1, db->statusOf(true, 5));
    EXPECT_EQ(0, db->statusOf(false, 5));
    db->addStatusIcon(false, 5, 400);
    // Filing icon 400 has just drawn the stored state 0. That is cleared so that only the reports
    // below count.
    db->statusUpdates.clear();
    partner->openStates->report(false, 5, 1);
    partner->openStates->report(false, 5, 1);
    // Two equal reports give one drawing, since the second finds state 1 already stored.
    EXPECT_EQ((std::vector<std::pair<ShapeRenderableID, unsigned char>>{{400, 1}}), db->statusUpdatesSoFar());
    EXPECT_EQ(0, partner->openStates->removedCount());
  }
  // The block above held the database, so leaving it destroys the database, and that must remove
  // the registration exactly once.
  EXPECT_EQ(1, partner->openStates->removedCount());
  // Gone from the registry: reports reach nobody.
  partner->openStates->report(true, 5, 0);
}

// Registering hands the partner a way to call back into the database, so it must wait for start().
// The counts run across both blocks, and a stray registration by the idle database would still
// show at the end.
TEST(OpenStatusTest, PartnerModeRegistersOnlyOnceStarted) {
  ConfiguredService service("OPENSTATUS_VMS_MODE=1\n");
  auto partner = std::make_shared<RecordingServerCommunication>();
  {
    // Never started: nothing registers, nothing is left to remove.
    TestDatabase idle(service.configuration, nullptr, nullptr, std::make_shared<HostRenderer>(), languages(), partner);
    // A wait that is expected to time out: it takes the full half second and passes when nothing
    // has registered by then.
    EXPECT_FALSE(testsupport::waitFor([&] { return partner->openStates->addedCount() != 0; }, 0.5));
  }
  EXPECT_EQ(0, partner->openStates->addedCount());
  // Destroying a database that never started must not remove a registration it never made.
  EXPECT_EQ(0, partner->openStates->removedCount());
  {
    // Built directly and not through startedDatabase, so the time between construction and start()
    // can be observed.
    auto db = std::make_shared<TestDatabase>(service.configuration, nullptr, nullptr, std::make_shared<HostRenderer>(),
                                             languages(), partner);
    EXPECT_FALSE(testsupport::waitFor([&] { return partner->openStates->addedCount() != 0; }, 0.5));
    db->start();
    // A second start must have no effect; otherwise the count would go past 1.
    db->start();
    ASSERT_TRUE(testsupport::waitFor([&] { return partner->openStates->addedCount() == 1; }));
  }
  EXPECT_EQ(1, partner->openStates->addedCount());
  EXPECT_EQ(1, partner->openStates->removedCount());
}
