/*
 * Carries the socket thread's bytes over a libcurl handle and can move to a new connection once a
 * transfer is finished. Receiving and sending advance the caller's position and report whether the
 * whole length is done, so false means there is more to do later. Broken connections surface as
 * ConnectionError. finished_transfer replaces the handle, gives the base class the new socket and
 * then has unanswered requests resent.
 */
#include "engine/streaming/CurlSendReceiveThread.h"

#include "engine/foundation/util/Log.h"
#include "engine/foundation/threading/ConnectionError.h"

#include <curl/curl.h>
#include <fcntl.h>

namespace korvaneNet {

// The base is initialised before m_handle, so the socket has to come from the parameter; socketOf
// is static and needs no finished object.
CurlSendReceiveThread::CurlSendReceiveThread(CURL* handle, ConnectionData* connection)
    : SendReceiveThread(socketOf(handle), connection), m_handle(handle) {}

CurlSendReceiveThread::~CurlSendReceiveThread() {
  // The thread must have ended before the cleanup, since its loop may still be using the copy.
  if (isRunning())
    join();
  if (m_ownHandle)
    curl_easy_cleanup(m_ownHandle);
}

int CurlSendReceiveThread::socketOf(CURL* handle) {
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(handle, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
      socket == CURL_SOCKET_BAD)
    return -1;
  return static_cast<int>(socket);
}

bool CurlSendReceiveThread::recv_data(unsigned char* buffer, std::uint64_t length,
                                      std::uint64_t& position) {
  if (position >= length)
    return true;
  std::size_t n = 0;
  // One read per call, with partial progress kept in position: 40 of 100 bytes return false, and
  // the next call asks for the remaining 60.
  const CURLcode result = curl_easy_recv(m_handle, buffer + position, length - position, &n);
  if (result == CURLE_AGAIN)
    return false;
  if (result != CURLE_OK) {
    LOG_ERROR("Unexpected error while CURL was receiving data from socket "
              << socket() << ": " << curl_easy_strerror(result));
    throw ConnectionError(curl_easy_strerror(result), 0);
  }
  if (n == 0) {
    // The peer has closed: select keeps reporting the socket readable, so
    // waiting for more would spin. A packet in flight cannot arrive now.
    throw ConnectionError("Connection was shutdown by peer (without indicating before)", 0);
  }
  position += n;
  connection()->addReceivedBytes(n);
  return position >= length;
}

bool CurlSendReceiveThread::send_data(const unsigned char* data, std::uint64_t length,
                                      std::uint64_t& position, int) {
  while (position < length) {
    if (socket() < 0)
      throw ConnectionError("Invalid socket number: connection broken.", 0);
    std::size_t n = 0;
    const CURLcode result = curl_easy_send(m_handle, data + position, length - position, &n);
    // The socket takes no more for now; position already counts what went out, so a later call
    // continues from there.
    if (result == CURLE_AGAIN)
      return false;
    if (result != CURLE_OK) {
      LOG_ERROR("Unexpected error while CURL was sending data to socket "
                << socket() << ": " << curl_easy_strerror(result));
      throw ConnectionError(curl_easy_strerror(result), 0);
    }
    if (n == 0)
      return false;
    position += n;
    connection()->addSentBytes(n);
  }
  return true;
}

bool CurlSendReceiveThread::finished_transfer() {
  if (!connection()->m_reconnectAfterTransfer)
    return true;
  // A handle of its own for each new connection: libcurl never frees a
  // connect-only connection that the peer closed once its handle connects
  // again, but frees it with the handle.
  CURL* handle = curl_easy_duphandle(m_handle);
  if (!handle) {
    LOG_ERROR("reconnecting using curl failed: cannot copy the handle");
    return false;
  }
  curl_easy_setopt(handle, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
  // m_handle is switched only after this succeeds, so a failure leaves the old handle and socket
  // in place.
  const CURLcode result = curl_easy_perform(handle);
  if (result != CURLE_OK) {
    LOG_ERROR("reconnecting using curl failed: " << curl_easy_strerror(result));
    curl_easy_cleanup(handle);
    return false;
  }
  // From the second reconnection on, this older copy was the source of the duplicate, so it has to
  // live until here.
  if (m_ownHandle)
    curl_easy_cleanup(m_ownHandle);
  m_ownHandle = m_handle = handle;
  const int fresh = socketOf(m_handle);
  setSocket(fresh);
  LOG_INFO(50, "reconnecting using curl on socket " << fresh);
  const int flags = fcntl(fresh, F_GETFL, 0);
  if (flags >= 0)
    fcntl(fresh, F_SETFL, flags | O_NONBLOCK);
  // Runs after handle and socket are switched, so that send_data already uses the new connection.
  resendUnanswered();
  return true;
}

} // namespace korvaneNet
