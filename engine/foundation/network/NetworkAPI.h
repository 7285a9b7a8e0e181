#pragma once
// The engine service that downloads files over HTTP in the background.
// Downloads run one after the other in the order queued, whatever their
// priority; queueing returns at once and may be done from any thread.

#include "engine/foundation/network/NetworkTransferHandle.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class NetworkAPI {
public:
  using Parameters = std::vector<std::pair<std::string, std::string>>;

  virtual ~NetworkAPI() = default;

  virtual bool isProxyEnabled() const = 0;
  virtual void enableProxy(const std::string& host, unsigned int port,
                           const std::string& user, const std::string& password) = 0;
  virtual void disableProxy() = 0;

  // Into memory.
  virtual std::shared_ptr<NetworkTransferHandle>
  queueHTTPGet(const std::string& url, float priority, bool resume, bool trackCRC) = 0;
  // Into targetFile; with resume a partial file is continued.
  virtual std::shared_ptr<NetworkTransferHandle>
  queueHTTPGet(const std::string& url, const std::string& targetFile, float priority,
               bool resume, bool trackCRC) = 0;
  virtual std::shared_ptr<NetworkTransferHandle>
  queueHTTPGet(const std::string& url, const Parameters& parameters, float priority,
               bool resume, bool trackCRC) = 0;
  virtual std::shared_ptr<NetworkTransferHandle>
  queueHTTPGet(const std::string& url, const Parameters& parameters,
               const std::string& targetFile, float priority, bool resume,
               bool trackCRC) = 0;
};
