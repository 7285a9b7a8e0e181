#pragma once
// The quadtree back end of one streamed channel. It holds no data: each
// cell is requested from the client protocol (which serves it from the disk
// cache or the data server), and the "cell_request" answer comes back here,
// the back end being a resource handler of the same client, to complete the
// pipeline's pending request for that cell.

#include "engine/geodata/quadtree/QuadtreeIO.h"
#include "engine/streaming/ResourceHandler.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace korvaneNet {

class StreamingConnection;

class NetworkedQuadtreeIO : public MultiChannelIO, public ResourceHandler {
public:
  struct pending_request {
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t level;
    ASyncCallback* callback; // owned by the record
  };

  explicit NetworkedQuadtreeIO(const std::string& channelName);
  // Frees the records without calling their callbacks.
  ~NetworkedQuadtreeIO() override;

  bool setNetworkConnection(StreamingConnection* connection);
  const std::string& channelName() const { return m_channel; }

  bool isInitialized() const override;
  char* readCellData(unsigned x, unsigned y, unsigned level, unsigned& size) override;
  bool supportsAsyncRequests() override { return true; }
  bool requestCellData(unsigned x, unsigned y, unsigned level, ASyncCallback* callback) override;
  bool hasAsyncRequestsPending() const override { return m_pendingCount.load() != 0; }
  void clearAsyncRequests() override;
  void releaseCellData(unsigned, unsigned, unsigned, char*) override {}
  bool hasCellData(unsigned, unsigned, unsigned) override { return true; }
  void writeCellData(unsigned, unsigned, unsigned, char*, unsigned) override {}
  unsigned levels() const override { return trunk_levels() + crown_levels(); }
  unsigned trunk_levels() const override { return 20; }
  unsigned crown_levels() const override { return 3; }
  unsigned getAuxHeaderSize() const override { return 0; }
  bool writeAuxHeader(void*) override { return false; }
  bool readAuxHeader(void*) override { return false; }

  bool open(const char* path, unsigned channel, bool readOnly) override;
  unsigned channels() const override { return 1; }
  void setEncryption(bool) override {}

  bool supportsItem(const std::string& item) const override;
  void notifyCanceledRequests() override { clearAsyncRequests(); }
  bool handleResource(std::string type, std::string item, const utils::ByteBuffer& buffer,
                      unsigned offset) override;

private:
  std::string m_channel;
  mutable std::mutex m_mutex;
  std::vector<pending_request> m_pending; // under m_mutex
  std::atomic<std::size_t> m_pendingCount{0};
  std::atomic<StreamingConnection*> m_connection{nullptr};
};

} // namespace korvaneNet
