#pragma once
// The socket thread on a libcurl connect-only handle: raw IO through
// libcurl, and a fresh connection after each received packet when the
// server said it would close.

#include "engine/streaming/SendReceiveThread.h"

typedef void CURL;

namespace korvaneNet {

class CurlSendReceiveThread : public SendReceiveThread {
public:
  // The handle must be connected (CURLOPT_CONNECT_ONLY); it stays the
  // caller's. A reconnection runs on a copy of it that this object owns.
  CurlSendReceiveThread(CURL* handle, ConnectionData* connection);
  // Ends the thread before this part of the object goes: the loop calls
  // the overrides below.
  ~CurlSendReceiveThread() override;

  // The socket of a connected handle, -1 when there is none.
  static int socketOf(CURL* handle);

protected:
  bool recv_data(unsigned char* buffer, std::uint64_t length, std::uint64_t& position) override;
  bool send_data(const unsigned char* data, std::uint64_t length, std::uint64_t& position,
                 int flags) override;
  bool finished_transfer() override;

private:
  CURL* m_handle;               // the one in use
  CURL* m_ownHandle = nullptr;  // the latest copy, if any
};

} // namespace korvaneNet
