/*
 * Runs one connection's socket on its own thread with two resumable state machines, one for
 * sending and one for receiving. sendPacket() queues a packet and wakes the select loop through a
 * pipe; continue_send() writes it piece by piece, and continue_recv() assembles incoming bytes
 * into packets that receivePacket() hands out. Progress lives in m_send and m_recv, so an
 * operation that would block returns and resumes in a later round. A failure on the thread ends it
 * and is stored under m_errorMutex, from where later calls of sendPacket() and receivePacket()
 * throw it.
 */
#include "engine/streaming/SendReceiveThread.h"

#include "engine/foundation/util/Log.h"
#include "engine/streaming/HttpCodec.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvaneNet {

namespace {

void setNonBlocking(int fd) {
  if (fd < 0)
    return;
  // F_SETFL replaces the whole set of status flags, so the present ones are read first and kept.
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags >= 0)
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Memory for a body grows with the bytes that actually arrive, so a peer
// announcing a large packet cannot make us allocate it up front.
constexpr std::uint32_t InitialBodyAllocation = 65536;

} // namespace

SendReceiveThread::SendReceiveThread(int socket, ConnectionData *connection)
    : m_socket(socket), m_connection(connection) {
  if (pipe(m_pipe) != 0) {
    // The loop also runs without a pipe, but then a newly queued packet is noticed only when
    // select returns for another reason.
    m_pipe[0] = m_pipe[1] = -1;
    LOG_ERROR("Could not create the wake-up pipe: " << std::strerror(errno));
  }
  setNonBlocking(m_pipe[0]);
  setNonBlocking(m_pipe[1]);
  // One thread serves both directions, so neither a read nor a write may block the other.
  setNonBlocking(socket);
}

// The thread must have ended before the pipe is closed, since its select watches the read end. The
// socket is not closed here.
SendReceiveThread::~SendReceiveThread() {
  if (isRunning())
    join(); // stop() first, then waits
  for (int fd : m_pipe)
    if (fd >= 0)
      close(fd);
}

void SendReceiveThread::setDefaultTimeout(float seconds) {
  // Written as a negated comparison so that NaN is refused too.
  if (!(seconds > 0.0f) || std::isinf(seconds))
    throw ConnectionError("Invalid timeout", 0);
  m_defaultTimeout = seconds;
}

void SendReceiveThread::wake() {
  const unsigned char one = 1;
  if (m_pipe[1] >= 0) {
    // A full pipe already wakes the loop.
    ssize_t ignored = write(m_pipe[1], &one, 1);
    (void)ignored;
  }
}

void SendReceiveThread::sendPacket(const Packet &packet) {
  {
    std::lock_guard<Mutex> lock(m_errorMutex);
    if (m_error)
      throw m_storedError;
  }
  // Counted before it is queued, so that a waitUntilSent() starting in between already includes
  // this packet.
  ++m_queuedPackets;
  m_sendQueue.append(packet);
  wake();
}

bool SendReceiveThread::waitUntilSent(float timeout) const {
  // The target is fixed at the call; packets queued later do not prolong the wait.
  const std::uint64_t target = m_queuedPackets.load();
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<float>(timeout));
  while (m_writtenPackets.load() < target) {
    if (hasError() || std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Puts the requests still lacking an answer, and the packet being sent, back in front of
// everything waiting in m_resend. It changes m_send, m_unanswered and m_resend without a lock, so
// it must not run while the I/O thread is using them.
void SendReceiveThread::resendUnanswered() {
  std::deque<Packet> again;
  again.swap(m_unanswered);
  if (m_send.sending) {
    again.push_back(m_send.packet);
    // A fresh state makes the interrupted packet start again from its first byte.
    m_send = SendState();
  }
  // Pushing to the front in reverse keeps the order: unanswered A and B, C in progress and D
  // already waiting become A, B, C, D.
  for (auto it = again.rbegin(); it != again.rend(); ++it)
    m_resend.push_front(*it);
  if (!again.empty())
    LOG_INFO(50, "sending " << again.size() << " unanswered packets again");
}

// A client that reconnects after each transfer has at most one request under way: the next one
// waits until m_unanswered is empty.
bool SendReceiveThread::mustAwaitAnswer() const {
  return !m_connection->isServer() && m_connection->m_reconnectAfterTransfer &&
         !m_unanswered.empty();
}

// A stored error is thrown before the queue is looked at, even if packets are still in it. A
// timeout of zero polls once, and a negative one returns false without looking.
bool SendReceiveThread::receivePacket(Packet &out, float timeout) {
  {
    std::lock_guard<Mutex> lock(m_errorMutex);
    if (m_error)
      throw m_storedError;
  }
  if (timeout == 0.0f)
    return m_receiveQueue.pop_front(out, 0.0f);
  float remaining = timeout;
  while (remaining > 0.0f) {
    // Waiting in slices lets an error stored meanwhile surface before the full timeout is over.
    // With a slice of 0.5 and a timeout of 1.25 the waits are 0.5, 0.5 and 0.25.
    const float slice = std::min(m_receiveSlice.load(), remaining);
    if (m_receiveQueue.pop_front(out, slice))
      return true;
    {
      std::lock_guard<Mutex> lock(m_errorMutex);
      if (m_error)
        throw m_storedError;
    }
    remaining -= slice;
  }
  return false;
}

// Makes callers of sendPacket() and receivePacket() fail but leaves m_keepRunning alone, so the
// I/O loop itself goes on.
void SendReceiveThread::interrupt() {
  std::lock_guard<Mutex> lock(m_errorMutex);
  m_error = true;
  m_storedError = ConnectionError("Thread is interrupted explicitly.", 1);
}

void SendReceiveThread::stop() {
  std::lock_guard<Mutex> lock(m_errorMutex);
  // The loop reads this flag under the same mutex, so once woken it sees the flag and the error
  // together. The wake-up is needed because select could otherwise sleep for the whole timeout.
  m_keepRunning = false;
  wake();
  m_error = true;
  m_storedError = ConnectionError("Thread not running anymore.", 100);
}

void SendReceiveThread::setProgressFunctor(const ProgressFunctor &functor) {
  std::lock_guard<Mutex> lock(m_progressMutex);
  m_progress = functor;
}

// reportProgress() calls the functor under this mutex, so when this returns to another thread no
// call into the old functor is still running.
void SendReceiveThread::unregisterProgressFunctor() {
  std::lock_guard<Mutex> lock(m_progressMutex);
  m_progress = nullptr;
}

bool SendReceiveThread::hasError() const {
  std::lock_guard<Mutex> lock(m_errorMutex);
  return m_error;
}

ConnectionError SendReceiveThread::getError() const {
  std::lock_guard<Mutex> lock(m_errorMutex);
  return m_storedError;
}

void SendReceiveThread::storeError(const ConnectionError &error) {
  std::lock_guard<Mutex> lock(m_errorMutex);
  m_error = true;
  m_storedError =
      ConnectionError(error.what(), error.getCode(), error.getRetry());
}

ConnectionError SendReceiveThread::createException(int error) {
  return ConnectionError(std::strerror(error), 0);
}

// Thread body. process_net_io() returns normally only after stop() or an interrupted select, and
// the flag is then checked again. An exception must not leave the thread function, so each one is
// turned into the stored error.
void SendReceiveThread::thread() {
  try {
    for (;;) {
      {
        std::lock_guard<Mutex> lock(m_errorMutex);
        if (!m_keepRunning)
          break;
      }
      process_net_io();
    }
  } catch (const ConnectionError &e) {
    storeError(e);
    LOG_ERROR("Connection Error : " << e.what());
  } catch (...) {
    storeError(
        ConnectionError("Unhandled exception in send_receive_thread", 0));
    LOG_ERROR("Unhandled exception in send_receive_thread "
              << static_cast<const void *>(this));
  }
}

// Decides whether select watches for writability. An idle socket is nearly always writable, so
// asking while nothing may be sent, as when an answer is awaited, would make the loop spin.
bool SendReceiveThread::sendWaiting() const {
  if (m_send.sending)
    return true;
  return (!m_resend.empty() || !m_sendQueue.empty()) && !mustAwaitAnswer();
}

void SendReceiveThread::process_net_io() {
  if (socket() < 0)
    throw ConnectionError("Invalid com socket", 0);
  // Whole seconds only: 2.9 waits for 2.
  const long seconds = static_cast<long>(m_defaultTimeout.load());
  for (;;) {
    const int fd = socket(); // a reconnect may have replaced it
    // FD_SET on a descriptor at or above FD_SETSIZE would write outside the fd_set.
    if (fd < 0 || fd >= FD_SETSIZE || m_pipe[0] >= FD_SETSIZE)
      throw ConnectionError("Invalid com socket", 0); // select cannot watch it
    // Sets and timeout are rebuilt in each round because select overwrites them.
    fd_set readSet, writeSet, exceptSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    FD_ZERO(&exceptSet);
    FD_SET(fd, &readSet);
    if (m_pipe[0] >= 0)
      FD_SET(m_pipe[0], &readSet);
    FD_SET(fd, &exceptSet);
    const bool wantWrite = sendWaiting();
    if (wantWrite)
      FD_SET(fd, &writeSet);
    timeval timeout{seconds, 0};
    const int ready = select(std::max(fd, m_pipe[0]) + 1, &readSet, &writeSet,
                             &exceptSet, &timeout);
    // Saved at once, as locking and logging may change errno.
    const int selectErrno = errno;
    {
      // Comes before the result is examined, so that a requested stop ends quietly and is not
      // reported as a timeout or a select error.
      std::lock_guard<Mutex> lock(m_errorMutex);
      if (!m_keepRunning)
        return;
    }
    // After a failure the contents of the sets are undefined, so this has to come before the first
    // FD_ISSET.
    if (ready < 0) {
      LOG_ERROR("Error in select: " << std::strerror(selectErrno));
      if (selectErrno == EINTR)
        return;
      throw ConnectionError(std::strerror(selectErrno), 1);
    }
    if (FD_ISSET(fd, &exceptSet)) {
      // Returning would re-enter at once with the condition still set and
      // flood the log; the connection cannot be trusted after it anyway.
      LOG_ERROR("Exception on com_socket.");
      throw ConnectionError("Exception on com_socket.", 0);
    }
    if (ready == 0) {
      LOG_ERROR("Select timeout occured with timeout " << seconds << " s / "
                                                       << 0 << "us");
      // No traffic and no wake-up for the whole timeout counts as a failure and ends the thread,
      // even if nothing was being sent.
      throw ConnectionError("Timeout occurred", 200);
    }
    if (m_pipe[0] >= 0 && FD_ISSET(m_pipe[0], &readSet)) {
      unsigned char byte;
      // Empties the pipe, so that many wake-ups cost one round. The read end has to be
      // non-blocking, or the read after the last byte would hang.
      while (read(m_pipe[0], &byte, 1) == 1) {
      }
    }
    if (wantWrite && FD_ISSET(fd, &writeSet))
      continue_send();
    if (FD_ISSET(fd, &readSet))
      continue_recv();
  }
}

// Makes a single recv call and advances `position` by what arrived. True means that the buffer is
// filled up to `length`; false means that bytes are still missing, which is no error.
bool SendReceiveThread::recv_data(unsigned char *buffer, std::uint64_t length,
                                  std::uint64_t &position) {
  // A recv of zero bytes would return 0 and be taken for a closed connection below.
  if (position >= length)
    return true;
  const ssize_t n = recv(socket(), buffer + position, length - position, 0);
  if (n < 0) {
    const int error = errno;
    if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK)
      return false;
    LOG_ERROR("Unexpected error receiving data from socket "
              << socket() << ": " << std::strerror(error));
    throw createException(error);
  }
  if (n == 0)
    throw ConnectionError(
        "Connection was shutdown by peer (without indicating before)", 0);
  position += static_cast<std::uint64_t>(n);
  m_connection->addReceivedBytes(static_cast<std::uint64_t>(n));
  return position >= length;
}

// Writes until everything is out or the socket takes no more. False asks the caller to come back
// with the same `position` once the socket is writable.
bool SendReceiveThread::send_data(const unsigned char *data,
                                  std::uint64_t length, std::uint64_t &position,
                                  int flags) {
  while (position < length) {
    const int fd = socket();
    if (fd < 0)
      throw ConnectionError("Invalid socket number: connection broken.", 0);
    // MSG_NOSIGNAL turns a write to a closed connection into an error code; without it SIGPIPE
    // could end the process.
    const ssize_t n =
        send(fd, data + position, length - position, flags | MSG_NOSIGNAL);
    if (n < 0) {
      const int error = errno;
      if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK)
        return false;
      LOG_ERROR("Unexpected error sending data from socket "
                << fd << ": " << std::strerror(error));
      throw createException(error);
    }
    if (n == 0)
      throw ConnectionError(
          "Connection was shutdown by peer (without indicating before)", 0);
    position += static_cast<std::uint64_t>(n);
    m_connection->addSentBytes(static_cast<std::uint64_t>(n));
  }
  return true;
}

// Uses m_send.sent as the position within the current part, so that counter has to be back at 0
// before each new part starts.
bool SendReceiveThread::writePart(const unsigned char *data,
                                  std::uint64_t length, const char *eagainLog) {
  if (send_data(data, length, m_send.sent, 0))
    return true;
  LOG_INFO(100, eagainLog);
  return false;
}

// Advances the current packet as far as the socket allows. False means that the socket is full or
// nothing may be sent; the state stays as it is, and the next call continues at the same byte.
// True means that one packet has been written completely.
bool SendReceiveThread::continue_send() {
  SendState &s = m_send;
  const bool http = m_connection->isHttp();
  const bool server = m_connection->isServer();
  for (;;) {
    switch (s.state) {
    case SendState::NextPacket:
      if (mustAwaitAnswer())
        return false;
      // Packets to be repeated go ahead of newly queued ones.
      if (!m_resend.empty()) {
        s.packet = m_resend.front();
        m_resend.pop_front();
      } else if (!m_sendQueue.pop_front(s.packet, 0.0f)) {
        return false;
      }
      LOG_INFO(100, "SendState::NextPacket: Got packet from send queue.");
      LOG_INFO(100, "SendState::NextPacket: payload count is "
                        << s.packet.getPayloadCount());
      s.sending = true;
      s.state = SendState::PrepareHeader;
      break;
    case SendState::PrepareHeader: {
      LOG_INFO(100, "SendState::PrepareHeader: preparing header for packedID "
                        << s.packet.id
                        << ", packet size == " << s.packet.size());
      s.header.packet_length = s.packet.size();
      // Clamped so that an oversized id cannot wrap to a small length and pass validate().
      s.header.id_length = static_cast<std::uint32_t>(std::min<std::size_t>(
          s.packet.id.size(), std::numeric_limits<std::uint32_t>::max()));
      // The header object is reused from packet to packet, and validate() would otherwise return
      // the verdict on the previous one.
      s.header.valid = false;
      if (!s.header.validate()) {
        LOG_WARNING(100, "Invalid packet header for current packet.");
        throw ConnectionError("Invalid packet header (too large)!", 0);
      }
      s.headerBytes = s.header.toBytes();
      s.sent = 0;
      s.state = http ? SendState::PrepareHTTPHeader : SendState::SendHeader;
      break;
    }
    case SendState::PrepareHTTPHeader:
      LOG_INFO(100,
               "SendState::PrepareHeader: preparing HTTP header for packetID "
                   << s.packet.id << ", packet size == " << s.packet.size());
      if (server)
        m_connection->getHttpCodec()->encodeResource(s);
      else
        m_connection->getHttpCodec()->encodeRequest(s);
      LOG_INFO(100, "SendState::PrepareHTTPHeader: done:\r\n" << s.httpHeader);
      s.sent = 0;
      s.state = SendState::SendHTTPHeader;
      break;
    case SendState::SendHTTPHeader:
      LOG_INFO(100, "SendState::SendHeader: sending HTTP header ("
                        << s.sent << " already sent)");
      if (!writePart(
              reinterpret_cast<const unsigned char *>(s.httpHeader.data()),
              s.httpHeader.size(), "SendState::SendHeader: EAGAIN"))
        return false;
      s.sent = 0;
      // A server's HTTP answer carries the binary packet as its body, so header, id and payloads
      // follow. A client's request is complete with the encoded HTTP text.
      s.state = server ? SendState::SendHeader : SendState::Complete;
      break;
    case SendState::SendHeader:
      LOG_INFO(100, "SendState::SendHeader: sending header ("
                        << s.sent << " already sent)");
      if (!writePart(
              reinterpret_cast<const unsigned char *>(s.headerBytes.data()),
              s.headerBytes.size(), "SendState::SendHeader: EAGAIN"))
        return false;
      s.state = SendState::PrepareHeaderID;
      break;
    case SendState::PrepareHeaderID:
      LOG_INFO(100, "SendState::PrepareHeaderID.");
      s.sent = 0;
      s.state = SendState::SendHeaderID;
      break;
    case SendState::SendHeaderID:
      LOG_INFO(100, "SendState::SendHeaderID.");
      if (!writePart(
              reinterpret_cast<const unsigned char *>(s.packet.id.data()),
              s.packet.id.size(), "SendState::SendHeader: EAGAIN"))
        return false;
      s.state = SendState::PreparePayload;
      break;
    case SendState::PreparePayload:
      LOG_INFO(100, "SendState::PreparePayload");
      s.payloadIndex = 0;
      s.sent = 0;
      s.state = SendState::SendPayload;
      break;
    case SendState::SendPayload:
      LOG_INFO(100, "SendState::SendPayload");
      while (s.payloadIndex < s.packet.getPayloadCount()) {
        const utils::ByteBuffer &payload = s.packet.getPayload(s.payloadIndex);
        while (s.sent < payload.size()) {
          // Limits a single send_data() call to MaxWriteChunk bytes of the payload.
          const std::uint64_t chunk =
              std::min<std::uint64_t>(MaxWriteChunk, payload.size() - s.sent);
          LOG_INFO(100, "SendState::SendPayload sending payload "
                            << s.payloadIndex << "@" << s.sent);
          std::uint64_t written = 0;
          const bool whole =
              send_data(payload.data() + s.sent, chunk, written, 0);
          LOG_INFO(100, "SendState::SendPayload sent " << written << " of "
                                                       << chunk);
          // Counts a partial chunk as well: if 300 of 1000 bytes went out, the next call starts at
          // byte 300 of this chunk.
          s.sent += written;
          if (!whole) {
            LOG_INFO(100, "SendState::SendPayload: EAGAIN");
            return false;
          }
        }
        ++s.payloadIndex;
        s.sent = 0;
      }
      s.state = SendState::Complete;
      break;
    case SendState::Complete:
      LOG_INFO(50, "SendState::Complete");
      // Kept until its answer arrives, so that resendUnanswered() can repeat it after a reconnect.
      if (!server && s.packet.id == "res_req")
        m_unanswered.push_back(s.packet);
      ++m_writtenPackets;
      s.sending = false;
      s.sent = 0;
      s.state = SendState::NextPacket;
      s.payloadIndex = 0;
      s.httpHeader.clear();
      // Lets go of the payload buffers now, not when the next packet replaces them.
      s.packet = Packet();
      // Returning after each packet gives the loop a chance to read between two sends.
      return true;
    default:
      throw ConnectionError("Invalid send state", 0);
    }
  }
}

void SendReceiveThread::reportProgress(int status, std::uint64_t received,
                                       std::uint64_t expected) {
  std::lock_guard<Mutex> lock(m_progressMutex);
  if (m_progress) {
    DownloadProgress progress;
    progress.status = status;
    progress.received = static_cast<std::uint32_t>(received);
    progress.expected = static_cast<std::uint32_t>(expected);
    m_progress(progress);
  }
}

// Makes sure that at least r.needed unread bytes lie between r.consumed and r.filled, with at most
// one read from the socket. False means too few have arrived; those already there stay for the
// next call.
bool SendReceiveThread::fillReceiveBuffer() {
  ReceiveState &r = m_recv;
  const std::uint64_t capacity = r.buffer.size();
  // Compact after a quarter is consumed, or whenever the tail is full, so
  // a read always has room (a read into no room would return at once,
  // and select would keep reporting the socket readable).
  if (r.consumed > capacity / 4 ||
      (r.filled == capacity && r.consumed > 0)) {
    // The ranges may overlap, hence memmove. With a capacity of 1000, 300 consumed and 800 filled,
    // the 500 unread bytes move to the front.
    std::memmove(r.buffer.data(), r.buffer.data() + r.consumed,
                 r.filled - r.consumed);
    r.filled -= r.consumed;
    r.consumed = 0;
  }
  // Bytes left over from an earlier read may already suffice, and then the socket is not touched.
  if (r.filled - r.consumed >= r.needed)
    return true;
  const std::uint64_t before = r.filled;
  // Asks for all free space, not just r.needed, so one read can bring in several small packets.
  // Its result is ignored because r.filled tells what arrived.
  recv_data(r.buffer.data(), capacity, r.filled);
  LOG_INFO(100, "continue_recv: successfully reading "
                    << (r.filled - before) << "Bytes");
  if (r.filled - r.consumed < r.needed) {
    LOG_INFO(100, "continue_recv: in state " << r.state << "but not even "
                                             << r.needed
                                             << " Bytes of data!");
    return false;
  }
  return true;
}

// Picks the state that parses the next packet. A client knows its framing and goes on to the
// selection; a server looks at the first unread byte, without consuming it, and records the result
// in the connection.
void SendReceiveThread::choosePacketFraming(bool server) {
  ReceiveState &r = m_recv;
  if (r.state == ReceiveState::DetectFraming) {
    if (!server) {
      r.state = ReceiveState::SelectFraming;
      return;
    }
    // A binary packet starts with the high byte of its length.
    // The choice holds for the rest of the connection, answers included.
    if (r.buffer.data()[r.consumed] == 0) {
      m_connection->m_protocolVersion = 0;
      m_connection->setHttp(false);
      r.state = ReceiveState::ReadHeader;
    } else {
      m_connection->setHttp(true);
      r.state = ReceiveState::HTTPRequest;
    }
    return;
  }
  // Asked afresh: a server connection may have switched framing while
  // detecting it on an earlier packet of this same call.
  if (!m_connection->isHttp())
    r.state = ReceiveState::ReadHeader;
  else
    r.state = server ? ReceiveState::HTTPRequest
                     : ReceiveState::HTTPResponseHeader;
}

void SendReceiveThread::readPacketHeader() {
  ReceiveState &r = m_recv;
  const std::string bytes(reinterpret_cast<const char *>(r.buffer.data()) +
                              r.consumed,
                          PacketHeader::SIZE);
  bool valid = false;
  // Both ways getFrom() can refuse a header, by throwing or by returning false, end in the same
  // ConnectionError.
  try {
    valid = r.header.getFrom(bytes);
  } catch (const std::exception &) {
    valid = false;
  }
  if (!valid) {
    LOG_ERROR("Invalid packet header received.");
    throw ConnectionError("Invalid packet base header!", 0);
  }
  r.idBuffer = utils::ByteBuffer(r.header.id_length);
  r.consumed += PacketHeader::SIZE;
  // readPacketId() copies this many bytes without checking, so fillReceiveBuffer() has to see the
  // new demand first.
  r.needed = r.header.id_length;
  r.state = ReceiveState::ReadID;
}

void SendReceiveThread::readPacketId() {
  ReceiveState &r = m_recv;
  if (r.header.id_length > 0)
    std::memcpy(r.idBuffer.data(), r.buffer.data() + r.consumed,
                r.header.id_length);
  // A header decoded from an HTTP request has not passed through readPacketHeader(), so validity
  // is asked here too before the body buffer is sized from it.
  if (!r.header.validate()) {
    LOG_WARNING(100, "Invalid packet header received.");
    throw ConnectionError("Invalid packet header!", 256);
  }
  r.bodyBuffer = utils::ByteBuffer(
      std::min(r.header.packet_length, InitialBodyAllocation));
  r.received = 0;
  r.consumed += r.header.id_length;
  r.state = ReceiveState::ReadPayload;
}

bool SendReceiveThread::readPayload() {
  ReceiveState &r = m_recv;
  const std::uint64_t length = r.header.packet_length;
  // Takes no more than the packet still lacks; bytes of a following packet stay in the receive
  // buffer.
  const std::uint64_t n =
      std::min(r.filled - r.consumed, length - r.received);
  // At least doubles the buffer but never exceeds the announced length. For 200000 bytes it grows
  // from 65536 to 131072 and then to 200000, so copying stays cheap.
  if (r.received + n > r.bodyBuffer.size())
    r.bodyBuffer.resize(static_cast<std::uint32_t>(std::min<std::uint64_t>(
        length,
        std::max<std::uint64_t>(r.received + n, 2 * r.bodyBuffer.size()))));
  if (n > 0)
    std::memcpy(r.bodyBuffer.data() + r.received,
                r.buffer.data() + r.consumed, n);
  r.received += n;
  r.consumed += n;
  reportProgress(DownloadProgress::Receiving, r.received, length);
  if (r.received < length) {
    LOG_INFO(100, "Got incomplete payload (" << r.received << " of "
                                             << length << " byte)");
    // From here on a single new byte is enough to make progress.
    r.needed = 1;
    return false;
  }
  LOG_INFO(50, "Completed payload (" << r.received << " of " << length
                                     << " byte)");
  r.state = ReceiveState::Complete;
  return true;
}

void SendReceiveThread::deliverPacket(bool server) {
  ReceiveState &r = m_recv;
  // Read before r.reset() clears the receive state.
  const std::uint64_t length = r.header.packet_length;
  reportProgress(DownloadProgress::Completed, length, length);
  Packet packet(
      std::string(reinterpret_cast<const char *>(r.idBuffer.data()),
                  r.header.id_length));
  packet.appendPayload(r.bodyBuffer);
  m_receiveQueue.append(packet);
  r.reset();
  // Answers are matched to requests by order, not by name: each "res" settles the oldest one. This
  // precedes finished_transfer(), so a later resendUnanswered() does not repeat an answered
  // request.
  if (!server && packet.id == "res" && !m_unanswered.empty())
    m_unanswered.pop_front();
  finished_transfer();
}

// Carries out one step of the receive state machine. True means that the next state can act at
// once; false sends continue_recv() back to check r.needed, or to stop when the buffer is used up.
bool SendReceiveThread::advanceReceive(bool server) {
  ReceiveState &r = m_recv;
  switch (r.state) {
  case ReceiveState::DetectFraming:
  case ReceiveState::SelectFraming:
    choosePacketFraming(server);
    return true;
  case ReceiveState::HTTPResponseHeader:
    if (!m_connection->getHttpCodec()->decodeHttpHeader(r))
      return false;
    r.state = ReceiveState::ReadHeader;
    r.needed = PacketHeader::SIZE;
    // The start of the packet often arrives together with the HTTP header, in which case no
    // further read is needed.
    return r.filled - r.consumed >= PacketHeader::SIZE;
  case ReceiveState::HTTPRequest:
    if (!m_connection->getHttpCodec()->decodeHttpRequest(r))
      return false;
    r.idBuffer = utils::ByteBuffer(r.header.id_length);
    r.needed = r.header.id_length;
    r.state = ReceiveState::ReadID;
    return true;
  case ReceiveState::ReadHeader:
    readPacketHeader();
    return false;
  case ReceiveState::ReadID:
    readPacketId();
    return true;
  case ReceiveState::ReadPayload:
    return readPayload();
  case ReceiveState::Complete:
    deliverPacket(server);
    return false;
  default:
    throw ConnectionError("Invalid receive state", 0);
  }
}

// Handles everything that has arrived, possibly several packets, until the buffer is used up or
// the current state lacks bytes.
bool SendReceiveThread::continue_recv() {
  const bool server = m_connection->isServer();
  bool more = false; // the new state acts at once, without waiting for bytes
  for (;;) {
    // Skipping the fill matters for a packet with an empty body: after its id no more bytes come,
    // yet ReadPayload and Complete must still run to deliver it.
    if (!more && !fillReceiveBuffer())
      return false;
    more = advanceReceive(server);
    // With unread bytes left the loop goes on, since select reports only what is still in the
    // socket and not what is already buffered here.
    if (!more && m_recv.consumed == m_recv.filled)
      return true;
  }
}

} // namespace korvaneNet
