/*
 * Connects to the data server through libcurl, runs a send/receive thread on that connection and
 * routes received resources to handlers. Requests are packed as packets and go out through the
 * current thread. Answers are either fetched with receivePacket or passed to deliverResource,
 * which picks a handler, unpacks the data and calls it. Separate mutexes guard the thread with its
 * socket, the progress functor and the handler registry; handleResource and the thread's join run
 * with none of them held. curlConnectTo must succeed before a packet can be sent or received.
 */
#include "engine/streaming/NetBase.h"

#include "engine/foundation/threading/ConnectionError.h"
#include "engine/foundation/util/Log.h"
#include "engine/foundation/util/NdCrypt.h"
#include "engine/streaming/ConnectionData.h"
#include "engine/streaming/CurlSendReceiveThread.h"
#include "engine/streaming/NetworkTranslator.h"

#include <curl/curl.h>

#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <mutex>
#include <utility>
#include <vector>

namespace korvaneNet {

// Only stores the pointer; nothing is opened until curlConnectTo is called.
NetBase::NetBase(ConnectionData* connection) : m_connection(connection) {}

NetBase::~NetBase() {
  {
    std::lock_guard<std::mutex> lock(m_handlersMutex);
    m_handlers.clear();
  }
  stopThread();
  // Comes after stopThread because the thread was built with this pointer. Once the data is handed
  // over, the flag is false and the new owner frees it.
  if (m_ownsConnection)
    delete m_connection;
}

namespace {

// The send/receive thread and the handle it drives go together: the handle
// is cleaned up only once the thread object is gone.
std::shared_ptr<SendReceiveThread> owningThread(CURL* handle, ConnectionData* connection) {
  return std::shared_ptr<SendReceiveThread>(new CurlSendReceiveThread(handle, connection),
                                            [handle](SendReceiveThread* thread) {
                                              delete thread; // joins
                                              curl_easy_cleanup(handle);
                                            });
}

} // namespace

void NetBase::stopThread() {
  std::shared_ptr<SendReceiveThread> previous;
  {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    // Taken out under the lock but joined after it, so other threads can still call
    // sendReceiveThread while the join waits. A second call finds null here and does nothing.
    previous.swap(m_thread);
    m_socket = -1;
  }
  // Other holders now get the stored "not running" error; the object and its
  // handle go with the last of them.
  if (previous)
    previous->join();
}

// Returns a shared reference, not a raw pointer: the thread object and its curl handle stay alive
// for the caller even if stopThread runs meanwhile.
std::shared_ptr<SendReceiveThread> NetBase::sendReceiveThread() const {
  std::lock_guard<std::mutex> lock(m_threadMutex);
  return m_thread;
}

void NetBase::setProgressFunctor(const ProgressFunctor& functor) {
  std::lock_guard<std::mutex> lock(m_progressMutex);
  m_progress = functor;
}

NetBase::ProgressFunctor NetBase::progressFunctor() const {
  std::lock_guard<std::mutex> lock(m_progressMutex);
  return m_progress;
}

void NetBase::forwardProgress(const std::string& item) {
  const std::shared_ptr<SendReceiveThread> thread = sendReceiveThread();
  if (!thread)
    return;
  const ProgressFunctor progress = progressFunctor();
  if (item.empty() || !progress) {
    thread->unregisterProgressFunctor();
    return;
  }
  // Functor and item are captured by value, so the callback stays valid after this call returns,
  // and a later setProgressFunctor does not change a callback already installed.
  thread->setProgressFunctor([progress, item](DownloadProgress value) { progress(item, value); });
}

bool NetBase::handleResource(const Resource& r) {
  return deliverResource(r.type, r.item, r.data, r.offset);
}

bool NetBase::deliverResource(const std::string& type, const std::string& item,
                              const utils::ByteBuffer& data, unsigned offset) {
  return deliverResource(type, item, RESOURCE_FROM_SERVER, data, offset);
}

bool NetBase::deliverResource(const std::string& type, const std::string& item,
                              const ResourceFlags& flags, const utils::ByteBuffer& data,
                              unsigned offset) {
  std::shared_ptr<ResourceHandler> handler;
  {
    // The lock covers the lookup only. The shared pointer keeps the handler alive if it is
    // unregistered meanwhile, and the handler can register others from its callback without
    // blocking on this non-recursive mutex.
    std::lock_guard<std::mutex> lock(m_handlersMutex);
    auto found = m_handlers.find(type);
    if (found != m_handlers.end()) {
      // A handler registered for exactly this item wins. Otherwise the generic ones are asked in
      // order of registration and the first that supports the item gets it.
      auto byItem = found->second.itemHandlers.find(item);
      if (byItem != found->second.itemHandlers.end()) {
        handler = byItem->second;
      } else {
        for (const auto& generic : found->second.genericHandlers)
          if (generic && generic->supportsItem(item)) {
            handler = generic;
            break;
          }
      }
    }
  }
  if (!handler) {
    LOG_WARNING(1, "Could not find ResourceHandler for resource " << type << "/" << item);
    return false;
  }

  const std::uint32_t size = data.size();
  // Clamped so that the unsigned subtraction below cannot wrap: with 10 bytes, offset 4 leaves 6,
  // while offset 12 gives start 10 and an empty buffer.
  const std::uint32_t start = offset < size ? offset : size;
  // Descrambling writes into the buffer it is given, so it gets a copy and the caller's data is
  // left as received.
  utils::ByteBuffer copy = utils::ByteBuffer::copyOf(data.data() + start, size - start);
  const utils::ByteBuffer unpacked = resourceAfterReceive(copy, flags, false);

  try {
    // The offset is 0 because the copy already begins there. Exceptions from the handler end here
    // as false; those from unpacking above are outside the try and reach the caller.
    if (!handler->handleResource(type, item, unpacked, 0)) {
      LOG_WARNING(1, "Error handling resource " << type << "/" << item);
      return false;
    }
  } catch (const std::exception& e) {
    LOG_ERROR("exception in resource handler for resource " << type << "/" << item << ":"
                                                            << e.what());
    return false;
  } catch (...) {
    LOG_ERROR("Unhandled exception in resource handler for resource " << type << "/" << item);
    return false;
  }
  return true;
}

bool NetBase::requestResource(std::string type, std::string item) {
  return send_resource_request_packet(type, item);
}

bool NetBase::curlConnectTo(std::string host, unsigned port, std::string proxyHost,
                            unsigned proxyPort) {
  // Done before anything can fail, so a failed connect leaves no thread and socket -1, not the old
  // connection.
  stopThread();

  // Global initialisation runs once per process and its result is kept: if it failed, each later
  // connect returns false without trying again.
  static std::once_flag curlInitialised;
  static CURLcode initResult = CURLE_OK;
  std::call_once(curlInitialised, [] { initResult = curl_global_init(0); });
  if (initResult != CURLE_OK) {
    LOG_ERROR(curl_easy_strerror(initResult));
    return false;
  }

  CURL* curl = curl_easy_init();
  if (!curl)
    return false;
  // Keeps libcurl from using signals for its timeouts, which is unsuitable in a multithreaded
  // process.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_URL, host.c_str());
  curl_easy_setopt(curl, CURLOPT_PORT, static_cast<long>(port));
  if (!proxyHost.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXY, proxyHost.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(proxyPort));
  }
  // curl_easy_perform stops once the connection stands and leaves the socket open for raw sending
  // and receiving.
  curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);

  const CURLcode performed = curl_easy_perform(curl);
  // The five seconds limit connecting only; 0 removes the limit before the handle goes to the
  // thread.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 0L);
  if (performed != CURLE_OK) {
    LOG_ERROR(curl_easy_strerror(performed));
    curl_easy_cleanup(curl);
    return false;
  }
  // CURLINFO_LASTSOCKET is deprecated; the active socket is the same one.
  curl_socket_t socket = CURL_SOCKET_BAD;
  const CURLcode info = curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket);
  if (info != CURLE_OK) {
    LOG_ERROR(curl_easy_strerror(info));
    curl_easy_cleanup(curl);
    return false;
  }
  LOG_INFO(50, "CURL Connection to " << host << ":" << port << " succeeded.");

  // From here the handle belongs to the thread's deleter, so no path below may call
  // curl_easy_cleanup.
  std::shared_ptr<SendReceiveThread> thread = owningThread(curl, m_connection);
  if (!thread->start())
    return false; // the deleter cleans the handle up
  // Published only after start succeeded, so other callers do not pick up a thread that failed to
  // start.
  std::lock_guard<std::mutex> lock(m_threadMutex);
  m_thread = std::move(thread);
  m_socket = socket == CURL_SOCKET_BAD ? -1 : static_cast<int>(socket);
  return true;
}

std::shared_ptr<SendReceiveThread> NetBase::runningThread() const {
  std::shared_ptr<SendReceiveThread> thread = sendReceiveThread();
  if (!thread || !thread->isRunning())
    throw ConnectionError("Send/Receive thread not running.", 100);
  return thread;
}

// Failure shows as an exception, not as false.
bool NetBase::sendPacket(const Packet& packet) {
  runningThread()->sendPacket(packet);
  return true;
}

bool NetBase::receivePacket(Packet& packet, float timeout) {
  return runningThread()->receivePacket(packet, timeout);
}

// False means only that the payload could not be written; a missing connection raises
// ConnectionError from sendPacket.
bool NetBase::send_resource_request_packet(std::string type, std::string item) {
  const utils::BoundedLogCount::Turn turn = m_loggedRequests.next();
  if (turn.logged)
    LOG_INFO(10, "Creating resource request for " << type << "/" << item << turn.countNote("requests"));
  utils::ByteBuffer payload;
  NetworkTranslator writer(payload);
  if (!writer.append(type) || !writer.append(item)) {
    LOG_INFO(50, "Could not write resource request header for " << type << "/" << item);
    return false;
  }
  Packet packet("res_req");
  packet.appendPayload(payload);
  return sendPacket(packet);
}

void NetBase::registerResourceHandler(std::shared_ptr<ResourceHandler> handler) {
  if (!handler)
    return;
  LOG_INFO(10, "Registering resource handler for " << handler->getSupportedType() << "/"
                                                   << handler->getSupportedItem());
  std::lock_guard<std::mutex> lock(m_handlersMutex);
  // Creates the type's entry on first use. A second handler for the same item replaces the first,
  // whereas a generic handler registered twice is listed twice.
  ResourceTypeMultiplexer<ResourceHandler>& multiplexer = m_handlers[handler->getSupportedType()];
  if (handler->hasSpecificSupportedItem())
    multiplexer.itemHandlers[handler->getSupportedItem()] = handler;
  else
    multiplexer.genericHandlers.push_back(handler);
}

bool NetBase::unregisterResourceHandler(std::shared_ptr<ResourceHandler> handler) {
  if (!handler)
    return false;
  std::lock_guard<std::mutex> lock(m_handlersMutex);
  // The type's entry stays even when its last handler goes, so unregistering the same handler
  // again still answers true.
  return unregister_from_double_map(m_handlers, handler);
}

void NetBase::canceledAllRequests() {
  // Called outside the lock: a handler may register or request again.
  std::vector<std::shared_ptr<ResourceHandler>> handlers;
  {
    std::lock_guard<std::mutex> lock(m_handlersMutex);
    for (auto& entry : m_handlers) {
      for (auto& byItem : entry.second.itemHandlers)
        if (byItem.second)
          handlers.push_back(byItem.second);
      for (auto& generic : entry.second.genericHandlers)
        if (generic)
          handlers.push_back(generic);
    }
  }
  // Works on a snapshot: a handler unregistered meanwhile is still notified, and one added by a
  // callback is not.
  for (const auto& handler : handlers)
    handler->notifyCanceledRequests();
}

utils::ByteBuffer NetBase::unpackResourceData(const Resource& r, std::uint64_t maxBytes) {
  const std::uint32_t size = r.data.size();
  const std::uint32_t start = r.offset < size ? r.offset : size;
  const auto refuse = [&](std::uint64_t bytes) {
    throw std::runtime_error("the answer for '" + r.item + "' holds " + std::to_string(bytes) +
                             " bytes, more than the " + std::to_string(maxBytes) + " taken");
  };
  // Checks the received size before copying. With a limit of 1000, 200 bytes pass here but are
  // refused below if their size field says 10000.
  if (size - start > maxBytes)
    refuse(size - start);
  // Descrambled in a step of its own because the size field can be read only afterwards.
  utils::ByteBuffer data = resourceAfterReceive(utils::ByteBuffer::copyOf(r.data.data() + start, size - start),
                                                RESOURCE_DESCRAMBLE, false);
  // Judged by its size field before anything is inflated.
  if (inflatedSize(data) > maxBytes)
    refuse(inflatedSize(data));
  return resourceAfterReceive(data, RESOURCE_INFLATE, false);
}

std::uint64_t NetBase::inflatedSize(const utils::ByteBuffer& data) {
  static const unsigned char kZipMagic[4] = {0x70, 0x69, 0x5A, 0xFF};
  const unsigned char* bytes = data.data();
  // The length test comes first, so memcmp and the size field below stay within the buffer;
  // shorter or unmarked data counts as its own size.
  if (data.size() <= 8 || std::memcmp(bytes, kZipMagic, sizeof(kZipMagic)) != 0)
    return data.size();
  // Lowest byte first, whatever the host's byte order: 0x10 0x27 0x00 0x00 gives 10000.
  return std::uint32_t(bytes[4]) | std::uint32_t(bytes[5]) << 8 | std::uint32_t(bytes[6]) << 16 |
         std::uint32_t(bytes[7]) << 24;
}

utils::ByteBuffer NetBase::resourceAfterReceive(const utils::ByteBuffer& data, ResourceFlags flags,
                                                bool copy) {
  utils::ByteBuffer result = copy ? utils::ByteBuffer::copyOf(data.data(), data.size()) : data;
  // Must precede inflating, which needs the descrambled bytes. With copy false this works on the
  // buffer passed in, so callers pass one they own.
  if ((flags & RESOURCE_DESCRAMBLE) && result.size())
    ndCrypt::decryptUCHAR_P(result.data(), result.size(), RESOURCE_KEY);
  if (flags & RESOURCE_INFLATE) {
    utils::ByteBuffer inflated = result.decompressZLib();
    if (!inflated.sharesWith(result))
      result = inflated;
  }
  return result;
}

} // namespace korvaneNet
