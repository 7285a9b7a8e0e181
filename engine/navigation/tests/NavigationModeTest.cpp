// The mode base: speed factors and ignored devices from the configuration,
// the height-dependent speed function, frame time and scaled axes.

#include "engine/navigation/input/MouseInputDevice.h"
#include "engine/navigation/modes/NavigationModeSettingNames.h"
#include "engine/navigation/tests/NavigationFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using namespace navtest;

namespace {

// The counters belong to the test object while the NavigationFixture is a local of the test body,
// so the counters outlive the modes that write to them, even from a mode's destructor.
struct ModeBase : ::testing::Test {
  // Hands the manager a bare new pointer and returns the same pointer for the test to query; the
  // tests never delete it. The name matters, because it selects the settings section that the mode
  // reads.
  ScriptedMode* registerMode(NavigationFixture& f, const std::string& name) {
    auto* mode = new ScriptedMode(&f.manager(), name, counters);
    f.manager().registerNavigationMode(mode);
    return mode;
  }
  ScriptedMode::Counters counters;
};

} // namespace

// getSpeedAtHeight takes only a height and no mode object, so the settings reach it through state
// set up beforehand. The fixture and a mode must therefore exist before the question is asked.
TEST_F(ModeBase, SpeedAtHeightFollowsTheConfiguredFunction) {
  struct Case {
    const char* settings;
    double height, expected;
  };
  // With no settings the speed runs from 0.1 at 1000 to 1.0 at 10000 and is held flat outside. At
  // 5500 it is 0.1 + 0.5 * 0.9 = 0.55. Degree 2 squares that: 0.55 * 0.55 = 0.3025. Degree 3 is
  // expected to answer the minimum, 0.1, and not a cube. In the last row the range is 0 to 100 and
  // the top speed 2, so 50 gives 0.1 + 0.5 * 1.9 = 1.05.
  const Case cases[] = {
      {"", 500.0, 0.1},     {"", 1000.0, 0.1},  {"", 5500.0, 0.55},  {"", 10000.0, 1.0},
      {"", 20000.0, 1.0},   {"HEIGHTFUNC_DEGREE=3\n", 5500.0, 0.1},
      {"HEIGHTFUNC_DEGREE=2\n", 5500.0, 0.3025},
      {"HEIGHTFUNC_DEGREE=2\n", 9100.0, 0.8281},
      {"HEIGHTFUNC_MIN_SPEED_AT=0\nHEIGHTFUNC_MAX_SPEED_AT=100\nHEIGHTFUNC_MAX_SPEED=2\n", 50.0,
       1.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.settings << " at " << c.height);
    NavigationFixture f(c.settings);
    registerMode(f, "Probe");
    EXPECT_NEAR(NavigationMode::getSpeedAtHeight(c.height), c.expected, 1e-6);
  }
}

TEST_F(ModeBase, SpeedListsSetTheFirstAxesAndLeaveTheRest) {
  struct Case {
    const char* settings;
    std::vector<double> factors;
  };
  // A bare SPEED counts as the first entry. A list ends at its first gap, so with SPEED_1 absent
  // SPEED_2 is not read and the third axis keeps 1. Entries beyond the seventh axis are dropped.
  const Case cases[] = {
      {"", {1, 1, 1, 1, 1, 1, 1}},
      {"[NM_FLYTO]\nSPEED_0=2\nSPEED_1=3\n", {2, 3, 1, 1, 1, 1, 1}},
      {"[NM_FLYTO]\nSPEED=2\n", {2, 1, 1, 1, 1, 1, 1}},
      {"[NM_FLYTO]\nSPEED_0=2\nSPEED_2=3\n", {2, 1, 1, 1, 1, 1, 1}},
      {"[NM_FLYTO]\nSPEED_0=1\nSPEED_1=2\nSPEED_2=3\nSPEED_3=4\nSPEED_4=5\nSPEED_5=6\n"
       "SPEED_6=7\nSPEED_7=8\nSPEED_8=9\n",
       {1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    NavigationFixture f(c.settings);
    ScriptedMode* mode = registerMode(f, "NM_FLYTO");
    for (int axis = 0; axis < 7; ++axis)
      EXPECT_EQ(mode->getAxisSpeedFactor(axis), c.factors[std::size_t(axis)]) << axis;
  }
}

TEST_F(ModeBase, TheSkylineModeAlsoTakesThePoiSpeeds) {
  // The NM_POI list is laid over the mode's own: its single entry replaces 2 with 5 on axis 0, and
  // axis 1 keeps 3 because NM_POI names no second speed.
  NavigationFixture f("[NM_SKYLINEPOI]\nSPEED_0=2\nSPEED_1=3\n[NM_POI]\nSPEED_0=5\n");
  ScriptedMode* mode = registerMode(f, "NM_SKYLINEPOI");
  EXPECT_EQ(mode->getAxisSpeedFactor(0), 5.0);
  EXPECT_EQ(mode->getAxisSpeedFactor(1), 3.0);
}

TEST_F(ModeBase, IgnoredDevicesComeFromTheModesList) {
  // MOUSE stands twice on purpose: a duplicate must neither fail nor end the list, so PAD behind
  // it still counts.
  NavigationFixture f("[NM_FLYTO]\nIGNORE_INPUT_DEVICE_0=MOUSE\nIGNORE_INPUT_DEVICE_1=MOUSE\n"
                      "IGNORE_INPUT_DEVICE_2=PAD\n");
  ScriptedMode* flyTo = registerMode(f, "NM_FLYTO");
  // This mode has no section of its own, so the list of NM_FLYTO must not reach it.
  ScriptedMode* other = registerMode(f, "Other");
  EXPECT_FALSE(flyTo->supportsInputDevice("MOUSE"));
  EXPECT_FALSE(flyTo->supportsInputDevice("PAD"));
  EXPECT_TRUE(flyTo->supportsInputDevice("KEYBOARD"));
  EXPECT_TRUE(other->supportsInputDevice("MOUSE"));
}

TEST_F(ModeBase, FrameTimeIsTheTimeSinceTheLastFrameCappedAtAQuarterSecond) {
  NavigationFixture f;
  ScriptedMode* mode = registerMode(f, "Probe");
  struct Case {
    float pauseMs;
    double seconds;
  };
  // The cap is 0.25 s: a pause of 2000 ms answers 0.25, exactly 250 ms answers the same, and no
  // pause answers 0.
  for (const Case& c : {Case{16.0f, 0.016}, Case{2000.0f, 0.25}, Case{250.0f, 0.25},
                        Case{0.0f, 0.0}}) {
    // The frame comes first because it sets the moment from which the time is measured; only the
    // pause added after it may show in the result, not the frame's own 40 ms.
    f.frame();
    clockMs() += c.pauseMs;
    EXPECT_NEAR(mode->getFrameTime(), c.seconds, 1e-6) << c.pauseMs;
  }
}

TEST_F(ModeBase, AxesAreTheFramesSumsScaledByTheModeAndTheGlobalFactor) {
  NavigationFixture f("GLOBAL_SPEED_FACTOR=3\n[Probe]\nSPEED_0=0.5\n");
  ScriptedMode* mode = registerMode(f, "Probe");
  f.manager().setNavigationMode(mode, false, false);
  double seen = 0.0;
  // Read inside the frame, where the sums are live.
  struct Reader : ScriptedMode {
    using ScriptedMode::ScriptedMode;
    // Replaces the counting version, so the frames of this mode do not raise the updates counter.
    // It writes through the pointer unchecked, so out has to be set before a frame runs.
    void updateCamera() override { *out = getAxis(GenericInputDevice::Axis0); }
    double* out = nullptr;
  };
  auto* reader = new Reader(&f.manager(), "Reader", counters);
  reader->out = &seen;
  f.manager().registerNavigationMode(reader);
  f.manager().setNavigationMode(reader, false, false);
  // The button goes down before the move so that the motion counts as a drag. The 4 units land on
  // axis 0 and wait there until the frame: 4 * 1 * 3 = 12.
  f.navigation->submitMouseButtonEvent(0, 0, NavigationAPI::LeftButton, NavigationAPI::ButtonDown);
  f.navigation->submitMouseMoveEvent(4, 0, 0, 0, 0);
  f.frame();
  // Reader has no list of its own: factor 1, global 3.
  EXPECT_DOUBLE_EQ(seen, 12.0);
  EXPECT_EQ(mode->getAxisSpeedFactor(0), 0.5);
  EXPECT_EQ(mode->getAxis(GenericInputDevice::Axis0), 0.0); // sums are zero between frames
}

TEST_F(ModeBase, ResetPitchSwitchesToTheGivenModeAndIgnoresNull) {
  NavigationFixture f;
  ScriptedMode* a = registerMode(f, "A");
  ScriptedMode* b = registerMode(f, "B");
  f.manager().setNavigationMode(a, false, false);
  // A null target must leave the current mode in place instead of switching to nothing.
  a->resetPitch(nullptr);
  EXPECT_EQ(f.manager().getCurrentNavigationMode(), a);
  a->resetPitch(b);
  EXPECT_EQ(f.manager().getCurrentNavigationMode(), b);
}

TEST_F(ModeBase, TheStartModeIsNamedByTheEngineSettingsNotTheDatasetStore) {
  NavigationFixture f("START_NAVIGATIONMODE=B\n");
  ScriptedMode* a = registerMode(f, "A");
  registerMode(f, "B");
  // The two stores disagree deliberately: the dataset names B and the engine settings name A. The
  // value must be set before initializeNavigationMode, which picks the mode.
  f.settings.setString("START_NAVIGATIONMODE", "A");
  f.manager().initializeNavigationMode();
  EXPECT_EQ(f.manager().getCurrentNavigationMode(), a);
}

// Reading from an empty store shows the default that a key carries with it. The comparisons also
// cover keys of different value types: text, whole numbers and floating point.
TEST(NavigationSettings, KeysCarryTheirDefaults) {
  INIFile empty;
  EXPECT_EQ(empty.get(SETTING_FLYTO_DISTANCE), 500.0f);
  EXPECT_EQ(empty.get(SETTING_START_NAVIGATIONMODE), "NM_POI");
  EXPECT_EQ(empty.get(SETTING_MINIMAL_FRAME_TIME), 40);
  EXPECT_EQ(empty.get(SETTING_NM_FLYTO_SPEED), 6000);
  EXPECT_EQ(empty.get(SETTING_NM_FLYTO_MAX_CLIMB_HEIGHT), 6000.0);
  EXPECT_EQ(empty.get(SETTING_BENCHMARK_STEP_SIZE), 0.04);
  EXPECT_EQ(empty.get(SETTING_NM_FLYTOPOI_MAX_ROTATION_SPEED), 1.5707963267948966);
  // A key inside a section is spelled as section, slash, name.
  EXPECT_EQ(SETTING_FOLLOW_PATH_MIN_SLIDER_DISTANCE.getKey(), "FOLLOW_PATH/MIN_SLIDER_DISTANCE");
  // For this key an empty store has nothing to answer, and get must throw instead of returning an
  // empty path.
  EXPECT_THROW(empty.get(SETTING_BENCHMARK_BENCHMARK_PATH), std::exception);
}
