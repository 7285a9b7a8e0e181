/*
 * Bounds a libcurl request in time and in reply size. The size cap goes on the easy handle for
 * announced lengths and is checked again on each received block, since a reply may announce none.
 * Afterwards the curl code and the overflow flag together tell an oversized reply from other
 * failures.
 */
#include "engine/foundation/network/ReplyLimits.h"

#include <curl/curl.h>

void applyReplyLimits(void* curl, const ReplyLimits& limits) {
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
  // An announced length past the cap ends the request before any body.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxReplyBytes));
  // Time-outs work on any thread only without signals.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

// The easy handle keeps a raw pointer to this object, which points to target: both must stay in
// place until the request ends.
void CappedReply::attach(void* curl, std::string& target, std::uint64_t limit) {
  m_target = &target;
  m_limit = limit;
  m_overflow = false;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CappedReply::write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
}

bool CappedReply::exceeded(int curlCode) const {
  return (curlCode == CURLE_WRITE_ERROR && m_overflow) || curlCode == CURLE_FILESIZE_EXCEEDED;
}

std::size_t CappedReply::write(char* data, std::size_t size, std::size_t count, void* self) {
  auto* reply = static_cast<CappedReply*>(self);
  const std::size_t bytes = size * count;
  // With a limit of 10 and 8 bytes held, a block of 2 fits; one of 3 is refused whole.
  if (reply->m_target->size() + bytes > reply->m_limit) {
    reply->m_overflow = true;
    // A count other than bytes makes libcurl end the request with CURLE_WRITE_ERROR, which
    // exceeded() pairs with the flag.
    return 0;
  }
  reply->m_target->append(data, bytes);
  return bytes;
}

std::string replyFailure(const std::string& url, int curlCode, const CappedReply& reply) {
  // The query may carry credentials: it stays out of the log.
  const std::string where = url.substr(0, url.find('?'));
  if (reply.exceeded(curlCode))
    return "The reply of " + where + " is larger than " + std::to_string(reply.limit()) + " bytes; refused";
  return "The request to " + where + " failed: " + curl_easy_strerror(static_cast<CURLcode>(curlCode));
}
