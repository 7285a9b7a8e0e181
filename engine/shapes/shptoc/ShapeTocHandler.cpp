#include "engine/shapes/shptoc/ShapeTocHandler.h"

#include "engine/foundation/threading/ConnectionError.h"
#include "engine/foundation/util/Checksum.h"
#include "engine/foundation/util/Log.h"
#include "engine/streaming/KorvaneClientProtocol.h"
#include "engine/streaming/datasets/NetworkCollectionManager.h"

#include <algorithm>
#include <exception>
#include <istream>
#include <streambuf>
#include <stdexcept>

namespace shptoc {

namespace {

// An istream over the answer's bytes where they lie: a copy into a string
// and the stream's own copy of that held a table of tens of megabytes twice
// more while it was read. Seeks stay inside the bytes (the reader asks how
// many are left before it trusts a count).
class BytesBuffer : public std::streambuf {
public:
  BytesBuffer(const unsigned char* data, std::size_t size) {
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
    setg(begin, begin, begin + size);
  }

protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
    if (!(which & std::ios_base::in))
      return pos_type(off_type(-1));
    const char* base = dir == std::ios_base::beg ? eback() : dir == std::ios_base::cur ? gptr() : egptr();
    if (off < eback() - base || off > egptr() - base)
      return pos_type(off_type(-1));
    setg(eback(), const_cast<char*>(base + off), egptr());
    return pos_type(gptr() - eback());
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }
};

} // namespace

bool deserialize(utils::ByteBuffer& data, TocFile& toc) {
  toc.clear();
  if (data.empty())
    return true;
  if (data.size() > kMaxTocBytes) {
    LOG_ERROR("refused a shape table of contents of " << data.size() << " bytes, more than the " << kMaxTocBytes
                                                      << " taken");
    return false;
  }
  try {
    BytesBuffer bytes(data.data(), data.size());
    std::istream in(&bytes);
    toc.setItemLimit(kMaxTocItems);
    toc.read(in);
  } catch (const std::exception& e) {
    LOG_ERROR("refused a shape table of contents: " << e.what());
    return false;
  } catch (...) {
    LOG_ERROR("refused a shape table of contents");
    return false;
  }
  return true;
}

} // namespace shptoc

namespace korvaneNet {

namespace {

const char* const kTocItem = "tocfile";
// Retries and the requests a cancellation puts back.
constexpr float kDefaultPriority = 1.0f;

} // namespace

std::string shapelib_toc_network_type_id() { return "shapetoc"; }

bool receiveTocFile(KorvaneClientProtocol& protocol, shptoc::TocFile& toc, float timeout) {
  try {
    return protocol.requestAndReceiveInstance<shptoc::TocFile>(kTocItem, toc, timeout);
  } catch (const ConnectionError&) {
    throw; // the connection's own failure, for the caller that opened it
  } catch (const std::exception& e) {
    // An answer too large to unpack, or one that does not unpack.
    LOG_ERROR("refused the shape table of contents: " << e.what());
    return false;
  }
}

ShapeTocHandler* ShapeTocHandler::s_pInstance = nullptr;

void ShapeTocHandler::plugIntoCollectionManagers() {
  NetworkCollectionManager::TocHandlerHook hook;
  hook.handler = getSharedInstance();
  hook.setConnection = [](KorvaneClientProtocol* protocol) { getInstance()->setConnection(protocol); };
  hook.releaseConnection = [](KorvaneClientProtocol* protocol) {
    getInstance()->releaseConnection(protocol);
  };
  hook.receiveTableOfContents = [](KorvaneClientProtocol* protocol) {
    ShapeTocHandler* handler = getInstance();
    return protocol && handler->getConnection() == protocol && handler->receiveTocFile();
  };
  hook.streamingStarted = [](KorvaneClientProtocol* protocol) {
    ShapeTocHandler* handler = getInstance();
    if (protocol && handler->getConnection() == protocol)
      handler->sendQueuedRequests();
  };
  NetworkCollectionManager::setTocHandlerHook(hook);
}

ShapeTocHandler* ShapeTocHandler::getInstance() {
  static std::once_flag once;
  std::call_once(once, [] { s_pInstance = new ShapeTocHandler(); });
  return s_pInstance;
}

std::shared_ptr<ShapeTocHandler> ShapeTocHandler::getSharedInstance() {
  return std::shared_ptr<ShapeTocHandler>(getInstance(), [](ShapeTocHandler*) {});
}

ShapeTocHandler::ShapeTocHandler()
    : ResourceHandler(shapelib_toc_network_type_id(), std::string()),
      m_toc(std::make_shared<const shptoc::TocFile>()), m_callback(&shptoc::ShapeDataLoader::NoOpCallback) {}

ShapeTocHandler::~ShapeTocHandler() = default;

void ShapeTocHandler::setConnection(KorvaneClientProtocol* connection) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_connection)
    throw std::runtime_error("ShapeTocHandler::setConnection: connection already set");
  m_connection = connection;
}

void ShapeTocHandler::releaseConnection(KorvaneClientProtocol* connection) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!connection || m_connection != connection)
      return;
    m_connection = nullptr;
  }
  notifyCanceledRequests();
}

KorvaneClientProtocol* ShapeTocHandler::getConnection() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_connection;
}

shptoc::TocFile ShapeTocHandler::getTocFile() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return *m_toc;
}

std::shared_ptr<const shptoc::TocFile> ShapeTocHandler::getSharedTocFile() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_toc;
}

namespace {

// The checksums of the table's shapes by id, as a search of the trees in
// key order finds them: an id's first entry in the walk order of the first
// key's tree that lists it.
void collectChecksums(const shptoc::GroupEntry& group, std::vector<std::pair<std::uint32_t, std::uint32_t>>& out) {
  for (const shptoc::ShapeEntry& entry : group.entries())
    out.emplace_back(entry.id, entry.checksum);
  // No deeper than the reader's nesting bound.
  for (const auto& sub : group.subGroups())
    collectChecksums(sub.second, out);
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> checksumsOf(const shptoc::TocFile& toc) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> checksums;
  // At its size at once: doubling it held up to three times the table's
  // eight bytes an entry.
  std::size_t entries = 0;
  for (const auto& group : toc.getGroups())
    entries += group.second.countShapes();
  checksums.reserve(entries);
  for (const auto& group : toc.getGroups())
    collectChecksums(group.second, checksums);
  // Stable: of equal ids the first listed stays first, and is kept.
  std::stable_sort(checksums.begin(), checksums.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  checksums.erase(std::unique(checksums.begin(), checksums.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  checksums.end());
  checksums.shrink_to_fit();
  return checksums;
}

} // namespace

void ShapeTocHandler::setTocFile(const shptoc::TocFile& toc) {
  setTocFile(std::make_shared<const shptoc::TocFile>(toc));
}

void ShapeTocHandler::setTocFile(std::shared_ptr<const shptoc::TocFile> toc) {
  if (!toc)
    toc = std::make_shared<const shptoc::TocFile>();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> checksums = checksumsOf(*toc);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_toc = std::move(toc);
  m_checksums = std::move(checksums);
}

bool ShapeTocHandler::receiveTocFile(float timeout) {
  KorvaneClientProtocol* connection = getConnection();
  if (!connection)
    return false;
  // Received outside the lock: the download waits for the server.
  auto toc = std::make_shared<shptoc::TocFile>();
  if (!korvaneNet::receiveTocFile(*connection, *toc, timeout))
    return false;
  setTocFile(std::shared_ptr<const shptoc::TocFile>(std::move(toc)));
  return true;
}

void ShapeTocHandler::setCallback(Callback callback) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_callback = callback ? std::move(callback) : Callback(&shptoc::ShapeDataLoader::NoOpCallback);
}

void ShapeTocHandler::sendQueuedRequests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  sendRequests();
}

void ShapeTocHandler::enqueueRequest(std::uint32_t shape, float priority) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_queue[priority].push_back(shape); // behind the requests of equal priority
  sendRequests();
}

void ShapeTocHandler::enqueueRequests(const std::vector<std::uint32_t>& shapes, float priority) {
  if (shapes.empty())
    return;
  std::lock_guard<std::mutex> lock(m_mutex);
  std::deque<std::uint32_t>& level = m_queue[priority];
  level.insert(level.end(), shapes.begin(), shapes.end());
  sendRequests();
}

void ShapeTocHandler::dropQueuedRequests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_queue.clear();
}

bool ShapeTocHandler::supportsItem(const std::string& item) const {
  ShapeTocDataRequest request;
  return stringDecode(item, request);
}

void ShapeTocHandler::sendRequests() {
  // Without a connection the requests wait for one.
  if (!m_connection)
    return;
  while (m_freeSlots > 0 && !m_queue.empty()) {
    const auto first = m_queue.begin();
    const std::uint32_t shape = first->second.front();
    const bool pastCache = m_sendPastCache.find(shape) != nullptr;
    bool sent = false;
    if (pastCache) {
      std::string item;
      stringEncode(ShapeTocDataRequest(shape), item);
      sent = m_connection->requestResource(shapelib_toc_network_type_id(), item, false);
    } else {
      sent = m_connection->requestShapeTocData(shape);
    }
    // Not sent: the connection is down and reconnecting; the request stays
    // first and goes with the next request or answer.
    if (!sent)
      return;
    if (pastCache)
      m_sendPastCache.erase(shape);
    m_inFlight.insert(shape);
    first->second.pop_front();
    if (first->second.empty())
      m_queue.erase(first);
    --m_freeSlots;
  }
}

bool ShapeTocHandler::checksumFor(std::uint32_t shape, std::uint32_t& checksum) const {
  const shptoc::TocFile::Groups& groups = m_toc->getGroups();
  if (groups.empty()) {
    LOG_ERROR("TOC contains no data!");
    return false;
  }
  // Every key's tree, the first key's first: in a collection with a tree
  // per language the shapes of one language need not be in another's.
  const auto found = std::lower_bound(m_checksums.begin(), m_checksums.end(), shape,
                                      [](const auto& item, std::uint32_t id) { return item.first < id; });
  if (found == m_checksums.end() || found->first != shape)
    return false;
  checksum = found->second;
  return true;
}

void ShapeTocHandler::returnSlot(bool wasInFlight) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // An answer nothing waited for (a late one after a cancellation, which
  // reset the slots) holds no slot to give back.
  if (wasInFlight)
    ++m_freeSlots;
  sendRequests();
}

bool ShapeTocHandler::handleResource(std::string type, std::string item, const utils::ByteBuffer& data,
                                     unsigned offset) {
  const std::uint32_t shape = StringEncoding<ShapeTocDataRequest>::decode(item).getRequestedShape();
  const unsigned start = offset < data.size() ? offset : data.size();
  const unsigned size = data.size() - start;

  bool wasInFlight = false;
  bool listed = false;
  bool retriedBefore = false;
  std::uint32_t expected = 0;
  KorvaneClientProtocol* connection = nullptr;
  Callback callback;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_inFlight.find(shape);
    if (found != m_inFlight.end()) {
      m_inFlight.erase(found);
      wasInFlight = true;
    }
    listed = checksumFor(shape, expected);
    retriedBefore = m_retried.find(shape) != nullptr;
    connection = m_connection;
    callback = m_callback;
  }
  LOG_INFO(100, "received TOC data: " << shape << " with size " << size);

  try {
    if (!listed) {
      // Not ours to check; its slot must come back all the same, or two
      // such answers would stop every later request.
      LOG_ERROR("TOC data shape " << shape << " is not in the table of contents. ignoring");
      returnSlot(wasInFlight);
      return false;
    }
    const std::uint32_t crc = utils::calculateCrc32(data.data() + start, size);
    const bool matches = crc == expected;
    if (!matches) {
      if (retriedBefore) {
        // A server that spoils every record would otherwise write a line for
        // each of millions of shapes: the first few, then each tenfold count.
        const utils::BoundedLogCount::Turn spoilt = m_spoiltRecords.next();
        if (spoilt.logged)
          LOG_INFO(10, "TOC data shape " << shape << " CRC mismatched twice. ignoring" << spoilt.countNote("records"));
        returnSlot(wasInFlight);
        return true;
      }
      LOG_INFO(100, "TOC data shape " << shape << " CRC mismatch. forcing a download");
      if (connection)
        connection->forceResourceNoCache(type, item);
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_retried.insert(shape).marked = true;
        // A late answer's shape is queued again already (by the
        // cancellation); asking a second time would fetch it twice.
        if (wasInFlight) {
          m_sendPastCache.insert(shape).marked = true;
          m_queue[kDefaultPriority].push_back(shape);
        }
      }
    }
    returnSlot(wasInFlight);
    if (matches && wasInFlight)
      callback(shape, std::string(reinterpret_cast<const char*>(data.data()) + start, size));
  } catch (const std::exception& e) {
    LOG_ERROR("unhandled and unexpected exception: " << e.what());
    return false;
  } catch (...) {
    LOG_ERROR("unhandled and unexpected exception");
    return false;
  }
  return true;
}

void ShapeTocHandler::notifyCanceledRequests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Ascending ids, behind what is queued at the same priority; they go out
  // with the next request or answer.
  for (const std::uint32_t shape : m_inFlight)
    m_queue[kDefaultPriority].push_back(shape);
  m_inFlight.clear();
  m_freeSlots = kRequestSlots;
}

int ShapeTocHandler::getFreeSlots() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_freeSlots;
}

std::vector<std::uint32_t> ShapeTocHandler::getQueuedShapes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::uint32_t> shapes;
  for (const auto& level : m_queue)
    shapes.insert(shapes.end(), level.second.begin(), level.second.end());
  return shapes;
}

std::vector<std::uint32_t> ShapeTocHandler::getShapesInFlight() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return std::vector<std::uint32_t>(m_inFlight.begin(), m_inFlight.end());
}

} // namespace korvaneNet
