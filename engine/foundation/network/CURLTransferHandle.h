#pragma once
// One HTTP download carried out by the transfer thread of CURLNetwork: a
// size request, then the download into a target file or into memory, with a
// running CRC-32 that also covers the part of a continued file already on
// disk.
//
// Threads: callers query, cancel, wait and connect slots from any thread; the
// transfer thread runs setupCURLHandle and the libcurl callbacks; a handle
// that tracks its checksum runs its pass over the existing file on a thread of
// its own.
// Locks, always taken in this order: m_crcMutex, m_mutex, m_fileMutex.
// m_crcMutex orders the checksum pass before every received byte;
// m_fileMutex keeps a cancel from another thread from closing the file under
// a running write.

#include "engine/foundation/network/NetworkAPI.h"
#include "engine/foundation/network/NetworkTransferHandle.h"
#include "engine/foundation/util/ByteBuffer.h"

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CURLTransferHandle : public NetworkTransferHandle {
public:
  // libcurl's low-speed limit: a request that moves fewer than bytesPerSecond
  // for `seconds` in a row fails, so a stalled peer can't hold the queue.
  struct StallLimit {
    long bytesPerSecond = 1;
    long seconds = 60;
  };

  // Results of getRequestedSize.
  enum SizeResult {
    SizeKnown = 0,
    SizeNotReported = 1,
    SizeNotFound = 2,   // 404
    SizeRequestFailed = 3,
    SizeErrorAnswer = 4,  // any other answer outside 2xx: carries no size
  };

  // Results of setupCURLHandle.
  enum SetupResult { NothingToTransfer = 0, ReadyToPerform = 1, MissingOnServer = 2 };

  CURLTransferHandle(const std::string& url, const NetworkAPI::Parameters& parameters,
                     float priority, const std::string& targetFile, bool resume,
                     bool trackCRC);
  ~CURLTransferHandle() override;
  CURLTransferHandle(const CURLTransferHandle&) = delete;
  CURLTransferHandle& operator=(const CURLTransferHandle&) = delete;

  std::string getURL() const override;
  std::uint32_t getCRC32() const override;
  std::uint64_t getTotalBytesToBeTransmitted() const override;
  std::uint64_t getTransmittedBytes() const override;
  float getProgress() const override;
  bool finishTransfer() const override;
  bool hasTransferFailed() const override;
  bool hasTransferFinished() const override;
  bool hasTransferSucceeded() const override;
  TransferError getErrorCode() const override;
  void cancelTransfer() override;
  bool isTransferCancelled() const override;
  bool hasTargetFile() const override;
  std::string getTargetFileName() const override;
  boost::signals2::connection connectTransferErrorSlot(Slot slot) override;
  boost::signals2::connection connectTransferCompleteSlot(Slot slot) override;
  const utils::ByteBuffer& getData() const override;

  // Used by the transfer thread.
  float getPriority() const { return m_priority; }
  bool isCreationCompleted() const { return m_creationCompleted.load(); }
  // Blocks until the checksum pass over the existing data has ended.
  void waitForCreation() const;
  // Sets the result once; later calls change nothing.
  void updateError(TransferError error);
  void setStallLimit(const StallLimit& limit) { m_stallLimit = limit; }
  // Size request, then the preparation of the easy handle for the download.
  int setupCURLHandle(void* curl);
  int getRequestedSize(void* curl, unsigned long long& size) const;
  std::string encodeURL(void* curl, const std::string& text) const;
  std::string encodeURLParameters(void* curl, const NetworkAPI::Parameters& parameters) const;
  void computeCRC32(bool enable);

  // libcurl callbacks, on the transfer thread.
  std::size_t receiveDataCallback(const char* data, std::size_t size, std::size_t count);
  int progressCallback(double downloadTotal, double downloadNow, double uploadTotal,
                       double uploadNow);
  void headerCallback(const char* data, std::size_t length);

private:
  enum class Body { Undecided, Write, Discard, Abort };

  void applyStallLimit(void* curl) const;
  // Decides, at the first bytes of an answer, whether they are written.
  Body decideBody();
  // Under m_mutex and m_fileMutex.
  bool closeTargetFileLocked();
  bool reopenTargetFileForWriting();
  // Truncates the target and restarts its checksum; false when the handle
  // has already finished or the file can't be opened.
  bool restartTargetFile();
  std::int64_t filePosition() const;
  void markCreationCompleted();

  boost::signals2::signal<void(NetworkTransferHandle&)> m_errorSignal;
  boost::signals2::signal<void(NetworkTransferHandle&)> m_completeSignal;
  const float m_priority;

  mutable std::recursive_mutex m_mutex;
  mutable std::condition_variable_any m_finishedCondition;
  const std::string m_url;
  const NetworkAPI::Parameters m_parameters;
  TransferError m_errorCode = NoError;
  bool m_finished = false;
  std::uint64_t m_resumeOffset = 0;
  std::uint64_t m_totalBytes = 0;
  std::uint64_t m_receivedBytes = 0;

  utils::ByteBuffer m_data;
  std::atomic<bool> m_creationCompleted{false};
  mutable std::mutex m_creationMutex;
  mutable std::condition_variable m_creationCondition;

  std::string m_targetFileName;
  mutable std::mutex m_fileMutex;
  std::unique_ptr<std::ofstream> m_targetFile;
  bool m_targetFileFailed = false;  // sticky: set by any failed open, write or close
  bool m_resume;

  mutable std::mutex m_crcMutex;
  bool m_crcEnabled = false;
  std::uint32_t m_crc = 0xFFFFFFFFu;
  std::thread m_crcThread;

  // Transfer-thread state of the running request.
  void* m_curl = nullptr;
  StallLimit m_stallLimit;
  Body m_body = Body::Undecided;
  std::uint64_t m_rangeOffset = 0;  // start of the Range asked for, 0 for none
  bool m_rangeRequested = false;
  std::int64_t m_contentRangeStart = -1;

  // Escapes query parameters for every handle; made by the first handle.
  static void* m_EncodeHandle;
};
