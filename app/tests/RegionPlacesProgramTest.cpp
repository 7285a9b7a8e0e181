// The places of the sample's Regions panel, flown to as a person flies: the
// real program on its own X server with a window manager, real clicks, and
// grabs of the screen. The first place, the overview, shows the massif with
// its summits wherever the flight starts from, not a patch of bare ground.

#include "PersonFixture.h"

#include "tests/support/XSession.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <string>

using programrun::kPanel;
using programrun::kReadout;
using programrun::kRegionsTool;
using programrun::kView;
using programrun::Spot;

namespace {

// The sample's first two places (PersonFixture.h).
const Spot& kOverviewPlace = programrun::kFirstPlace;
const Spot& kSummitPlace = programrun::kSecondPlace;
// The whole 3D view beside the tool column, below the window's top row.
const QRect kWholeView(170, 30, 1100, 940);

class RegionPlacesProgramTest : public programrun::PersonFixture {
protected:
  RegionPlacesProgramTest() { m_needsTestHooks = false; }

  // Opens the Regions panel, clicks a place in it and waits until the
  // flight there has ended: the panel closes, and the view and its read-out
  // rest. The picture at rest.
  QImage flyToPlace(const Spot& place, const std::string& step) {
    QImage before;
    EXPECT_TRUE(steady(&before));
    click(kRegionsTool);
    EXPECT_TRUE(changes(before, kPanel, 0.2)) << "no region panel";
    const QImage open = grab(step + "-panel");
    click(place);
    EXPECT_TRUE(changes(open, kPanel, 0.2)) << "the region panel stayed open over the flight";
    EXPECT_TRUE(flightRests(nullptr, 120.0)) << "the flight to " << step << " never came to rest";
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
  ASSERT_NO_FATAL_FAILURE(startOnSample());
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
