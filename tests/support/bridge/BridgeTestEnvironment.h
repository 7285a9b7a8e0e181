#pragma once
// A bridge test's private world: the temporary HOME and XDG folders of every
// test, and a per-user data folder inside them behind GlobalConfig, where
// the bridge keeps the proxy file, settings and sessions. The previous data
// path comes back when the object goes.

#include "tests/support/TestEnvironment.h"

#include <boost/filesystem/path.hpp>

#include <string>

namespace bridgetest {

class BridgeTestEnvironment : public testsupport::TestEnvironment {
public:
  BridgeTestEnvironment();
  ~BridgeTestEnvironment();

  // The folder "appdata" of the temporary folder, created.
  boost::filesystem::path dataPath() const { return dir() / "appdata"; }

private:
  std::string m_previousDataPath;
};

} // namespace bridgetest
