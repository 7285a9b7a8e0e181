#pragma once
// One queued HTTP download as its caller sees it: progress, byte counts,
// checksum, result, cancel, completion and error slots, and the data of a
// download into memory.
//
// Threads: queries, cancel, wait and slot connection may come from any
// thread. The slots themselves run on the transfer thread (or at once on the
// connecting thread when the transfer has already ended), so a slot that
// touches another thread's state must hand the work over.

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace utils {
class ByteBuffer;
}

class NetworkTransferHandle {
public:
  enum TransferError : std::int32_t {
    NoError = 0,
    TransferCancelled = 1,
    HostNotResolved = 2,
    TransferFailed = 3,
    RemoteFileNotFound = 4,
    FileIOError = 5,
  };

  using Slot = std::function<void(NetworkTransferHandle&)>;

  virtual ~NetworkTransferHandle() = default;

  // The URL as queued followed by its escaped query parameters.
  virtual std::string getURL() const = 0;
  // CRC-32 of the data; for a continued file, of the whole file.
  virtual std::uint32_t getCRC32() const = 0;
  virtual std::uint64_t getTotalBytesToBeTransmitted() const = 0;
  // Bytes received so far, counting the part of a continued file that was
  // already on disk.
  virtual std::uint64_t getTransmittedBytes() const = 0;
  virtual float getProgress() const = 0;
  // Blocks until the transfer has ended; true when it succeeded.
  virtual bool finishTransfer() const = 0;
  virtual bool hasTransferFailed() const = 0;
  virtual bool hasTransferFinished() const = 0;
  virtual bool hasTransferSucceeded() const = 0;
  virtual TransferError getErrorCode() const = 0;
  // Ends the transfer as TransferCancelled; no slot is called.
  virtual void cancelTransfer() = 0;
  virtual bool isTransferCancelled() const = 0;
  virtual bool hasTargetFile() const = 0;
  virtual std::string getTargetFileName() const = 0;
  // Called once when the transfer ends with an error other than a cancel;
  // called at once when it already has (a cancel included).
  virtual boost::signals2::connection connectTransferErrorSlot(Slot slot) = 0;
  // Called once when the transfer succeeds; at once when it already has.
  virtual boost::signals2::connection connectTransferCompleteSlot(Slot slot) = 0;
  // The body of a successful download into memory (empty for a file).
  // Throws std::runtime_error before success.
  virtual const utils::ByteBuffer& getData() const = 0;
};
