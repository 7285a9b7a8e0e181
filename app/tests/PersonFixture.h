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

// The layout of the default interface at the program's window size on a
// 1280 x 1024 screen: the search tool, first in the tool column, and a part
// of the 3D view that no panel or card covers.
inline const Spot kSearchTool{82, 31};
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
