/*
 * Turns parallel lists from the configuration into a vector of regions and moves the camera to
 * them on request. The constructor subscribes to language changes, loads the list for the current
 * language and activates region 0 if that worked; each later language change rebuilds the list
 * through reload. Calls that take an index go through at(), which rejects a bad one, so they
 * return an empty string or do nothing. Activating a region only records its index, while
 * flyToRegion and jumpToRegion are what drive NavigationAPI.
 */
#include "engine/regions/FlashButtonRegionSelection.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/framework/Subsystem.h"
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/i18n/InternationalizationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/ini/IniParameter.h"
#include "engine/foundation/math/Pi.h"
#include "engine/foundation/util/Log.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/regions/DynamicRegionsAPI.h"
#include "engine/render/Camera.h"

#include <cctype>

namespace {

using ini_parameters::IniParameter;

const IniParameter<std::string> SETTING_FLASH_BUTTONS_INTERNAL_NAME("FLASH_BUTTONS/INTERNAL_NAME");
const IniParameter<Vector3<double>> SETTING_FLASH_BUTTONS_FLYTO_POSITION("FLASH_BUTTONS/FLYTO_POSITION");
const IniParameter<Vector3<double>> SETTING_FLASH_BUTTONS_FLYTO_ROTATION("FLASH_BUTTONS/FLYTO_ROTATION",
                                                                         Vector3<double>(0, 0, 0));
const IniParameter<bool> SETTING_FLASH_BUTTONS_FLYTO_ROTATION_FIX("FLASH_BUTTONS/FLYTO_ROTATION_FIX", false);
const IniParameter<float> SETTING_FLASH_BUTTONS_FLYTO_DISTANCE("FLASH_BUTTONS/FLYTO_DISTANCE", 500.0f);

using korvanemath::kPi;
const char* const kIndexCondition = "Failed condition: regionIndex < m_Regions.size()";

} // namespace

FlashButtonRegionSelection::FlashButtonRegionSelection(std::shared_ptr<ConfigurationAPI> configuration,
                                                       std::shared_ptr<NavigationAPI> navigation,
                                                       std::shared_ptr<DynamicRegionsAPI> dynamicRegions,
                                                       std::shared_ptr<InternationalizationAPI> languages)
    : m_configuration(std::move(configuration)), m_dynamicRegions(std::move(dynamicRegions)),
      m_navigation(std::move(navigation)), m_languages(std::move(languages)) {
  m_languageConnection =
      m_languages->connectLanguageChangeSlot([this](const std::string& language) { reload(language); });
  if (reload(m_languages->getCurrentLanguageID()))
    activateRegion(0);
  else
    LOG_ERROR("Error initializing regions.");
}

FlashButtonRegionSelection::~FlashButtonRegionSelection() = default;

// Configuration keys carry the language in upper case: "de" reads FLASH_BUTTONS/NAME_DE. The cast
// to unsigned char is needed because toupper is undefined for negative char values.
bool FlashButtonRegionSelection::reload(const std::string& language) {
  std::string upper = language;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return initializeRegions(m_configuration->getConfiguration(), upper);
}

bool FlashButtonRegionSelection::initializeRegions(const INIFile& ini, const std::string& upperLanguage) {
  // Cleared before anything is checked, so a failed load leaves no regions rather than those of
  // the previous language. Pointers obtained from at() are invalid from here on.
  m_regions.clear();
  const std::vector<std::string> names = ini.getGroup<std::string>("FLASH_BUTTONS/NAME_" + upperLanguage);
  std::vector<std::string> internalNames = ini.getGroup(SETTING_FLASH_BUTTONS_INTERNAL_NAME, 0);
  const std::vector<Vector3<double>> positions = ini.getGroup(SETTING_FLASH_BUTTONS_FLYTO_POSITION, 0);
  const auto count = static_cast<unsigned>(positions.size());
  const std::vector<Vector3<double>> rotations = ini.getGroup(SETTING_FLASH_BUTTONS_FLYTO_ROTATION, count);
  const bool rotationFix = ini.get(SETTING_FLASH_BUTTONS_FLYTO_ROTATION_FIX);
  // The internal names are optional. The list is cut or padded to the number of names and gaps
  // take the display name: names A, B, C with the single internal name x give x, B, C.
  internalNames.resize(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    if (internalNames[i].empty())
      internalNames[i] = names[i];
  std::vector<std::string> images = ini.getGroup<std::string>("FLASH_BUTTONS/IMAGE_" + upperLanguage);
  // The general images serve only when the language has none at all; the two lists are never
  // merged entry by entry.
  if (images.empty())
    images = ini.getGroup<std::string>("FLASH_BUTTONS/IMAGE");
  const bool adjust = ini.getBool("FLASH_BUTTONS/ADJUST_POSITION_WITH_DISTANCE", false);
  const std::vector<float> distances = ini.getGroup(SETTING_FLASH_BUTTONS_FLYTO_DISTANCE, count);

  if (names.empty()) {
    LOG_ERROR("No FLASH_BUTTONS defined.");
    return false;
  }
  // Entries are matched by index, so a position, rotation or distance list of another length would
  // attach values to the wrong button. The whole list is refused instead.
  if (positions.size() != names.size() || rotations.size() != names.size() || distances.size() != names.size()) {
    LOG_ERROR("Flash button INI settings have different group sizes.");
    return false;
  }
  // Missing images become empty strings. Surplus ones stay in the list but are not read, since the
  // loop below stops at the number of names.
  if (images.size() < names.size())
    images.resize(names.size());
  // Unless the fix setting is on, headings are turned by half a circle. A z of 90 degrees gives
  // pi/2 - pi = -pi/2 without the fix and pi/2 with it.
  const double headingOffset = rotationFix ? 0.0 : kPi;
  for (std::size_t i = 0; i < names.size(); ++i) {
    Region region;
    region.name = names[i];
    region.image = images[i];
    region.internalName = internalNames[i];
    region.position = positions[i];
    region.distance = distances[i];
    // Rotations are configured in degrees, with pitch in y and heading in z, and stored in
    // radians: a y of 45 becomes pi/4.
    region.pitch = rotations[i].y * kPi / 180.0;
    region.heading = rotations[i].z * kPi / 180.0 - headingOffset;
    region.adjustWithDistance = adjust;
    LOG_INFO(50, "Adding region " << region.name);
    m_regions.push_back(region);
  }
  return true;
}

// Gives null for an index out of range, including the 0xFFFFFFFF that stands for no region. The
// pointer goes into m_regions and holds only until the next reload.
const FlashButtonRegionSelection::Region* FlashButtonRegionSelection::at(unsigned index) const {
  if (index >= m_regions.size()) {
    LOG_ERROR(kIndexCondition);
    return nullptr;
  }
  return &m_regions[index];
}

std::string FlashButtonRegionSelection::getRegionName(unsigned index) const {
  const Region* region = at(index);
  return region ? region->name : std::string();
}

std::string FlashButtonRegionSelection::getRegionImage(unsigned index) const {
  const Region* region = at(index);
  return region ? region->image : std::string();
}

std::string FlashButtonRegionSelection::getInternalName(unsigned index) const {
  const Region* region = at(index);
  return region ? region->internalName : std::string();
}

// The position is neither read nor changed; the answer is the index of the active region, or
// 0xFFFFFFFF before any activation.
unsigned FlashButtonRegionSelection::getRegionAt(GeodCoordT<double>&) const { return m_activeRegion; }

// A bad index is logged and leaves the previous active region in place. The camera does not move.
void FlashButtonRegionSelection::activateRegion(unsigned index) {
  if (at(index))
    m_activeRegion = index;
}

bool FlashButtonRegionSelection::hasRegion(const std::string& name) const {
  // The not-found value 0xFFFFFFFF becomes -1 as an int, so the sign tells whether the name was
  // found.
  return static_cast<int>(getRegionIndex(name)) >= 0;
}

// Compares the display name, which depends on the language, and not the internal name. With
// duplicates the lowest index wins.
unsigned FlashButtonRegionSelection::getRegionIndex(const std::string& name) const {
  for (unsigned i = 0; i < m_regions.size(); ++i)
    if (m_regions[i].name == name)
      return i;
  return 0xFFFFFFFFu;
}

void FlashButtonRegionSelection::flyToRegion(unsigned index) const {
  const Region* region = at(index);
  if (!region)
    return;
  // A flight ends looking at the place from the region's distance; the
  // rotation and the jump's back-off are a jump's alone.
  m_navigation->flyTo(
      GeodCoordT<float>(static_cast<float>(region->position.x), static_cast<float>(region->position.y)),
      static_cast<float>(region->position.z), static_cast<float>(region->distance), nullptr);
}

void FlashButtonRegionSelection::jumpToRegion(unsigned index) const {
  const Region* region = at(index);
  if (!region)
    return;
  m_navigation->setCamera(
      GeodCoordT<float>(static_cast<float>(region->position.x), static_cast<float>(region->position.y)),
      static_cast<float>(region->position.z), static_cast<float>(region->heading),
      static_cast<float>(region->pitch));
  if (region->adjustWithDistance) {
    // The camera is read back after the first setCamera because its forward vector must already
    // reflect the region's heading and pitch. Moving against that vector keeps the place in view:
    // with forward (1, 0, 0) and distance 500, x = 2000 becomes 1500.
    Camera camera = m_navigation->getCamera();
    camera.setPosition(camera.getPosition() - camera.getForwardVector() * region->distance);
    m_navigation->setCamera(camera);
  }
}

// ---- provider ----

FlashButtonRegionSelectionProvider::FlashButtonRegionSelectionProvider()
    : SubsystemAPIProvider<RegionSelectionAPI>("RegionSelectionAPI", "vanilla") {
  // These names match the four APIs leased in createAPIInstance; a new lease there needs its
  // dependency here.
  addDependency("ConfigurationAPI");
  addDependency("DynamicRegionsAPI");
  addDependency("NavigationAPI");
  addDependency("InternationalizationAPI");
}

bool FlashButtonRegionSelectionProvider::createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                                                           std::shared_ptr<RegionSelectionAPI>& out) {
  return createCatching(subsystem, true, [&] {
    SubsystemManager* manager = subsystem->getManager();
    auto configuration = manager->leaseAPI<ConfigurationAPI>();
    auto dynamicRegions = manager->leaseAPI<DynamicRegionsAPI>();
    auto navigation = manager->leaseAPI<NavigationAPI>();
    auto languages = manager->leaseAPI<InternationalizationAPI>();
    out = std::make_shared<FlashButtonRegionSelection>(configuration, navigation, dynamicRegions, languages);
    return true;
  });
}

void registerRegionSelectionAPIProviders() { static FlashButtonRegionSelectionProvider theRegionSelectionProvider; }
