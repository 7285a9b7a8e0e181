/*
 * Lets a test drive the coverage service step by step, with no real network or renderer. The
 * service queues its downloads on ManualNetwork, which keeps each ManualTransfer for the test to
 * find and end; ending one runs the service's handlers on the test's own thread. What the service
 * then hands over lands in SubTreeRenderer's journal. CoverageSetUp ties these together over
 * temporary folders and builds the service in start(). The fakes guard their state with mutexes,
 * and transfers release theirs before calling handlers, which call back into them.
 */
#pragma once
// What the offline coverage tests share: a renderer that records the offline
// sub-trees it is given and whether its frame lock was held, a transfer
// service whose downloads the test finishes by hand, and a set-up that
// builds the service over temporary storage folders.

#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/network/NetworkAPI.h"
#include "engine/foundation/util/ByteBuffer.h"
#include "engine/foundation/util/Checksum.h"
#include "engine/interfaces/OfflineSubTreeAPI.h"
#include "engine/regions/FileSystemAssetLoader.h"
#include "engine/regions/SubTreeOfflineCoverage.h"
#include "engine/regions/tests/RegionsTestSupport.h"
#include "engine/stages/tests/FakeRenderer.h"

#include <boost/filesystem/operations.hpp>
#include <boost/signals2/signal.hpp>

#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace coveragetest {

namespace fs = boost::filesystem;

// Journal lines "add <region> <path>" and "remove <region> <path>", with
// " unlocked" appended when the frame lock was not held.
class SubTreeRenderer : public stagetest::RecordingRenderer, public OfflineSubTreeAPI {
public:
  explicit SubTreeRenderer(std::string defaultRegion = "home") : m_defaultRegion(std::move(defaultRegion)) {}

  void beginSynchronization() override {
    // Stays locked until endSynchronization, so this blocks while a test holds frame(). m_mutex is
    // taken just for the flag.
    m_frame.lock();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_locked = true;
  }
  void endSynchronization() override {
    {
      // The flag is cleared before m_frame is released; otherwise a waiting thread could set it to
      // true and have it overwritten here.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_locked = false;
    }
    m_frame.unlock();
  }
  std::string getDefaultRegionName() const override { return m_defaultRegion; }

  bool addOfflineSubTree(const std::string& region, const std::string& file, float priority, bool a,
                         bool b) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The flag tells that some thread is between begin and end, not that the caller is. Holding
    // frame() directly does not set it.
    m_calls.push_back("add " + region + " " + file + (m_locked ? "" : " unlocked"));
    // Kept apart from the journal, in the same order. The service's 90.0f, false, true is recorded
    // as "90.000000 false true".
    m_arguments.push_back(std::to_string(priority) + (a ? " true" : " false") + (b ? " true" : " false"));
    return true;
  }
  bool removeOfflineSubTree(const std::string& region, const std::string& file) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back("remove " + region + " " + file + (m_locked ? "" : " unlocked"));
    return true;
  }

  // Returns a copy taken under the mutex, so a test can look while other threads still add lines.
  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }
  std::vector<std::string> arguments() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arguments;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
    m_arguments.clear();
  }
  // Holds the frame lock as a frame does.
  std::mutex& frame() { return m_frame; }

private:
  std::string m_defaultRegion;
  // Taken before m_mutex where both are needed. The journal methods lock m_mutex alone, so they
  // can run while the frame lock is held.
  std::mutex m_frame;
  mutable std::mutex m_mutex;
  bool m_locked = false;
  std::vector<std::string> m_calls;
  std::vector<std::string> m_arguments;
};

// A download the test ends: succeed() writes the bytes into the target (after
// what is there when it continues a file) and reports the CRC-32 of the whole
// file unless told another.
class ManualTransfer : public NetworkTransferHandle {
public:
  ManualTransfer(std::string url, std::string target, bool resume, bool trackCRC)
      : m_url(std::move(url)), m_target(std::move(target)), m_resume(resume), m_trackCRC(trackCRC) {
    // Opening the temporary stream is what empties or creates the file, as a download that starts
    // over does.
    if (!m_target.empty() && !m_resume)
      std::ofstream(m_target, std::ios::binary | std::ios::trunc);
    // Bytes already in a continued file count as transmitted: a file of 4 bytes starts the counter
    // at 4.
    if (!m_target.empty() && m_resume && fs::exists(m_target))
      m_transmitted = fs::file_size(m_target);
  }

  // Does nothing if the transfer has already ended, for instance by a cancel: arrive() returns
  // false and no slot is called.
  void succeed(const std::string& bytes, const std::uint32_t* crc = nullptr) {
    if (arrive(bytes, crc))
      announce();
  }
  // Ends the transfer as succeeded without calling its completion slots yet,
  // as a real transfer is between its end and their call.
  bool arrive(const std::string& bytes, const std::uint32_t* crc = nullptr) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_state != Pending)
        return false;
      if (!m_target.empty()) {
        // Appending suits both cases, since the constructor has emptied a file that is not
        // continued. The temporary stream closes at the end of the statement, so the bytes are on
        // disk before the checksum reads them.
        std::ofstream(m_target, std::ios::binary | std::ios::app) << bytes;
        // Taken over the whole file: "ab" on disk continued by "cd" gives the checksum of "abcd".
        m_crc = crc ? *crc : utils::calculateCrc32(fs::path(m_target));
      } else {
        m_data.resize(static_cast<std::uint32_t>(bytes.size()));
        // The buffer was resized just before, so the copy has room.
        std::copy(bytes.begin(), bytes.end(), m_data.data());
        m_crc = crc ? *crc : utils::calculateCrc32(bytes.data(), bytes.size());
      }
      m_transmitted += bytes.size();
      m_state = Succeeded;
    }
    return true;
  }
  // Called without m_mutex, because the handlers ask for the checksum and the state, which lock
  // it. After arrive() a test can first stop the download and then announce, to check that late
  // reports are ignored.
  void announce() { m_complete(*this); }
  void succeedWithCrc(const std::string& bytes, std::uint32_t crc) { succeed(bytes, &crc); }
  // State and error are set before the slots run, so a handler already reads the right error code.
  // A transfer that has ended is left alone.
  void fail(TransferError error) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_state != Pending)
        return;
      m_state = Failed;
      m_error = error;
    }
    m_failed(*this);
  }
  // Bytes received so far, for progress.
  void receive(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Just the counter moves; the target file and the state stay as they are.
    m_transmitted += bytes;
  }

  const std::string& target() const { return m_target; }
  bool resumes() const { return m_resume; }
  bool tracksCRC() const { return m_trackCRC; }
  bool pending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state == Pending;
  }

  std::string getURL() const override { return m_url; }
  // The checksum can't be had (a file gone under the transfer).
  void throwOnChecksum() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_throwOnChecksum = true;
  }
  // The exception is what lets a test reach the catch block of datasetDownloadComplete.
  std::uint32_t getCRC32() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_throwOnChecksum)
      throw std::runtime_error("utils::calculateCrc32: cannot read the file");
    return m_crc;
  }
  std::uint64_t getTotalBytesToBeTransmitted() const override { return 0; }
  std::uint64_t getTransmittedBytes() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_transmitted;
  }
  float getProgress() const override { return 0; }
  // Does not wait: a pending transfer gives false at once.
  bool finishTransfer() const override { return hasTransferSucceeded(); }
  // A cancelled transfer counts as failed too.
  bool hasTransferFailed() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state == Failed || m_state == Cancelled;
  }
  // True for success, failure and cancelling alike; the service uses it to see whether any
  // transfer is still under way.
  bool hasTransferFinished() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state != Pending;
  }
  bool hasTransferSucceeded() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state == Succeeded;
  }
  TransferError getErrorCode() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
  }
  // A cancel that comes too late to stop the transfer.
  void ignoreCancel() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ignoreCancel = true;
  }
  // Changes the state without calling a slot. A transfer that has ended keeps its outcome, and one
  // told to ignore the cancel stays pending, so it can still succeed afterwards.
  void cancelTransfer() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state == Pending && !m_ignoreCancel) {
      m_state = Cancelled;
      m_error = TransferCancelled;
    }
  }
  bool isTransferCancelled() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state == Cancelled;
  }
  bool hasTargetFile() const override { return !m_target.empty(); }
  std::string getTargetFileName() const override { return m_target; }
  // A transfer that has failed or been cancelled calls the slot at once, here on the caller's
  // thread, and returns an empty connection; otherwise the slot waits for fail().
  boost::signals2::connection connectTransferErrorSlot(Slot slot) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_state == Pending || m_state == Succeeded)
        return m_failed.connect(slot);
    }
    slot(*this);
    return {};
  }
  // On a transfer that has already succeeded the slot runs inside this call. This is the case for
  // which queueFile fills its slot before connecting handlers.
  boost::signals2::connection connectTransferCompleteSlot(Slot slot) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_state != Succeeded)
        return m_complete.connect(slot);
    }
    // The inner block has released m_mutex by now; the handler would otherwise deadlock on it when
    // it asks for the checksum.
    slot(*this);
    return {};
  }
  // The reference outlives the lock, which works because the data no longer changes once the
  // transfer has succeeded. With a target file the buffer stays empty, as the bytes went to disk.
  const utils::ByteBuffer& getData() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state != Succeeded)
      throw std::runtime_error("Trying to get data of incomplete transfer.");
    return m_data;
  }

private:
  // Pending is the one state that is ever left; each way of ending a transfer checks for it first,
  // so the first outcome stands.
  enum State { Pending, Succeeded, Failed, Cancelled };

  // These four are const, so their getters read them without the mutex.
  const std::string m_url;
  const std::string m_target;
  const bool m_resume;
  const bool m_trackCRC;
  // Mutable so that the const getters can lock it. It is not recursive.
  mutable std::mutex m_mutex;
  State m_state = Pending;
  bool m_ignoreCancel = false;
  bool m_throwOnChecksum = false;
  TransferError m_error = NoError;
  std::uint32_t m_crc = 0;
  std::uint64_t m_transmitted = 0;
  utils::ByteBuffer m_data;
  boost::signals2::signal<void(NetworkTransferHandle&)> m_complete;
  boost::signals2::signal<void(NetworkTransferHandle&)> m_failed;
};

// The four ways to queue a download differ only in whether they have a target file; all end in
// add(), which starts nothing by itself. Form parameters and the float argument are ignored.
class ManualNetwork : public NetworkAPI {
public:
  bool isProxyEnabled() const override { return false; }
  void enableProxy(const std::string&, unsigned int, const std::string&, const std::string&) override {}
  void disableProxy() override {}

  std::shared_ptr<NetworkTransferHandle> queueHTTPGet(const std::string& url, float, bool resume,
                                                      bool trackCRC) override {
    // Without a target the bytes are collected in memory and read through getData().
    return add(url, "", resume, trackCRC);
  }
  std::shared_ptr<NetworkTransferHandle> queueHTTPGet(const std::string& url, const std::string& target,
                                                      float, bool resume, bool trackCRC) override {
    return add(url, target, resume, trackCRC);
  }
  std::shared_ptr<NetworkTransferHandle> queueHTTPGet(const std::string& url, const Parameters&, float,
                                                      bool resume, bool trackCRC) override {
    return add(url, "", resume, trackCRC);
  }
  std::shared_ptr<NetworkTransferHandle> queueHTTPGet(const std::string& url, const Parameters&,
                                                      const std::string& target, float, bool resume,
                                                      bool trackCRC) override {
    return add(url, target, resume, trackCRC);
  }

  std::vector<std::shared_ptr<ManualTransfer>> transfers() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_transfers;
  }
  std::shared_ptr<ManualTransfer> last() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Null before the first download is queued.
    return m_transfers.empty() ? nullptr : m_transfers.back();
  }
  // The latest transfer whose URL ends with the text.
  std::shared_ptr<ManualTransfer> latest(const std::string& urlEnd) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Searched from the back, so that after a failed check the new try is found and not the first
    // transfer of the same URL.
    for (auto it = m_transfers.rbegin(); it != m_transfers.rend(); ++it) {
      const std::string url = (*it)->getURL();
      // The length test comes first because the subtraction would wrap for a URL shorter than the
      // text.
      if (url.size() >= urlEnd.size() && url.compare(url.size() - urlEnd.size(), urlEnd.size(), urlEnd) == 0)
        return *it;
    }
    return nullptr;
  }
  // In the order of queueing, so a test can check that smaller files go first.
  std::vector<std::string> urls() const {
    std::vector<std::string> out;
    for (const auto& t : transfers())
      out.push_back(t->getURL());
    return out;
  }

private:
  std::shared_ptr<NetworkTransferHandle> add(const std::string& url, const std::string& target, bool resume,
                                             bool trackCRC) {
    auto transfer = std::make_shared<ManualTransfer>(url, target, resume, trackCRC);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Shared ownership lets a test end a transfer whose slot the service has already given to
    // another.
    m_transfers.push_back(transfer);
    return transfer;
  }

  mutable std::mutex m_mutex;
  std::vector<std::shared_ptr<ManualTransfer>> m_transfers;
};

// Creates the missing parent folders and replaces any earlier content.
inline void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path.string(), std::ios::binary | std::ios::trunc) << content;
}

// The service over a temporary dataset: storage folders "s1" and "s2" (the
// default folder comes last), a recording renderer and languages de, en, it.
class CoverageSetUp {
public:
  // Inside the initialisers "network" is the parameter, not the member. When a test passes its own
  // network, manualNetwork stays null and must not be used.
  explicit CoverageSetUp(const std::string& settings = "SUBTREE_OFFLINE_COVERAGE/BASE_URL=http://cov.test/base\n",
                         std::shared_ptr<NetworkAPI> network = nullptr)
      : folders(settings), languages(regionstest::germanEnglishItalian()),
        assets(std::make_shared<FileSystemAssetLoader>(folders.configuration)),
        renderer(std::make_shared<SubTreeRenderer>()),
        manualNetwork(network ? nullptr : std::make_shared<ManualNetwork>()),
        network(network ? network : manualNetwork) {}

  fs::path storage(int n) const { return folders.env.dir() / ("s" + std::to_string(n)); }
  fs::path defaultStorage() const {
    return folders.configuration->getPaths().getPersistentDatasetPath() / "coverage";
  }
  std::vector<fs::path> storagePaths() const { return {storage(1), storage(2)}; }

  // The index as the default storage folder's prefix + "content.index".
  void writeIndex(const std::string& text, const std::string& prefix = "") const {
    // The prefix goes in front of the file name, not the folder: "x" gives "xcontent.index".
    writeFile(defaultStorage() / (prefix + "content.index"), text);
  }

  // An empty list stands for s1 and s2. A second call builds a new service over the same folders
  // before letting go of the old one, much like a restart with the files still on disk.
  std::shared_ptr<SubTreeOfflineCoverage> start(std::vector<fs::path> storage = {}) {
    if (storage.empty())
      storage = storagePaths();
    service = std::make_shared<SubTreeOfflineCoverage>(folders.configuration, network, assets, renderer,
                                                       languages, storage);
    return service;
  }

  // Declaration order matters: assets reads folders.configuration, and network is taken from
  // manualNetwork. Destruction runs in reverse, so this set-up drops its service before the
  // folders go.
  regionstest::ConfiguredFolders folders;
  std::shared_ptr<InternationalizationAPI> languages;
  std::shared_ptr<FileSystemAssetLoader> assets;
  std::shared_ptr<SubTreeRenderer> renderer;
  std::shared_ptr<ManualNetwork> manualNetwork;
  std::shared_ptr<NetworkAPI> network;
  std::shared_ptr<SubTreeOfflineCoverage> service;
};

// The status file a finished download writes for an index entry.
inline std::string statusText(const std::vector<std::string>& files, const std::vector<std::uint64_t>& sizes,
                              const std::vector<std::uint32_t>& crcs, std::int32_t version) {
  // Put together here without formatStatusFile, so a mistake in that writer shows up as a
  // difference.
  std::string text;
  // Sizes and checksums must be at least as long as the file list.
  for (std::size_t j = 0; j < files.size(); ++j) {
    text += "File_" + std::to_string(j) + " = " + files[j] + "\n";
    text += "Size_" + std::to_string(j) + " = " + std::to_string(sizes[j]) + "\n";
    text += "CRC32_" + std::to_string(j) + " = " + std::to_string(crcs[j]) + "\n";
  }
  // The version goes out as unsigned and without a line end: -1 ends the text with "Version =
  // 4294967295".
  return text + "Version = " + std::to_string(static_cast<std::uint32_t>(version));
}

} // namespace coveragetest
