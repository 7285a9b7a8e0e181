#pragma once
// The transport half of the data-server client: the connect-only libcurl
// connection, the send/receive thread on it, and the registry of handlers
// that consume received resources.

#include "engine/streaming/Packet.h"
#include "engine/streaming/ResourceHandler.h"
#include "engine/streaming/StreamStates.h"

#include <functional>
#include <map>
#include <memory>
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

  // Never raises; logs libcurl's error text and answers false.
  bool curlConnectTo(std::string host, unsigned port, std::string proxyHost, unsigned proxyPort);
  // Both raise ConnectionError code 100 without a running thread.
  bool sendPacket(const Packet& packet);
  bool receivePacket(Packet& packet, float timeout);
  bool send_resource_request_packet(std::string type, std::string item);

  void registerResourceHandler(std::shared_ptr<ResourceHandler> handler);
  bool unregisterResourceHandler(std::shared_ptr<ResourceHandler> handler);
  void canceledAllRequests();

  utils::ByteBuffer unpackResourceData(const Resource& r);
  static utils::ByteBuffer resourceAfterReceive(const utils::ByteBuffer& data, ResourceFlags flags,
                                                bool copy);

  // The fixed key the server scrambles resource data with.
  static constexpr std::uint32_t RESOURCE_KEY = 0x4d7be2c5;

protected:
  SendReceiveThread* sendReceiveThread() const { return m_thread; }
  ConnectionData* connectionData() const { return m_connection; }
  int socket() const { return m_socket; }
  void setProgressFunctor(const ProgressFunctor& functor) { m_progress = functor; }
  const ProgressFunctor& progressFunctor() const { return m_progress; }

private:
  void stopThread();
  SendReceiveThread& runningThread() const;

  SendReceiveThread* m_thread = nullptr;
  ProgressFunctor m_progress;
  ConnectionData* m_connection;
  int m_socket = -1;
  CURL* m_curl = nullptr;
  ResourceHandlerMap m_handlers;
};

} // namespace korvaneNet
