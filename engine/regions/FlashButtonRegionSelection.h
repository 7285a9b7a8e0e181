/*
 * Offers a list of named places by index and moves the camera to them through NavigationAPI.
 * reload picks the language and calls initializeRegions, which replaces the whole list, so indices
 * and references taken earlier may no longer fit afterwards. The active region is kept as an index
 * beside the list.
 */
#pragma once
// The region buttons read from the FLASH_BUTTONS section of the dataset
// configuration, again on every language change.
//
// Threads: no locks (see RegionSelectionAPI).

#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/foundation/math/Vector.h"
#include "engine/regions/RegionSelectionAPI.h"

#include <boost/signals2/connection.hpp>

#include <memory>
#include <string>
#include <vector>

class ConfigurationAPI;
class DynamicRegionsAPI;
class INIFile;
class InternationalizationAPI;
class NavigationAPI;

class FlashButtonRegionSelection : public RegionSelectionAPI {
public:
  // One button with its camera target. initializeRegions sets every field, so the defaults here
  // apply only to a Region built elsewhere.
  struct Region {
    std::string name;
    std::string image;
    std::string internalName;
    Vector3<double> position; // latitude, longitude in degrees; height
    double distance = 500;
    double pitch = 0;   // radians
    double heading = 0; // radians, offset applied
    bool adjustWithDistance = false;
  };

  // A list that cannot be built is logged and left empty.
  FlashButtonRegionSelection(std::shared_ptr<ConfigurationAPI> configuration, std::shared_ptr<NavigationAPI> navigation,
                             std::shared_ptr<DynamicRegionsAPI> dynamicRegions,
                             std::shared_ptr<InternationalizationAPI> languages);
  ~FlashButtonRegionSelection() override;
  // Not copyable: the language slot captures this, and a copy would have no slot of its own.
  FlashButtonRegionSelection(const FlashButtonRegionSelection&) = delete;
  FlashButtonRegionSelection& operator=(const FlashButtonRegionSelection&) = delete;

  unsigned getRegionCount() const override { return static_cast<unsigned>(m_regions.size()); }
  std::string getRegionName(unsigned index) const override;
  std::string getRegionImage(unsigned index) const override;
  std::string getInternalName(unsigned index) const override;
  unsigned getActiveRegion() const override { return m_activeRegion; }
  unsigned getRegionAt(GeodCoordT<double>& position) const override;
  void activateRegion(unsigned index) override;
  bool hasRegion(const std::string& name) const override;
  unsigned getRegionIndex(const std::string& name) const override;
  void flyToRegion(unsigned index) const override;
  void jumpToRegion(unsigned index) const override;

  // Takes the language ID in any case and upper-cases it for the key lookup. False means the list
  // is now empty.
  bool reload(const std::string& language);
  // Expects the language already in upper case, as it is appended to the key names unchanged.
  bool initializeRegions(const INIFile& configuration, const std::string& upperLanguage);
  // The reference stays bound to the live vector, whose elements are replaced on a language
  // change.
  const std::vector<Region>& getRegions() const { return m_regions; }

private:
  const Region* at(unsigned index) const;

  std::shared_ptr<ConfigurationAPI> m_configuration;
  std::shared_ptr<DynamicRegionsAPI> m_dynamicRegions;
  std::shared_ptr<NavigationAPI> m_navigation;
  std::shared_ptr<InternationalizationAPI> m_languages;
  std::vector<Region> m_regions;
  // Before any region was activated: none.
  unsigned m_activeRegion = 0xFFFFFFFFu;
  // Declared last so that it is destroyed first: the slot is disconnected while the regions and
  // the APIs it uses still exist.
  boost::signals2::scoped_connection m_languageConnection;
};

class FlashButtonRegionSelectionProvider : public SubsystemAPIProvider<RegionSelectionAPI> {
public:
  FlashButtonRegionSelectionProvider();

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem> subsystem, std::shared_ptr<RegionSelectionAPI>& out) override;
};

// Registers the provider with the service framework once.
void registerRegionSelectionAPIProviders();
