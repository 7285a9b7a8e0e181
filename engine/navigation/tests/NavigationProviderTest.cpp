// The navigation service's provider inside the service framework.

#include "engine/foundation/config/ConfigurationAPIProvider.h"
#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemParameters.h"
#include "engine/foundation/framework/SubsystemProviderRegistry.h"
#include "engine/foundation/framework/SubsystemStartupJob.h"
#include "engine/foundation/ini/EncipheredIni.h"
#include "engine/foundation/services/DisplayInformationAPI.h"
#include "engine/foundation/services/InstanceAPIProvider.h"
#include "engine/foundation/util/NdCrypt.h"
#include "engine/geodata/geo/GeographyAPIProvider.h"
#include "engine/navigation/NavigationModeNavigationProvider.h"
#include "engine/navigation/collision/LegacyCollisionAPIProvider.h"
#include "engine/navigation/tests/NavigationFixture.h"
#include "tests/support/Providers.h"

#include <gtest/gtest.h>

using namespace navtest;

namespace {

class FakeGeoProcessingProvider : public SubsystemAPIProvider<GeoProcessingAPI> {
public:
  FakeGeoProcessingProvider() : SubsystemAPIProvider<GeoProcessingAPI>("GeoProcessingAPI", "test") {}

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem>,
                         std::shared_ptr<GeoProcessingAPI>& out) override {
    // The service needs nothing from the framework, so the subsystem handed in is ignored and
    // creation always succeeds.
    out = std::make_shared<FakeGeoProcessing>();
    return true;
  }
};

} // namespace

TEST(NavigationProvider, RegistersOnceWithItsDependencies) {
  // The second call must add nothing. The registry is shared by the whole process, so the list is
  // filtered by name instead of being compared as a whole.
  registerNavigationAPIProviders();
  registerNavigationAPIProviders();
  std::vector<SubsystemProvider*> found;
  for (SubsystemProvider* p : SubsystemProvider::globalRegistry().listProviders())
    if (p->getSubsystemName() == "NavigationAPI")
      found.push_back(p);
  // The count is asserted, not merely expected, since the lines below index the first entry.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->getSubsystemFlavor(), "vanilla");
  EXPECT_EQ(found[0]->getDependencies(),
            (std::vector<std::string>{"ConfigurationAPI", "DisplayInformationAPI", "GeographyAPI",
                                      "GeoProcessingAPI", "LegacyCollisionAPI"}));
  // Optional dependencies are listed apart from the required ones; the start test below runs with
  // neither of these two provided.
  EXPECT_EQ(found[0]->getOptionalDependencies(),
            (std::vector<std::string>{"KorvaneRendererAPI", "ShapeDatabaseAPI"}));
}

TEST(NavigationProvider, StartsOverItsDependencies) {
  testsupport::TestEnvironment env;
  const boost::filesystem::path base = env.dir() / "dataset";
  boost::filesystem::create_directories(base);
  ndCrypt::enableEncryption(); // as the engine facade does before any start
  // The configuration is written in enciphered form, after encryption has been enabled. The
  // directory must exist by now, and env has to live as long as the files are in use.
  const std::string config =
      env.dir()
          .write("dataset/region.cfg",
                 enciphered_ini::encipher("PACKAGENAME=org.example.viewer\nTERRAIN_DIR=.\n"))
          .string();
  // The test makes the display itself and passes it in through an instance provider. Keeping this
  // pointer lets it change the resolution later and watch the started service react.
  auto display = std::make_shared<DisplayInformationAPI>(640, 480, DisplayInformationAPI::Upright,
                                                         false, nullptr);
  // The engine's providers as the register functions make them, but this
  // test's own, so that no earlier start in the process gets in the way.
  testsupport::Providers providers;
  providers.add<InstanceAPIProvider<DisplayInformationAPI>>("DisplayInformationAPI", "instance",
                                                            display);
  providers.add<FakeGeoProcessingProvider>();
  providers.add<ConfigurationAPIProvider>();
  providers.add<GeographyAPIProvider>();
  providers.add<LegacyCollisionAPIProvider>();
  providers.add<NavigationModeNavigationProvider>();
  // Made once the providers are all added. It is declared after them, so it is destroyed before
  // them.
  std::unique_ptr<SubsystemManager> manager = providers.createSubsystemManager();
  SubsystemParameters parameters;
  parameters.basePath = base.string();
  parameters.configPath = config;
  manager->setParameters(parameters);
  // Only the navigation service is named; its dependencies have to be started by the framework on
  // the way.
  auto job = manager->startupSubsystemInBackground("NavigationAPI");
  // The start runs in the background, so the service may be leased only after this wait. A failed
  // start shows as a null lease in the assertion below.
  job->waitForCompletion(600);
  std::shared_ptr<NavigationAPI> navigation = manager->leaseAPI<NavigationAPI>();
  ASSERT_TRUE(navigation);
  EXPECT_EQ(navigation->getCurrentNavigationMode(), NavigationAPI::MultiTouch);
  int w = 0, h = 0;
  // The camera must follow from 640 x 480 to 320 x 200 without a frame, which shows that the
  // service was built over this very display object.
  display->setResolution(320, 200);
  navigation->getCamera().getResolution(w, h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
}
