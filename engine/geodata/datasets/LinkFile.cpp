/*
 * Reads link files and keeps them in process-wide registries by source dataset. readLinkFile()
 * loads, verifies and registers a file; getLinkFiles() lists those of a dataset, and
 * getMergedLinkFile() joins them into one cached file, which the next file read for that dataset
 * discards. The registries own the files and hand out plain pointers.
 */
#include "engine/geodata/datasets/LinkFile.h"

#include "engine/foundation/util/Log.h"

namespace korvane {

const std::string LinkFile::LINKFILE_EXTENSION = ".tlk";

std::map<std::string, LinkFile::LinkFileList> LinkFile::DataSetLinkFiles;
std::map<std::string, LinkFile*> LinkFile::DataSetMergedLinkFiles;
LinkFile::LinkFileList LinkFile::LinkFiles;
std::set<std::string> LinkFile::LoadedLinkFiles;
const LinkFile::LinkFileList LinkFile::NULL_LINKFILE_LIST;
std::atomic<int> LinkFile::s_liveInstances{0};
// Defined after the registries, so it is destroyed before them.
LinkFile::StaticMemberDestructor LinkFile::staticMemberDestructor;

LinkFile::LinkFile(std::string path) : m_path(std::move(path)) { ++s_liveInstances; }

LinkFile::~LinkFile() { --s_liveInstances; }

bool LinkFile::load() {
  if (!loadINI(m_path, false, std::string())) {
    LOG_ERROR("Could not read linkfile " << m_path);
    return false;
  }
  return verify();
}

void LinkFile::loaded() {
  m_destinationDatasets = getGroup<std::string>("destination_dataset");
  m_priorities = getGroup<int>("priority");
  // Pads with zeros, so three destinations with the single priority 5 get 5, 0, 0.
  // getMergedLinkFile() relies on there being at least as many priorities as destinations. Surplus
  // priorities are kept here.
  if (m_priorities.size() < m_destinationDatasets.size())
    m_priorities.resize(m_destinationDatasets.size(), 0);
}

bool LinkFile::verify() {
  if (!hasParam("src_dataset")) {
    LOG_ERROR("source data set missing in linkfile..." << m_path);
    return false;
  }
  if (!hasParam("src_trunklevels")) {
    LOG_ERROR("number of source data set trunk levels missing in linkfile..." << m_path);
    return false;
  }
  return true;
}

LinkFile* LinkFile::readLinkFile(const std::string& path) {
  if (LoadedLinkFiles.count(path))
    return nullptr;
  auto* file = new LinkFile(path);
  if (!file->load()) {
    delete file;
    return nullptr;
  }
  // The path is recorded only after a successful load, so a file that failed can be tried again.
  // Paths are compared as plain strings.
  LoadedLinkFiles.insert(path);
  LinkFiles.push_back(file);
  const std::string source = file->sourceDataset();
  DataSetLinkFiles[source].push_back(file);
  // A merged file made earlier no longer holds every link of its dataset.
  auto merged = DataSetMergedLinkFiles.find(source);
  // Pointers from an earlier getMergedLinkFile() call for this dataset end here; callers must not
  // keep them across a read.
  if (merged != DataSetMergedLinkFiles.end()) {
    delete merged->second;
    DataSetMergedLinkFiles.erase(merged);
  }
  return file;
}

const LinkFile::LinkFileList& LinkFile::getLinkFiles(const std::string& dataset) {
  auto found = DataSetLinkFiles.find(dataset);
  return found == DataSetLinkFiles.end() ? NULL_LINKFILE_LIST : found->second;
}

LinkFile* LinkFile::getMergedLinkFile(const std::string& dataset) {
  auto merged = DataSetMergedLinkFiles.find(dataset);
  if (merged != DataSetMergedLinkFiles.end())
    return merged->second;
  const LinkFileList& files = getLinkFiles(dataset);
  if (files.empty())
    return nullptr;
  // The merged file is never loaded from disk: it borrows the path and trunk levels of the first
  // file read, and its lists are filled below.
  auto* file = new LinkFile(files.front()->path());
  file->setString("src_dataset", dataset);
  file->setString("src_trunklevels", files.front()->getString("src_trunklevels"));
  // A part with 2 destinations and 3 priorities adds 2 of each; copying the third would shift the
  // priorities of every later part by one.
  for (const LinkFile* part : files) {
    file->m_destinationDatasets.insert(file->m_destinationDatasets.end(),
                                       part->m_destinationDatasets.begin(),
                                       part->m_destinationDatasets.end());
    // Each part's priorities line up with its own destinations.
    file->m_priorities.insert(file->m_priorities.end(), part->m_priorities.begin(),
                              part->m_priorities.begin() + part->m_destinationDatasets.size());
  }
  DataSetMergedLinkFiles[dataset] = file;
  return file;
}

void LinkFile::clearLinkFiles() {
  for (LinkFile* file : LinkFiles)
    delete file;
  LinkFiles.clear();
  // Merged files are not in LinkFiles, so they need a loop of their own and nothing is deleted
  // twice.
  for (auto& entry : DataSetMergedLinkFiles)
    delete entry.second;
  DataSetMergedLinkFiles.clear();
  // Its lists pointed at the files just deleted.
  DataSetLinkFiles.clear();
}

} // namespace korvane
