#pragma once
// The process-wide bootstrap values compiled into the program's resources,
// and the per-user data folder derived from them. Filled once by main before
// anything else reads it; read directly afterwards.

#include <iosfwd>
#include <string>

class GlobalConfig {
public:
  // Made on first use, zero-initialised, destroyed at process exit.
  static GlobalConfig* instance();

  // Reads the Qt resource `name` (e.g. ":/config/bootstrap.ini") as stored;
  // a missing resource reads as an empty text.
  void initFromQtResource(const std::string& name);
  // Overwrites every field: the keys of the INI text or their defaults, and
  // the data folder. Throws std::runtime_error when the data folder cannot be
  // derived (PACKAGENAME missing or unusable, HOME unset); the other fields
  // are set by then.
  void initFromStream(std::istream& in);

  std::string mutexName;
  std::string memoryName;
  std::string updateStatusUrl;
  std::string manualUpdateXmlUrl;
  std::string manualUpdateDownloadUrl;
  std::string configDownloadUrl;
  std::string registryAppName;
  std::string applicationDataPath;
};
