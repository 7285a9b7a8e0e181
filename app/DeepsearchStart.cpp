/*
 * Builds the partner manager in stages: the setting, the account, the check of the account, and
 * only then the object, so an early return leaves nothing to clean up. A std::exception on the way
 * becomes a logged error and null, like an account with a problem.
 */
#include "app/DeepsearchStart.h"

#include "engine/foundation/config/InterfaceSettings.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "partner/DeepsearchAccount.h"
#include "partner/DeepsearchManager.h"

#include <exception>

pistora::DeepsearchManager* startDeepsearch(const INIFile& configuration, qmlbridge::BridgeViewer& viewer,
                                            QObject* parent) {
  try {
    if (!configuration.get(SETTING_DEEPSEARCH))
      return nullptr;
    const pistora::DeepsearchAccount account = pistora::DeepsearchAccount::fromConfiguration(configuration);
    const QString problem = account.problem();
    if (!problem.isEmpty()) {
      LOG_ERROR("partner module not started: " << problem.toStdString());
      return nullptr;
    }
    return new pistora::DeepsearchManager(&viewer, account, parent);
  } catch (const std::exception& e) {
    LOG_ERROR("partner module not started: " << e.what());
    return nullptr;
  }
}
