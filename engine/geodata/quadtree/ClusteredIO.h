#pragma once
// Clustered container (magic 0x2DEADBEAF): cell records are packed into
// clusters of up to 64 KiB, each stored as one (optionally scrambled) block,
// and cells are indexed by (cluster, offset) in a sparse quadtree kept in
// the same file. A cluster stays in memory while any cell read from it is
// outstanding.

#include "engine/geodata/quadtree/QuadtreeIO.h"
#include "engine/geodata/quadtree/SparseQuadtree.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct cluster_idx_t {
  std::uint32_t cluster;
  std::uint32_t offset; // of the cell's record inside the cluster
};

struct cluster_is_empty_functor {
  bool operator()(const cluster_idx_t& index) const { return index.cluster == 0xFFFFFFFFu; }
};

// Where each cluster of a channel lies, kept in the file as a linked list
// of chunks: u64 next chunk, u32 count, then (u64 offset, u64 length) each.
class ClusterOffsets {
public:
  struct cluster_offset_t {
    std::uint64_t offset;
    std::uint64_t length;
  };

  // Follows the chunks from `firstChunk` (0: no clusters). Chunks must lie
  // inside the file and may not repeat.
  bool readFrom(std::FILE* file, std::uint64_t firstChunk);
  // Appends the entries not stored yet as one chunk, linked from the last
  // stored chunk (or into `firstChunk` when there is none).
  bool writeTo(std::FILE* file, std::uint64_t& firstChunk);

  std::size_t size() const { return m_entries.size(); }
  const cluster_offset_t& operator[](std::size_t i) const { return m_entries[i]; }
  void append(const cluster_offset_t& entry) { m_entries.push_back(entry); }
  void clear() {
    m_entries.clear();
    m_chunks.clear();
  }
  // Where the chunks read by readFrom lie: offset and bytes of each.
  const std::vector<cluster_offset_t>& chunks() const { return m_chunks; }

private:
  std::vector<cluster_offset_t> m_entries;
  std::vector<cluster_offset_t> m_chunks;
};

class ClusteredIO : public MultiChannelIO {
public:
  using IndexTree = SparseQuadtree<cluster_idx_t, cluster_is_empty_functor, false>;
  static constexpr std::uint64_t kMagic = 0x2DEADBEAFull;
  static constexpr unsigned kHeaderSize = 20;
  static constexpr unsigned kChannelEntrySize = 24;
  static constexpr std::uint32_t kClusterByteLimit = 0x10000;
  static constexpr std::uint32_t kClusterCellLimit = 0xFFFFFFFFu;

  struct ChannelEntry {
    std::uint32_t trunkLevels = 0;
    std::uint32_t crownLevels = 0;
    std::uint64_t treeOffset = 0;
    std::uint64_t firstChunk = 0;
  };

  struct cluster_info_t {
    unsigned references = 0;
    std::unique_ptr<char[]> bytes;
    std::uint64_t length = 0;
  };

  ClusteredIO();
  ~ClusteredIO() override;

  bool isInitialized() const override { return m_initialized; }
  // Points into the loaded cluster; valid until releaseCellData.
  char* readCellData(unsigned x, unsigned y, unsigned level, unsigned& size) override;
  void releaseCellData(unsigned x, unsigned y, unsigned level, char* data) override;
  bool hasCellData(unsigned x, unsigned y, unsigned level) override;
  void writeCellData(unsigned x, unsigned y, unsigned level, char* data, unsigned size) override;
  unsigned levels() const override { return trunk_levels() + crown_levels(); }
  unsigned trunk_levels() const override;
  unsigned crown_levels() const override;
  unsigned getAuxHeaderSize() const override;
  bool writeAuxHeader(void* block) override;
  bool readAuxHeader(void* block) override;

  bool open(const char* path, unsigned channel, bool readOnly) override;
  unsigned channels() const override { return m_channelCount; }
  void setEncryption(bool enabled) override { m_scrambled = enabled; }

  bool read_header();
  // Writes the open cluster; the bytes written.
  unsigned flushCluster();
  // Stores the index tree, new cluster-table entries and the channel entry.
  bool update_header();
  // flushCluster and update_header now (destruction does it too); false
  // when this or any earlier write of this back end failed.
  bool commit();
  bool hasWriteError() const { return m_writeFailed; }

  const IndexTree& indexTree() const { return m_tree; }
  const ClusterOffsets& clusterTable() const { return m_clusters; }
  std::size_t loadedClusters() const;
  const ChannelEntry* channelEntry() const;

private:
  char* page_in(unsigned cluster);
  void page_out(unsigned cluster);
  bool readHeaderLocked();
  // Whether appending may touch the file: the index tree has the channel's
  // shape, and the header, channel table, auxiliary headers, tree records
  // and cluster-table chunks, which are rewritten in place, do not overlap.
  bool writableLocked() const;
  unsigned flushClusterLocked();
  bool updateHeaderLocked();
  void closeFile();
  void writeFailed(const std::string& what);
  // The cluster number of a cell, or false when it has none.
  bool cellIndex(unsigned x, unsigned y, unsigned level, cluster_idx_t& index) const;

  std::FILE* m_file = nullptr;
  std::string m_path;
  unsigned m_channel = 0;
  bool m_readOnly = true;
  bool m_scrambled = false;
  bool m_initialized = false;
  std::uint32_t m_version = 0;
  std::uint32_t m_auxHeaderSize = 0;
  std::uint32_t m_channelCount = 0;
  std::vector<ChannelEntry> m_channels;
  std::uint64_t m_auxHeaderOffset = 0;
  IndexTree m_tree;
  ClusterOffsets m_clusters;
  std::map<unsigned, cluster_info_t> m_loaded;
  std::vector<char> m_writeBuffer;
  std::uint32_t m_cellsInBuffer = 0;
  std::uint64_t m_fileSize = 0;
  bool m_writeFailed = false;
  // The format itself has no lock; ours keeps the cluster map, the write
  // buffer, the tree's lookup cache and the file position consistent when
  // cells are asked for from more than one thread.
  mutable std::recursive_mutex m_mutex;
};
