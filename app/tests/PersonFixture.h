#pragma once
// What every test that drives the real program as a person does stands on:
// an X server of the test's own with a window manager (real pointer and key
// input through xdotool, grabs of the screen), the program's window and
// where it stands, waits for a picture at rest, and a close through the
// window manager that expects a clean end. Grabs of every step go to
// KORVANE_TEST_PNG_DIR when it is set.

#include "ProgramFixture.h"

#include "tests/support/XSession.h"

#include <QImage>
#include <QRect>

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace programrun {

// A place in the window, from its inner top-left corner.
struct Spot {
  int x, y;
};

// The layout of the default interface, in German, at the program's window
// size on a 1280 x 1024 screen. The tool column, top down.
inline const Spot kSearchTool{82, 31};
inline const Spot kRegionsTool{82, 73};
inline const Spot kLayersTool{82, 115};
inline const Spot kTracksTool{82, 157};
inline const Spot kSettingsTool{82, 199};
inline const Spot kScreenshotTool{82, 241};
// A panel that a tool opens, at the column's right.
inline const QRect kPanel(170, 30, 480, 260);
// The first two places of the region panel, below the two regions: on the
// sample, its overview and its summit place.
inline const Spot kFirstPlace{414, 181};
inline const Spot kSecondPlace{414, 226};
// The tracks panel's button that imports a GPX file through a dialog.
inline const Spot kGpxFileButton{483, 110};
// The position read-out at the window's foot: latitude, longitude, height.
inline const QRect kReadout(0, 982, 420, 22);
// A part of the 3D view that no panel or card covers.
inline const QRect kView(680, 200, 580, 700);
// The top of the 3D view, between the tool column's panel and the card of
// what was picked.
inline const QRect kViewTop(680, 10, 280, 30);
// The sample's window, by its title.
inline const std::string kSampleWindow = " - Blanca Peak$";

// The lines of dark text inside `area`, top to bottom, each as the span of
// its ink: a line is a run of pixel rows that hold dark pixels.
std::vector<QRect> textLines(const QImage& picture, const QRect& area);

class PersonFixture : public ProgramFixture {
protected:
  // The places and texts most tests look for are those of the German
  // interface; `programDefault` leaves the language to the program.
  enum class Language { german, programDefault };
  explicit PersonFixture(Needs needs = Needs::sample, Language language = Language::german);

  // Starts the X session and points the program at it, in the language
  // asked for.
  void SetUp() override;
  // Ends the program before the X session it shows on.
  void TearDown() override;

  // Starts the program offline on the sample and waits for its window and
  // its dataset ("viewer: state 4").
  void openSample();
  // Opens the sample and waits for its interface and a first picture at
  // rest: where most tests take their first step.
  void startOnSample();
  // Waits for the program's window, whose title matches `title`; when none
  // comes, says whether the program still runs, with its error lines and
  // its threads. Then finds the window's origin and activates it.
  void waitForProgramWindow(const std::string& title = kSampleWindow);
  // The splash shows in the same window until the first pictures of a
  // dataset or region are drawn. The tool buttons, light and with their
  // names on them, show over its last stage ("Fast fertig"), which can stay
  // for seconds on a busy machine: the interface is there once the splash's
  // dark blue has gone from the top of the view as well (`top`, right of
  // the tool column).
  void waitForInterface();
  void waitForSplashGone(const QRect& top = kViewTop);
  // The splash's dark blue ground: most of the area's pixels are of it.
  static bool splashShows(const QImage& picture, const QRect& area);

  // Waits until two grabs in a row show the same view (or area of the
  // window); the last grab.
  bool steady(QImage* last = nullptr, const QRect& area = kView);
  // Waits until the area of the window differs from `before` by more than
  // `share`.
  bool changes(const QImage& before, const QRect& area, double share = 0.05) const;

  // Waits until a flight has ended: the view and the read-out stay as they
  // are for five seconds. Two equal grabs alone do not say so on a busy
  // machine, where a flight's last frames may come seconds apart; a flight
  // that never rests runs out of the wait. The picture at rest.
  bool flightRests(QImage* landed, double seconds);

  // Writes a walk of 21 points as "walk.gpx": from `lat`, `lon` in steps of
  // `latStep`, `lonStep`, every point at `height`.
  boost::filesystem::path writeWalk(double lat, double lon, double latStep, double lonStep, double height);
  // Opens the tracks panel's file dialog, types `file` into it and returns
  // once the dialog has gone.
  void importThroughDialog(const boost::filesystem::path& file);

  // An area of the window on the screen.
  QRect at(const QRect& inWindow) const { return inWindow.translated(m_originX, m_originY); }
  using ProgramFixture::at;
  void click(const Spot& spot, int button = 1, int repeat = 1) const;
  Spot viewCentre() const { return {kView.center().x(), kView.center().y()}; }

  // A grab, kept as "<test name>-<step>.png".
  QImage grab(const std::string& step) const;

  // How often the log holds `text`.
  std::size_t timesLogged(const std::string& text) const;
  // Closes the window as a person does, through the window manager, and
  // expects a clean end: exit status 0, no QML warning, no error or warning
  // line a start does not always write.
  void closeAndExpectCleanEnd();

  std::unique_ptr<testsupport::XSession> m_x;
  std::unique_ptr<Process> m_korvane;
  std::string m_window;
  int m_originX = 0, m_originY = 0;

private:
  std::string unendedReport(bool activated) const;

  const Language m_language;
};

} // namespace programrun
