#pragma once
// A configuration service over a temporary HOME: the dataset store the test
// fills, an install folder of its own, and the asset folder it implies.

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/ini/INIFile.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem/operations.hpp>

#include <memory>
#include <sstream>
#include <string>

namespace regionstest {

class ConfiguredFolders {
public:
  // `settings` is INI text added to the dataset store.
  explicit ConfiguredFolders(const std::string& settings = "") {
    auto store = std::make_unique<INIFile>();
    std::istringstream text("PACKAGENAME=org.example.viewer\n"
                            "REGISTRY_APPNAME=TestVis\n"
                            "NETWORK/DISKCACHE_PATH=cache/sample\n" +
                            settings);
    store->loadINI(text);
    boost::filesystem::create_directories(base());
    boost::filesystem::create_directories(install());
    configuration = std::make_shared<ConfigurationAPI>(store.release(), base(), false);
    configuration->getPaths().addInstallFolder("zz-test", install().string());
  }

  boost::filesystem::path base() const { return env.dir() / "dataset"; }
  boost::filesystem::path install() const { return env.dir() / "install"; }
  boost::filesystem::path assets() const { return configuration->getPaths().getAssetPath(); }

  testsupport::TestEnvironment env;
  std::shared_ptr<ConfigurationAPI> configuration;
};

} // namespace regionstest

#include "engine/foundation/i18n/InternationalizationAPI.h"

namespace regionstest {

// The languages service: de (current), en, it.
inline std::shared_ptr<InternationalizationAPI> germanEnglishItalian() {
  INIFile settings;
  settings.setString("DEFAULT_LANGUAGE", "de");
  settings.setString("SUPPORTED_LANGUAGES", "de,en,it");
  return std::make_shared<DummyInternationalization>(settings);
}

} // namespace regionstest
