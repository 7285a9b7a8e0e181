#include "engine/foundation/services/SubsystemStartupSplashScreenSettings.h"

#include <map>

struct SubsystemStartupSplashScreenSettings::Store {
  std::map<std::string, std::string> values;
};

SubsystemStartupSplashScreenSettings::SubsystemStartupSplashScreenSettings() : m_store(std::make_unique<Store>()) {}

SubsystemStartupSplashScreenSettings::~SubsystemStartupSplashScreenSettings() = default;

bool SubsystemStartupSplashScreenSettings::load(const std::string&) { return false; }

std::string SubsystemStartupSplashScreenSettings::get(const std::string& key) const {
  const auto found = m_store->values.find(key);
  return found == m_store->values.end() ? std::string() : found->second;
}
