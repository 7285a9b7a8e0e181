// The bootstrap configuration: the compiled-in resource, defaults, and the
// per-user data folder it leads to.

#include "app/common/GlobalConfig.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(GlobalConfig, ReadsTheCompiledInBootstrap) {
  testsupport::TestEnvironment env;
  GlobalConfig* config = GlobalConfig::instance();
  config->initFromQtResource(":/config/bootstrap.ini");
  EXPECT_EQ(config->mutexName, "de.altiplex.viewer2.mutex");
  EXPECT_EQ(config->memoryName, "de.altiplex.viewer2.data");
  EXPECT_EQ(config->registryAppName, "3D Altiplex Viewer 2");
  const std::string server = "https://update.korvane.example/update_2.0/public/";
  // No update server exists for this program: the check is skipped.
  EXPECT_EQ(config->updateStatusUrl, "");
  EXPECT_EQ(config->configDownloadUrl, server + "configs/");
  EXPECT_EQ(config->manualUpdateXmlUrl, server + "manual_update.xml");
  EXPECT_EQ(config->manualUpdateDownloadUrl.rfind(server, 0), 0u);
  EXPECT_EQ(config->applicationDataPath,
            (env.dir() / "xdg-data/de.altiplex.viewer2/3D Altiplex Viewer 2").string());
}

TEST(GlobalConfig, MissingKeysTakeTheirDefaults) {
  testsupport::TestEnvironment env;
  GlobalConfig* config = GlobalConfig::instance();
  config->updateStatusUrl = "stale";
  std::istringstream in("PACKAGENAME=org.example.test\n");
  config->initFromStream(in);
  EXPECT_EQ(config->mutexName, "de.altiplex.onlineviewer2.mutex");
  EXPECT_EQ(config->memoryName, "de.altiplex.onlineviewer2.data");
  EXPECT_EQ(config->registryAppName, "KorvaneVis");
  EXPECT_EQ(config->updateStatusUrl, "");
  EXPECT_EQ(config->applicationDataPath, (env.dir() / "xdg-data/org.example.test/KorvaneVis").string());

  // Without a package name there is no data folder: an error, defaults elsewhere.
  std::istringstream empty("");
  EXPECT_ANY_THROW(config->initFromStream(empty));
  EXPECT_EQ(config->applicationDataPath, "");
  EXPECT_EQ(config->registryAppName, "KorvaneVis");
  EXPECT_ANY_THROW(config->initFromQtResource(":/config/missing.ini"));
}
