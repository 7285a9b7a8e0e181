#pragma once
// Bounds on what a web client takes from its peer: how long it waits for a
// connection, how slow a transfer may get before it is dropped, and how many
// bytes one reply may have. Each client keeps its own, fit for what it asks
// for; a reply past its cap fails that one request, the client goes on.
//
// Threads: a CappedReply belongs to the thread that runs its transfer.

#include <cstddef>
#include <cstdint>
#include <string>

struct ReplyLimits {
  long connectTimeoutSeconds;
  // A transfer that moves fewer than lowSpeedBytesPerSecond for
  // lowSpeedSeconds in a row is aborted: a peer that stalls or drips.
  long lowSpeedBytesPerSecond;
  long lowSpeedSeconds;
  // The reply as delivered, after any content decoding: a compressed reply
  // can't grow past it either.
  std::uint64_t maxReplyBytes;
};

// Sets the connect time-out, the low-speed abort and the refusal of an
// announced length past the cap on a libcurl easy handle.
void applyReplyLimits(void* curl, const ReplyLimits& limits);

// One reply collected into a string up to a cap. The write function refuses
// the bytes past it, which ends the transfer with a write error.
class CappedReply {
public:
  // Sets the handle's write function and data to this object, and the
  // refusal of an announced length past the limit.
  void attach(void* curl, std::string& target, std::uint64_t limit);
  // True when the last transfer was ended by the cap (announced or received).
  bool exceeded(int curlCode) const;
  std::uint64_t limit() const { return m_limit; }

  static std::size_t write(char* data, std::size_t size, std::size_t count, void* self);

private:
  std::string* m_target = nullptr;
  std::uint64_t m_limit = 0;
  bool m_overflow = false;
};

// A line for the log about a failed transfer of `url`: the cap when the
// reply was too large, libcurl's own error text otherwise.
std::string replyFailure(const std::string& url, int curlCode, const CappedReply& reply);
