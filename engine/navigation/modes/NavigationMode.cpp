/*
 * Supplies the defaults and shared arithmetic that concrete camera modes build on. initialize
 * loads the speed settings; getAxis and getSpeedAtHeight later turn input and height into speeds
 * with them, and getFrameTime gives the time step. Camera, input and listener access goes through
 * m_manager. The height function and global factor are static, so the latest initialize call sets
 * them for all modes, while axis factors and ignored devices belong to one object.
 */
#include "engine/navigation/modes/NavigationMode.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/navigation/modes/NavigationHost.h"
#include "engine/navigation/modes/NavigationModeSettingNames.h"
#include "engine/render/Camera.h"

#include <algorithm>

double NavigationMode::HSpeed_Min_Height = 0.0;
double NavigationMode::HSpeed_Max_Height = 0.0;
double NavigationMode::HSpeed_Min_Speed = 0.0;
double NavigationMode::HSpeed_Max_Speed = 0.0;
int NavigationMode::HSpeed_HeightFuncDegree = 0;
double NavigationMode::Speed_GlobalFactor = 1.0;

NavigationMode::NavigationMode(NavigationHost* manager, std::string name)
    : m_manager(manager), m_name(std::move(name)) {}

bool NavigationMode::supportsInputDevice(const std::string& device) {
  return m_ignoredInputDevices.count(device) == 0;
}

void NavigationMode::initialize(const INIFile& configuration) {
  HSpeed_Max_Height = double(configuration.get(SETTING_HEIGHTFUNC_MAX_SPEED_AT));
  HSpeed_Min_Height = double(configuration.get(SETTING_HEIGHTFUNC_MIN_SPEED_AT));
  HSpeed_Max_Speed = double(configuration.get(SETTING_HEIGHTFUNC_MAX_SPEED));
  HSpeed_Min_Speed = double(configuration.get(SETTING_HEIGHTFUNC_MIN_SPEED));
  HSpeed_HeightFuncDegree = configuration.get(SETTING_HEIGHTFUNC_DEGREE);
  Speed_GlobalFactor = double(configuration.get(SETTING_GLOBAL_SPEED_FACTOR));

  readSpeedFactors(configuration, m_name);
  // Read second, so factors listed for NM_POI replace those from this mode's own group, axis by
  // axis.
  if (m_name == "NM_SKYLINEPOI")
    readSpeedFactors(configuration, "NM_POI");
  for (const std::string& device :
       configuration.getGroup<std::string>(m_name + "/IGNORE_INPUT_DEVICE"))
    m_ignoredInputDevices.insert(device);
}

// Fills the factors from axis 0 upward. A short list leaves the remaining axes unchanged; surplus
// entries are logged and dropped, which keeps the writes inside the array.
void NavigationMode::readSpeedFactors(const INIFile& configuration, const std::string& prefix) {
  const std::vector<float> factors = configuration.getGroup<float>(prefix + "/SPEED");
  if (factors.size() > std::size_t(InputDeviceState::AxisCount))
    LOG_WARNING(10, prefix << "/SPEED lists " << factors.size() << " factors; only the first "
                           << InputDeviceState::AxisCount << " are used");
  const std::size_t count = std::min(factors.size(), std::size_t(InputDeviceState::AxisCount));
  for (std::size_t i = 0; i < count; ++i)
    m_axisSpeedFactors[i] = double(factors[i]);
}

bool NavigationMode::enable(bool) { return true; }

bool NavigationMode::enable2DNavigation(bool) { return false; }

void NavigationMode::disable(bool) {}

void NavigationMode::setCamera(Vector3<double> position, Vector3<double> target,
                               Vector3<double> up) {
  m_manager->getCamera().setLookAt(position, target, up);
}

void NavigationMode::flyTo(GeodCoordT<double>, double, double, bool) {}

// A null mode is ignored; otherwise the work is left to the manager's mode switch.
void NavigationMode::resetPitch(NavigationMode* mode) {
  if (mode)
    m_manager->setNavigationMode(mode, false, true);
}

double NavigationMode::getFrameTime() {
  // Converts milliseconds to seconds: 40 gives 0.04. After a long pause, say 900, the cap of 0.25
  // prevents one huge step.
  return std::min(double(m_manager->getTimeSinceRedraw()) / 1000.0, 0.25);
}

double NavigationMode::getAxis(GenericInputDevice::AxisID id) {
  // The id indexes m_axisSpeedFactors, so one outside the array has to be turned away first.
  if (int(id) < 0 || int(id) >= InputDeviceState::AxisCount)
    return 0.0;
  return double(m_manager->getAxisSum(id)) * (m_axisSpeedFactors[id] * Speed_GlobalFactor);
}

double NavigationMode::getSpeedAtHeight(double height) {
  // Position of the height between the two configured heights, which must differ. It is not
  // limited to 0..1; the clamp at the end bounds the speed.
  const double t = (height - HSpeed_Min_Height) / (HSpeed_Max_Height - HSpeed_Min_Height);
  double s = HSpeed_Min_Speed + (HSpeed_Max_Speed - HSpeed_Min_Speed) * t;
  // Squares degree - 1 times. With speeds 1 to 100 and t = 0.05, s is 5.95; degree 2 makes it
  // about 35.4, and degree 3 about 1253, which is clamped to 100.
  for (int i = 1; i < HSpeed_HeightFuncDegree; ++i)
    s = s * s;
  return std::max(std::min(s, HSpeed_Max_Speed), HSpeed_Min_Speed);
}

void NavigationMode::registerMultiTouchGestureListener(MultiTouchGestureListener* listener) {
  m_manager->registerMultiTouchGestureListener(listener);
}

void NavigationMode::unregisterMultiTouchGestureListener(MultiTouchGestureListener* listener) {
  m_manager->unregisterMultiTouchGestureListener(listener);
}

const LegacyCollisionAPI& NavigationMode::getCollisionAPI() const {
  return m_manager->getCollisionAPI();
}
