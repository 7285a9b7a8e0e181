#pragma once
// The transport half of the data-server client: the connect-only libcurl
// connection, the send/receive thread on it, and the registry of handlers
// that consume received resources.

#include "engine/streaming/Packet.h"
#include "engine/streaming/ResourceHandler.h"
#include "engine/streaming/StreamStates.h"

#include "engine/foundation/util/BoundedLogCount.h"
#include "engine/foundation/util/Log.h"
#include "engine/streaming/NetworkTypeId.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>

typedef void CURL;

namespace korvaneNet {

class ConnectionData;
class SendReceiveThread;

typedef std::map<std::string, ResourceTypeMultiplexer<ResourceHandler>> ResourceHandlerMap;

// Removes a handler from the registry: by its item when it names one
// (whichever handler holds that item), else every generic entry of it.
// False only when its type was never registered.
template <typename Handler>
bool unregister_from_double_map(std::map<std::string, ResourceTypeMultiplexer<Handler>>& map,
                                const std::shared_ptr<Handler>& handler) {
  auto found = map.find(handler->getSupportedType());
  if (found == map.end())
    return false;
  if (handler->hasSpecificSupportedItem())
    found->second.itemHandlers.erase(handler->getSupportedItem());
  else
    found->second.genericHandlers.remove(handler);
  return true;
}

class NetBase {
public:
  typedef std::function<void(const std::string&, DownloadProgress)> ProgressFunctor;

  // Takes ownership of the connection data.
  explicit NetBase(ConnectionData* connection);
  virtual ~NetBase();
  NetBase(const NetBase&) = delete;
  NetBase& operator=(const NetBase&) = delete;

  virtual bool handleResource(const Resource& r);
  virtual bool deliverResource(const std::string& type, const std::string& item,
                               const utils::ByteBuffer& data, unsigned offset);
  // Unpacks as the flags say and hands the result to the one handler that
  // claims it. A broken "Zip" stream raises out of here.
  virtual bool deliverResource(const std::string& type, const std::string& item,
                               const ResourceFlags& flags, const utils::ByteBuffer& data,
                               unsigned offset);
  virtual bool requestResource(std::string type, std::string item);

  // Never raises; logs libcurl's error text and answers false. The previous
  // connection is stopped first; a thread still holding it gets its stored
  // error, and it is freed when the last holder lets go.
  bool curlConnectTo(std::string host, unsigned port, std::string proxyHost, unsigned proxyPort);
  // Both raise ConnectionError code 100 without a running thread.
  bool sendPacket(const Packet& packet);
  bool receivePacket(Packet& packet, float timeout);
  bool send_resource_request_packet(std::string type, std::string item);

  void registerResourceHandler(std::shared_ptr<ResourceHandler> handler);
  bool unregisterResourceHandler(std::shared_ptr<ResourceHandler> handler);
  void canceledAllRequests();

  // Descrambles and inflates a resource's data. Throws std::runtime_error
  // when it holds, or would inflate to, more than maxBytes.
  utils::ByteBuffer unpackResourceData(const Resource& r,
                                       std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());

  // Takes the next received packet and decodes it into instance when it is
  // the answer for item. Meant for the thread that opens a collection,
  // before anyone else reads the receive queue.
  template <typename T> bool receiveInstance(std::string item, T& instance, float timeout);
  static utils::ByteBuffer resourceAfterReceive(const utils::ByteBuffer& data, ResourceFlags flags,
                                                bool copy);
  // The size descrambled bytes inflate to: the size field of "Zip" bytes
  // (ByteBuffer::decompressZLib), else their own size. Nothing is inflated.
  static std::uint64_t inflatedSize(const utils::ByteBuffer& data);

  // The fixed key the server scrambles resource data with.
  static constexpr std::uint32_t RESOURCE_KEY = 0x4d7be2c5;

  // A protocol made anew over this one's connection data (a reconnect, for
  // example on a proxy change) owns it from now on: this one, when it goes,
  // leaves it alone. Other data changes nothing.
  void handOverConnectionData(const ConnectionData* data) {
    if (data == m_connection)
      m_ownsConnection = false;
  }

protected:
  // Stops the send/receive thread and waits for it to end.
  void stopThread();
  // The current send/receive thread, or null; the caller may keep using it
  // after a reconnect has replaced it (it then raises its stored error).
  std::shared_ptr<SendReceiveThread> sendReceiveThread() const;
  ConnectionData* connectionData() const { return m_connection; }
  int socket() const { return m_socket; }
  void setProgressFunctor(const ProgressFunctor& functor);
  ProgressFunctor progressFunctor() const;

private:
  std::shared_ptr<SendReceiveThread> runningThread() const;
  // Gives the send/receive thread a progress functor that reports under
  // item, or removes it (empty item).
  void forwardProgress(const std::string& item);

  mutable std::mutex m_threadMutex; // guards m_thread, m_socket
  std::shared_ptr<SendReceiveThread> m_thread;
  mutable std::mutex m_progressMutex;
  ProgressFunctor m_progress;
  ConnectionData* m_connection;
  bool m_ownsConnection = true;
  int m_socket = -1;
  mutable std::mutex m_handlersMutex;
  ResourceHandlerMap m_handlers;
  // A big table of contents asks for hundreds of thousands of records: the
  // first requests are logged, then each tenfold count.
  static constexpr std::uint64_t kLoggedRequests = 20;
  utils::BoundedLogCount m_loggedRequests{kLoggedRequests};
};

template <typename T> bool NetBase::receiveInstance(std::string item, T& instance, float timeout) {
  forwardProgress(item);
  Packet packet;
  bool received = false;
  try {
    received = receivePacket(packet, timeout);
  } catch (...) {
    forwardProgress(std::string());
    throw;
  }
  forwardProgress(std::string());
  if (!received) {
    LOG_ERROR("Error receiving packet in receiveInstance");
    return false;
  }
  if (!packet.isResource()) {
    LOG_ERROR("Unexpected packet in receiveInstance.");
    return false;
  }
  Resource resource;
  if (!packet.toResource(resource)) {
    LOG_ERROR("Invalid resource packet.");
    return false;
  }
  if (resource.type != network_type_id<T>() || resource.item != item) {
    LOG_ERROR("Received resource does not match request.");
    return false;
  }
  if (!resource.containsInstance<T>())
    return false;
  utils::ByteBuffer data = unpackResourceData(resource, InstanceLimit<T>::maxBytes);
  return InstanceDecoder<T>::decode(data, instance);
}

} // namespace korvaneNet
