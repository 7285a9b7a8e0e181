#pragma once
// The start-up settings of a dataset: the enciphered INI file next to its
// configuration (".startup"), read once by the splash service. Written only
// by load() and read afterwards.

#include <memory>
#include <string>

class SubsystemStartupSplashScreenSettings {
public:
  SubsystemStartupSplashScreenSettings();
  ~SubsystemStartupSplashScreenSettings();

  // Loads the enciphered file at path. A missing, unreadable or corrupt file
  // leaves the settings empty and never throws; false then.
  bool load(const std::string& path);
  // The key's value, "" when it is missing.
  std::string get(const std::string& key) const;

private:
  struct Store;
  std::unique_ptr<Store> m_store;
};
