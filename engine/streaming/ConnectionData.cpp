/*
 * Holds the state of one connection and reports its traffic. The HTTP flag decides whether a codec
 * exists and, with the stateless flag, shapes the URL prefix and version string that the http
 * helpers build. Byte counts go through one saturating add, and the client class formats the
 * counters for the end-of-session packet or the log.
 */
#include "engine/streaming/ConnectionData.h"

#include "engine/foundation/util/Log.h"
#include "engine/foundation/threading/ConnectionError.h"
#include "engine/streaming/HttpCodec.h"
#include "engine/streaming/HttpFraming.h"

#include <limits>
#include <sstream>

namespace korvaneNet {

namespace {

void addSaturating(std::atomic<std::uint32_t>& counter, std::uint64_t bytes) {
  std::uint32_t current = counter.load();
  std::uint32_t next;
  // A failed exchange reloads current with the value another thread stored, so the sum is worked
  // out anew and no update is lost. Adding 500 to 4294967000 gives 4294967500, which is stored as
  // 4294967295.
  do {
    const std::uint64_t sum = std::uint64_t(current) + bytes;
    next = sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                          : static_cast<std::uint32_t>(sum);
  } while (!counter.compare_exchange_weak(current, next));
}

} // namespace

ConnectionData::ConnectionData() : m_sessionStart(std::time(nullptr)) {}

// Defined here because destroying the unique_ptr needs the full HttpCodec, which the header only
// declares.
ConnectionData::~ConnectionData() = default;

void ConnectionData::setLanguageName(const std::string& name) {
  if (m_languageName.empty() || m_languageName == name) {
    m_languageName = name;
    return;
  }
  throw ConnectionError("language change " + m_languageName + "->" + name +
                            ", while already initialized. Currently unsupported.",
                        0);
}

void ConnectionData::setHttp(bool http) {
  // A repeated call with true keeps the existing codec and whatever state it holds.
  m_http = http;
  if (!http)
    m_httpCodec.reset();
  else if (!m_httpCodec)
    m_httpCodec = std::make_unique<HttpCodec>(this);
}

std::string ConnectionData::getProtocolPrefix() const {
  return http::protocolPrefix(m_http, m_stateless, m_serverHost, m_collectionId, m_languageName);
}

std::string ConnectionData::getProtocolVersionString() const {
  return http::protocolVersionString(m_protocolVersion, m_stateless, m_http);
}

bool ConnectionData::getProtocolVersion(const std::string& userAgent) {
  // A mismatch throws before the assignment, so the previous version stays.
  m_protocolVersion = http::parseProtocolVersion(userAgent, m_stateless, m_http);
  return true;
}

void ConnectionData::addReceivedBytes(std::uint64_t bytes) { addSaturating(m_receivedBytes, bytes); }

void ConnectionData::addSentBytes(std::uint64_t bytes) { addSaturating(m_sentBytes, bytes); }

std::string ClientConnectionData::getStatString() const { return getStatString(std::time(nullptr)); }

std::string ClientConnectionData::getStatString(std::time_t now) const {
  const std::uint32_t seconds = static_cast<std::uint32_t>(now - m_sessionStart);
  std::ostringstream text;
  // Each counter is loaded on its own, so while other threads are counting the figures need not
  // belong to one instant.
  text << 'q' << m_requests.load() << 'r' << m_resources.load() << 'c' << m_cached.load() << 'g'
       << m_receivedBytes.load() << 's' << m_sentBytes.load() << 't' << seconds << '+'
       << m_connects.load();
  return text.str();
}

std::string ClientConnectionData::getStatsText() const {
  std::ostringstream text;
  // The division drops the remainder: 2047 bytes show as 1kiB.
  text << "Statistics for ended session:"
       << "\nrequests : " << m_requests.load() << "\nresources: " << m_resources.load()
       << "\ncached   : " << m_cached.load() << "\nsent     : " << m_sentBytes.load() / 1024 << "kiB"
       << "\nreceived : " << m_receivedBytes.load() / 1024 << "kiB"
       << "\nconnects : " << m_connects.load();
  return text.str();
}

void ClientConnectionData::dumpStats() const { LOG_INFO(0, getStatsText()); }

} // namespace korvaneNet
