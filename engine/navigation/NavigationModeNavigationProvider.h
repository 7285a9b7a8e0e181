#pragma once
// The provider of NavigationAPI ("NavigationAPI", flavor "vanilla"). The
// renderer is attached when it has started; it supplies the depth under a
// screen point.

#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/navigation/NavigationAPI.h"

class NavigationModeNavigationProvider : public SubsystemAPIProvider<NavigationAPI> {
public:
  NavigationModeNavigationProvider();
  ~NavigationModeNavigationProvider() override;

  void onSubsystemEvent(std::shared_ptr<Subsystem> subsystem, const std::string& name,
                        Subsystem::SubsystemEvent event) override;

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                         std::shared_ptr<NavigationAPI>& out) override;

private:
  std::weak_ptr<class NavigationModeNavigation> m_navigation;
};

// Constructs the provider on the first call; it lives until the process ends.
void registerNavigationAPIProviders();
