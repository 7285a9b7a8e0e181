#include "engine/foundation/config/ConfigurationAPIProvider.h"

#include "engine/foundation/config/FolderSettings.h"
#include "engine/foundation/config/RenderSettings.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"

#include <boost/filesystem/path.hpp>

ConfigurationAPIProvider::ConfigurationAPIProvider()
    : SubsystemAPIProvider<ConfigurationAPI>("ConfigurationAPI", "vanilla") {}

bool ConfigurationAPIProvider::createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                                                 std::shared_ptr<ConfigurationAPI>& out) {
  auto store = std::make_unique<INIFile>();
  const SubsystemParameters parameters = subsystem->getManager()->getParameters();

  // Only ".ini" exactly is plain text; everything else ships enciphered.
  const bool enciphered = boost::filesystem::path(parameters.configPath).extension().string() != ".ini";
  if (!store->loadINI(parameters.configPath, enciphered, "")) {
    const std::string message = "Error loading " + parameters.configPath;
    LOG_ERROR(message);
    // Without it the dataset error page would show an empty reason.
    subsystem->setLastError(message);
    return false;
  }

  if (!parameters.registryAppName.empty())
    store->set(SETTING_REGISTRY_APPNAME, parameters.registryAppName);
  store->set(SETTING_NETWORK_PROXY_SERVER_NAME, parameters.proxyHostName);
  store->set(SETTING_NETWORK_PROXY_SERVER_PORT, static_cast<int>(parameters.proxyPort));

  // A configuration without PACKAGENAME, an unset HOME or a folder that
  // cannot be made fails the start with its reason instead of escaping.
  return createCatching(subsystem, true, [&] {
    out = std::make_shared<ConfigurationAPI>(store.release(), boost::filesystem::path(parameters.basePath),
                                             subsystem->getManager()->settings());
    return true;
  });
}

void registerConfigurationAPIProviders() {
  static ConfigurationAPIProvider theConfigurationProvider;
}
