// The region buttons of the FLASH_BUTTONS section: building the list in the
// current language, its defaults and the errors that leave it empty, the
// lookups, and the camera flight and jump to a button's target.

#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemProvider.h"
#include "engine/foundation/math/Pi.h"
#include "engine/foundation/services/InstanceAPIProvider.h"
#include "engine/regions/DynamicRegionsAPI.h"
#include "engine/regions/FlashButtonRegionSelection.h"
#include "engine/regions/tests/RecordingNavigation.h"
#include "engine/regions/tests/RegionsTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Providers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using korvanemath::kPi;
// The index meaning "no region". It comes back from a failed lookup, and as the active region of a
// list that could not be filled at construction.
constexpr unsigned kNone = 0xFFFFFFFFu;

// The keys carry the suffix DE, so these names apply while German is selected, as it is at the
// start of each test here.
const std::string kThreeNames = "FLASH_BUTTONS/NAME_DE_0=Tirol\nFLASH_BUTTONS/NAME_DE_1=Wallis\n"
                                "FLASH_BUTTONS/NAME_DE_2=Dolomiten\n";
const std::string kThreePositions = "FLASH_BUTTONS/FLYTO_POSITION_0=(47.2, 11.4, 3000)\n"
                                    "FLASH_BUTTONS/FLYTO_POSITION_1=(46.1, 7.6, 4000)\n"
                                    "FLASH_BUTTONS/FLYTO_POSITION_2=(46.5, 11.9, 3500)\n";

// Holds what a selection is built from. Declare it before the selection, so that the services and
// folders are destroyed after it.
struct Buttons {
  explicit Buttons(const std::string& settings)
      : folders(settings), languages(regionstest::germanEnglishItalian()),
        navigation(std::make_shared<regionstest::RecordingNavigation>()) {}
  std::unique_ptr<FlashButtonRegionSelection> make() {
    // The dynamic regions service may be null, because the buttons work without calling it.
    return std::make_unique<FlashButtonRegionSelection>(folders.configuration, navigation, nullptr, languages);
  }
  regionstest::ConfiguredFolders folders;
  std::shared_ptr<InternationalizationAPI> languages;
  std::shared_ptr<regionstest::RecordingNavigation> navigation;
};

} // namespace

// Names and positions must be equal in number, here three. An optional list such as the distances
// may be shorter but not longer, so four distances for three names fail as well.
TEST(FlashButtonRegionSelection, BadListsLeaveItEmpty) {
  const struct {
    const char* what;
    std::string settings;
    const char* error;
  } cases[] = {
      {"no names in the language", "FLASH_BUTTONS/NAME_EN_0=Tyrol\n" + kThreePositions, "No FLASH_BUTTONS defined."},
      {"one position for three names", kThreeNames + "FLASH_BUTTONS/FLYTO_POSITION_0=(47.2, 11.4, 3000)\n",
       "Flash button INI settings have different group sizes."},
      {"four distances", kThreeNames + kThreePositions + "FLASH_BUTTONS/FLYTO_DISTANCE_0=10\nFLASH_BUTTONS/FLYTO_DISTANCE_1=10\n"
                                 "FLASH_BUTTONS/FLYTO_DISTANCE_2=10\nFLASH_BUTTONS/FLYTO_DISTANCE_3=10\n",
       "Flash button INI settings have different group sizes."},
  };
  for (const auto& c : cases) {
    Buttons buttons(c.settings);
    std::unique_ptr<FlashButtonRegionSelection> selection;
    // The counts are copied out so that the expectations run after the capture has ended.
    std::size_t errors = 0, initializing = 0;
    {
      testsupport::LogCapture log;
      selection = buttons.make();
      errors = log.count(c.error);
      initializing = log.count("Error initializing regions.");
    }
    EXPECT_EQ(selection->getRegionCount(), 0u) << c.what;
    EXPECT_EQ(errors, 1u) << c.what;
    EXPECT_EQ(initializing, 1u) << c.what;
    EXPECT_EQ(selection->getActiveRegion(), kNone) << c.what;
  }
}

// With only names and positions given, the remaining values take defaults: distance 500, pitch 0,
// no backing off. The loop runs without and with FLYTO_ROTATION_FIX, because that flag changes the
// default heading from -pi to 0.
TEST(FlashButtonRegionSelection, DefaultsFillTheRegions) {
  for (bool fix : {false, true}) {
    Buttons buttons(kThreeNames + kThreePositions + "FLASH_BUTTONS/INTERNAL_NAME_0=tirol\n" +
                    "FLASH_BUTTONS/IMAGE_0=a.png\nFLASH_BUTTONS/IMAGE_1=b.png\nFLASH_BUTTONS/IMAGE_EN_0=en.png\n" +
                    (fix ? "FLASH_BUTTONS/FLYTO_ROTATION_FIX=1\n" : ""));
    auto selection = buttons.make();
    ASSERT_EQ(selection->getRegionCount(), 3u);
    EXPECT_EQ(selection->getActiveRegion(), 0u);
    for (const auto& region : selection->getRegions()) {
      EXPECT_EQ(region.distance, 500);
      EXPECT_EQ(region.pitch, 0);
      EXPECT_DOUBLE_EQ(region.heading, fix ? 0 : -kPi);
      EXPECT_FALSE(region.adjustWithDistance);
    }
    EXPECT_EQ(selection->getRegionName(1), "Wallis");
    // No German images: the plain list, one short.
    EXPECT_EQ(selection->getRegionImage(0), "a.png");
    EXPECT_EQ(selection->getRegionImage(2), "");
    EXPECT_EQ(selection->getInternalName(0), "tirol");
    // Only index 0 has an internal name; the others fall back to their display name.
    EXPECT_EQ(selection->getInternalName(2), "Dolomiten");
    // The third number of a position is its height and ends up in z.
    EXPECT_EQ(selection->getRegions()[2].position.z, 3500);
  }
}

// The comparison is exact: an internal name is not found, and neither is a display name in other
// case.
TEST(FlashButtonRegionSelection, LooksUpByDisplayNameOnly) {
  Buttons buttons(kThreeNames + kThreePositions + "FLASH_BUTTONS/INTERNAL_NAME_1=valais\n");
  auto selection = buttons.make();
  EXPECT_EQ(selection->getRegionIndex("Wallis"), 1u);
  EXPECT_TRUE(selection->hasRegion("Dolomiten"));
  EXPECT_EQ(selection->getRegionIndex("valais"), kNone);
  EXPECT_FALSE(selection->hasRegion("wallis"));
}

TEST(FlashButtonRegionSelection, IndicesPastTheEndChangeNothing) {
  Buttons buttons(kThreeNames + kThreePositions);
  auto selection = buttons.make();
  // Index 2 is the last valid one of three, so 3 is the first that must be refused.
  selection->activateRegion(2);
  testsupport::LogCapture log;
  selection->activateRegion(3);
  EXPECT_EQ(selection->getActiveRegion(), 2u);
  EXPECT_EQ(selection->getRegionName(3), "");
  selection->flyToRegion(3);
  selection->jumpToRegion(3);
  EXPECT_TRUE(buttons.navigation->calls.empty());
  // Four calls with index 3 were made: activating, asking for the name, flying and jumping. Each
  // logs the failed condition once.
  EXPECT_EQ(log.count("Failed condition: regionIndex < m_Regions.size()"), 4u);
  GeodCoordT<double> anywhere(0, 0);
  // The coordinates play no part: for a point far from the three places the answer is still the
  // active region.
  EXPECT_EQ(selection->getRegionAt(anywhere), 2u);
}

// Selecting a language rebuilds the list at once, without a new selection object. English has no
// names, and Italian has one name for three positions, so both leave it empty; going back to
// German restores all three.
TEST(FlashButtonRegionSelection, ALanguageWithoutNamesEmptiesTheList) {
  Buttons buttons(kThreeNames + kThreePositions + "FLASH_BUTTONS/NAME_IT_0=Tirolo\n");
  auto selection = buttons.make();
  selection->activateRegion(1);
  testsupport::LogCapture log;
  buttons.languages->selectLanguage("en");
  EXPECT_EQ(selection->getRegionCount(), 0u);
  // Emptying the list does not reset the active index, so it may point past the end. Check the
  // count before using it.
  EXPECT_EQ(selection->getActiveRegion(), 1u);
  buttons.languages->selectLanguage("it");
  EXPECT_EQ(log.count("Flash button INI settings have different group sizes."), 1u);
  buttons.languages->selectLanguage("de");
  EXPECT_EQ(selection->getRegionCount(), 3u);
}

// The settings are in degrees and the camera takes radians: heading 90 becomes 1.571 and pitch -30
// becomes -0.5236. The distance of 800 reaches the flight only, since backing off is not switched
// on for the jump.
TEST(FlashButtonRegionSelection, FliesAndJumpsToTheTarget) {
  Buttons buttons(kThreeNames + kThreePositions + "FLASH_BUTTONS/FLYTO_DISTANCE_0=800\n" +
                  "FLASH_BUTTONS/FLYTO_ROTATION_0=(0, -30, 90)\n" + "FLASH_BUTTONS/FLYTO_ROTATION_FIX=1\n");
  auto selection = buttons.make();
  selection->flyToRegion(0);
  selection->jumpToRegion(0);
  EXPECT_EQ(buttons.navigation->calls,
            (std::vector<std::string>{"flyTo 47.2 11.4 3000 800", "setCamera 47.2 11.4 3000 1.571 -0.5236"}));
}

// A flight takes the place's height and the region's distance whatever
// the rotation and the jumps' back-off flag say: those are a jump's alone.
TEST(FlashButtonRegionSelection, AFlightTakesNeitherTheRotationNorTheBackOff) {
  // Only region 1 has the distance 800, so a wrong index or a fall back to the default of 500
  // would show in the recorded call.
  Buttons buttons(kThreeNames + kThreePositions +
                  "FLASH_BUTTONS/FLYTO_DISTANCE_0=500\nFLASH_BUTTONS/FLYTO_DISTANCE_1=800\n"
                  "FLASH_BUTTONS/FLYTO_DISTANCE_2=500\nFLASH_BUTTONS/ADJUST_POSITION_WITH_DISTANCE=1\n"
                  "FLASH_BUTTONS/FLYTO_ROTATION_1=(10, -30, 90)\nFLASH_BUTTONS/FLYTO_ROTATION_FIX=1\n");
  auto selection = buttons.make();
  selection->flyToRegion(1);
  EXPECT_EQ(buttons.navigation->calls, std::vector<std::string>{"flyTo 46.1 7.6 4000 800"});
}

// The jump makes two calls, and the second hands over a camera moved back against its viewing
// direction by the region's distance.
TEST(FlashButtonRegionSelection, AJumpBacksOffAlongTheViewWhenAsked) {
  Buttons buttons(kThreeNames + kThreePositions + "FLASH_BUTTONS/ADJUST_POSITION_WITH_DISTANCE=1\n");
  const Vector3<double> eye(1000, 2000, 3000);
  // The view is level and points along +y. The point looked at is 100 away, which must not matter:
  // only the direction counts.
  buttons.navigation->camera.setLookAt(eye, Vector3<double>(1000, 2100, 3000), Vector3<double>(0, 0, 1));
  auto selection = buttons.make();
  selection->jumpToRegion(1);
  ASSERT_EQ(buttons.navigation->calls.size(), 2u);
  EXPECT_EQ(buttons.navigation->calls[1], "setCamera(camera)");
  const Vector3<double> position = buttons.navigation->camera.getPosition();
  EXPECT_NEAR(position.x, 1000, 1e-6);
  // No distance is configured, so the default applies: 2000 - 500 = 1500. The other two
  // coordinates stay, because the view has no x or z part.
  EXPECT_NEAR(position.y, 1500, 1e-6);
  EXPECT_NEAR(position.z, 3000, 1e-6);
}

// Starts the selection through its provider, which must lease all four services from the manager.
TEST(FlashButtonRegionSelection, ProviderLeasesItsFourServices) {
  Buttons buttons(kThreeNames + kThreePositions);
  // The start from providers of the test's own: one made earlier in the
  // process keeps its service.
  testsupport::Providers providers;
  providers.add<InstanceAPIProvider<ConfigurationAPI>>("ConfigurationAPI", "test", buttons.folders.configuration);
  // Held for its lifetime only: no button operation calls it.
  providers.add<InstanceAPIProvider<DynamicRegionsAPI>>("DynamicRegionsAPI", "test", nullptr);
  providers.add<InstanceAPIProvider<NavigationAPI>>("NavigationAPI", "test", buttons.navigation);
  providers.add<InstanceAPIProvider<InternationalizationAPI>>("InternationalizationAPI", "test", buttons.languages);
  providers.add<FlashButtonRegionSelectionProvider>();
  std::unique_ptr<SubsystemManager> manager = providers.createSubsystemManager();
  ASSERT_TRUE(manager->startupSubsystem("RegionSelectionAPI"));
  auto selection = manager->leaseAPI<RegionSelectionAPI>();
  // Three regions prove that the configuration and the language service arrived; the flight below
  // proves the same for navigation.
  EXPECT_EQ(selection->getRegionCount(), 3u);
  selection->flyToRegion(2);
  EXPECT_EQ(buttons.navigation->calls, std::vector<std::string>{"flyTo 46.5 11.9 3500 500"});
}
