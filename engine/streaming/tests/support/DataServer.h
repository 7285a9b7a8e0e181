#pragma once
// A small data server for tests on 127.0.0.1 at a free port: one thread
// accepts, one thread serves each connection. It speaks the server side of
// the HTTP framing (absolute-form GET with the base64 packet, each answer a
// "res" packet behind a response header), serves resources from a table,
// records every packet it receives and can misbehave in the ways a real
// server or network does.

#include "engine/streaming/ConnectionData.h"
#include "engine/streaming/Packet.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace streamingtest {

struct ServedResource {
  korvaneNet::ResourceRevision revision = 0;
  std::string data; // bytes as they go on the wire, already packed
  // How the answer names itself; empty: as requested.
  std::string answerType;
  std::string answerItem;
  // Another id sends a packet that is no resource, with data as payload.
  std::string packetId = "res";
};

// Ways to misbehave; every knob applies to each answer while it is set.
struct ServerFaults {
  bool neverAnswer = false;         // read requests, answer nothing
  int delayMilliseconds = 0;        // before each answer
  bool oneByteWrites = false;       // answer one byte per write
  bool connectionClose = false;     // "Connection: close" and close after the answer
  bool http10 = false;              // "HTTP/1.0 200 OK" status line
  int status = 200;                 // e.g. 404 or 504 instead of the answer
  bool closeMidPacket = false;      // close after half of the packet
  bool overLongHeader = false;      // a header line that never ends
  bool missingAs404 = false;        // unknown item: 404 instead of an empty "res"
  std::vector<std::string> silentItems; // requests for these items get no answer
};

struct ReceivedPacket {
  korvaneNet::Packet packet;
  std::string userAgent;
  std::string collection;
  std::string language;
  std::string type; // of a "res_req"
  std::string item;
  int connection = 0; // which accepted connection it came on, from 1
};

class DataServer {
public:
  DataServer();
  ~DataServer();
  DataServer(const DataServer&) = delete;
  DataServer& operator=(const DataServer&) = delete;

  // Binds to 127.0.0.1 on a free port and serves until stop().
  void start();
  void stop();
  int port() const { return m_port; }
  std::string host() const; // "127.0.0.1:<port>"
  // Settings of a client of collection "coll" in English talking to this
  // server; the caller owns them (a protocol takes them over).
  korvaneNet::ClientConnectionData* clientData() const;

  void addResource(const std::string& type, const std::string& item,
                   korvaneNet::ResourceRevision revision, const std::string& data);
  void addResource(const std::string& type, const std::string& item, const ServedResource& answer);
  // Plain bytes as the real server stores them: "Zip"-framed zlib stream
  // when zip, then scrambled with the resource key when scramble (which
  // changes nothing until ndCrypt::enableEncryption()).
  static std::string pack(const std::string& plain, bool zip, bool scramble);
  // Every file <folder>/<type>/<item> as a resource of revision 1; answers
  // the number loaded.
  std::size_t loadFolder(const std::string& folder);
  // A shape collection as the builder writes it (<base>.toc, .idx, .dat):
  // the table of contents as "shapetoc"/"tocfile" and every record the
  // index locates under its shape id, all of revision 1 and packed as
  // pack() says. Answers the number of records; throws std::runtime_error
  // for files it cannot read.
  std::size_t addShapeCollection(const std::string& base, bool zip, bool scramble);

  void setFaults(const ServerFaults& faults);
  // Answers to requests for these items wait (the connection with them)
  // until released or the server stops: a test decides what arrives first.
  void holdItems(const std::vector<std::string>& items);
  void releaseHeldItems();

  std::vector<ReceivedPacket> received() const;
  std::size_t receivedCount() const;
  // Waits until `count` packets have arrived; false after `seconds`.
  bool waitForPackets(std::size_t count, double seconds = 30.0) const;
  int connectionCount() const { return m_connections.load(); }

private:
  void acceptLoop();
  void serve(int socket, int connection);
  bool answer(int socket, const ReceivedPacket& request);
  bool writeAll(int socket, const std::string& bytes, bool oneByte);

  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_running{false};
  std::atomic<int> m_connections{0};
  std::thread m_acceptThread;
  std::vector<std::thread> m_workers;
  std::vector<int> m_sockets;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_arrived;
  std::condition_variable m_released;
  std::set<std::string> m_held;
  std::map<std::pair<std::string, std::string>, ServedResource> m_resources;
  ServerFaults m_faults;
  std::vector<ReceivedPacket> m_received;
};

} // namespace streamingtest
