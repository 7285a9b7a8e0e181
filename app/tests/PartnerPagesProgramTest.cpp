// The partner tool of the real program, driven as a person drives it: its
// own X server with a window manager, real pointer and key input through
// xdotool, on the partner copy of the sample against the loopback partner
// service and log-in site. Judged by grabs of the screen, by what the
// service was asked and by the program's logs; nothing here reaches into
// the program. Grabs of every step go to KORVANE_TEST_PNG_DIR when set.

#include "PartnerPersonFixture.h"

#include "tests/fakes/DeepsearchServer.h"
#include "tests/support/Wait.h"
#include "tests/support/XSession.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using programrun::kSearchTool;
using programrun::kUserId;
using programrun::kView;
using programrun::kWaitFactor;
using programrun::liftColour;
using programrun::Spot;

namespace {

// Where a person finds things in the window, from its inner top-left
// corner: the default interface in German on a 1280 x 1024 screen, with
// the partner tool last in the tool column.
const Spot kPartnerTool{82, 408};
// The page buttons of the partner tool, in two rows.
const Spot kAccountPage{225, 64};
const Spot kRegionsPage{328, 64};
const Spot kTopicsPage{452, 64};
const Spot kFavoritesPage{578, 64};
const Spot kDiaryPage{225, 107};
// The account page's fields and the region page's first area.
const Spot kUserField{415, 153};
const Spot kPasswordField{415, 198};
const Spot kFirstArea{415, 179};
// The first entry of a list page, and an open topic route's buttons.
const Spot kFirstEntry{300, 160};
const Spot kTopicRouteBack{263, 152};
const Spot kTopicRouteFavorite{437, 152};
// An open topic route's lift filter, and its steps below.
const Spot kLiftFilter{194, 277};
const QRect kSteps(170, 320, 480, 160);
// The favourites page: the first folder's edit button, and its apply
// button below one or two favourites.
const Spot kFolderEdit{600, 200};
const Spot kFolderApplyBelowOne{238, 388};
const Spot kFolderApplyBelowTwo{238, 436};
// Below one, two or three favourites of the folder in editing: the button
// that adds the place picked on the map, the route's start and end, and
// apply.
const Spot kTogglePickedBelowOne{415, 298};
const Spot kRouteStartBelowTwo{248, 390};
const Spot kRouteEndBelowTwo{539, 390};
const Spot kFolderApplyBelowThree{238, 484};
// Blanca Peak's and Ellingwood Point's icons after the flight to the area,
// the tool closed.
const Spot kAreaSummit{660, 487};
const Spot kAreaSecondSummit{195, 150};
// An open diary day's first ride.
const Spot kFirstRide{300, 408};
// The open panel, and the line of the service's state at its top.
const QRect kPanel(170, 30, 480, 900);
const QRect kStatusLine(170, 40, 480, 40);
// The card of what was picked, at the window's top right.
const QRect kCard(980, 14, 280, 90);

// A highlighted line.
bool highlightColour(const QColor& c) { return c.red() > 200 && c.green() < 90 && c.blue() > 200; }
// The lettered markers over a route's points.
bool markerColour(const QColor& c) { return c.red() > 180 && c.green() < 50 && c.blue() < 80; }

class PartnerPagesProgramTest : public programrun::PartnerPersonFixture {
protected:
  // One topic route over the lift; Eva's diary holds a day that rode the
  // lift.
  PartnerPagesProgramTest() {
    m_needsTestHooks = false;
    m_topicRoutes = {{"T1", "Gipfeltour", "Mit der Gipfelbahn hinauf"}};
    fakes::DeepsearchDiaryDay day;
    day.rides = {{"L1", "2016-03-12T10:00:00+01:00", "2016-03-12T10:06:00+01:00"}};
    m_diary = {day};
  }

  void startProgram() {
    ASSERT_NO_FATAL_FAILURE(openPartnerSample());
    ASSERT_TRUE(programrun::waitForText(data() / "out.log", "viewer: state 4", 120000)) << log();
    // The tool column shows once the splash has gone.
    ASSERT_NO_FATAL_FAILURE(waitForInterface());
    // The topic route's details are in: the module's first steps ran.
    ASSERT_TRUE(testsupport::waitFor([&] { return answered("/topic-routes/T1/") > 0; }, 60.0 * kWaitFactor))
        << log() << errors();
    ASSERT_TRUE(steady()) << "the first picture never settled";
  }

  // Waits until the service has answered the area's favourites folder
  // sent by "Übernehmen"; `body` is what the last POST sent.
  void waitForAppliedFolder(std::string& body) const {
    const std::string folder = fakes::DeepsearchServer::favoritesFolderPath(kUserId, "tirol", "stubai");
    const bool sent = testsupport::waitFor([&] { return answered(folder, "POST") > 0; }, 30.0 * kWaitFactor);
    if (!sent)
      grab("nothing-applied");
    ASSERT_TRUE(sent) << log() << errors();
    for (const auto& request : m_server->answeredRequests())
      if (request.method == "POST")
        body = request.body;
  }
  // Waits until the favourites page lists the area's folder with its edit
  // button, named: the service's answer to the log-in can reach the page
  // well after the service sent it.
  void waitForFolder() {
    const QRect name(kFolderEdit.x - 45, kFolderEdit.y - 10, 90, 20);
    const bool listed = testsupport::waitFor(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          return !programrun::textLines(m_x->grab(), at(name)).empty();
        },
        60.0 * kWaitFactor);
    if (!listed)
      grab("no-folder");
    ASSERT_TRUE(listed) << "the favourites page lists no folder to edit\n" << log() << errors();
  }
  std::vector<fakes::DeepsearchRequest> logIns() const {
    std::vector<fakes::DeepsearchRequest> found;
    for (const auto& request : m_server->requests())
      if (request.path == "/auth/rest-login/")
        found.push_back(request);
    return found;
  }

  // Clicks a place on the map, and the card at the top right shows what
  // was picked. The view picks at the click's own position in the frame
  // that takes the click, so the pointer need not rest there first; the
  // card, which follows clicks only, is taken at rest, so that a change of
  // it is the click's.
  void pick(const Spot& spot) {
    QImage before;
    ASSERT_TRUE(steady(&before, kCard)) << "the card never came to rest";
    click(spot);
    // A new card, or the card of the place before with another name.
    EXPECT_TRUE(changes(before, kCard, 0.003)) << "no card for the place picked";
    ASSERT_TRUE(steady(nullptr, kCard));
  }
  // Clicks a field, empties it and types the text.
  void typeInto(const Spot& field, const std::string& text) const {
    click(field);
    m_x->key("ctrl+a BackSpace");
    m_x->type(text);
  }
  // Opens the partner tool on the account page and logs Eva in.
  void logIn() {
    click(kPartnerTool);
    QImage panel;
    ASSERT_TRUE(steady(&panel, kPanel));
    typeInto(kUserField, "eva");
    typeInto(kPasswordField, "schnee");
    m_x->key("Return");
    ASSERT_TRUE(testsupport::waitFor([&] { return answered("/v2/users/5/favorites") > 0; }, 60.0 * kWaitFactor))
        << "the log-in did not go through\n"
        << log() << errors();
    ASSERT_TRUE(steady(nullptr, kPanel));
  }

};

} // namespace

// A refused log-in says so and keeps what was typed: only the password is
// typed again. Then an area flies to its places, and a topic route
// highlights its lift and letters its points on the map; back to the list,
// the lift is plain again and the letters are gone.
TEST_F(PartnerPagesProgramTest, ARefusedLogInKeepsTheFieldsAndATopicRouteHighlightsItsLift) {
  ASSERT_NO_FATAL_FAILURE(startProgram());
  const QImage first = grab("start");
  click(kPartnerTool);
  ASSERT_TRUE(changes(first, kPanel, 0.2)) << "the partner tool opened no panel";
  QImage account;
  ASSERT_TRUE(steady(&account, kPanel));
  grab("account");

  typeInto(kUserField, "eva");
  typeInto(kPasswordField, "falsch");
  m_x->key("Return");
  ASSERT_TRUE(testsupport::waitFor([&] { return logIns().size() == 1; }, 30.0 * kWaitFactor)) << log();
  ASSERT_TRUE(testsupport::waitFor(
      [&] { return errors().find("The log-in was refused (HTTP 403)") != std::string::npos; }, 30.0 * kWaitFactor))
      << errors();
  EXPECT_TRUE(changes(account, kPanel, 0.002)) << "the refusal shows nowhere";
  QImage refused;
  ASSERT_TRUE(steady(&refused, kPanel));
  grab("refused");
  // The user name is still there: only the password is typed again.
  typeInto(kPasswordField, "schnee");
  m_x->key("Return");
  ASSERT_TRUE(testsupport::waitFor([&] { return answered("/v2/users/5/favorites") > 0; }, 60.0 * kWaitFactor))
      << log() << errors();
  const auto attempts = logIns();
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_NE(attempts[1].query.find("username=eva"), std::string::npos) << attempts[1].query;
  EXPECT_NE(attempts[1].query.find("password=schnee"), std::string::npos);
  EXPECT_TRUE(changes(refused, kPanel, 0.01)) << "the log-in shows nowhere";
  ASSERT_TRUE(steady(nullptr, kPanel));
  grab("logged-in");

  // An area flies to its places.
  click(kRegionsPage);
  ASSERT_TRUE(steady(nullptr, kPanel));
  grab("regions");
  QImage before;
  ASSERT_TRUE(steady(&before));
  click(kFirstArea);
  EXPECT_TRUE(changes(before, kView, 0.3)) << "the area did not fly";
  // The tool closes over the flight, as the regions tool does.
  EXPECT_TRUE(changes(before, kPanel, 0.2)) << "the tool stayed open over the area";
  ASSERT_TRUE(steady());
  grab("area");

  // The topic route: its lift highlighted, its points lettered.
  click(kPartnerTool);
  ASSERT_TRUE(steady(nullptr, kPanel));
  click(kTopicsPage);
  ASSERT_TRUE(steady(nullptr, kPanel));
  grab("topic-routes");
  click(kFirstEntry);
  QImage marked;
  ASSERT_TRUE(steady(&marked));
  marked = grab("topic-route");
  // Without the lifts, the lift's step is greyed out of the list.
  click(kLiftFilter);
  EXPECT_TRUE(changes(marked, kSteps, 0.005)) << "the lift filter greyed nothing";
  ASSERT_TRUE(steady(nullptr, kPanel));
  grab("topic-route-without-lifts");
  click(kTopicRouteBack);
  QImage plain;
  ASSERT_TRUE(steady(&plain));
  plain = grab("topic-route-closed");
  // Highlighted, the lift is drawn thicker and in the highlight's colour;
  // plain, in its own.
  const long liftPlain = pixels(plain, kView, liftColour);
  const long highlighted = pixels(marked, kView, highlightColour);
  EXPECT_GT(liftPlain, 20) << "the lift is not in the picture";
  EXPECT_GT(highlighted, liftPlain * 3 / 2) << highlighted << " pixels highlighted, " << liftPlain << " of the plain lift";
  EXPECT_LT(pixels(plain, kView, highlightColour), highlighted / 20) << "the highlight stayed";
  EXPECT_LT(pixels(marked, kView, liftColour), liftPlain / 4) << "the lift kept its own colour";
  // At least the start's letter is in the view (the other may lie under
  // the panel).
  const long markers = pixels(marked, kView, markerColour);
  EXPECT_GT(markers, 80) << "no letters over the route's points";
  EXPECT_LT(pixels(plain, kView, markerColour), markers / 10) << "the letters stayed";

  closeAndExpectCleanEnd();
}

// A topic route taken into the favourites is sent to the service when its
// folder's edit is applied; the diary lists the day, and its ride flies to
// the lift.
TEST_F(PartnerPagesProgramTest, AFavouriteIsAddedAndAppliedAndADiaryRideFliesToItsLift) {
  ASSERT_NO_FATAL_FAILURE(startProgram());
  ASSERT_NO_FATAL_FAILURE(logIn());
  click(kTopicsPage);
  ASSERT_TRUE(steady(nullptr, kPanel));
  click(kFirstEntry);
  ASSERT_TRUE(steady());
  click(kTopicRouteFavorite);
  click(kFavoritesPage);
  QImage favorites;
  ASSERT_TRUE(steady(&favorites, kPanel));
  favorites = grab("favorites-edited");
  click(kFolderApplyBelowTwo);
  std::string body;
  ASSERT_NO_FATAL_FAILURE(waitForAppliedFolder(body));
  EXPECT_NE(body.find("snow:topicRouteFavorite"), std::string::npos) << body;
  EXPECT_NE(body.find("reference=\"T1\""), std::string::npos) << body;
  // The stored lift is not sent again.
  EXPECT_EQ(body.find("snow:liftFavorite"), std::string::npos) << body;
  EXPECT_TRUE(changes(favorites, kPanel, 0.002)) << "the service's answer shows nowhere";
  ASSERT_TRUE(steady(nullptr, kPanel));
  grab("favorites-applied");

  click(kDiaryPage);
  QImage days;
  ASSERT_TRUE(steady(&days, kPanel));
  grab("diary");
  click(kFirstEntry);
  EXPECT_TRUE(changes(days, kPanel, 0.02)) << "the day did not open";
  QImage day;
  ASSERT_TRUE(steady(&day));
  day = grab("diary-day");
  // Away from the lift, which the day shows already, and back by the ride.
  m_x->wheel(m_originX + kView.center().x(), m_originY + kView.center().y(), -8);
  ASSERT_TRUE(steady(&day));
  click(kFirstRide);
  EXPECT_TRUE(changes(day, kView, 0.3)) << "the ride did not fly to its lift";
  ASSERT_TRUE(steady());
  grab("diary-ride");
  closeAndExpectCleanEnd();
}

// Places clicked on the map become favourites of their area's folder: the
// first place itself, and a route from it to the second; both are sent
// when the edit is applied.
TEST_F(PartnerPagesProgramTest, PlacesClickedOnTheMapBecomeFavourites) {
  ASSERT_NO_FATAL_FAILURE(startProgram());
  ASSERT_NO_FATAL_FAILURE(logIn());
  // The area's flight shows Blanca Peak in the middle, the lift beside it.
  // The places are picked where the flight ends: a picture at rest taken
  // before a busy program has begun the flight says nothing of its end.
  click(kRegionsPage);
  ASSERT_TRUE(steady(nullptr, kPanel));
  QImage before;
  ASSERT_TRUE(steady(&before));
  click(kFirstArea);
  ASSERT_TRUE(changes(before, kView, 0.3)) << "the area did not fly";
  QImage area;
  ASSERT_TRUE(steady(&area));
  area = grab("map-area");
  pick(kAreaSummit);
  click(kPartnerTool);
  ASSERT_TRUE(steady(nullptr, kPanel));
  click(kFavoritesPage);
  ASSERT_NO_FATAL_FAILURE(waitForFolder());
  click(kFolderEdit);
  ASSERT_TRUE(steady(nullptr, kPanel));
  grab("map-summit-picked");
  click(kTogglePickedBelowOne);
  ASSERT_TRUE(steady(nullptr, kPanel));
  click(kRouteStartBelowTwo);
  // The second place, with the tool closed.
  click(kPartnerTool);
  ASSERT_TRUE(steady(nullptr, kPanel));
  pick(kAreaSecondSummit);
  click(kPartnerTool);
  ASSERT_TRUE(steady(nullptr, kPanel));
  grab("map-second-picked");
  click(kRouteEndBelowTwo);
  ASSERT_TRUE(steady(nullptr, kPanel));
  grab("map-favourites");
  click(kFolderApplyBelowThree);
  std::string body;
  ASSERT_NO_FATAL_FAILURE(waitForAppliedFolder(body));
  EXPECT_NE(body.find("reference=\"P1\""), std::string::npos) << body;
  EXPECT_NE(body.find("snow:routingFavorite"), std::string::npos) << body;
  EXPECT_NE(body.find("startPoint=\"P1\""), std::string::npos) << body;
  EXPECT_NE(body.find("endPoint=\"P2\""), std::string::npos) << body;
  EXPECT_NE(body.find("skill=\"easy\""), std::string::npos) << body;
  ASSERT_TRUE(steady(nullptr, kPanel));
  grab("map-favourites-applied");
  closeAndExpectCleanEnd();
}

// The service stops answering after the log-in: an edit applied then is
// kept, the tool says that the service does not answer, and the program
// goes on taking a person's input.
TEST_F(PartnerPagesProgramTest, AServiceThatStopsAnsweringLeavesTheProgramSteerableAndSaysSo) {
  ASSERT_NO_FATAL_FAILURE(startProgram());
  ASSERT_NO_FATAL_FAILURE(logIn());
  click(kFavoritesPage);
  ASSERT_TRUE(steady(nullptr, kPanel));
  const std::size_t before = m_server->requests().size();
  m_server.reset();
  click(kFolderEdit);
  ASSERT_TRUE(steady(nullptr, kPanel));
  QImage editing = grab("editing");
  click(kFolderApplyBelowOne);
  ASSERT_TRUE(testsupport::waitFor(
      [&] { return errors().find("Task failed with network error") != std::string::npos; }, 30.0 * kWaitFactor))
      << errors();
  EXPECT_TRUE(changes(editing, kStatusLine, 0.01)) << "nothing says that the service does not answer";
  ASSERT_TRUE(steady(nullptr, kPanel));
  grab("unreachable");
  EXPECT_GT(before, 0u);

  // Still steerable: another tool opens, the wheel zooms.
  QImage view;
  ASSERT_TRUE(steady(&view));
  m_x->wheel(m_originX + kView.center().x(), m_originY + kView.center().y(), 3);
  EXPECT_TRUE(changes(view, kView, 0.3)) << "the wheel did not zoom";
  const QImage partner = m_x->grab();
  click(kSearchTool);
  EXPECT_TRUE(changes(partner, QRect(170, 30, 480, 300), 0.02)) << "the search tool did not open";
  grab("steerable");
  closeAndExpectCleanEnd();
}
