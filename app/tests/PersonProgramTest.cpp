// The real program on the sample region, driven as a person drives it: its
// own X server with a window manager, real pointer and key input through
// xdotool, judged by grabs of the screen and by the program's logs. Nothing
// here reaches into the program; a step that a person could not take is not
// taken. Grabs of every step go to KORVANE_TEST_PNG_DIR when it is set.

#include "PersonFixture.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"
#include "tests/support/XSession.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QRect>
#include <QRgb>
#include <QString>

#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;
using programrun::kFirstPlace;
using programrun::kGpxFileButton;
using programrun::kLayersTool;
using programrun::kPanel;
using programrun::kReadout;
using programrun::kRegionsTool;
using programrun::kSampleConfiguration;
using programrun::kScreenshotTool;
using programrun::kSearchTool;
using programrun::kSecondPlace;
using programrun::kSettingsTool;
using programrun::kTracksTool;
using programrun::kView;
using programrun::kWaitFactor;
using testsupport::meanGrey;
using programrun::paneShare;
using programrun::Process;
using programrun::Spot;
using programrun::textLines;
using testsupport::readFile;
using testsupport::XSession;

namespace {

// Where a person finds things in the window, from its inner top-left
// corner: the layout of the default interface, in German, at the program's
// window size on a 1280 x 1024 screen, beside the tool column, panel and
// view of PersonFixture.h.
const Spot kSearchField{414, 65};
// The inside of the search field, where typed text shows dark (the hint is
// light): ink wider than the cursor is a letter.
const QRect kSearchText(180, 56, 440, 20);
const Spot kFirstResult{238, 138};
// The first track's fly-to button, once a track is listed.
const Spot kFlyToTrack{295, 205};
const Spot kFirstRegion{414, 65};
const Spot kSecondRegion{414, 110};
// The names of the tracks in the list, right of their boxes.
const QRect kTrackNames(232, 140, 390, 90);
// With two tracks listed: the export's file button and the GPX save button.
const Spot kExportFileButton{604, 299};
const Spot kSaveAsGpxButton{414, 344};
// Their target field, left of the file button.
const Spot kExportTargetField{450, 299};
// Where a question asked over the whole window shows beside the open panel.
const QRect kQuestion(660, 470, 160, 80);
// Its "Ersetzen" button.
const Spot kReplaceButton{694, 526};
// The right end of the detail slider, first in the settings panel, and its
// handle at the sample's detail.
const QRect kDetailSliderEnd(560, 75, 90, 30);
const Spot kDetailHandle{605, 90};
// The massif's east side in the start view, beside any open panel: the
// part of the view that a drag changes most.
const QRect kMassif(680, 440, 580, 220);
const QRect kFirstResultRow(170, 125, 460, 30);
// The card of what was picked, at the window's top right, and its cross.
const QRect kCard(980, 14, 280, 90);
const Spot kCardClose{1240, 40};
// Its latitude and longitude alone.
const QRect kReadoutPlace(0, 982, 200, 22);
// A region button's middle, where its face shows whether it is the current one.
QRect buttonFace(const Spot& spot) { return QRect(spot.x - 150, spot.y - 12, 300, 24); }

// The colour of an imported track's line.
bool trackColour(QRgb c) { return qRed(c) > 120 && qGreen(c) < 90 && qBlue(c) > 150; }

class PersonProgramTest : public programrun::PersonFixture {
protected:
  PersonProgramTest() { m_needsTestHooks = false; }

  // Starts the sample at twice the scale on a screen of its own and waits
  // until its dataset is ready.
  void startAtTwiceTheScale(int screenWidth, int screenHeight) {
    m_x = std::make_unique<XSession>(screenWidth, screenHeight);
    ASSERT_TRUE(m_x->ok()) << m_x->error();
    m_env.setVariable("DISPLAY", m_x->display());
    m_env.setVariable("QT_SCALE_FACTOR", std::string("2"));
    ASSERT_NO_FATAL_FAILURE(openSample());
  }
  // What xwininfo says of the program's window.
  std::string windowInfo() const {
    std::string info;
    EXPECT_EQ(m_x->run({"xwininfo", "-id", m_window}, &info), 0);
    return info;
  }
  // A figure of that ("Width", "Absolute upper-left Y"); -1 where it has none.
  static int infoField(const std::string& info, const std::string& name) {
    const std::size_t at = info.find(name + ":");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + name.size() + 1);
  }

  // A walk across the massif, imported through the tracks tool's file
  // dialog; returns once the dialog has gone.
  void importWalk() {
    const fs::path walk = writeWalk(37.555, -105.505, 0.0015, 0.0015, 3800);
    click(kTracksTool);
    ASSERT_NO_FATAL_FAILURE(importThroughDialog(walk));
  }

  // The pixel of a track's line in the 3D view nearest to the view's
  // middle, in the window.
  bool trackPixelNearMiddle(const QImage& picture, Spot& found) const {
    const QRect view = at(kView).intersected(picture.rect());
    const QPoint middle = view.center();
    long best = -1;
    for (int y = view.top(); y <= view.bottom(); ++y)
      for (int x = view.left(); x <= view.right(); ++x)
        if (trackColour(picture.pixel(x, y))) {
          const long d = long(x - middle.x()) * (x - middle.x()) + long(y - middle.y()) * (y - middle.y());
          if (best < 0 || d < best) {
            best = d;
            found = {x - m_originX, y - m_originY};
          }
        }
    return best >= 0;
  }

  // Clicks a region's button in the open region panel and waits until the
  // program has changed to it: the viewer is ready again ("state 4") once
  // more than before, and its interface shows again. While a change runs,
  // the view shows its last picture under a cover that takes every click,
  // and then the splash, so a picture at rest says nothing.
  void changeRegion(const Spot& button) {
    const std::size_t before = timesLogged("viewer: state 4");
    click(button);
    const bool ended = testsupport::waitFor(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          return timesLogged("viewer: state 4") > before;
        },
        120.0 * kWaitFactor);
    if (!ended)
      grab("region-change-never-ended");
    ASSERT_TRUE(ended) << "the region change never ended\n" << log();
    ASSERT_NO_FATAL_FAILURE(waitForInterface());
  }
};

} // namespace

// Every tool button opens its panel and closes it again; the screenshot
// button asks where to save; a typed search finds the summit and its result
// flies there; the wheel, right drags and keys change the picture, and the
// wheel backs out again; closing the window ends the program cleanly.
TEST_F(PersonProgramTest, ToolsSearchWheelAndRightDragWorkFromTheMouseAndKeyboard) {
  ASSERT_NO_FATAL_FAILURE(startOnSample());
  const QImage first = grab("start");
  for (const Spot& tool : {kSearchTool, kRegionsTool, kLayersTool, kTracksTool, kSettingsTool}) {
    click(tool);
    EXPECT_TRUE(changes(first, kPanel, 0.2)) << "tool at " << tool.y << " opened no panel";
    const QImage open = m_x->grab();
    click(tool);
    EXPECT_TRUE(changes(open, kPanel, 0.2)) << "tool at " << tool.y << " left its panel open";
  }
  // A double click on a tool opens its panel and closes it again: the
  // second click counts as much as the first.
  QImage closed;
  ASSERT_TRUE(steady(&closed, kPanel));
  click(kLayersTool, 1, 2);
  QImage doubled;
  ASSERT_TRUE(steady(&doubled, kPanel));
  EXPECT_LT(testsupport::changedShare(closed, doubled, at(kPanel)), 0.05) << "a double click left the panel open";
  const QRect layersButton(kLayersTool.x - 50, kLayersTool.y - 12, 100, 24);
  EXPECT_LT(testsupport::changedShare(closed, doubled, at(layersButton)), 0.2)
      << "after a double click the button looks as if its panel were open";

  // The screenshot button asks where to save; Escape closes the question.
  const QRect popup(440, 440, 400, 120);
  click(kScreenshotTool);
  EXPECT_TRUE(changes(first, popup, 0.2)) << "no screenshot popup";
  const QImage asked = grab("screenshot-popup");
  m_x->key("Escape");
  EXPECT_TRUE(changes(asked, popup, 0.2)) << "the screenshot popup stayed";

  // The field takes the keys as the panel opens; a result flies there and
  // closes the panel, which would cover the place.
  click(kSearchTool);
  const QImage empty = grab("search-empty");
  m_x->type("Blanca");
  EXPECT_TRUE(changes(empty, kFirstResultRow, 0.02)) << "the search found nothing";
  const QImage found = grab("search-found");
  click(kFirstResult);
  EXPECT_TRUE(changes(empty, kView, 0.3)) << "the result did not fly";
  EXPECT_TRUE(changes(found, kPanel, 0.2)) << "the search panel stayed open over the flight";
  // The closed panel leaves the keys to the view.
  QImage flown;
  ASSERT_TRUE(steady(&flown));
  grab("search-flown");
  m_x->key("minus minus");
  EXPECT_TRUE(changes(flown, kView, 0.1)) << "after a result was clicked the keys did not reach the view";
  // Enter in the field flies to the first result, and the keys go to the
  // view again.
  ASSERT_TRUE(steady(&flown));
  click(kSearchTool);
  EXPECT_TRUE(changes(flown, kPanel, 0.2)) << "the search panel did not open again";
  const QImage reopened = m_x->grab();
  m_x->key("Return");
  EXPECT_TRUE(changes(reopened, kPanel, 0.2)) << "Enter left the search panel open";
  ASSERT_TRUE(steady(&flown));
  m_x->key("minus minus");
  EXPECT_TRUE(changes(flown, kView, 0.1)) << "after Enter in the search field the keys did not reach the view";

  QImage before;
  ASSERT_TRUE(steady(&before));
  const Spot centre = viewCentre();
  m_x->wheel(m_originX + centre.x, m_originY + centre.y, 3);
  EXPECT_TRUE(changes(before, kView, 0.3)) << "the wheel did not zoom";
  grab("wheel");
  // Out again, farther than in: close to a summit there is always a way back.
  m_x->wheel(m_originX + centre.x, m_originY + centre.y, -6);
  ASSERT_TRUE(steady(&before));
  grab("wheel-out");
  m_x->drag(m_originX + centre.x, m_originY + centre.y, m_originX + centre.x + 200, m_originY + centre.y, 3);
  EXPECT_TRUE(changes(before, kView, 0.3)) << "a sideways right drag did not turn the view";
  ASSERT_TRUE(steady(&before));
  m_x->drag(m_originX + centre.x, m_originY + centre.y, m_originX + centre.x, m_originY + centre.y - 120, 3);
  EXPECT_TRUE(changes(before, kView, 0.3)) << "an upward right drag did not tilt the view";
  ASSERT_TRUE(steady(&before));
  // The keyboard, once the view has the focus (a click on the terrain).
  click(centre);
  ASSERT_TRUE(steady(&before));
  m_x->key("minus minus");
  EXPECT_TRUE(changes(before, kView, 0.1)) << "the minus key did not zoom out";
  grab("keys");

  closeAndExpectCleanEnd();
}

// The file dialog of the tracks panel, cancelled, leaves the dataset and
// the view as they were, and opens again; a region change and back keeps
// the dataset's places, which the search still finds.
TEST_F(PersonProgramTest, AFileDialogAndARegionChangeLeaveTheViewAndThePlaces) {
  ASSERT_NO_FATAL_FAILURE(startOnSample());
  click(kTracksTool);
  for (int round = 0; round < 2; ++round) {
    click(kGpxFileButton);
    const std::string dialog = m_x->waitForWindow("^GPX-Datei importieren$", 60.0 * kWaitFactor);
    ASSERT_FALSE(dialog.empty()) << "round " << round << ": the file dialog did not open";
    grab("dialog-" + std::to_string(round));
    m_x->key("Escape");
    EXPECT_TRUE(testsupport::waitFor([&] { return m_x->waitForWindow("^GPX-Datei importieren$", 0).empty(); },
                                     30.0 * kWaitFactor))
        << "the file dialog stayed";
  }
  EXPECT_NE(m_x->windowName(m_window).find(" - Blanca Peak"), std::string::npos) << m_x->windowName(m_window);
  EXPECT_EQ(log().find("viewer: state 0"), std::string::npos) << log();
  QImage before;
  ASSERT_TRUE(steady(&before));
  const Spot centre = viewCentre();
  m_x->drag(m_originX + centre.x, m_originY + centre.y, m_originX + centre.x - 150, m_originY + centre.y + 100);
  EXPECT_TRUE(changes(before, kMassif, 0.3)) << "the view froze after the file dialog";
  grab("dragged");

  // A walk picked in the dialog, then flown to: the flight starts without
  // any further input.
  const fs::path walk = m_env.dir().write(
      "walk.gpx", "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\"><trk><name>walk</name><trkseg>"
                  "<trkpt lat=\"37.5600\" lon=\"-105.5000\"><ele>3900</ele></trkpt>"
                  "<trkpt lat=\"37.5650\" lon=\"-105.4950\"><ele>4050</ele></trkpt>"
                  "<trkpt lat=\"37.5700\" lon=\"-105.4900\"><ele>4200</ele></trkpt>"
                  "</trkseg></trk></gpx>\n");
  ASSERT_NO_FATAL_FAILURE(importThroughDialog(walk));
  ASSERT_TRUE(steady(&before));
  grab("walk-imported");
  // The pointer stays on the button: a move over the view would wake it.
  click(kFlyToTrack);
  EXPECT_TRUE(changes(before, kView, 0.3)) << "the flight to the walk waited for more input";
  ASSERT_TRUE(steady());
  grab("walk-flown");
  click(kTracksTool);

  click(kRegionsTool);
  ASSERT_NO_FATAL_FAILURE(changeRegion(kSecondRegion));
  ASSERT_TRUE(steady());
  grab("second-region");
  ASSERT_NO_FATAL_FAILURE(changeRegion(kFirstRegion));
  ASSERT_TRUE(steady());
  grab("first-region-again");
  click(kSearchTool);
  click(kSearchField);
  const QImage empty = grab("search-empty");
  m_x->type("Blanca");
  EXPECT_TRUE(changes(empty, kFirstResultRow, 0.02)) << "after the region change the search found nothing";
  grab("search-found");

  closeAndExpectCleanEnd();
}

// The first view is the start region's own, the view a switch to that
// region gives: the region panel marks the region, and after a switch to
// the other region and back the read-out names the place of the start.
TEST_F(PersonProgramTest, TheFirstViewIsTheStartRegionsViewAndThePanelMarksThatRegion) {
  ASSERT_NO_FATAL_FAILURE(startOnSample());
  const QImage first = grab("start");
  click(kRegionsTool);
  ASSERT_TRUE(changes(first, kPanel, 0.2)) << "no region panel";
  const QImage panel = grab("regions");
  EXPECT_LT(meanGrey(panel, at(buttonFace(kFirstRegion))), 110) << "the start region is not marked";
  EXPECT_GT(meanGrey(panel, at(buttonFace(kSecondRegion))), 170) << "the other region is marked";

  ASSERT_NO_FATAL_FAILURE(changeRegion(kSecondRegion));
  ASSERT_TRUE(steady());
  const QImage second = grab("second-region");
  EXPECT_GT(testsupport::changedShare(first, second, at(kReadout)), 0.01)
      << "the second region stands where the start stood";
  EXPECT_GT(meanGrey(second, at(buttonFace(kFirstRegion))), 170) << "the first region stayed marked";
  ASSERT_NO_FATAL_FAILURE(changeRegion(kFirstRegion));
  QImage back;
  ASSERT_TRUE(steady(&back));
  grab("first-region-again");
  EXPECT_LT(testsupport::changedShare(first, back, at(kReadout)), 0.002)
      << "the start showed another place than the start region's view";
  EXPECT_LT(meanGrey(back, at(buttonFace(kFirstRegion))), 110) << "the first region is not marked again";

  // The first place, the overview, is the point the start view looks at,
  // with the start camera's distance: from elsewhere its flight ends
  // looking at that point over the massif, its height above the ground
  // there (the read-out's height is not the start's), and there the view
  // rests, the massif's summits in the picture. The place closes the panel,
  // which would cover it.
  click(kRegionsTool);
  QImage away;
  ASSERT_TRUE(steady(&away));
  const Spot centre = viewCentre();
  m_x->wheel(m_originX + centre.x, m_originY + centre.y, 3);
  EXPECT_TRUE(changes(away, kReadout, 0.01)) << "the wheel did not move the camera";
  ASSERT_TRUE(steady(&away));
  grab("zoomed");
  click(kRegionsTool);
  ASSERT_TRUE(changes(away, kPanel, 0.2)) << "no region panel";
  const QImage open = grab("regions-again");
  click(kFirstPlace);
  EXPECT_TRUE(changes(open, kPanel, 0.2)) << "the region panel stayed open over the flight";
  QImage landed;
  EXPECT_TRUE(flightRests(&landed, 90.0)) << "the view did not rest over the overview";
  grab("place");
  EXPECT_GT(programrun::pixelsOf(landed.copy(at(kView)), programrun::summitIconColour), 20)
      << "the overview shows no summits of the massif";
  EXPECT_GT(testsupport::changedShare(first, landed, at(kReadout)), 0.002)
      << "the flight ended at the start view's height instead of the place's height above the ground";

  closeAndExpectCleanEnd();
}

// Only a click opens a track's card: the pointer passing over the track's
// line and a wheel turn there zoom the view and open nothing, a click on the
// line opens the card, and a click beside it closes it again.
TEST_F(PersonProgramTest, OnlyAClickOnATrackOpensItsCard) {
  ASSERT_NO_FATAL_FAILURE(startOnSample());
  // A walk across the massif, imported through the file dialog and flown to.
  ASSERT_NO_FATAL_FAILURE(importWalk());
  ASSERT_TRUE(steady());
  click(kFlyToTrack);
  ASSERT_TRUE(steady());
  click(kTracksTool);
  QImage before;
  ASSERT_TRUE(steady(&before));
  grab("walk");

  // The pointer over the line, then the wheel there.
  Spot onTrack{};
  ASSERT_TRUE(trackPixelNearMiddle(before, onTrack)) << "no track line in the view";
  m_x->moveTo(m_originX + onTrack.x, m_originY + onTrack.y);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  m_x->wheel(m_originX + onTrack.x, m_originY + onTrack.y, 2);
  EXPECT_TRUE(changes(before, kView, 0.3)) << "the wheel did not zoom";
  QImage wheeled;
  ASSERT_TRUE(steady(&wheeled));
  grab("wheeled");
  EXPECT_LT(paneShare(wheeled, at(kCard)), 0.5) << "the wheel over the track opened a card";

  // A click on the line opens the card; a click beside everything shuts it.
  ASSERT_TRUE(trackPixelNearMiddle(wheeled, onTrack)) << "no track line in the zoomed view";
  click(onTrack);
  const auto cardShown = [&] { return paneShare(m_x->grab(), at(kCard)) > 0.8; };
  EXPECT_TRUE(testsupport::waitFor(cardShown, 30.0 * kWaitFactor)) << "a click on the track opened no card";
  grab("clicked");
  click({kView.left() + 20, kView.bottom() - 20});
  EXPECT_TRUE(testsupport::waitFor([&] { return !cardShown(); }, 30.0 * kWaitFactor))
      << "a click beside the track left the card open";
  grab("clicked-beside");

  // Escape closes the card, and so does its cross.
  click(onTrack);
  EXPECT_TRUE(testsupport::waitFor(cardShown, 30.0 * kWaitFactor)) << "the second click opened no card";
  m_x->key("Escape");
  EXPECT_TRUE(testsupport::waitFor([&] { return !cardShown(); }, 30.0 * kWaitFactor)) << "Escape left the card open";
  grab("escaped");
  click(onTrack);
  EXPECT_TRUE(testsupport::waitFor(cardShown, 30.0 * kWaitFactor)) << "the third click opened no card";
  grab("card-again");
  click(kCardClose);
  EXPECT_TRUE(testsupport::waitFor([&] { return !cardShown(); }, 30.0 * kWaitFactor))
      << "the card's cross left it open";
  grab("crossed");

  closeAndExpectCleanEnd();
}

namespace {

// The settings panel's boxes: how positions are shown, from where, and the
// language.
const Spot kPositionTypeBox{414, 278};
const Spot kLanguageBox{414, 349};
// The detail slider, left of its handle at the sample's detail.
const Spot kDetailSlider{330, 91};
// The settings panel's upper half, where the boxes' lists open.
const QRect kSettingsArea(170, 30, 480, 480);
// The read-out's words, without the room to their right.
const QRect kReadoutText(0, 982, 420, 22);

// The share of the area's pixels that are sky: blue, far bluer than red.
double skyShare(const QImage& picture, const QRect& area) {
  const QRect inside = area.intersected(picture.rect());
  if (inside.isEmpty())
    return 0;
  long sky = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QRgb c = picture.pixel(x, y);
      sky += qBlue(c) > 150 && qBlue(c) > qRed(c) + 25 ? 1 : 0;
    }
  return double(sky) / (double(inside.width()) * inside.height());
}

} // namespace

// The bar at the foot, set in the settings to the position under the
// mouse pointer, reads the ground under it: two points of the massif give
// two positions, the first point its own again; a right drag under a held
// pointer changes it; on the sky it says that no ground is there, the same
// words at any point of the sky.
TEST_F(PersonProgramTest, TheBarReadsTheGroundUnderThePointerAndSaysWhenThereIsNone) {
  ASSERT_NO_FATAL_FAILURE(startOnSample());
  click(kSettingsTool);
  QImage settings;
  ASSERT_TRUE(steady(&settings));
  // The box's list opens over it; one down from the camera, and take it.
  click(kPositionTypeBox);
  EXPECT_TRUE(changes(settings, kSettingsArea, 0.01)) << "the position box did not open";
  grab("position-box-open");
  m_x->key("Down");
  m_x->key("Return");
  ASSERT_TRUE(steady());
  grab("position-box-cursor");
  click(kSettingsTool);
  ASSERT_TRUE(steady());

  // The pointer at rest, a read-out that has stopped changing.
  const auto readAt = [&](const Spot& spot, const std::string& step) {
    m_x->moveTo(m_originX + spot.x, m_originY + spot.y);
    QImage previous = m_x->grab();
    testsupport::waitFor(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(600));
          const QImage next = m_x->grab();
          const bool same = testsupport::changedShare(previous, next, at(kReadoutText)) == 0;
          previous = next;
          return same;
        },
        30.0 * kWaitFactor);
    grab(step);
    return previous;
  };
  const Spot first{kMassif.left() + 120, kMassif.center().y()}, second{kMassif.right() - 120, kMassif.bottom() - 20};
  const QImage atFirst = readAt(first, "pointer-first");
  const QImage atSecond = readAt(second, "pointer-second");
  EXPECT_GT(testsupport::changedShare(atFirst, atSecond, at(kReadoutText)), 0.01)
      << "two points of the massif read the same position";
  const QImage again = readAt(first, "pointer-first-again");
  EXPECT_LT(testsupport::changedShare(atFirst, again, at(kReadoutText)), 0.002)
      << "the same point read another position";

  // A right drag turns the ground under the held pointer.
  m_x->xdotool({"mousemove", std::to_string(m_originX + second.x), std::to_string(m_originY + second.y)});
  m_x->xdotool({"mousedown", "3"});
  for (int step = 1; step <= 10; ++step)
    m_x->xdotool({"mousemove", std::to_string(m_originX + second.x - 15 * step), std::to_string(m_originY + second.y)});
  EXPECT_TRUE(changes(atSecond, kReadoutText, 0.01)) << "the read-out stood still under a right drag";
  grab("pointer-dragging");
  m_x->xdotool({"mouseup", "3"});
  ASSERT_TRUE(steady());

  // Tilted up to the horizon, the sky shows at the top of the view.
  for (int i = 0; i < 18; ++i)
    m_x->key("Prior");
  QImage tilted;
  ASSERT_TRUE(steady(&tilted));
  grab("tilted");
  const Spot skyLeft{kView.left() + 60, 12}, skyRight{kView.right() - 60, 12};
  const QImage onSkyLeft = readAt(skyLeft, "pointer-sky-left");
  const QImage onSkyRight = readAt(skyRight, "pointer-sky-right");
  EXPECT_LT(testsupport::changedShare(onSkyLeft, onSkyRight, at(kReadoutText)), 0.002)
      << "two points of the sky read differently";
  EXPECT_GT(testsupport::changedShare(onSkyLeft, atFirst, at(kReadoutText)), 0.01)
      << "the sky reads as a point of the ground";
  EXPECT_GT(testsupport::changedShare(onSkyLeft, atSecond, at(kReadoutText)), 0.01)
      << "the sky reads as a point of the ground";

  closeAndExpectCleanEnd();
}

// The position box shows the source in use, the camera on a first start:
// taking the camera from its list changes nothing on its face; nor does a
// switch to English and back, nor a change of region.
TEST_F(PersonProgramTest, ThePositionBoxShowsTheSourceInUse) {
  ASSERT_NO_FATAL_FAILURE(startOnSample());
  const QRect face(kPositionTypeBox.x - 150, kPositionTypeBox.y - 10, 300, 20);
  click(kSettingsTool);
  QImage shown;
  ASSERT_TRUE(steady(&shown, kSettingsArea));
  grab("settings");
  // The box's face, and whether it shows that of `picture`.
  const auto faceAsIn = [&](const QImage& picture) {
    return testsupport::changedShare(picture, m_x->grab(), at(face)) < 0.002;
  };
  // The camera is the second entry: up to the first from any, then down.
  // The open list lies over the box; taking the camera, which the box
  // shows already, leaves its face as it was. Each choice is read once the
  // box shows that face again (a busy program can rest with the list still
  // open), and then the panel has come to rest.
  const auto takeCamera = [&](const std::string& step) {
    QImage before = m_x->grab();
    click(kPositionTypeBox);
    EXPECT_TRUE(changes(before, kSettingsArea, 0.01)) << step << ": the position box did not open";
    m_x->key("Up Up Up Down");
    m_x->key("Return");
    testsupport::waitFor([&] { return faceAsIn(before); }, 30.0 * kWaitFactor);
    QImage after;
    EXPECT_TRUE(steady(&after, kSettingsArea)) << step;
    grab(step);
    return after;
  };
  const QImage camera = takeCamera("camera-taken");
  EXPECT_LT(testsupport::changedShare(shown, camera, at(face)), 0.002)
      << "at the first start the box showed another source than the camera";
  EXPECT_NE(readFile(data() / "settings.cfg").find("<type>Camera</type>"), std::string::npos)
      << readFile(data() / "settings.cfg");

  // To English and back: the language box's list, one down and one up;
  // each switch is read once the position box speaks the new language
  // (`switched`), which it does once the list has closed.
  const auto language = [&](const std::string& key, const std::string& step, const std::function<bool()>& switched) {
    QImage before = m_x->grab();
    click(kLanguageBox);
    EXPECT_TRUE(changes(before, kSettingsArea, 0.01)) << step << ": the language box did not open";
    m_x->key(key);
    m_x->key("Return");
    testsupport::waitFor(switched, 30.0 * kWaitFactor);
    QImage after;
    EXPECT_TRUE(steady(&after, kSettingsArea)) << step;
    grab(step);
    return after;
  };
  const QImage english = language("Down", "english", [&] { return !faceAsIn(camera); });
  EXPECT_GT(testsupport::changedShare(camera, english, at(face)), 0.01) << "the box did not change its language";
  const QImage englishCamera = takeCamera("english-camera-taken");
  EXPECT_LT(testsupport::changedShare(english, englishCamera, at(face)), 0.002)
      << "after the switch to English the box showed another source than the camera";
  const QImage german = language("Up", "german-again", [&] { return faceAsIn(camera); });
  EXPECT_LT(testsupport::changedShare(camera, german, at(face)), 0.002)
      << "after the switch back to German the box showed another source than the camera";

  // Another region and back.
  click(kSettingsTool);
  click(kRegionsTool);
  ASSERT_NO_FATAL_FAILURE(changeRegion(kSecondRegion));
  // The next region's button once the picture after the change has settled,
  // as a person clicks it: on a busy machine the change's last frames come
  // late, and a click among them started no change.
  ASSERT_TRUE(steady());
  ASSERT_NO_FATAL_FAILURE(changeRegion(kFirstRegion));
  ASSERT_TRUE(steady());
  click(kRegionsTool);
  click(kSettingsTool);
  // The settings panel's box in place of the region panel.
  testsupport::waitFor([&] { return faceAsIn(camera); }, 30.0 * kWaitFactor);
  QImage back;
  ASSERT_TRUE(steady(&back, kSettingsArea));
  grab("after-regions");
  EXPECT_LT(testsupport::changedShare(camera, back, at(face)), 0.002)
      << "after a change of region the box showed another source than the camera";

  closeAndExpectCleanEnd();
}

// Every key of the view works after every gesture, without a click to give
// the view the keys back: N after a right drag, the arrows after a left
// drag, + after the wheel, Page Down after a middle drag, + after a tool
// button and a slider of the settings. Only the search field, while it is
// being edited, keeps the keys.
TEST_F(PersonProgramTest, TheViewsKeysWorkAfterEveryGesture) {
  ASSERT_NO_FATAL_FAILURE(startOnSample());
  const Spot centre = viewCentre();
  const int cx = m_originX + centre.x, cy = m_originY + centre.y;
  QImage before;
  const auto keyMoves = [&](const std::string& key, const std::string& after) {
    ASSERT_TRUE(steady(&before)) << after;
    m_x->key(key);
    EXPECT_TRUE(changes(before, kView, 0.05)) << key << " did nothing after " << after;
    grab(key + "-after-" + after);
  };

  m_x->drag(cx, cy, cx + 200, cy, 3);
  keyMoves("n", "right-drag");
  m_x->drag(cx, cy, cx - 120, cy + 60, 1);
  keyMoves("Left", "left-drag");
  m_x->wheel(cx, cy, -2);
  keyMoves("plus", "wheel");
  m_x->drag(cx, cy, cx + 100, cy, 2);
  keyMoves("Next", "middle-drag");
  // A tool button, its panel opened and closed again (apart in time: two
  // quick clicks would be a double click).
  QImage panelShut = m_x->grab();
  click(kSettingsTool);
  ASSERT_TRUE(changes(panelShut, kPanel, 0.2)) << "no settings panel";
  QImage panelOpen = m_x->grab();
  click(kSettingsTool);
  ASSERT_TRUE(changes(panelOpen, kPanel, 0.2)) << "the settings panel stayed";
  keyMoves("plus", "tool-button");
  panelShut = m_x->grab();
  click(kSettingsTool);
  ASSERT_TRUE(changes(panelShut, kPanel, 0.2)) << "no settings panel";
  // The detail slider, moved a little by a click beside its handle.
  click(kDetailSlider);
  keyMoves("plus", "slider");
  grab("slider");
  click(kSettingsTool);

  // The search field keeps what is typed into it, the view stands still.
  click(kSearchTool);
  ASSERT_TRUE(steady(&before));
  m_x->type("n");
  const auto typedShows = [&] {
    const std::vector<QRect> lines = textLines(m_x->grab(), at(kSearchText));
    return std::any_of(lines.begin(), lines.end(), [](const QRect& line) { return line.width() >= 5; });
  };
  EXPECT_TRUE(testsupport::waitFor(typedShows, 30.0 * kWaitFactor)) << "the search field does not show what was typed";
  QImage typed;
  ASSERT_TRUE(steady(&typed));
  grab("typed-in-search");
  EXPECT_LT(testsupport::changedShare(before, typed, at(kMassif)), 0.01) << "a key typed into the search moved the view";
  click(kSearchTool);

  closeAndExpectCleanEnd();
}

// A double click from high up flies to the point clicked, down to the
// flight's distance from it: the view changes and, close to the ground,
// the sky leaves the top of it.
TEST_F(PersonProgramTest, ADoubleClickFromHighUpFliesToThePoint) {
  ASSERT_NO_FATAL_FAILURE(startOnSample());
  const Spot centre = viewCentre();
  const int cx = m_originX + centre.x, cy = m_originY + centre.y;
  // Up to about 7 km, the massif small in the middle.
  m_x->wheel(cx, cy, -8);
  QImage high;
  ASSERT_TRUE(steady(&high));
  grab("high");
  const QRect skyStrip(kView.left(), 30, kView.width(), 90);
  ASSERT_GT(skyShare(high, at(skyStrip)), 0.9) << "no sky at the top of the view from above";

  m_x->click(cx, cy, 1, 2);
  EXPECT_TRUE(changes(high, kView, 0.2)) << "the double click did not fly";
  QImage near;
  ASSERT_TRUE(steady(&near));
  grab("double-click");
  EXPECT_LT(skyShare(near, at(skyStrip)), 0.5) << "the double click did not come down to the point";

  closeAndExpectCleanEnd();
}

// A track named with "&", imported through the file dialog, is listed with
// it: its line in the list is wider, by the "&" and a space, than that of
// the same name without them (were the "&" taken for a shortcut's mark, the
// two would be as wide, the space after it underlined).
TEST_F(PersonProgramTest, ATrackNamedWithAnAmpersandIsListedWithIt) {
  ASSERT_NO_FATAL_FAILURE(startOnSample());
  std::string gpx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\">";
  for (const std::string name : {"Gratweg Süd &amp; Ost", "Gratweg Süd Ost"}) {
    gpx += "<trk><name>" + name + "</name><trkseg>";
    for (int i = 0; i <= 5; ++i)
      gpx += "<trkpt lat=\"" + std::to_string(37.56 + 0.001 * i) + "\" lon=\"-105.50\"><ele>3900</ele></trkpt>";
    gpx += "</trkseg></trk>";
  }
  const fs::path walks = m_env.dir().write("gratweg.gpx", gpx + "</gpx>\n");
  click(kTracksTool);
  ASSERT_NO_FATAL_FAILURE(importThroughDialog(walks));
  ASSERT_TRUE(steady());
  const QImage listed = grab("listed");
  const std::vector<QRect> lines = textLines(listed, at(kTrackNames));
  ASSERT_EQ(lines.size(), 2u) << "not two tracks listed";
  const int wider = std::abs(lines[0].width() - lines[1].width());
  EXPECT_GE(wider, 8) << "the names are " << lines[0].width() << " and " << lines[1].width() << " pixels wide";

  // The first track, saved as GPX under a name typed without its ending in
  // the save dialog, is written with the ending.
  click(kExportFileButton);
  ASSERT_FALSE(m_x->waitForWindow("^Speichern unter$", 60.0 * kWaitFactor).empty()) << "no save dialog";
  m_x->type((m_env.dir() / "gratweg").string());
  m_x->key("Return");
  ASSERT_TRUE(testsupport::waitFor([&] { return m_x->waitForWindow("^Speichern unter$", 0).empty(); },
                                   30.0 * kWaitFactor));
  grab("save-chosen");
  click(kSaveAsGpxButton);
  EXPECT_TRUE(testsupport::waitFor([&] { return fs::exists(m_env.dir() / "gratweg.gpx"); }, 30.0 * kWaitFactor))
      << "no gratweg.gpx";
  EXPECT_FALSE(fs::exists(m_env.dir() / "gratweg")) << "saved without its ending";
  grab("saved");

  closeAndExpectCleanEnd();
}

// A target typed into the field that names an existing file is not
// replaced at once: the panel asks, as the file dialog does; Escape keeps
// the file, "Ersetzen" replaces it.
TEST_F(PersonProgramTest, ATypedTargetThatExistsIsReplacedOnlyAfterTheQuestion) {
  ASSERT_NO_FATAL_FAILURE(startOnSample());
  std::string gpx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\">";
  for (const std::string name : {"Gratweg Nord", "Gratweg Sued"}) {
    gpx += "<trk><name>" + name + "</name><trkseg>";
    for (int i = 0; i <= 5; ++i)
      gpx += "<trkpt lat=\"" + std::to_string(37.56 + 0.001 * i) + "\" lon=\"-105.50\"><ele>3900</ele></trkpt>";
    gpx += "</trkseg></trk>";
  }
  const fs::path walks = m_env.dir().write("gratweg.gpx", gpx + "</gpx>\n");
  const fs::path target = m_env.dir().write("ziel.gpx", "keep me\n");
  click(kTracksTool);
  ASSERT_NO_FATAL_FAILURE(importThroughDialog(walks));
  ASSERT_TRUE(steady());
  ASSERT_EQ(textLines(grab("listed"), at(kTrackNames)).size(), 2u) << "not two tracks listed";

  click(kExportTargetField);
  m_x->type(target.string());
  ASSERT_TRUE(steady());
  const QImage typed = grab("typed");
  click(kSaveAsGpxButton);
  EXPECT_TRUE(changes(typed, kQuestion, 0.2)) << "no question";
  grab("asked");
  EXPECT_EQ(readFile(target), "keep me\n") << "replaced without asking";
  m_x->key("Escape");
  EXPECT_TRUE(testsupport::waitFor([&] { return testsupport::changedShare(typed, m_x->grab(), at(kQuestion)) < 0.05; },
                                   30.0 * kWaitFactor))
      << "the question stayed";
  const QImage kept = grab("kept");
  EXPECT_EQ(readFile(target), "keep me\n");

  // Asked again, "Ersetzen" writes the track.
  const QImage again = grab("again");
  click(kSaveAsGpxButton);
  EXPECT_TRUE(changes(again, kQuestion, 0.2)) << "no question the second time";
  click(kReplaceButton);
  EXPECT_TRUE(testsupport::waitFor([&] { return readFile(target).find("<trkpt") != std::string::npos; },
                                   30.0 * kWaitFactor))
      << "not replaced after the answer";
  // The panel's line of the export, below the export's buttons.
  const QRect exportLine(170, 410, 480, 34);
  QImage replaced;
  ASSERT_TRUE(steady(&replaced, kPanel));
  grab("replaced");
  EXPECT_GT(testsupport::changedShare(kept, replaced, at(exportLine)), 0.01) << "no line that the tracks were saved";

  // Asked a third time and left with Escape: the line of the last export
  // says nothing of this one, and goes.
  click(kSaveAsGpxButton);
  EXPECT_TRUE(changes(replaced, kQuestion, 0.2)) << "no question the third time";
  m_x->key("Escape");
  EXPECT_TRUE(testsupport::waitFor(
      [&] { return testsupport::changedShare(kept, m_x->grab(), at(exportLine)) < 0.002; }, 30.0 * kWaitFactor))
      << "the last export's line stayed after Escape";
  grab("escaped");
  closeAndExpectCleanEnd();
}

// The detail slider gives more detail to the right: its handle pulled to
// the right end gives the smallest pixel error, which the settings keep.
TEST_F(PersonProgramTest, TheDetailSliderGivesMoreDetailToTheRight) {
  ASSERT_NO_FATAL_FAILURE(startOnSample());
  const QImage first = grab("start");
  click(kSettingsTool);
  ASSERT_TRUE(changes(first, kPanel, 0.2)) << "no settings panel";
  const QImage panel = grab("settings");
  m_x->drag(m_originX + kDetailHandle.x, m_originY + kDetailHandle.y, m_originX + kDetailHandle.x + 150,
            m_originY + kDetailHandle.y);
  EXPECT_TRUE(changes(panel, kDetailSliderEnd, 0.05)) << "the slider did not move";
  grab("most-detail");
  closeAndExpectCleanEnd();
  std::string settings;
  for (fs::recursive_directory_iterator it(m_env.dir().path()), end; it != end; ++it)
    if (it->path().filename() == "settings.cfg")
      settings = readFile(it->path());
  EXPECT_NE(settings.find("<pixelError>1</pixelError>"), std::string::npos) << settings;
}

// The menu entry runs "korvane --webstart=%u", without a link from the
// menu. No update server is configured, so the start passes the check and
// ends on the overview page, whose button opens a map's configuration
// through a file dialog: the sample then shows, as a person chose it.
TEST_F(PersonProgramTest, TheMenuEntryLeadsThroughTheOverviewPageToAMap) {
  m_korvane = std::make_unique<Process>(KORVANE_PROGRAM, std::vector<std::string>{"--webstart="}, start(), m_stderr);
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "main window: page 'qrc:/qml/OverviewPage.qml'",
                                      120000 * kWaitFactor))
      << log() << errors();
  EXPECT_NE(log().find("no update server is configured; the update check is skipped"), std::string::npos) << log();
  EXPECT_EQ(log().find("checking update status"), std::string::npos) << log();
  m_window = m_x->waitForWindow("^3D Altiplex Viewer 2$", 60.0 * kWaitFactor);
  ASSERT_FALSE(m_window.empty()) << log();
  ASSERT_TRUE(m_x->windowOrigin(m_window, m_originX, m_originY));
  m_x->activate(m_window);
  // The button is the light grey patch on the page's dark blue: rows of it
  // hold long runs of that grey, which the white text never does.
  const auto buttonGrey = [](QRgb c) {
    const int low = std::min({qRed(c), qGreen(c), qBlue(c)}), high = std::max({qRed(c), qGreen(c), qBlue(c)});
    return low > 190 && high < 245 && high - low < 10;
  };
  QRect button;
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const QImage picture = m_x->grab();
        button = QRect();
        const QRect window = at(QRect(0, 0, 1280, 1000)).intersected(picture.rect());
        for (int y = window.top(); y <= window.bottom(); ++y) {
          int run = 0;
          for (int x = window.left(); x <= window.right() + 1; ++x) {
            if (x <= window.right() && buttonGrey(picture.pixel(x, y))) {
              ++run;
              continue;
            }
            if (run >= 40)
              button = button.united(QRect(x - run, y, run, 1));
            run = 0;
          }
        }
        return button.width() >= 40 && button.height() >= 10;
      },
      60.0 * kWaitFactor))
      << "no button on the overview page";
  grab("overview");
  click({button.center().x() - m_originX, button.center().y() - m_originY});
  ASSERT_FALSE(m_x->waitForWindow("^Karte öffnen$", 60.0 * kWaitFactor).empty()) << "the file dialog did not open";
  m_x->type(kSampleConfiguration);
  m_x->key("Return");
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "viewer: state 4", 120000 * kWaitFactor)) << log();
  EXPECT_NE(log().find("Config file: " + std::string(kSampleConfiguration)), std::string::npos) << log();
  m_window = m_x->waitForWindow(" - Blanca Peak$", 60.0 * kWaitFactor);
  ASSERT_FALSE(m_window.empty()) << log();
  ASSERT_NO_FATAL_FAILURE(waitForInterface());
  ASSERT_TRUE(steady()) << "the map never settled";
  grab("map");
  closeAndExpectCleanEnd();
}

// At twice the scale, 800 x 600 is taller than a 1600 x 1000 screen: the
// window still fits the screen, status bar and all, and closes as usual.
TEST_F(PersonProgramTest, TheWindowFitsAScreenSmallerThanItsMinimumAtTwiceTheScale) {
  ASSERT_NO_FATAL_FAILURE(startAtTwiceTheScale(1600, 1000));
  const std::string info = windowInfo();
  const int top = infoField(info, "Absolute upper-left Y"), left = infoField(info, "Absolute upper-left X");
  const int width = infoField(info, "Width"), height = infoField(info, "Height");
  ASSERT_GT(width, 0) << info;
  EXPECT_GE(top, 0) << info;
  EXPECT_GE(left, 0) << info;
  EXPECT_LE(top + height, 1000) << "the window reaches below the screen\n" << info;
  EXPECT_LE(left + width, 1600) << info;
  closeAndExpectCleanEnd();
}

namespace {

// The settings panel's button that stores the view for every later start.
const Spot kStoreStartPosition{414, 575};
// The tools below the screenshot button.
const Spot kSightTool{82, 283};
const Spot kRoutesTool{82, 325};
const Spot kFollowTool{82, 367};
// In the start view: two spots close together on the plain in front of
// the massif, which see each other, and a spot of that plain and one
// beyond the massif, which it parts.
const Spot kPlainNear{950, 850};
const Spot kPlainNearBy{990, 845};
const Spot kInFront{840, 810};
const Spot kBeyond{940, 490};
// The sight panel's boxes of the observer's eye height and the target's
// height.
const Spot kObserverHeightBox{460, 91};
const Spot kTargetHeightBox{460, 136};
// The sight panel's answer and profile, below its heights.
const QRect kSightAnswer(170, 150, 480, 220);
const QRgb kVisibleColour = qRgb(0x2e, 0x8b, 0x3a);
const QRgb kHiddenColour = qRgb(0xb3, 0x26, 0x1e);
const QRgb kProfileColour = qRgb(0x3c, 0x7a, 0x3c);
// The route panel's first place to start from, then the first place to go
// to.
const Spot kFirstSource{230, 95};
const Spot kFirstTarget{250, 206};
// The follow panel's first track and its start button.
const Spot kFollowFirstTrack{414, 65};
const Spot kFollowStart{414, 110};

// The share of the area's pixels near the colour.
double colourShare(const QImage& picture, const QRect& area, QRgb colour) {
  const QRect inside = area.intersected(picture.rect());
  if (inside.isEmpty())
    return 0;
  long near = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QRgb c = picture.pixel(x, y);
      if (std::abs(qRed(c) - qRed(colour)) < 24 && std::abs(qGreen(c) - qGreen(colour)) < 24 &&
          std::abs(qBlue(c) - qBlue(colour)) < 24)
        ++near;
    }
  return double(near) / (double(inside.width()) * inside.height());
}

} // namespace

// The settings panel's button stores the view a person flew to; the next
// start opens on that view, not on the region's own start view.
TEST_F(PersonProgramTest, TheStoredViewIsWhereTheNextStartOpens) {
  ASSERT_NO_FATAL_FAILURE(startOnSample());
  QImage start;
  ASSERT_TRUE(steady(&start));
  grab("start");
  click(kRegionsTool);
  ASSERT_TRUE(changes(start, kPanel, 0.2)) << "no region panel";
  // The first place is the start view itself; the second is elsewhere.
  click(kSecondPlace);
  ASSERT_TRUE(changes(start, kView, 0.3)) << "the place did not fly";
  QImage there;
  ASSERT_TRUE(steady(&there));
  grab("there");

  click(kSettingsTool);
  ASSERT_TRUE(changes(there, kPanel, 0.2)) << "no settings panel";
  grab("settings");
  const fs::path stored = data() / ".start-position";
  ASSERT_FALSE(fs::exists(stored));
  click(kStoreStartPosition);
  ASSERT_TRUE(testsupport::waitFor([&] { return fs::exists(stored) && fs::file_size(stored) > 0; },
                                   30.0 * kWaitFactor))
      << "the button stored nothing";
  std::istringstream numbers(readFile(stored));
  double value = 0;
  int count = 0;
  while (numbers >> value)
    ++count;
  EXPECT_EQ(count, 5) << readFile(stored);
  closeAndExpectCleanEnd();

  fs::remove(data() / "out.log");
  ASSERT_NO_FATAL_FAILURE(startOnSample());
  EXPECT_TRUE(programrun::waitForText(data() / "out.log", "viewer: start position")) << log();
  QImage again;
  ASSERT_TRUE(steady(&again));
  grab("restarted");
  const double fromStored = testsupport::changedShare(there, again, at(kView));
  const double fromStart = testsupport::changedShare(start, again, at(kView));
  EXPECT_GT(fromStart, 0.3) << "the program opened on the region's start view";
  EXPECT_LT(fromStored, fromStart / 3) << "the program opened elsewhere than on the stored view";
  closeAndExpectCleanEnd();
}

// The sight tool: two clicks on the terrain give the answer, on its colour,
// and the ground between the two points as a profile; two more clicks ask
// again. Spots on one slope see each other; spots the massif parts do not.
TEST_F(PersonProgramTest, TwoClicksOnTheTerrainSayWhetherTheySeeEachOther) {
  ASSERT_NO_FATAL_FAILURE(startOnSample());
  QImage start;
  ASSERT_TRUE(steady(&start));
  click(kSightTool);
  ASSERT_TRUE(changes(start, kPanel, 0.2)) << "no sight panel";
  QImage panel = grab("sight-panel");
  // Fifty metres up, as from a tower to a tower: the plain's bumps hide
  // nothing then, the massif still does.
  for (const Spot& box : {kObserverHeightBox, kTargetHeightBox}) {
    click(box);
    m_x->key("ctrl+a");
    m_x->type("50");
    m_x->key("Tab");
  }
  ASSERT_TRUE(changes(panel, kPanel, 0.002)) << "the heights were not taken";
  panel = grab("sight-heights");
  const auto shows = [&](QRgb colour, double share) {
    return testsupport::waitFor([&] { return colourShare(m_x->grab(), at(kSightAnswer), colour) > share; },
                                30.0 * kWaitFactor);
  };

  click(kPlainNear);
  ASSERT_TRUE(changes(panel, kPanel, 0.002)) << "the first click placed no point";
  click(kPlainNearBy);
  EXPECT_TRUE(shows(kVisibleColour, 0.01)) << "two spots close together on the plain do not see each other";
  EXPECT_TRUE(shows(kProfileColour, 0.01)) << "no profile between the two spots";
  panel = grab("sight-visible");

  click(kInFront);
  ASSERT_TRUE(changes(panel, kPanel, 0.002)) << "the third click started no new pair";
  click(kBeyond);
  EXPECT_TRUE(shows(kHiddenColour, 0.01)) << "the spots across the massif see each other";
  grab("sight-hidden");
  closeAndExpectCleanEnd();
}

// The follow tool: a track imported under the tracks tool is listed; its
// start button lets the camera travel along it, picture after picture, and
// a second click stops the camera where it stands.
TEST_F(PersonProgramTest, TheCameraFollowsATrackFromTheFollowTool) {
  ASSERT_NO_FATAL_FAILURE(startOnSample());
  ASSERT_NO_FATAL_FAILURE(importWalk());
  QImage before;
  ASSERT_TRUE(steady(&before));

  click(kFollowTool);
  ASSERT_TRUE(changes(before, kPanel, 0.2)) << "no follow panel";
  const QImage listed = grab("follow-panel");
  click(kFollowFirstTrack);
  ASSERT_TRUE(changes(listed, kPanel, 0.002)) << "the track was not chosen";
  QImage chosen;
  ASSERT_TRUE(steady(&chosen));
  click(kFollowStart);
  // Travelling, the view changes again and again.
  ASSERT_TRUE(changes(chosen, kView, 0.3)) << "the camera did not move onto the track";
  const QImage first = grab("follow-moving");
  EXPECT_TRUE(changes(first, kView, 0.1)) << "the camera stood still on the track";
  const QImage second = grab("follow-moving-on");
  EXPECT_TRUE(changes(second, kView, 0.1)) << "the camera stopped travelling";
  click(kFollowStart);
  EXPECT_TRUE(steady()) << "the camera went on after the stop";
  grab("follow-stopped");
  closeAndExpectCleanEnd();
}

// The routes tool: the sample's summits are the places that have routes;
// a place to start from and one to go to mark the route, fly to it and
// give its length and time.
TEST_F(PersonProgramTest, TwoPlacesOfTheRoutesToolShowTheRouteBetweenThem) {
  ASSERT_NO_FATAL_FAILURE(startOnSample());
  QImage start;
  ASSERT_TRUE(steady(&start));
  click(kRoutesTool);
  ASSERT_TRUE(changes(start, kPanel, 0.2)) << "no routes panel";
  const QImage places = grab("routes-panel");
  click(kFirstSource);
  ASSERT_TRUE(changes(places, kPanel, 0.01)) << "the place to start from offers no place to go to";
  QImage from;
  ASSERT_TRUE(steady(&from));
  grab("routes-from");
  click(kFirstTarget);
  EXPECT_TRUE(changes(from, kPanel, 0.01)) << "the route's figures did not show";
  EXPECT_TRUE(changes(from, kView, 0.3)) << "the view did not go to the route";
  ASSERT_TRUE(steady());
  grab("routes-marked");
  closeAndExpectCleanEnd();
}

namespace {

// The copy button beside the position read-out, and where its word that
// the copy happened shows, left of it.
const Spot kCopyPosition{1087, 981};
const QRect kCopiedWord(780, 968, 290, 26);
// The sight panel's profile, below its answer, and a spot in it.
const QRect kSightProfile(255, 235, 400, 105);
const Spot kOnTheProfile{449, 274};
// The colour of the profile's pointer and of its mark on the terrain.
const QRgb kPointedColour = qRgb(0xff, 0x6a, 0x00);

} // namespace

// The button beside the position read-out puts the camera's position on the
// clipboard as a regions file's three camera lines, and says so for a
// moment beside itself.
TEST_F(PersonProgramTest, TheCopyButtonPutsTheCameraLinesOnTheClipboard) {
  ASSERT_NO_FATAL_FAILURE(startOnSample());
  QImage start;
  ASSERT_TRUE(steady(&start));
  click(kCopyPosition);
  EXPECT_TRUE(changes(start, kCopiedWord, 0.01)) << "no word that the position was copied";
  grab("copied");
  // The clipboard as any other program on the display reads it.
  int argc = 1;
  char name[] = "person_program_tests";
  char* argv[] = {name, nullptr};
  std::string text;
  {
    QGuiApplication reader(argc, argv);
    text = QGuiApplication::clipboard()->text().toStdString();
  }
  double lat = 0, lon = 0, height = 0, heading = 0, pitch = 0;
  ASSERT_EQ(std::sscanf(text.c_str(), "CAMERA_POS     = (%lf, %lf, %lf)\nCAMERA_HEADING = %lf\nCAMERA_PITCH   = %lf",
                        &lat, &lon, &height, &heading, &pitch),
            5)
      << text;
  // The sample's start view.
  EXPECT_NEAR(lat, 37.49, 0.01) << text;
  EXPECT_NEAR(lon, -105.6, 0.01) << text;
  EXPECT_NEAR(height, 6200, 50) << text;
  EXPECT_EQ(text.back(), '\n') << text;
  // The word goes again.
  EXPECT_TRUE(testsupport::waitFor(
      [&] { return testsupport::changedShare(start, m_x->grab(), at(kCopiedWord)) < 0.002; }, 30.0 * kWaitFactor))
      << "the word that the position was copied stays";
  closeAndExpectCleanEnd();
}

// Pointing at the line of sight's profile marks that place of the line on
// the terrain, and the pointer's line on the profile; the mark goes when the
// pointer leaves the profile.
TEST_F(PersonProgramTest, PointingAtTheProfileMarksItsPlaceOnTheTerrain) {
  ASSERT_NO_FATAL_FAILURE(startOnSample());
  QImage start;
  ASSERT_TRUE(steady(&start));
  click(kSightTool);
  ASSERT_TRUE(changes(start, kPanel, 0.2)) << "no sight panel";
  const QImage panel = grab("sight-panel");
  click(kInFront);
  ASSERT_TRUE(changes(panel, kPanel, 0.002)) << "the first click placed no point";
  click(kBeyond);
  ASSERT_TRUE(testsupport::waitFor([&] { return colourShare(m_x->grab(), at(kSightProfile), kProfileColour) > 0.05; },
                                   30.0 * kWaitFactor))
      << "no profile between the two spots";
  QImage before;
  ASSERT_TRUE(steady(&before));
  EXPECT_EQ(colourShare(before, at(kView), kPointedColour), 0.0);

  m_x->moveTo(m_originX + kOnTheProfile.x - 30, m_originY + kOnTheProfile.y);
  m_x->moveTo(m_originX + kOnTheProfile.x, m_originY + kOnTheProfile.y);
  EXPECT_TRUE(testsupport::waitFor(
      [&] { return colourShare(m_x->grab(), at(kView), kPointedColour) > 0.00003; }, 30.0 * kWaitFactor))
      << "no mark on the terrain";
  const QImage pointed = grab("profile-pointed");
  EXPECT_GT(colourShare(pointed, at(kSightProfile), kPointedColour), 0.002) << "no pointer line on the profile";

  // Further along the profile, the mark moves along the line.
  m_x->moveTo(m_originX + kOnTheProfile.x + 120, m_originY + kOnTheProfile.y);
  EXPECT_TRUE(changes(pointed, kView, 0.00003)) << "the mark did not follow the pointer";

  // Off the profile, over the view: the mark goes.
  const Spot centre = viewCentre();
  m_x->moveTo(m_originX + centre.x, m_originY + centre.y);
  EXPECT_TRUE(testsupport::waitFor(
      [&] { return colourShare(m_x->grab(), at(kView), kPointedColour) == 0.0; }, 30.0 * kWaitFactor))
      << "the mark stays after the pointer left the profile";
  closeAndExpectCleanEnd();
}

// At twice the scale, in a window at its minimum on a low screen, the tool
// column is taller than the room above the status bar: it scrolls under the
// wheel (which leaves the terrain alone), down to its last tool, which
// stands whole above the status bar and opens its panel. The fourth from
// the bottom is then the screenshot button: the three terrain tools are
// the three below it.
TEST_F(PersonProgramTest, EveryToolIsWithinReachAtTwiceTheScaleInTheSmallestWindow) {
  ASSERT_NO_FATAL_FAILURE(startAtTwiceTheScale(1600, 800));
  // As small as the window goes.
  m_x->xdotool({"windowsize", m_window, "100", "100"});
  const std::string info = windowInfo();
  const int height = infoField(info, "Height");
  ASSERT_GT(height, 300) << info;
  ASSERT_TRUE(m_x->windowOrigin(m_window, m_originX, m_originY));
  // The column, the terrain beside it, and the lowest button's middle: a
  // button is 84 pixels high at this scale, and the lowest one ends 8
  // pixels above the status bar, which is 64 pixels high.
  const QRect column(20, 40, 280, height - 200);
  const QRect terrain(700, 60, 800, height - 200);
  // The light buttons show over the splash's last stage; the terrain only
  // once its dark blue has gone from the top of the view. A picture at rest
  // before that is the splash's.
  ASSERT_TRUE(testsupport::waitFor([&] { return meanGrey(m_x->grab(), at(column)) > 180; }, 120.0 * kWaitFactor))
      << "the interface never showed";
  ASSERT_NO_FATAL_FAILURE(waitForSplashGone(QRect(700, 40, 800, 60)));
  QImage start;
  ASSERT_TRUE(steady(&start, terrain));
  grab("scale2-start");

  const int lowest = height - 162, pitch = 84;
  const QRect dimmed(1250, 100, 300, height - 300);

  m_x->wheel(m_originX + 160, m_originY + height / 2, -10);
  ASSERT_TRUE(changes(start, column, 0.05)) << "the tool column did not scroll";
  QImage scrolled;
  ASSERT_TRUE(steady(&scrolled, column));
  grab("scale2-scrolled");
  EXPECT_LT(testsupport::changedShare(start, scrolled, at(terrain)), 0.01) << "the wheel moved the terrain";

  // The fourth from the bottom asks where to save a screenshot, over a
  // dimmed window.
  const double light = meanGrey(scrolled, at(dimmed));
  click({160, lowest - 3 * pitch});
  EXPECT_TRUE(testsupport::waitFor([&] { return meanGrey(m_x->grab(), at(dimmed)) < light - 25; }, 30.0 * kWaitFactor))
      << "the fourth button from the bottom is not the screenshot's";
  grab("scale2-screenshot-question");
  m_x->key("Escape");
  ASSERT_TRUE(testsupport::waitFor([&] { return meanGrey(m_x->grab(), at(dimmed)) > light - 5; }, 30.0 * kWaitFactor));

  // The lowest opens its panel, and the two above it panels of their own.
  const QRect panelArea(340, 40, 700, height - 200);
  std::vector<QImage> panels;
  for (int k = 0; k < 3; ++k) {
    QImage closed;
    ASSERT_TRUE(steady(&closed, panelArea));
    click({160, lowest - k * pitch});
    ASSERT_TRUE(changes(closed, panelArea, 0.2)) << "the button " << k << " above the lowest opened no panel";
    QImage open;
    ASSERT_TRUE(steady(&open, panelArea));
    panels.push_back(open);
    grab("scale2-panel-" + std::to_string(k));
    click({160, lowest - k * pitch});
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return testsupport::changedShare(closed, m_x->grab(), at(panelArea)) < 0.02; }, 30.0 * kWaitFactor))
        << "the button " << k << " above the lowest did not close its panel";
  }
  EXPECT_GT(testsupport::changedShare(panels[0], panels[1], at(panelArea)), 0.02);
  EXPECT_GT(testsupport::changedShare(panels[1], panels[2], at(panelArea)), 0.02);
  closeAndExpectCleanEnd();
}

// A start view stored over another dataset (here the Alps, and the far
// side of the globe) has no terrain of the sample under it: the program
// opens on the region's own start view, as without a stored view, and
// keeps the file as it was.
TEST_F(PersonProgramTest, AStoredViewWithoutThisDatasetsTerrainLeavesTheRegionsStartView) {
  ASSERT_NO_FATAL_FAILURE(startOnSample());
  QImage own;
  ASSERT_TRUE(steady(&own));
  grab("own-start");
  closeAndExpectCleanEnd();

  for (const std::string stored : {"47.2 11.3 3000\n0 70\n", "-37.5 74.5 3000\n0 70\n"}) {
    SCOPED_TRACE(stored);
    const fs::path file = data() / ".start-position";
    m_env.dir().write("xdg-data/de.altiplex.viewer2/3D Altiplex Viewer 2/.start-position", stored);
    fs::remove(data() / "out.log");
    ASSERT_NO_FATAL_FAILURE(startOnSample());
    QImage opened;
    ASSERT_TRUE(steady(&opened));
    grab("stored-elsewhere");
    EXPECT_TRUE(programrun::waitForText(data() / "out.log", "has no terrain of this dataset under it; not used"))
        << log();
    EXPECT_EQ(timesLogged("viewer: start position"), 0u) << log();
    EXPECT_LT(testsupport::changedShare(own, opened, at(kReadout)), 0.002) << "the read-out is not the start view's";
    EXPECT_LT(testsupport::changedShare(own, opened, at(kView)), 0.05) << "the view is not the region's start view";
    EXPECT_EQ(readFile(file), stored);
    closeAndExpectCleanEnd();
  }
}

// A point whose time is no date ("yesterday") keeps its place in the
// track: imported through the file dialog and saved again through the
// panel, the file holds the points in the order they were walked, the bad
// one fourth, and none moves to the end.
TEST_F(PersonProgramTest, APointWhoseTimeIsNoDateKeepsItsPlaceInTheTrack) {
  ASSERT_NO_FATAL_FAILURE(startOnSample());
  std::ostringstream gpx;
  gpx.precision(10);
  gpx << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\">\n"
         "<trk><name>Gratweg</name><trkseg>\n";
  for (int i = 0; i < 50; ++i) {
    gpx << "<trkpt lat=\"" << 37.55 + 0.0009 * i << "\" lon=\"" << -105.52 + 0.0011 * i << "\"><ele>"
        << 3000 + 10 * i << "</ele><time>";
    if (i == 3)
      gpx << "yesterday";
    else
      gpx << "2026-07-01T" << (8 + i / 60) << ":" << (i % 60 < 10 ? "0" : "") << i % 60 << ":00Z";
    gpx << "</time></trkpt>\n";
  }
  // A second, short track puts the panel's export fields where the other
  // tests find them; the first track is the one saved.
  gpx << "</trkseg></trk>\n<trk><name>Kurz</name><trkseg>";
  for (int i = 0; i <= 5; ++i)
    gpx << "<trkpt lat=\"" << 37.56 + 0.001 * i << "\" lon=\"-105.50\"><ele>3900</ele></trkpt>";
  gpx << "</trkseg></trk>\n</gpx>\n";
  const fs::path walk = m_env.dir().write("gratweg.gpx", gpx.str());
  const fs::path target = m_env.dir() / "zurueck.gpx";
  click(kTracksTool);
  ASSERT_NO_FATAL_FAILURE(importThroughDialog(walk));
  ASSERT_TRUE(steady());
  ASSERT_EQ(textLines(grab("listed"), at(kTrackNames)).size(), 2u) << "not two tracks listed";

  click(kExportTargetField);
  m_x->type(target.string());
  ASSERT_TRUE(steady());
  click(kSaveAsGpxButton);
  ASSERT_TRUE(testsupport::waitFor([&] { return fs::exists(target) && readFile(target).find("</gpx>") != std::string::npos; },
                                   30.0 * kWaitFactor))
      << "not saved";
  grab("saved");
  const std::string written = readFile(target);
  std::vector<double> latitudes;
  for (std::size_t from = written.find("<trkpt"); from != std::string::npos; from = written.find("<trkpt", from + 1)) {
    const std::size_t lat = written.find("lat=\"", from);
    ASSERT_NE(lat, std::string::npos);
    latitudes.push_back(std::atof(written.c_str() + lat + 5));
  }
  ASSERT_EQ(latitudes.size(), 50u) << written;
  for (std::size_t i = 0; i < latitudes.size(); ++i)
    EXPECT_NEAR(latitudes[i], 37.55 + 0.0009 * static_cast<double>(i), 1e-5) << "point " << i + 1 << " out of place";
  closeAndExpectCleanEnd();
}
