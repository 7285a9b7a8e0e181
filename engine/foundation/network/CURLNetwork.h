#pragma once
// The HTTP transfer service on libcurl: one background thread carries out
// the queued downloads strictly in the order queued, on one easy handle that
// is reset for every request.

#include "engine/foundation/network/CURLTransferHandle.h"
#include "engine/foundation/network/NetworkAPI.h"
#include "engine/foundation/threading/MTQueue.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class INIFile;

// The result of a finished download: libcurl's result code and, when libcurl
// succeeded, the HTTP status (negative when it could not be read). Only a
// 2xx answer is a success.
NetworkTransferHandle::TransferError curlTransferResult(int curlCode, long responseCode);

// The transfer thread and its queue. Not derived from Thread: it drives its
// own std::thread.
class CURLDispatchThread {
public:
  // `settings` (may be null: the setting's default) is read for every
  // transfer without a fixed limit; it outlives the thread.
  explicit CURLDispatchThread(const INIFile* settings) : m_settings(settings) {}
  ~CURLDispatchThread();
  CURLDispatchThread(const CURLDispatchThread&) = delete;
  CURLDispatchThread& operator=(const CURLDispatchThread&) = delete;

  // Starts the transfer thread; throws std::system_error when it can't.
  void launch();
  // The priority is kept in the handle only: the order is first in, first out.
  void appendHandle(const std::shared_ptr<CURLTransferHandle>& handle, float priority);
  // Drops the waiting transfers (each ends as cancelled, so no waiter hangs),
  // lets a running one finish, and joins the thread.
  void stop();

  // A fixed limit in place of the setting NETWORK/TRANSFER_STALL_TIMEOUT.
  void setStallLimit(const CURLTransferHandle::StallLimit& limit);
  // The limit for the next transfer.
  CURLTransferHandle::StallLimit stallLimit() const;

private:
  // Body of the transfer thread.
  void executeTransfers();

  const INIFile* m_settings;
  std::atomic<bool> m_running{false};
  MTQueue<std::shared_ptr<CURLTransferHandle>> m_queue;
  std::thread m_thread;
  mutable std::mutex m_limitMutex;
  std::optional<CURLTransferHandle::StallLimit> m_stallLimit;
};

class CURLNetwork : public NetworkAPI {
public:
  // The stall limit of each transfer comes from the setting
  // NETWORK/TRANSFER_STALL_TIMEOUT of `settings`, read when the transfer
  // starts; the store outlives the service.
  // Offline, every transfer fails at once without any request.
  explicit CURLNetwork(const INIFile& settings, bool offline = false);
  // A fixed stall limit instead.
  explicit CURLNetwork(const CURLTransferHandle::StallLimit& stallLimit);
  ~CURLNetwork() override;
  CURLNetwork(const CURLNetwork&) = delete;
  CURLNetwork& operator=(const CURLNetwork&) = delete;

  // No transfer of this service goes through a proxy.
  bool isProxyEnabled() const override { return false; }
  void enableProxy(const std::string&, unsigned int, const std::string&,
                   const std::string&) override {}
  void disableProxy() override {}

  std::shared_ptr<NetworkTransferHandle>
  queueHTTPGet(const std::string& url, float priority, bool resume, bool trackCRC) override;
  std::shared_ptr<NetworkTransferHandle>
  queueHTTPGet(const std::string& url, const std::string& targetFile, float priority,
               bool resume, bool trackCRC) override;
  std::shared_ptr<NetworkTransferHandle>
  queueHTTPGet(const std::string& url, const Parameters& parameters, float priority,
               bool resume, bool trackCRC) override;
  std::shared_ptr<NetworkTransferHandle>
  queueHTTPGet(const std::string& url, const Parameters& parameters,
               const std::string& targetFile, float priority, bool resume,
               bool trackCRC) override;

  // Stops the transfer thread (see CURLDispatchThread::stop); true.
  bool shutdown();

private:
  std::unique_ptr<CURLDispatchThread> m_dispatchThread;
  const bool m_offline = false;
};
