/*
 * Fills the process-wide settings from INI text, taken from a Qt resource or any stream. Both ways
 * end in initFromStream, which reads the plain keys first and then derives the data folder from
 * the same store.
 */
#include "app/common/GlobalConfig.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/FolderSettings.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/ini/INIFile.h"

#include <QFile>

#include <istream>
#include <memory>
#include <sstream>

GlobalConfig* GlobalConfig::instance() {
  static GlobalConfig theConfig;
  return &theConfig;
}

void GlobalConfig::initFromQtResource(const std::string& name) {
  QFile file(QString::fromStdString(name));
  QByteArray bytes;
  if (file.open(QIODevice::ReadOnly))
    bytes = file.readAll();
  std::istringstream in(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  initFromStream(in);
}

void GlobalConfig::initFromStream(std::istream& in) {
  auto store = std::make_unique<INIFile>();
  store->loadINI(in);

  mutexName = store->getString("APP_MUTEX_NAME", "de.altiplex.onlineviewer2.mutex");
  memoryName = store->getString("APP_MEMORY_NAME", "de.altiplex.onlineviewer2.data");
  updateStatusUrl = store->getString("UPDATE_STATUS_URL", "");
  manualUpdateXmlUrl = store->getString("MANUAL_UPDATE_XML_URL", "");
  manualUpdateDownloadUrl = store->getString("MANUAL_UPDATE_DOWNLOAD_URL", "");
  configDownloadUrl = store->getString("CONFIG_DOWNLOAD_URL", "");
  registryAppName = store->get(SETTING_REGISTRY_APPNAME);
  // Emptied first, so that an exception below does not leave the folder of an earlier call.
  applicationDataPath.clear();

  // release() gives up ownership here and leaves store null, so every direct read of a key must
  // come before this line.
  ConfigurationAPI configuration(store.release(), "", false);
  applicationDataPath = configuration.getPaths().getApplicationDataPath("").string();
}
