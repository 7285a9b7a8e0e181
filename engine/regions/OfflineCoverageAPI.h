#pragma once
// The offline coverage service: downloadable data packages ("coverages")
// listed by a coverage index, their state on disk, their downloads, and the
// hand-over of an installed coverage's dataset files to the renderer.
//
// A coverage is addressed by its index in the list (0 to getCoverageCount()
// - 1) or by its identifier; the identifier forms look the index up. An
// unknown identifier or an index past the end does nothing and answers the
// neutral value (InvalidOfflineCoverageID, an empty list, 0, false,
// CoverageNotInstalled).

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>
#include <vector>

class OfflineCoverageAPI {
public:
  enum CoverageStatus : std::int32_t {
    CoverageUpToDate = 0,         // the local copy matches the index entry
    CoverageDownloading = 1,
    CoverageUpdateAvailable = 2,  // differs, same non-zero version: still usable
    CoverageOutdated = 3,         // differs, or its status file is unreadable
    CoverageDownloadFailed = 4,
    CoverageNotInstalled = 5,
  };

  static const std::string InvalidOfflineCoverageID;  // ""
  static constexpr unsigned InvalidOfflineCoverageIndex = 0xFFFFFFFFu;

  virtual ~OfflineCoverageAPI() = default;

  // Reads prefix + "content.index" from the default storage folder.
  virtual void loadLocalIndex(std::string prefix) = 0;
  // Fetches "content.index" from the coverage server.
  virtual void requestIndex() = 0;
  // Of the last index request: up to date (also before any), downloading or
  // failed.
  virtual CoverageStatus getIndexStatus() const = 0;

  virtual unsigned getCoverageCount() const = 0;
  virtual std::string getCoverageID(unsigned index) const = 0;
  virtual unsigned getCoverageIndex(std::string id) const = 0;
  // Ascending.
  virtual std::vector<unsigned> getCoverageIndicesForAssociatedRegion(std::string region) const = 0;
  // In the current language; "" when there is none.
  virtual std::string getCoverageName(std::string id) const = 0;
  virtual std::string getCoverageName(unsigned index) const = 0;
  virtual CoverageStatus getCoverageStatus(std::string id) const = 0;
  virtual CoverageStatus getCoverageStatus(unsigned index) const = 0;
  // A NetworkTransferHandle::TransferError value: 0 none, 1 cancelled.
  virtual int getCoverageError(std::string id) const = 0;
  virtual int getCoverageError(unsigned index) const = 0;
  // Up to date or update available.
  virtual bool isCoverageAvailable(std::string id) const = 0;
  virtual bool isCoverageAvailable(unsigned index) const = 0;
  virtual std::string getAssociatedRegion(std::string id) const = 0;
  virtual std::string getAssociatedRegion(unsigned index) const = 0;
  // Sum of the expected file sizes in bytes.
  virtual std::uint64_t getCoverageSize(std::string id) const = 0;
  virtual std::uint64_t getCoverageSize(unsigned index) const = 0;
  virtual std::uint64_t getCoverageBytesDownloaded(std::string id) const = 0;
  virtual std::uint64_t getCoverageBytesDownloaded(unsigned index) const = 0;
  virtual void downloadCoverage(std::string id) = 0;
  virtual void downloadCoverage(unsigned index) = 0;
  virtual void stopCoverageDownload(std::string id) = 0;
  virtual void stopCoverageDownload(unsigned index) = 0;
  // Hands an installed coverage's dataset files to the renderer.
  virtual void enableCoverage(std::string id) = 0;
  virtual void enableCoverage(unsigned index) = 0;
  virtual void disableCoverage(std::string id) = 0;
  virtual void disableCoverage(unsigned index) = 0;
  // Stops, disables and deletes the coverage's files.
  virtual void removeCoverage(std::string id) = 0;
  virtual void removeCoverage(unsigned index) = 0;
  virtual bool isDownloadRunning() const = 0;
  // The folders a new download may go to; an empty list means every storage
  // folder.
  virtual void setCoverageDownloadPaths(const std::vector<std::string>& paths);
  virtual void setCoverageDownloadPaths(const std::vector<boost::filesystem::path>& paths) = 0;
  // The file names the index lists for the coverage.
  virtual std::vector<std::string> getCoverageFiles(unsigned index) = 0;
};

// Registers the provider of the sub-tree coverage service (engine_regions).
void registerOfflineCoverageAPIProviders();
