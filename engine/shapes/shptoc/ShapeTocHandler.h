#pragma once
// Shapes from the data server: the collection's table of contents arrives
// as one "shapetoc" resource under the item "tocfile", each shape's data
// record as a "shapetoc" resource under the shape id in eight hex digits.
// ShapeTocHandler is both the handler of those answers and the shape data
// loader the shape database asks for records: it queues the requests, keeps
// at most two on the connection, checks every record against the CRC-32 the
// table of contents gives for it, asks the server once more when the check
// fails, and hands good records to the loader's callback.
//
// Threads: requests come from whichever thread the shape database uses,
// answers on the protocol's dispatch thread or the disk-cache thread, and
// cancellations from the protocol when its pending requests are lost. One
// mutex guards all state; the connection's request call is made under it,
// so the protocol must not call back into the handler from inside
// requestShapeTocData on the same thread.

#include "engine/foundation/util/BoundedLogCount.h"
#include "engine/shapes/shptoc/FlatIdTable.h"
#include "engine/shapes/shptoc/ShapeDataLoader.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "engine/streaming/CellRequest.h"
#include "engine/streaming/NetworkTypeId.h"
#include "engine/streaming/ResourceHandler.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvaneNet {
class KorvaneClientProtocol;
}

namespace shptoc {

// What one table of contents from a data server may hold: its bytes, once
// unpacked, and its templates, fields, groups and entries together. A few
// hundred megabytes of memory at most, however the bytes are spent.
constexpr std::uint64_t kMaxTocBytes = 64ull << 20;
constexpr std::uint64_t kMaxTocItems = 2ull << 20;

// The whole payload is a table-of-contents file. toc is cleared first; an
// empty payload leaves it empty and succeeds. False, with an error line
// saying why, when the bytes pass the limits above or do not read as a
// table of contents (toc then holds what was read before).
bool deserialize(utils::ByteBuffer& data, TocFile& toc);

} // namespace shptoc

namespace korvaneNet {

std::string shapelib_toc_network_type_id();
template <> inline std::string network_type_id<shptoc::TocFile>() { return "shapetoc"; }
template <> struct InstanceLimit<shptoc::TocFile> {
  static constexpr std::uint64_t maxBytes = shptoc::kMaxTocBytes;
};
template <> inline std::string network_type_id<ShapeTocDataRequest>() { return "shapetoc"; }

// Downloads the table of contents on the calling thread, past the disk
// cache. Only while nobody else reads the protocol's answers, that is before
// its dispatching starts. An answer past the limits, or one that cannot be
// unpacked or read, is refused with an error line: false.
bool receiveTocFile(KorvaneClientProtocol& protocol, shptoc::TocFile& toc, float timeout = 30.0f);

class ShapeTocHandler : public ResourceHandler, public shptoc::ShapeDataLoader {
public:
  // Records in flight on the connection at any time.
  static constexpr int kRequestSlots = 2;

  // The process-wide handler the engine registers; never destroyed.
  static ShapeTocHandler* getInstance();
  // The same, for registries that hold handlers by shared pointer: the
  // pointer does not own it.
  static std::shared_ptr<ShapeTocHandler> getSharedInstance();

  // Makes every network collection manager register the process-wide
  // handler, point it at the main collection, fetch the table of contents
  // there and resume the queued requests when streaming starts. The engine
  // calls it when it starts.
  static void plugIntoCollectionManagers();

  // Tests make their own.
  ShapeTocHandler();
  ~ShapeTocHandler() override;
  ShapeTocHandler(const ShapeTocHandler&) = delete;
  ShapeTocHandler& operator=(const ShapeTocHandler&) = delete;

  // The protocol the requests go out on (not owned). Throws
  // std::runtime_error when one is set already; the first one stays.
  void setConnection(KorvaneClientProtocol* connection);
  // Forgets the connection when it is this one, so that a protocol being
  // destroyed leaves no pointer behind; its requests in flight go back to
  // the queue as after a cancellation.
  void releaseConnection(KorvaneClientProtocol* connection);
  KorvaneClientProtocol* getConnection() const;

  // A copy of the table of contents the records are checked against.
  shptoc::TocFile getTocFile() const;
  // The same table, shared: it never changes, a new one replaces it. Never
  // null (empty before one is set).
  std::shared_ptr<const shptoc::TocFile> getSharedTocFile() const;
  void setTocFile(const shptoc::TocFile& toc);
  // Null is taken as an empty table.
  void setTocFile(std::shared_ptr<const shptoc::TocFile> toc);
  // Fetches the table of contents through the connection (see the free
  // function) and keeps it when it arrives; false and the old one kept
  // otherwise, or when there is no connection.
  bool receiveTocFile(float timeout = 30.0f);

  void setCallback(Callback callback) override;
  void enqueueRequest(std::uint32_t shape, float priority) override;
  // Queues the run in its order under one lock, then sends what the slots
  // allow: the answers' thread sends the rest as slots come back, not the
  // thread filing a long table, which sent a request for nearly every
  // entry it filed.
  void enqueueRequests(const std::vector<std::uint32_t>& shapes, float priority) override;
  // Requests in flight stay, and so does a shape's mark to go past the
  // disk cache when it is asked for again.
  void dropQueuedRequests() override;
  // Sends what the queue holds as the slots allow. Requests made while the
  // connection's streaming was off stay queued until then: the main
  // collection calls this when its streaming starts.
  void sendQueuedRequests();

  // Items that name a shape; never "tocfile".
  bool supportsItem(const std::string& item) const override;
  bool handleResource(std::string type, std::string item, const utils::ByteBuffer& data,
                      unsigned offset) override;
  void notifyCanceledRequests() override;

  // State, for tests and diagnostics.
  int getFreeSlots() const;
  std::vector<std::uint32_t> getQueuedShapes() const; // in the order they will go out
  std::vector<std::uint32_t> getShapesInFlight() const;

private:
  // With m_mutex held: sends queued requests while slots are free.
  void sendRequests();
  // With m_mutex held: the checksum of the shape in the table of contents.
  bool checksumFor(std::uint32_t shape, std::uint32_t& checksum) const;
  // Gives the slot of an answered request back and sends what it allows.
  void returnSlot(bool wasInFlight);

  static ShapeTocHandler* s_pInstance;

  mutable std::mutex m_mutex;
  // A table of millions of entries is kept once, shared with the database.
  std::shared_ptr<const shptoc::TocFile> m_toc;
  // (id, checksum) of every shape of m_toc, by id; for an id listed more
  // than once, the first of the first key's tree that lists it. Each record
  // answered is checked here: a search of the tree per record made a table
  // of a million entries quadratic.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> m_checksums;
  Callback m_callback;
  KorvaneClientProtocol* m_connection = nullptr;
  int m_freeSlots = kRequestSlots;
  // Records that failed the check twice; the first kLoggedSpoiltRecords are
  // logged, then each tenfold count.
  static constexpr std::uint64_t kLoggedSpoiltRecords = 20;
  utils::BoundedLogCount m_spoiltRecords{kLoggedSpoiltRecords};
  // Shapes whose record failed the check once; each gets one more try.
  // Flat sets: a server that spoils every record of a table of millions
  // puts every shape in both, and a tree node each cost some 50 bytes.
  struct MarkedShape {
    std::uint32_t id = 0;
    bool marked = false;
    bool isFree() const { return !marked; }
  };
  using ShapeSet = shptoc::FlatIdTable<MarkedShape>;
  ShapeSet m_retried;
  // Retries not yet sent: they go to the server, past the disk cache.
  ShapeSet m_sendPastCache;
  // A shape asked for twice is in flight twice.
  std::multiset<std::uint32_t> m_inFlight;
  // Lowest priority first; equal priorities in the order queued. A table
  // of millions of entries queues them all at one priority: four bytes a
  // request, where a tree node per request took ten times that.
  std::map<float, std::deque<std::uint32_t>> m_queue;
};

} // namespace korvaneNet
