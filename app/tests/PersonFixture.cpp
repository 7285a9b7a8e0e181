/*
 * Drives the program through an X display of its own and judges it by screen grabs, its log and
 * its error lines. SetUp must bring up the display before a program is started, and
 * waitForProgramWindow must run before any click or area test, because it sets the window id and
 * the origin that turn window coordinates into screen coordinates. The waits share one pattern:
 * grab, compare with an earlier picture or a colour rule, and repeat until a deadline stretched by
 * kWaitFactor. closeAndExpectCleanEnd finishes a run and falls back on unendedReport when the
 * program stays alive.
 */
#include "PersonFixture.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <QRgb>
#include <QString>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

using testsupport::meanGrey;
using testsupport::XSession;

namespace programrun {

// Scans row by row and merges neighbouring rows with ink into one rectangle; a row without ink
// ends the line. Lines that touch vertically therefore come out as one, and an area outside the
// picture gives none.
std::vector<QRect> textLines(const QImage& picture, const QRect& area) {
  const QRect inside = area.intersected(picture.rect());
  std::vector<QRect> lines;
  QRect line;
  // Runs one row past the area. That row is never read and so counts as blank, which stores a line
  // still open at the lower edge: for rows 56 to 75, the pass for 76 does it.
  for (int y = inside.top(); y <= inside.bottom() + 1; ++y) {
    int left = -1, right = -1;
    if (y <= inside.bottom())
      for (int x = inside.left(); x <= inside.right(); ++x)
        if (qGray(picture.pixel(x, y)) < 110) {
          left = left < 0 ? x : left;
          right = x;
        }
    if (left >= 0) {
      line = line.isNull() ? QRect(left, y, right - left + 1, 1)
                           : line.united(QRect(left, y, right - left + 1, 1));
    } else if (!line.isNull()) {
      lines.push_back(line);
      line = QRect();
    }
  }
  return lines;
}

PersonFixture::PersonFixture(Needs needs, Language language) : ProgramFixture(needs), m_language(language) {}

// A display that fails to start ends the set-up here, before the base fixture's part runs.
void PersonFixture::SetUp() {
  m_x = std::make_unique<XSession>();
  ASSERT_TRUE(m_x->ok()) << m_x->error();
  // The program and everything it starts see only this display.
  m_env.setVariable("DISPLAY", m_x->display());
  if (m_language == Language::german) {
    m_env.setVariable("LANG", std::string("de_DE.UTF-8"));
    m_env.setVariable("LANGUAGE", std::string("de"));
    // LC_ALL and LC_MESSAGES take precedence over LANG, so a value inherited from the caller's
    // shell could undo the German setting.
    m_env.setVariable("LC_ALL", std::nullopt);
    m_env.setVariable("LC_MESSAGES", std::nullopt);
  }
  ProgramFixture::SetUp();
}

void PersonFixture::TearDown() {
  m_korvane.reset();
  m_x.reset();
}

// A test that starts the program a second time must end the first run and remove out.log before
// this call; otherwise the old "viewer: state 4" line would satisfy the wait at once.
void PersonFixture::openSample() {
  m_korvane = std::make_unique<Process>(
      KORVANE_PROGRAM, std::vector<std::string>{"--offline", "--configuration-file", kSampleConfiguration}, start(),
      m_stderr);
  // A failed ASSERT leaves only the function it stands in, so each nested wait needs this wrapper
  // to stop its caller too.
  ASSERT_NO_FATAL_FAILURE(waitForProgramWindow());
  ASSERT_TRUE(waitForText(data() / "out.log", "viewer: state 4", 120000)) << log();
}

void PersonFixture::startOnSample() {
  ASSERT_NO_FATAL_FAILURE(openSample());
  ASSERT_NO_FATAL_FAILURE(waitForInterface());
  ASSERT_TRUE(steady()) << "the first picture never settled";
}

void PersonFixture::waitForProgramWindow(const std::string& title) {
  m_window = m_x->waitForWindow(title, 120.0 * kWaitFactor);
  if (m_window.empty()) {
    // The short wait only asks for the state: -2000 means the program is still running, and only
    // then are there thread stacks to fetch.
    const int status = m_korvane->wait(100);
    FAIL() << "no window after 120 s; the program " << (status == -2000 ? "still runs" : "has ended") << " (status "
           << status << ")\n"
           << log() << errors() << (status == -2000 ? m_korvane->threadStacks() : std::string());
  }
  ASSERT_TRUE(m_x->windowOrigin(m_window, m_originX, m_originY));
  m_x->activate(m_window);
}

void PersonFixture::waitForInterface() {
  // An 80 by 16 patch around the middle of the search button, here from (42, 23) in the window.
  const QRect button(kSearchTool.x - 40, kSearchTool.y - 8, 80, 16);
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const QImage picture = m_x->grab();
        // Both conditions are needed: a light patch alone could be a blank surface, and dark text
        // alone could stand on a dark ground.
        return meanGrey(picture, at(button)) > 170 && !textLines(picture, at(button)).empty();
      },
      60.0 * kWaitFactor))
      << "the interface never showed";
  ASSERT_NO_FATAL_FAILURE(waitForSplashGone());
}

bool PersonFixture::splashShows(const QImage& picture, const QRect& area) {
  const QRect inside = area.intersected(picture.rect());
  if (inside.isEmpty())
    return false;
  long dark = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QRgb c = picture.pixel(x, y);
      // Blue must exceed red by more than 30, so dark greys do not count: (10, 30, 60) is splash,
      // (50, 50, 50) is not.
      dark += qRed(c) < 70 && qGreen(c) < 100 && qBlue(c) < 120 && qBlue(c) > qRed(c) + 30 ? 1 : 0;
    }
  // More than half the pixels must match; for the default strip of 280 by 30 that is over 4200 of
  // 8400.
  return dark * 2 > long(inside.width()) * inside.height();
}

void PersonFixture::waitForSplashGone(const QRect& top) {
  const bool gone = testsupport::waitFor(
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return !splashShows(m_x->grab(), at(top));
      },
      60.0 * kWaitFactor);
  // Saved before the assertion, which returns from the function when it fails.
  if (!gone)
    grab("splash-stayed");
  ASSERT_TRUE(gone) << "the splash never went";
}

// Compares each grab with the one 400 ms before it, not with the first, so a picture may change
// for a while and still settle. `last` is filled even when the wait runs out.
bool PersonFixture::steady(QImage* last, const QRect& area) {
  QImage previous = m_x->grab();
  const auto settled = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    QImage next = m_x->grab();
    const bool same = testsupport::changedShare(previous, next, at(area)) < 0.002;
    previous = next;
    return same;
  };
  const bool ok = testsupport::waitFor(settled, 90.0 * kWaitFactor);
  if (last)
    *last = previous;
  return ok;
}

// Returns as soon as one grab differs enough, which can be in the middle of a movement; call
// steady afterwards if the final picture matters.
bool PersonFixture::changes(const QImage& before, const QRect& area, double share) const {
  return testsupport::waitFor([&] { return testsupport::changedShare(before, m_x->grab(), at(area)) > share; },
                              30.0 * kWaitFactor);
}

// Every later grab is compared with the one picture steady returned, so a slow drift adds up and
// is noticed. Any difference starts a new round with a fresh picture. `landed` receives the latest
// such picture even on failure.
bool PersonFixture::flightRests(QImage* landed, double seconds) {
  QImage last;
  const bool rested = testsupport::waitFor(
      [&] {
        if (!steady(&last))
          return false;
        return testsupport::holdsFor(
            [&] {
              std::this_thread::sleep_for(std::chrono::milliseconds(500));
              const QImage now = m_x->grab();
              return testsupport::changedShare(last, now, at(kView)) < 0.002 &&
                     testsupport::changedShare(last, now, at(kReadout)) < 0.002;
            },
            5.0);
      },
      seconds * kWaitFactor);
  if (landed)
    *landed = last;
  return rested;
}

// Both ends are included: a start of 37.555 with a step of 0.0015 ends at 37.555 + 20 * 0.0015 =
// 37.585.
boost::filesystem::path PersonFixture::writeWalk(double lat, double lon, double latStep, double lonStep,
                                                 double height) {
  std::string points;
  for (int i = 0; i <= 20; ++i)
    points += "<trkpt lat=\"" + std::to_string(lat + latStep * i) + "\" lon=\"" + std::to_string(lon + lonStep * i) +
              "\"><ele>" + std::to_string(height) + "</ele></trkpt>";
  return m_env.dir().write("walk.gpx",
                           "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\"><trk><name>walk</name>"
                           "<trkseg>" + points + "</trkseg></trk></gpx>\n");
}

// The tracks panel must be open already, and the interface German, since the dialog is found by
// its German title.
void PersonFixture::importThroughDialog(const boost::filesystem::path& file) {
  click(kGpxFileButton);
  ASSERT_FALSE(m_x->waitForWindow("^GPX-Datei importieren$", 60.0 * kWaitFactor).empty())
      << "the file dialog did not open";
  m_x->type(file.string());
  m_x->key("Return");
  // With a timeout of 0 the window search serves as a test for presence, repeated until it finds
  // nothing.
  ASSERT_TRUE(testsupport::waitFor([&] { return m_x->waitForWindow("^GPX-Datei importieren$", 0).empty(); },
                                   30.0 * kWaitFactor));
}

void PersonFixture::click(const Spot& spot, int button, int repeat) const {
  m_x->click(m_originX + spot.x, m_originY + spot.y, button, repeat);
}

QImage PersonFixture::grab(const std::string& step) const {
  const QImage picture = m_x->grab();
  picture.save(QString::fromStdString(png(step).string()));
  return picture;
}

// Continues behind each hit, so overlapping hits count once; `text` must not be empty, or the
// search would never advance.
std::size_t PersonFixture::timesLogged(const std::string& text) const {
  const std::string all = log();
  std::size_t count = 0;
  for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size()))
    ++count;
  return count;
}

// Why the program did not end after its close, in a few lines that come
// last in the test's output, where a cut report still shows them: which
// window had the focus, whether the program heard the close at all,
// whether a pointer motion lets a close through that waits in its queue,
// and whether a second close is heard (a close lost on its way through
// the window manager, or a program that no longer listens). The test
// fails either way.
std::string PersonFixture::unendedReport(bool activated) const {
  std::string active, focus, windows, properties;
  m_x->xdotool({"getactivewindow"}, &active);
  m_x->xdotool({"getwindowfocus", "-f"}, &focus);
  m_x->xdotool({"search", "--name", "."}, &windows);
  m_x->run({"xprop", "-id", m_window, "WM_PROTOCOLS", "_NET_WM_STATE", "_NET_WM_ALLOWED_ACTIONS", "WM_STATE"},
           &properties);
  // Command output ends in a newline, which must go before an id can equal m_window in `named`.
  const auto oneLine = [](std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ')
      text.pop_back();
    return text;
  };
  const auto named = [&](const std::string& id) {
    return id == m_window ? "the program's window" : id.empty() ? "none" : id + " '" + m_x->windowName(id) + "'";
  };
  // The long facts first; a cut report keeps the short line at its end.
  std::string text = "its properties: " + oneLine(properties) + "\nwindows:";
  std::istringstream ids(windows);
  for (std::string id; ids >> id;)
    text += " " + named(id) + ";";
  grab("unclosed");
  const bool heard = timesLogged("main window: close requested") > 0;
  text += std::string("\nthe program's window ") + (activated ? "was" : "was not") +
          " activated before the close; the window manager " + (m_x->windowManagerRunning() ? "runs" : "has ended") +
          "; active now: " + named(oneLine(active)) + "; input focus: " + named(oneLine(focus)) + "; the close was " +
          (heard ? "heard" : "not heard") + " by the program";
  // Asks for any close request in the whole log, which tells something new only because the early
  // return below has ruled out an earlier one.
  const auto heardWithin = [&](double seconds) {
    return testsupport::waitFor([&] { return timesLogged("main window: close requested") > 0; }, seconds);
  };
  if (heard)
    return text;
  // A motion over the view wakes a program whose close waits in its
  // queue; only then a second key.
  const Spot centre = viewCentre();
  // Five pixels off the centre, so that the pointer really moves even if a test left it exactly
  // there.
  m_x->moveTo(m_originX + centre.x + 5, m_originY + centre.y + 5);
  if (heardWithin(5.0))
    return text + "; a pointer motion let it through";
  m_x->activate(m_window);
  m_x->key("alt+F4");
  return text + "; a pointer motion did not let it through; a second Alt+F4 was " +
         (heardWithin(10.0) ? "heard" : "not heard either");
}

void PersonFixture::closeAndExpectCleanEnd() {
  // The key goes to whichever window has the focus, so the program's window is activated first;
  // the result is kept for the report.
  const bool activated = m_x->activate(m_window);
  m_x->key("alt+F4");
  const int status = m_korvane->wait(60000);
  if (status == -2000) {
    // The report's probes run before gdb stops and wakes the program; the
    // log and the threads are printed first, the short report last.
    const std::string report = unendedReport(activated);
    ADD_FAILURE() << "the program did not end within 60 s of its close\n" << log() << m_korvane->threadStacks();
    ADD_FAILURE() << report;
    return;
  }
  // These checks do not stop at the first failure, so one run shows a bad exit status and all
  // unexpected lines together.
  EXPECT_EQ(status, 0) << log();
  EXPECT_EQ(qmlWarnings(errors()), std::vector<std::string>{}) << errors();
  EXPECT_EQ(unexpectedErrorLines(errors()), std::vector<std::string>{}) << errors();
  EXPECT_EQ(unexpectedWarningLines(errors()), std::vector<std::string>{}) << errors();
}

} // namespace programrun
