/*
 * Redirects GlobalConfig's shared data path into the test's temporary folder; the destructor body
 * restores it before the base class part, which owns that folder, is destroyed.
 */
#include "tests/support/bridge/BridgeTestEnvironment.h"

#include "app/common/GlobalConfig.h"

#include <boost/filesystem/operations.hpp>

namespace bridgetest {

BridgeTestEnvironment::BridgeTestEnvironment() {
  boost::filesystem::create_directories(dataPath());
  m_previousDataPath = GlobalConfig::instance()->applicationDataPath;
  GlobalConfig::instance()->applicationDataPath = dataPath().string();
}

BridgeTestEnvironment::~BridgeTestEnvironment() {
  GlobalConfig::instance()->applicationDataPath = m_previousDataPath;
}

} // namespace bridgetest
