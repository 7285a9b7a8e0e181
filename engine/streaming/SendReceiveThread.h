#pragma once
// The socket thread of one streaming connection: other threads hand it whole
// packets and take whole received packets; it multiplexes both directions on
// one non-blocking socket with select and drives the resumable send and
// receive machines, so partial reads and writes never block. Every failure
// is stored and thrown to the next caller.

#include "engine/foundation/threading/ConnectionError.h"
#include "engine/foundation/threading/MTQueue.h"
#include "engine/foundation/threading/Mutex.h"
#include "engine/foundation/threading/Thread.h"
#include "engine/streaming/ConnectionData.h"
#include "engine/streaming/StreamStates.h"

#include <atomic>
#include <deque>
#include <functional>

namespace korvaneNet {

class SendReceiveThread : public Thread {
public:
  typedef std::function<void(DownloadProgress)> ProgressFunctor;

  static constexpr std::uint64_t MaxWriteChunk = 65536;

  SendReceiveThread(int socket, ConnectionData* connection);
  ~SendReceiveThread() override;

  // Seconds of silence after which the loop gives up; whole seconds count.
  void setDefaultTimeout(float seconds);
  // Longest single wait of receivePacket between checks for a failed
  // connection; 2 seconds unless a test shortens it.
  void setReceiveSlice(float seconds) { m_receiveSlice = seconds; }

  void sendPacket(const Packet& packet);
  // Waits until every packet queued before the call has been written;
  // false after timeout seconds or when the thread failed first.
  bool waitUntilSent(float timeout) const;
  // The oldest received packet; false when none arrived within timeout
  // seconds (0: do not wait).
  bool receivePacket(Packet& out, float timeout);

  void interrupt();
  void stop() override;

  void setProgressFunctor(const ProgressFunctor& functor);
  void unregisterProgressFunctor();

  // Both machines, public so that a test can drive them without the loop.
  bool continue_send();
  bool continue_recv();

  bool hasError() const;
  ConnectionError getError() const;
  std::size_t receivedCount() const { return m_receiveQueue.size(); }

protected:
  void thread() override;
  void process_net_io();

  // Raw IO; the libcurl variant replaces them. A class that overrides them
  // joins the thread in its own destructor, before its part is destroyed.
  virtual bool recv_data(unsigned char* buffer, std::uint64_t length, std::uint64_t& position);
  virtual bool send_data(const unsigned char* data, std::uint64_t length, std::uint64_t& position,
                         int flags);
  virtual bool finished_transfer() { return true; }

  // After the connection was replaced under the machines: requests the old
  // one took but never answered go out again first, in their order, and a
  // packet cut off mid-send starts over. Loop thread only.
  void resendUnanswered();
  static ConnectionError createException(int error);
  void storeError(const ConnectionError& error);

  int socket() const { return m_socket.load(); }
  void setSocket(int socket) { m_socket.store(socket); }
  ConnectionData* connection() const { return m_connection; }

private:
  bool sendWaiting() const;
  // A server that closes after each answer would drop requests sent ahead
  // of it, so the next one waits for the answer.
  bool mustAwaitAnswer() const;
  void wake();
  void reportProgress(int status, std::uint64_t received, std::uint64_t expected);
  // Steps of continue_recv. Makes room and reads until the state's bytes
  // are there; false when the socket has no more for now.
  bool fillReceiveBuffer();
  // Acts on the receive state; true when the next state acts at once,
  // without waiting for bytes.
  bool advanceReceive(bool server);
  void choosePacketFraming(bool server);
  void readPacketHeader();
  void readPacketId();
  // False while the payload is incomplete.
  bool readPayload();
  // Queues the finished packet and starts the next one.
  void deliverPacket(bool server);
  bool writePart(const unsigned char* data, std::uint64_t length, const char* eagainLog);

  std::atomic<int> m_socket;
  int m_pipe[2] = {-1, -1};
  ConnectionData* m_connection;
  MTQueue<Packet> m_sendQueue;
  MTQueue<Packet> m_receiveQueue;
  // Loop thread only: requests written and not answered yet, and those to
  // write again before the queue.
  std::deque<Packet> m_unanswered;
  std::deque<Packet> m_resend;
  std::atomic<std::uint64_t> m_queuedPackets{0};
  std::atomic<std::uint64_t> m_writtenPackets{0};
  std::atomic<float> m_defaultTimeout{30.0f};
  std::atomic<float> m_receiveSlice{2.0f};
  bool m_keepRunning = true; // under m_errorMutex
  SendState m_send;
  ReceiveState m_recv;
  ProgressFunctor m_progress;
  mutable Mutex m_progressMutex;
  bool m_error = false; // under m_errorMutex
  ConnectionError m_storedError{std::string(), 0};
  mutable Mutex m_errorMutex;
};

} // namespace korvaneNet
