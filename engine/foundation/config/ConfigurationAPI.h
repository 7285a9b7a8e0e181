#pragma once
// The configuration service: the store of the dataset being opened and the
// folder configuration built over it. Every other service reads its settings
// from getConfiguration() and its folders from getPaths().
//
// Also used as a plain object over the bootstrap configuration, with an
// empty base path and without publishing.
//
// Threads: built on the engine start-up thread (the bootstrap one on the GUI
// thread). The store takes its own reader/writer lock, so addConfiguration
// may run while other services read it.

#include <boost/filesystem/path.hpp>

#include <memory>
#include <stdexcept>
#include <string>

class INIFile;
class PathConfig;

class null_pointer_exception : public std::runtime_error {
public:
  null_pointer_exception() : std::runtime_error("Null-pointer exception.") {}
};

class ConfigurationAPI {
public:
  // Takes ownership of `store` (null: null_pointer_exception), writes
  // "BASE_DIR", registers the folders, replaces the table of `published`
  // (the engine-wide store the other services read) by a copy of this one
  // unless it is this store, and deletes temporary files older than 14 days.
  // Folder errors leave as exceptions.
  ConfigurationAPI(INIFile* store, const boost::filesystem::path& basePath, INIFile& published);
  // The same, publishing (with `publish`) into the process-wide store.
  ConfigurationAPI(INIFile* store, const boost::filesystem::path& basePath, bool publish);
  ~ConfigurationAPI();
  ConfigurationAPI(const ConfigurationAPI&) = delete;
  ConfigurationAPI& operator=(const ConfigurationAPI&) = delete;

  INIFile& getConfiguration() const;
  PathConfig& getPaths() const;

  // Loads `fileName` from the persistent dataset folder into the store, on
  // top of what it holds. The process-wide store is not updated.
  bool addConfiguration(const std::string& fileName, bool enciphered);

  // Age beyond which temporary files are deleted at construction.
  static constexpr long kTemporaryFileMaxAgeSeconds = 14L * 24 * 3600;

private:
  ConfigurationAPI(INIFile* store, const boost::filesystem::path& basePath, INIFile* published);

  std::unique_ptr<INIFile> m_store;
  std::unique_ptr<PathConfig> m_paths;
};
