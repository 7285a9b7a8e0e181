// The places of the sample's Regions panel, flown to as a person flies: the
// real program on its own X server with a window manager, real clicks, and
// grabs of the screen. The first place, the overview, shows the massif with
// its summits wherever the flight starts from, not a patch of bare ground.

#include "PersonFixture.h"

#include "tests/support/Wait.h"
#include "tests/support/XSession.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using programrun::kSampleConfiguration;
using programrun::kView;
using programrun::kWaitFactor;
using programrun::Process;
using programrun::Spot;

namespace {

// The default interface in German at the program's window size on a
// 1280 x 1024 screen, from the window's inner top-left corner: the regions
// tool, and the first two places of its panel, below the two regions.
const Spot kRegionsTool{82, 73};
const Spot kOverviewPlace{414, 181};
const Spot kSummitPlace{414, 226};
// The open panel.
const QRect kPanel(170, 30, 480, 260);
// The position read-out at the window's foot.
const QRect kReadout(0, 982, 420, 22);
// The whole 3D view beside the tool column, below the window's top row.
const QRect kWholeView(170, 30, 1100, 940);

class RegionPlacesProgramTest : public programrun::PersonFixture {
protected:
  RegionPlacesProgramTest() { m_needsTestHooks = false; }

  void startProgram() {
    m_korvane = std::make_unique<Process>(
        KORVANE_PROGRAM, std::vector<std::string>{"--offline", "--configuration-file", kSampleConfiguration}, start(),
        m_stderr);
    ASSERT_NO_FATAL_FAILURE(waitForProgramWindow());
    ASSERT_TRUE(programrun::waitForText(data() / "out.log", "viewer: state 4", 120000)) << log();
    ASSERT_NO_FATAL_FAILURE(waitForInterface());
    ASSERT_TRUE(steady()) << "the first picture never settled";
  }

  // Opens the Regions panel, clicks a place in it and waits until the
  // flight there has ended: the panel closes, and the view and its read-out
  // stay as they are for five seconds (on a busy machine a flight's last
  // frames may come seconds apart, so two equal grabs alone say nothing).
  // The picture at rest.
  QImage flyToPlace(const Spot& place, const std::string& step) {
    QImage before;
    EXPECT_TRUE(steady(&before));
    click(kRegionsTool);
    EXPECT_TRUE(changes(before, kPanel, 0.2)) << "no region panel";
    const QImage open = grab(step + "-panel");
    click(place);
    EXPECT_TRUE(changes(open, kPanel, 0.2)) << "the region panel stayed open over the flight";
    QImage landed;
    const bool rested = testsupport::waitFor(
        [&] {
          if (!steady(&landed))
            return false;
          return testsupport::holdsFor(
              [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                const QImage now = m_x->grab();
                return testsupport::changedShare(landed, now, at(kView)) < 0.002 &&
                       testsupport::changedShare(landed, now, at(kReadout)) < 0.002;
              },
              5.0);
        },
        120.0 * kWaitFactor);
    EXPECT_TRUE(rested) << "the flight to " << step << " never came to rest";
    return grab(step);
  }

  // Pixels of the summit icons' brown slope in the 3D view.
  long summitIconPixels(const QImage& picture) const {
    return programrun::pixelsOf(picture.copy(at(kWholeView)), programrun::summitIconColour);
  }
};

} // namespace

// From the summit place, looking down at the summit from close by, the
// overview flies back out: at rest the massif's summits stand in the
// picture, as in the start view, and the view is not the summit place's.
TEST_F(RegionPlacesProgramTest, TheOverviewPlaceShowsTheMassifWhereverTheFlightStarts) {
  ASSERT_NO_FATAL_FAILURE(startProgram());
  QImage first;
  ASSERT_TRUE(steady(&first));
  grab("start");
  const long atStart = summitIconPixels(first);
  ASSERT_GT(atStart, 40) << "the start view shows no summits";

  const QImage summit = flyToPlace(kSummitPlace, "summit-place");
  ASSERT_FALSE(HasFailure());
  EXPECT_GT(testsupport::changedShare(first, summit, at(kReadout)), 0.01) << "the summit place is the start view";

  const QImage overview = flyToPlace(kOverviewPlace, "overview");
  ASSERT_FALSE(HasFailure());
  EXPECT_GT(testsupport::changedShare(summit, overview, at(kView)), 0.2) << "the overview stayed at the summit";
  // The summits the start view shows, in the picture again: the icons of
  // several, not the one of a summit far off or a patch of bare ground.
  EXPECT_GT(summitIconPixels(overview), atStart / 3) << "the overview shows no massif";
  closeAndExpectCleanEnd();
}
