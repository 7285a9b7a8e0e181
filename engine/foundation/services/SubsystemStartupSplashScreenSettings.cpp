#include "engine/foundation/services/SubsystemStartupSplashScreenSettings.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"

struct SubsystemStartupSplashScreenSettings::Store {
  INIFile ini;
};

SubsystemStartupSplashScreenSettings::SubsystemStartupSplashScreenSettings() : m_store(std::make_unique<Store>()) {}

SubsystemStartupSplashScreenSettings::~SubsystemStartupSplashScreenSettings() = default;

bool SubsystemStartupSplashScreenSettings::load(const std::string& path) {
  try {
    // The empty identification selects the standard first line.
    if (m_store->ini.loadINI(path, true, ""))
      return true;
  } catch (const std::exception& e) {
    // A damaged file must not stop the dataset from opening: it counts as
    // missing, and so does a plain-text file, which unscrambles to garbage.
    LOG_WARNING(10, "Ignoring start-up settings " << path << ": " << e.what());
  }
  m_store->ini = INIFile();
  return false;
}

std::string SubsystemStartupSplashScreenSettings::get(const std::string& key) const {
  return m_store->ini.getString(key, "");
}
