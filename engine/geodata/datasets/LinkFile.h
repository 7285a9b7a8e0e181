#pragma once
// A link file (".tlk") links a source dataset into destination datasets, one
// priority per destination. Keys: "src_dataset" and "src_trunklevels"
// (required), the lists "destination_dataset" and "priority" (numbered
// items; missing priorities count as 0).
//
// The class also keeps the process-wide registries of link files read; they
// are emptied when the program ends. Registries are touched by one thread
// at a time (the thread that opens datasets).

#include "engine/foundation/ini/INIFile.h"

#include <atomic>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace korvane {

class LinkFile : private INIFile {
public:
  using LinkFileList = std::list<LinkFile*>;

  static const std::string LINKFILE_EXTENSION;

  explicit LinkFile(std::string path);
  ~LinkFile() override;
  LinkFile(const LinkFile&) = delete;
  LinkFile& operator=(const LinkFile&) = delete;

  // Loads the file (plain INI); false when it cannot be read or verify()
  // refuses it.
  bool load();
  // Both required keys present; otherwise one error line naming the first
  // key missing and the file.
  virtual bool verify();

  const std::string& path() const { return m_path; }
  std::string sourceDataset() const { return getString("src_dataset"); }
  unsigned sourceTrunkLevels() const { return get<unsigned>("src_trunklevels"); }
  const std::vector<std::string>& destinationDatasets() const { return m_destinationDatasets; }
  const std::vector<int>& priorities() const { return m_priorities; }

  // Reads a link file once and registers it under its source dataset; the
  // registry owns it. Null when it cannot be read or verified, or was read
  // before.
  static LinkFile* readLinkFile(const std::string& path);
  // The link files of a dataset; NULL_LINKFILE_LIST when it has none.
  static const LinkFileList& getLinkFiles(const std::string& dataset);
  // One link file holding the destinations and priorities of all link files
  // of a dataset, in the order they were read; made on first request and
  // owned by the registry. Null when the dataset has none.
  static LinkFile* getMergedLinkFile(const std::string& dataset);
  // Deletes every link file the registries own.
  static void clearLinkFiles();

  // Link files alive in the process (for leak checks).
  static int liveInstances() { return s_liveInstances.load(); }

protected:
  void loaded() override;

private:
  struct StaticMemberDestructor {
    ~StaticMemberDestructor() { LinkFile::clearLinkFiles(); }
  };

  std::vector<std::string> m_destinationDatasets;
  std::vector<int> m_priorities;
  std::string m_path;

  static std::map<std::string, LinkFileList> DataSetLinkFiles;
  static std::map<std::string, LinkFile*> DataSetMergedLinkFiles;
  static LinkFileList LinkFiles;
  static std::set<std::string> LoadedLinkFiles;
  static const LinkFileList NULL_LINKFILE_LIST;
  static std::atomic<int> s_liveInstances;
  // Declared last so it runs before the registries go.
  static StaticMemberDestructor staticMemberDestructor;
};

} // namespace korvane
