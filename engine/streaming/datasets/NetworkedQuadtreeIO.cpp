/*
 * Fetches the cells of one channel asynchronously through a streaming connection. requestCellData
 * files a record and sends the request, and handleResource later matches the answer to the record
 * by x, y and level. A filed callback belongs to its record, and whoever removes the record under
 * m_mutex deletes the callback, be it an answer, a cancellation or a failed send. m_pendingCount
 * is updated under the same lock as the list.
 */
#include "engine/streaming/datasets/NetworkedQuadtreeIO.h"

#include "engine/foundation/util/Log.h"
#include "engine/streaming/CellRequest.h"
#include "engine/streaming/datasets/StreamingConnection.h"

#include <exception>

namespace korvaneNet {

NetworkedQuadtreeIO::NetworkedQuadtreeIO(const std::string& channelName)
    : ResourceHandler("cell_request", ""), m_channel(channelName) {
  m_pending.reserve(8);
}

NetworkedQuadtreeIO::~NetworkedQuadtreeIO() {
  // Stopped first, because the loop below reads the records without taking the lock.
  stopAsyncThread();
  // Nobody is left to be told; the records still own their callbacks.
  for (const pending_request& record : m_pending)
    delete record.callback;
}

bool NetworkedQuadtreeIO::setNetworkConnection(StreamingConnection* connection) {
  // The connection is not owned. It has to outlive its use here or be replaced first.
  m_connection.store(connection);
  return true;
}

bool NetworkedQuadtreeIO::isInitialized() const {
  StreamingConnection* connection = m_connection.load();
  return connection && connection->isStreaming();
}

bool NetworkedQuadtreeIO::open(const char*, unsigned, bool) { return isInitialized(); }

// There is no synchronous path: cells arrive only through requestCellData.
char* NetworkedQuadtreeIO::readCellData(unsigned, unsigned, unsigned, unsigned&) { return nullptr; }

bool NetworkedQuadtreeIO::requestCellData(unsigned x, unsigned y, unsigned level,
                                          ASyncCallback* callback) {
  CellRequest cell;
  cell.x = x;
  cell.y = y;
  cell.level = level;
  cell.channel = m_channel;
  {
    // Filed before the request goes out: the disk cache may answer at once.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.push_back(pending_request{x, y, level, callback});
    m_pendingCount = m_pending.size();
  }
  LOG_INFO(100, "Requesting  node " << x << "," << y << "@" << level << ":" << m_channel);
  StreamingConnection* connection = m_connection.load();
  if (connection && connection->requestCells(std::vector<CellRequest>(1, cell)))
    return true;

  // The send failed, so the record is withdrawn. The search starts at the newest record, where
  // this one most likely still is.
  ASyncCallback* dropped = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::size_t i = m_pending.size(); i-- > 0;) {
      if (m_pending[i].callback == callback) {
        dropped = callback;
        // The last record fills the gap, so the order is not kept: removing B from A, B, C, D
        // leaves A, D, C.
        m_pending[i] = m_pending.back();
        m_pending.pop_back();
        m_pendingCount = m_pending.size();
        break;
      }
    }
  }
  // If the record is gone, another thread has taken the callback and deletes it, so deleting it
  // here would free it twice. With either result the caller must not use the callback again.
  if (!dropped)
    return true; // an answer or a cancellation has taken it already
  delete dropped;
  return false;
}

bool NetworkedQuadtreeIO::handleResource(std::string type, std::string item,
                                         const utils::ByteBuffer& buffer, unsigned offset) {
  if (type != "cell_request")
    return false;
  const CellRequest cell = StringEncoding<CellRequest>::decode(item);
  LOG_INFO(100, "Receiving quadtree data for node " << cell.x << "," << cell.y << "@" << cell.level
                                                    << ":" << cell.channel);
  std::unique_lock<std::mutex> lock(m_mutex);
  for (std::size_t i = 0; i < m_pending.size(); ++i) {
    const pending_request& record = m_pending[i];
    // The channel is not compared here; supportsItem does that. One answer completes one record,
    // so a second request for the same cell stays pending.
    if (record.x != cell.x || record.y != cell.y || record.level != cell.level)
      continue;
    // Copied out first, because record refers to the slot that the next line overwrites.
    ASyncCallback* callback = record.callback;
    m_pending[i] = m_pending.back();
    m_pending.pop_back();
    m_pendingCount = m_pending.size();
    if (!callback)
      break;
    // Completed under the lock; the callback must not call back in here.
    if (offset < buffer.size())
      callback->io_completed(buffer, offset);
    else
      callback->io_error(ASyncCallback::DATA_OUT_OF_RANGE);
    delete callback;
    return true;
  }
  lock.unlock();
  LOG_INFO(100, "Incoming quadtree data for node " << cell.x << "," << cell.y << "@" << cell.level
                                                   << ":" << cell.channel << " not pending.");
  return true;
}

void NetworkedQuadtreeIO::clearAsyncRequests() {
  std::vector<pending_request> taken;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Taking the whole list first lets io_canceled run without the lock, so a callback may file a
    // new request. The swap also gives away the reserved capacity, hence the new reserve.
    taken.swap(m_pending);
    m_pending.reserve(8);
    m_pendingCount = 0;
  }
  for (const pending_request& record : taken) {
    if (!record.callback)
      continue;
    record.callback->io_canceled();
    delete record.callback;
  }
}

bool NetworkedQuadtreeIO::supportsItem(const std::string& item) const {
  // An item that cannot be decoded belongs to no channel here, so it is declined instead of
  // throwing into the caller.
  try {
    return StringEncoding<CellRequest>::decode(item).channel == m_channel;
  } catch (const std::exception&) {
    return false;
  }
}

} // namespace korvaneNet
