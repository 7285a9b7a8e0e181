// A track's height profile in the tracks panel, pointed at as a person
// points: the real program on its own X server with a window manager, a GPX
// file imported through the panel's file dialog, real pointer moves over
// the profile, and grabs of the screen. The pointer over the profile marks
// the place of the track on the terrain, whatever heights the file gives.

#include "PersonFixture.h"

#include "tests/support/Wait.h"
#include "tests/support/XSession.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <QRgb>

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

namespace fs = boost::filesystem;
using programrun::kGpxFileButton;
using programrun::kTracksTool;
using programrun::kWaitFactor;

namespace {

// From the window's inner top-left corner, beside the tool column of
// PersonFixture.h: the open panel's column, where the profile stands below
// the track list.
const QRect kPanelColumn(170, 30, 480, 940);
// The 3D view right of the open panel.
const QRect kViewBesidePanel(660, 30, 610, 940);
// The profile's bars, and the colour of its pointer and of the mark on the
// terrain.
bool barColour(QRgb c) { return qAbs(qRed(c) - 0x3c) < 12 && qAbs(qGreen(c) - 0x7a) < 12 && qAbs(qBlue(c) - 0x3c) < 12; }
bool pointedColour(QRgb c) { return qAbs(qRed(c) - 0xff) < 16 && qAbs(qGreen(c) - 0x6a) < 24 && qBlue(c) < 40; }

// The span of the profile's bars in the area; empty without any.
QRect barsIn(const QImage& picture, const QRect& area) {
  const QRect inside = area.intersected(picture.rect());
  QRect bars;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      if (barColour(picture.pixel(x, y)))
        bars |= QRect(x, y, 1, 1);
  return bars;
}

long pointedPixels(const QImage& picture, const QRect& area) {
  const QRect inside = area.intersected(picture.rect());
  long count = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      if (pointedColour(picture.pixel(x, y)))
        ++count;
  return count;
}

class TrackProfileProgramTest : public programrun::PersonFixture {
protected:
  TrackProfileProgramTest() { m_needsTestHooks = false; }

  // A walk east of the summit, every point at `height`, imported through
  // the tracks panel's file dialog. In the start view it runs across the
  // terrain right of the open panel.
  void importWalk(double height) {
    const fs::path walk = writeWalk(37.575, -105.47, -0.00175, 0.001, height);
    click(kTracksTool);
    ASSERT_NO_FATAL_FAILURE(importThroughDialog(walk));
  }

  // The walk is imported; its profile shows in the panel. With
  // the pointer away from the profile the view holds no mark; over the
  // profile a mark stands on the terrain beside the panel, moves with the
  // pointer along the profile, and goes when the pointer leaves. The walk's
  // heights lie far below the terrain, on it, or far above it: the mark
  // stands on the ground in each case.
  void pointAtTheProfileOfAWalkAt(double height) {
    ASSERT_NO_FATAL_FAILURE(startOnSample());
    ASSERT_NO_FATAL_FAILURE(importWalk(height));
    QRect bars;
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
          bars = barsIn(m_x->grab(), at(kPanelColumn));
          return bars.width() > 100;
        },
        60.0 * kWaitFactor))
        << "the walk's profile never showed";
    QImage listed;
    ASSERT_TRUE(steady(&listed, kViewBesidePanel));
    grab("profile");
    EXPECT_EQ(pointedPixels(listed, at(kViewBesidePanel)), 0);

    // Along the profile's last part, as a person moves across it (the
    // walk's end lies in the open, its start behind a ridge): the mark
    // stands in the view and follows the pointer.
    const int y = bars.bottom() - 3;
    m_x->moveTo(bars.left() + bars.width() * 3 / 4 - 20, y);
    m_x->moveTo(bars.left() + bars.width() * 3 / 4, y);
    QImage first;
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
          first = m_x->grab();
          return pointedPixels(first, at(kViewBesidePanel)) > 20;
        },
        30.0 * kWaitFactor))
        << "no mark on the terrain";
    grab("pointed");
    m_x->moveTo(bars.left() + bars.width() * 19 / 20, y);
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
          const QImage now = m_x->grab();
          return pointedPixels(now, at(kViewBesidePanel)) > 20 &&
                 testsupport::changedShare(first, now, at(kViewBesidePanel)) > 0.0001;
        },
        30.0 * kWaitFactor))
        << "the mark did not follow the pointer";
    grab("pointed-further");

    // Off the profile, over the view: the mark goes.
    const QRect view = at(kViewBesidePanel);
    m_x->moveTo(view.center().x(), view.center().y());
    EXPECT_TRUE(testsupport::waitFor([&] { return pointedPixels(m_x->grab(), at(kViewBesidePanel)) == 0; },
                                     30.0 * kWaitFactor))
        << "the mark stays after the pointer left the profile";
    closeAndExpectCleanEnd();
  }
};

} // namespace

TEST_F(TrackProfileProgramTest, AWalkUnderTheTerrainIsMarkedOnTheGround) { pointAtTheProfileOfAWalkAt(1000); }

TEST_F(TrackProfileProgramTest, AWalkNearTheGroundIsMarkedOnIt) { pointAtTheProfileOfAWalkAt(3600); }

TEST_F(TrackProfileProgramTest, AWalkHighAboveTheTerrainIsMarkedOnTheGround) { pointAtTheProfileOfAWalkAt(7000); }
