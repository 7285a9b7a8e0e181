/*
 * Serves resources from a table over real loopback connections, so that a test can steer and
 * inspect each exchange. start() runs acceptLoop() on a thread of its own, which hands each
 * connection to a worker in serve(). The worker parses a request, records it and lets answer()
 * write the reply or the fault that is set. m_mutex guards the table, faults, held items, records,
 * sockets and workers, so a test may change or read them while the server runs. host() and
 * clientData() need start() first, because it sets the port.
 */
#include "engine/streaming/tests/support/DataServer.h"

#include "engine/foundation/util/NdCrypt.h"
#include "engine/streaming/CellRequest.h"
#include "engine/streaming/HttpFraming.h"
#include "engine/streaming/NetBase.h"
#include "engine/streaming/NetworkTranslator.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace streamingtest {

DataServer::DataServer() = default;

DataServer::~DataServer() { stop(); }

void DataServer::start() {
  m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
  if (m_listen < 0)
    throw std::runtime_error("DataServer: no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname() below reads back which one it chose.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(m_listen, 16) != 0 ||
      getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("DataServer: cannot listen on 127.0.0.1");
  m_port = ntohs(address.sin_port);
  // Set before the thread starts, since acceptLoop() returns at once when it reads false.
  m_running = true;
  m_acceptThread = std::thread([this] { acceptLoop(); });
}

void DataServer::stop() {
  if (!m_running.exchange(false))
    return;
  {
    // The lock closes the gap in which a worker in answer() has tested the old flag but does not
    // wait yet. It would miss the notification, and the join below would hang.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released.notify_all();
  }
  // On Linux this wakes the blocked accept(). The descriptor is closed only after the join, so
  // accept() cannot run on a reused number.
  shutdown(m_listen, SHUT_RDWR);
  if (m_acceptThread.joinable())
    m_acceptThread.join();
  close(m_listen);
  m_listen = -1;
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int s : m_sockets)
      shutdown(s, SHUT_RDWR);
    // Each worker takes m_mutex at the end of serve(), so joining under the lock would deadlock.
    // The accept thread is already gone and cannot add another worker.
    workers.swap(m_workers);
  }
  for (std::thread& worker : workers)
    worker.join();
}

std::string DataServer::host() const { return "127.0.0.1:" + std::to_string(m_port); }

std::string DataServer::pack(const std::string& plain, bool zip, bool scramble) {
  std::string bytes = plain;
  if (zip) {
    // compressBound() gives the worst case; compress2() then overwrites length with the real size,
    // to which the buffer is cut.
    uLongf length = compressBound(plain.size());
    std::string packed(length, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &length,
                  reinterpret_cast<const Bytef*>(plain.data()), plain.size(), 9) != Z_OK)
      throw std::runtime_error("DataServer: zlib compression failed");
    packed.resize(length);
    // Eight bytes precede the stream: four fixed ones, then the unpacked size, lowest byte first.
    // A size of 300 (0x12C) goes out as 2C 01 00 00.
    bytes.assign("\x70\x69\x5A\xFF", 4);
    for (int i = 0; i < 4; ++i)
      bytes += static_cast<char>((plain.size() >> (8 * i)) & 0xFF);
    bytes += packed;
  }
  if (scramble && !bytes.empty())
    ndCrypt::encryptUCHAR_P(reinterpret_cast<unsigned char*>(&bytes[0]),
                            static_cast<std::uint32_t>(bytes.size()),
                            korvaneNet::NetBase::RESOURCE_KEY);
  return bytes;
}

korvaneNet::ClientConnectionData* DataServer::clientData() const {
  auto* data = new korvaneNet::ClientConnectionData();
  data->m_serverHost = "127.0.0.1";
  data->m_serverPort = m_port;
  data->m_collectionId = "coll";
  data->setLanguageName("en");
  return data;
}

void DataServer::addResource(const std::string& type, const std::string& item,
                             korvaneNet::ResourceRevision revision, const std::string& data) {
  ServedResource answer;
  answer.revision = revision;
  answer.data = data;
  addResource(type, item, answer);
}

// A second answer for the same type and item replaces the first. A reply under way keeps the old
// one, as answer() works on a copy.
void DataServer::addResource(const std::string& type, const std::string& item,
                             const ServedResource& answer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_resources[{type, item}] = answer;
}

// Looks exactly two levels deep: files directly in the folder and directories below a type are
// skipped. The bytes are served as they lie on disk, without pack().
std::size_t DataServer::loadFolder(const std::string& folder) {
  namespace fs = boost::filesystem;
  std::size_t count = 0;
  for (fs::directory_iterator type(folder), end; type != end; ++type) {
    if (!fs::is_directory(type->path()))
      continue;
    for (fs::directory_iterator item(type->path()); item != end; ++item) {
      if (!fs::is_regular_file(item->path()))
        continue;
      std::ifstream in(item->path().string(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      addResource(type->path().filename().string(), item->path().filename().string(), 1,
                  bytes.str());
      ++count;
    }
  }
  return count;
}

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("DataServer: cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Works from the highest byte down: 2C 01 00 00 gives 0, 0, 1 and then 0x12C, which is 300. The
// cast keeps bytes from 0x80 up from being sign-extended, and at() throws std::out_of_range when
// the bytes end too early.
std::uint32_t littleEndian32(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + i));
  return value;
}

} // namespace

// Each record is cut out and packed by itself, so it can be served and unpacked alone. Records
// added before a throw stay in the table.
std::size_t DataServer::addShapeCollection(const std::string& base, bool zip, bool scramble) {
  addResource("shapetoc", "tocfile", 1, pack(readFile(base + ".toc"), zip, scramble));
  const std::string index = readFile(base + ".idx");
  const std::string data = readFile(base + ".dat");
  // "SIDX", a signed count, then (id, offset, length) per record.
  const std::int32_t count = static_cast<std::int32_t>(littleEndian32(index, 4));
  std::size_t served = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    // Records of 12 bytes follow an 8-byte head: record 2 starts at 8 + 24 = 32, with its offset
    // at 36 and its length at 40.
    const std::size_t at = 8 + 12 * static_cast<std::size_t>(i);
    const std::uint32_t id = littleEndian32(index, at);
    const std::uint32_t offset = littleEndian32(index, at + 4);
    const std::uint32_t length = littleEndian32(index, at + 8);
    // The sum needs 64 bits: offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in 32 bits and
    // pass the test.
    if (std::uint64_t(offset) + length > data.size())
      throw std::runtime_error("DataServer: record past the end of " + base + ".dat");
    const std::string item = korvaneNet::StringEncoding<korvaneNet::ShapeTocDataRequest>::encode(
        korvaneNet::ShapeTocDataRequest(id));
    addResource("shapetoc", item, 1, pack(data.substr(offset, length), zip, scramble));
    ++served;
  }
  return served;
}

// Adds to the items already held. Only the item name counts, whatever the type.
void DataServer::holdItems(const std::vector<std::string>& items) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_held.insert(items.begin(), items.end());
}

void DataServer::releaseHeldItems() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_held.clear();
  m_released.notify_all();
}

// Replaces all the knobs at once. answer() copies them after a hold ends, so a held request meets
// the faults in force at its release.
void DataServer::setFaults(const ServerFaults& faults) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_faults = faults;
}

std::vector<ReceivedPacket> DataServer::received() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_received;
}

std::size_t DataServer::receivedCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_received.size();
}

// The count is the total since the object was made, as m_received is never cleared. To wait for
// one more packet, pass receivedCount() + 1.
bool DataServer::waitForPackets(std::size_t count, double seconds) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_arrived.wait_for(lock, std::chrono::duration<double>(seconds),
                            [&] { return m_received.size() >= count; });
}

void DataServer::acceptLoop() {
  while (m_running) {
    const int s = accept(m_listen, nullptr, nullptr);
    if (s < 0) {
      if (!m_running)
        return;
      continue;
    }
    const int connection = ++m_connections;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A connection accepted while stop() is under way is closed here instead of getting a worker.
    if (!m_running) {
      close(s);
      return;
    }
    m_sockets.push_back(s);
    m_workers.emplace_back([this, s, connection] { serve(s, connection); });
  }
}

void DataServer::serve(int socket, int connection) {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    korvaneNet::http::Request request;
    std::size_t needed = 0;
    bool parsed = false;
    try {
      // Parsing comes before recv(), so a request that already lies whole in the buffer is served
      // without waiting for more bytes.
      parsed = korvaneNet::http::parseRequest(buffer.data(), buffer.size(), true, request, needed,
                                              1 << 20);
    } catch (const std::exception&) {
      break; // a request we cannot read ends the connection
    }
    if (!parsed) {
      const ssize_t n = recv(socket, chunk, sizeof chunk, 0);
      if (n <= 0)
        break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    // Bytes after the parsed request belong to the next one and must stay.
    buffer.erase(0, request.length);
    std::string bytes;
    korvaneNet::Packet packet;
    if (!korvaneNet::http::decodeBase64(request.query, bytes) ||
        korvaneNet::fromWire(bytes, packet) == 0)
      break;
    ReceivedPacket record;
    record.packet = packet;
    record.userAgent = request.userAgent;
    record.collection = request.collection;
    record.language = request.language;
    record.connection = connection;
    if (packet.id == "res_req" && packet.getPayloadCount() == 1) {
      utils::ByteBuffer payload = packet.getPayload(0);
      korvaneNet::NetworkTranslator in(payload);
      in.read(record.type);
      in.read(record.item);
    }
    {
      // Recorded before it is answered, so a test can wait for a request that is held, delayed or
      // never answered.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_received.push_back(record);
    }
    m_arrived.notify_all();
    if (!answer(socket, record))
      break;
  }
  // Removing and closing the descriptor under one lock keeps stop() from shutting down a number
  // that has been closed and reused.
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_sockets.begin(); it != m_sockets.end(); ++it)
    if (*it == socket) {
      m_sockets.erase(it);
      break;
    }
  close(socket);
}

// Returns whether serve() keeps the connection, which includes requests deliberately left without
// an answer. The faults are tested in a fixed order: silence comes before the delay, and the
// endless header before the status.
bool DataServer::answer(int socket, const ReceivedPacket& request) {
  ServerFaults faults;
  ServedResource resource;
  bool found = false;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Waiting gives up the mutex, so other connections and the test carry on meanwhile.
    m_released.wait(lock, [&] { return !m_running || m_held.count(request.item) == 0; });
    faults = m_faults;
    auto it = m_resources.find({request.type, request.item});
    if (it != m_resources.end()) {
      resource = it->second;
      found = true;
    }
  }
  if (std::find(faults.silentItems.begin(), faults.silentItems.end(), request.item) !=
      faults.silentItems.end())
    return true;
  if (faults.neverAnswer || request.packet.id != "res_req")
    return true;
  if (faults.delayMilliseconds > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(faults.delayMilliseconds));
  int status = faults.status;
  // This overrides faults.status: with 504 set, an unknown item still gets 404. Without the knob
  // it gets the default ServedResource, with revision 0 and no data.
  if (!found && faults.missingAs404)
    status = 404;
  if (faults.overLongHeader)
    return writeAll(socket, "HTTP/1.1 200 OK\r\nX-Filler: " + std::string(8192, 'a'),
                    faults.oneByteWrites);
  if (status != 200) {
    const std::string text = status == 404 ? "HTTP/1.1 404 Not Found\r\n\r\n"
                             : status == 504 ? "HTTP/1.1 504 Gateway Timeout\r\n\r\n"
                                             : "HTTP/1.1 " + std::to_string(status) + " Error\r\n\r\n";
    writeAll(socket, text, faults.oneByteWrites);
    // The error text carries no length, so closing the connection marks its end.
    return false;
  }
  korvaneNet::Packet reply;
  if (resource.packetId == "res") {
    reply = korvaneNet::Packet::makeResource(
        resource.answerType.empty() ? request.type : resource.answerType,
        resource.answerItem.empty() ? request.item : resource.answerItem, resource.revision,
        resource.data);
  } else {
    reply = korvaneNet::Packet(resource.packetId);
    reply.appendPayload(
        utils::ByteBuffer::copyOf(resource.data.data(), static_cast<unsigned>(resource.data.size())));
  }
  const std::string packet = korvaneNet::toWire(reply);
  std::string header = korvaneNet::http::responseHeaderText(packet.size(), std::time(nullptr));
  if (faults.http10)
    header.replace(0, 8, "HTTP/1.0");
  if (faults.http10 || faults.connectionClose) {
    const std::size_t pos = header.find("Connection: keep-alive");
    // 22 is the length of "Connection: keep-alive". The header must contain exactly that text,
    // since replace() throws when find() returns npos.
    header.replace(pos, 22, "Connection: close");
  }
  // The header was built for the full size: of a 101-byte packet only 50 bytes follow it. The "&&
  // false" closes the connection even when the write succeeds.
  if (faults.closeMidPacket)
    return writeAll(socket, header + packet.substr(0, packet.size() / 2), faults.oneByteWrites) &&
           false;
  if (!writeAll(socket, header + packet, faults.oneByteWrites))
    return false;
  return !(faults.connectionClose || faults.http10);
}

// send() may take less than offered: if it takes 4 of 10 bytes, the next call offers 6 from
// position 4. MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE, which would
// by default end the test process.
bool DataServer::writeAll(int socket, const std::string& bytes, bool oneByte) {
  std::size_t position = 0;
  while (position < bytes.size()) {
    const std::size_t length = oneByte ? 1 : bytes.size() - position;
    const ssize_t n = send(socket, bytes.data() + position, length, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    position += static_cast<std::size_t>(n);
  }
  return true;
}

} // namespace streamingtest
