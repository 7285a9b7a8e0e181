#pragma once
// The settings and statistics of one data-server connection. The renderer
// and the region service fill a ClientConnectionData from the NETWORK
// settings; the client protocol owns it from then on. The counters are
// bumped from the requesting, dispatch and socket threads at once, hence
// atomics; they are read for the statistics at disconnect.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace korvaneNet {

class HttpCodec;

class ConnectionData {
public:
  static constexpr std::uint32_t DEFAULT_PROTOCOL_VERSION = 0x01010101;

  ConnectionData();
  virtual ~ConnectionData();
  ConnectionData(const ConnectionData&) = delete;
  ConnectionData& operator=(const ConnectionData&) = delete;

  virtual bool isServer() const = 0;

  // The language may be set once; setting the same name again is fine, any
  // other raises ConnectionError code 0 and keeps the name.
  void setLanguageName(const std::string& name);
  const std::string& getLanguageName() const { return m_languageName; }

  // The byte counts stop at 4294967295 instead of wrapping.
  void addReceivedBytes(std::uint64_t bytes);
  void addSentBytes(std::uint64_t bytes);

  // Switching HTTP framing on makes the connection's codec, switching it off
  // deletes it: a codec exists exactly while the framing is HTTP.
  void setHttp(bool http);
  bool isHttp() const { return m_http; }
  // Null without HTTP framing.
  HttpCodec* getHttpCodec() const { return m_httpCodec.get(); }

  // The start of every request URL; empty without HTTP framing.
  std::string getProtocolPrefix() const;
  // The user agent: "korvaneClient" + dotted version + the framing in brackets.
  std::string getProtocolVersionString() const;
  // Server role: checks a client's user agent against this connection's
  // framing and takes the version it names; every mismatch throws.
  bool getProtocolVersion(const std::string& userAgent);

  bool m_stateless = false;
  bool m_keepAlive = true;
  bool m_reconnectAfterTransfer = false;
  std::string m_regionName;
  std::string m_parentRegionName;
  std::string m_serverHost;
  int m_serverPort = 0;
  std::string m_collectionId;
  std::string m_collectionPrefix;
  std::string m_datasetBBName;
  std::string m_diskCacheDirectory;
  std::string m_persistentDirectory;
  std::vector<std::string> m_ignoredPersistentFiles;
  std::vector<std::string> m_localDatasetNames;
  std::vector<bool> m_encipheredFlags;

  std::atomic<std::uint32_t> m_requests{0};
  std::atomic<std::uint32_t> m_resources{0};
  std::atomic<std::uint32_t> m_cached{0};
  std::atomic<std::uint32_t> m_receivedBytes{0};
  std::atomic<std::uint32_t> m_sentBytes{0};
  std::uint32_t m_protocolVersion = DEFAULT_PROTOCOL_VERSION;
  std::atomic<int> m_connects{0};
  // Wall-clock seconds at construction: the start of the statistics period.
  std::time_t m_sessionStart;

private:
  bool m_http = false;
  std::unique_ptr<HttpCodec> m_httpCodec;
  std::string m_languageName;
};

class ClientConnectionData : public ConnectionData {
public:
  ClientConnectionData() = default;

  bool isServer() const override { return false; }

  // 'q<requests>r<resources>c<cached>g<received>s<sent>t<seconds>+<connects>',
  // sent with the end-of-session packet.
  std::string getStatString() const;
  std::string getStatString(std::time_t now) const;
  // One information line at level 0.
  void dumpStats() const;
  std::string getStatsText() const;

  int m_proxyPort = 0;
  std::string m_proxyHost; // empty: no proxy
};

} // namespace korvaneNet
