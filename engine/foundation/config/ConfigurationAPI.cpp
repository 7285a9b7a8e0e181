/*
 * Builds a dataset's settings in a fixed order and then serves them. The public constructors
 * delegate to the private one, which records the base path, sets up the folders over the same
 * store, publishes a copy if asked and clears old temporary files last. The getters and
 * addConfiguration then work on that store.
 */
#include "engine/foundation/config/ConfigurationAPI.h"

#include "engine/foundation/config/FolderSettings.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

ConfigurationAPI::ConfigurationAPI(INIFile* store, const boost::filesystem::path& basePath, INIFile& published)
    : ConfigurationAPI(store, basePath, &published) {}

// The form without an explicit target publishes into the process-wide store,
// the one the engine's start-up hands to every service.
ConfigurationAPI::ConfigurationAPI(INIFile* store, const boost::filesystem::path& basePath, bool publish)
    : ConfigurationAPI(store, basePath, publish ? INIFile::instance() : nullptr) {}

ConfigurationAPI::ConfigurationAPI(INIFile* store, const boost::filesystem::path& basePath, INIFile* published)
    : m_store(store) {
  if (!m_store)
    throw null_pointer_exception();
  LOG_ERROR("basePath: " << basePath.string());
  // Has to precede the copy below, or the published table would lack this base directory.
  m_store->set(SETTING_BASE_DIR, basePath.string());

  m_paths = std::make_unique<PathConfig>(basePath, m_store.get());
  m_paths->registerFolders();

  // Null means no publishing, and a store that is itself the target needs no copy.
  if (published && published != m_store.get())
    published->copyParametersFrom(*m_store);

  const boost::filesystem::path temporary = m_paths->getTemporaryDataPath();
  LOG_INFO(10, "Cleanup temporaryDataPath " << temporary << " ...");
  // The limit is 14 * 24 * 3600 = 1,209,600 seconds.
  m_paths->cleanupDirectory(temporary, boost::posix_time::seconds(kTemporaryFileMaxAgeSeconds));
}

// Defined here because the header only forward-declares INIFile and PathConfig, and unique_ptr
// needs complete types to delete them. Members are destroyed in reverse order, so m_paths goes
// before the store it was given.
ConfigurationAPI::~ConfigurationAPI() = default;

INIFile& ConfigurationAPI::getConfiguration() const {
  if (!m_store)
    throw null_pointer_exception();
  return *m_store;
}

PathConfig& ConfigurationAPI::getPaths() const {
  if (!m_paths)
    throw null_pointer_exception();
  return *m_paths;
}

bool ConfigurationAPI::addConfiguration(const std::string& fileName, bool enciphered) {
  if (!m_store)
    return false;
  if (!m_paths)
    throw null_pointer_exception();
  const std::string path = (m_paths->getPersistentDatasetPath() / fileName).string();
  if (enciphered)
    return m_store->loadEncrypted(path, "", true);
  return m_store->appendINI(path);
}
