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
// Locking: one mutex, m_mutex, guards the phase, the result, the byte counts,
// the checksum register and the target file; m_phaseChanged is notified at
// every change of the phase and when the checksum pass ends. In Writing the
// transfer thread writes a received block without the lock: the file, the
// memory buffer and the register are its own until the phase is back at
// Transferring, and anybody else who touches them waits for that (a cancel
// from another thread does, before it closes the file). Slots are called
// without the lock.

#include "engine/foundation/network/NetworkAPI.h"
#include "engine/foundation/network/NetworkTransferHandle.h"
#include "engine/foundation/util/ByteBuffer.h"

#include <boost/signals2/signal.hpp>

#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The stages of a transfer's life, in the order it passes them. Finished and
// Cancelled are final; a cancel or a failure can end a transfer from any
// other phase (from Writing only once the write is done).
enum class TransferPhase : std::uint8_t {
  Queued,       // made, waiting for the transfer thread
  SettingUp,    // the size request and the preparation of the easy handle
  Transferring, // libcurl carries out the download
  Writing,      // the transfer thread writes a received block, without the lock
  Finished,     // ended with a result other than a cancel; the slots are called
  Cancelled,    // ended by a cancel (the caller's, destruction, shutdown); no slot
};

// The enumerator's name.
std::ostream& operator<<(std::ostream& out, TransferPhase phase);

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

  TransferPhase phase() const;

  // Used by the transfer thread.
  float getPriority() const { return m_priority; }
  // False while the checksum pass over the existing data runs.
  bool isCreationCompleted() const;
  // Blocks until the checksum pass over the existing data has ended.
  void waitForCreation() const;
  // Ends the transfer with this result (Finished, or Cancelled for
  // TransferCancelled) once; later calls change nothing. Waits for a running
  // write first.
  void updateError(TransferError error);
  void setStallLimit(const StallLimit& limit) { m_stallLimit = limit; }
  // SettingUp: the size request, then the preparation of the easy handle for
  // the download.
  int setupCURLHandle(void* curl);
  // From SettingUp to Transferring, once the checksum pass has ended; false
  // when the transfer has ended meanwhile and nothing is to be performed.
  bool beginTransfer();
  int getRequestedSize(void* curl, unsigned long long& size) const;
  std::string encodeURL(void* curl, const std::string& text) const;
  std::string encodeURLParameters(void* curl, const NetworkAPI::Parameters& parameters) const;

  // libcurl callbacks, on the transfer thread.
  std::size_t receiveDataCallback(const char* data, std::size_t size, std::size_t count);
  int progressCallback(double downloadTotal, double downloadNow, double uploadTotal,
                       double uploadNow);
  void headerCallback(const char* data, std::size_t length);

private:
  enum class Body { Undecided, Write, Discard, Abort };

  // The checksum pass over the part already on disk, on m_crcThread.
  void computeCRC32();
  // Moves the phase from `from` to `to`; false, and no change, when the
  // transfer is in another phase.
  bool movePhase(TransferPhase from, TransferPhase to);
  void applyStallLimit(void* curl) const;
  // Decides, at the first bytes of an answer, whether they are written.
  Body decideBody();
  // Truncates the target and restarts its checksum; false when the handle
  // has already ended or the file can't be opened.
  bool restartTargetFile();
  // Under m_mutex.
  bool hasEndedLocked() const;
  std::uint64_t transmittedBytesLocked() const;
  bool closeTargetFileLocked();
  bool reopenTargetFileForWritingLocked();
  std::int64_t filePositionLocked() const;

  boost::signals2::signal<void(NetworkTransferHandle&)> m_errorSignal;
  boost::signals2::signal<void(NetworkTransferHandle&)> m_completeSignal;
  const float m_priority;
  const std::string m_url;
  const NetworkAPI::Parameters m_parameters;
  const std::string m_targetFileName;  // empty for a download into memory
  const bool m_crcEnabled;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_phaseChanged;
  TransferPhase m_phase = TransferPhase::Queued;
  TransferError m_errorCode = NoError;
  // The pass runs beside Queued and SettingUp (and past a cancel until its
  // next block), so it is not a phase of its own.
  bool m_checksumPassRunning;
  std::uint64_t m_resumeOffset = 0;
  std::uint64_t m_totalBytes = 0;
  std::uint64_t m_receivedBytes = 0;
  std::uint32_t m_crc = 0xFFFFFFFFu;  // the register, not yet inverted
  utils::ByteBuffer m_data;
  std::unique_ptr<std::ofstream> m_targetFile;
  bool m_targetFileFailed = false;  // sticky: set by any failed open, write or close
  bool m_resume;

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
