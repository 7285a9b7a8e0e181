// The collision service's provider inside the service framework.

#include "engine/foundation/config/ConfigurationAPIProvider.h"
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemParameters.h"
#include "engine/foundation/framework/SubsystemProviderRegistry.h"
#include "engine/foundation/framework/SubsystemStartupJob.h"
#include "engine/foundation/ini/EncipheredIni.h"
#include "engine/foundation/util/NdCrypt.h"
#include "engine/geodata/geo/GeographyAPIProvider.h"
#include "engine/navigation/collision/CollisionInfo.h"
#include "engine/navigation/collision/IsoField.h"
#include "engine/navigation/collision/LegacyCollisionAPIProvider.h"
#include "engine/navigation/tests/IsoFixtures.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

using namespace isotest;

// Looks at the collision service's provider from both sides: first the entry it leaves in the
// global registry, then a real start through a SubsystemManager over an enciphered configuration
// and one iso file written to a temporary directory. The second test registers the configuration
// and geography providers as well, since the collision provider names both as dependencies. The
// service can be leased once the startup job is done, but it has no collision info until
// delayedInit() succeeds, so the height queries come last.
TEST(CollisionProvider, RegistersOnceWithItsDependencies) {
  registerLegacyCollisionAPIProviders();
  registerLegacyCollisionAPIProviders();
  std::vector<SubsystemProvider*> found;
  // The registry is shared by the whole process and may hold other providers, so entries are
  // picked by name. Had the second registration added another entry, two would be found.
  for (SubsystemProvider* p : SubsystemProvider::globalRegistry().listProviders())
    if (p->getSubsystemName() == "LegacyCollisionAPI")
      found.push_back(p);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->getSubsystemFlavor(), "legacy");
  EXPECT_EQ(found[0]->getDependencies(),
            (std::vector<std::string>{"GeographyAPI", "ConfigurationAPI"}));
  EXPECT_EQ(found[0]->getOptionalDependencies(), std::vector<std::string>{"KorvaneRendererAPI"});
}

TEST(CollisionProvider, StartsOverTheConfigurationAndLoadsItsIsoFiles) {
  testsupport::TestEnvironment env;
  const boost::filesystem::path base = env.dir() / "dataset";
  boost::filesystem::create_directories(base);
  ASSERT_TRUE(isofile::writeFile(
      (base / "ground.fld").string(),
      isofile::writeSingleImageRaw(header(4, 4, 1, 0), constant(4, 4, 321))));
  ndCrypt::enableEncryption(); // as the engine facade does before any start
  // The configuration lands beside ground.fld in the dataset directory, which is also the base
  // path below, so its relative names can be found from there.
  const std::string config =
      env.dir()
          .write("dataset/region.cfg",
                 enciphered_ini::encipher("PACKAGENAME=org.example.viewer\nTERRAIN_DIR=.\n"
                                          "ISO_SURFACE_FILE_0=ground.fld\nISO_SURFACE_HEIGHT_0=0\n"
                                          "ISO_ENCRYPTED_0=1\n"))
          .string();
  registerConfigurationAPIProviders();
  registerGeographyAPIProviders();
  registerLegacyCollisionAPIProviders();
  std::unique_ptr<SubsystemManager> manager = SubsystemProvider::createSubsystemManager();
  SubsystemParameters parameters;
  parameters.basePath = base.string();
  parameters.configPath = config;
  manager->setParameters(parameters);
  auto job = manager->startupSubsystemInBackground("LegacyCollisionAPI");
  job->waitForCompletion(600);
  std::shared_ptr<LegacyCollisionAPI> collision = manager->leaseAPI<LegacyCollisionAPI>();
  ASSERT_TRUE(collision);
  // A completed start alone brings no collision info. Code that leases the service has to expect a
  // null pointer up to delayedInit().
  EXPECT_FALSE(collision->isCompletelyInitialized());
  EXPECT_EQ(collision->getCollisionInfo(), nullptr);
  ASSERT_TRUE(collision->delayedInit());
  ASSERT_NE(collision->getCollisionInfo(), nullptr);
  // All 16 samples hold 321, so bilinear weights cannot change the result and the tolerance only
  // covers rounding.
  EXPECT_NEAR(collision->getIsoField()->getHeightAt(pixelCentre(1, 1), 0, ISO_BILINEAR, false),
              321.0f, 1e-3);
  EXPECT_TRUE(collision->isInsideCollisionEllipsoid(pixelCentre(1, 1), 500.0f));
}
