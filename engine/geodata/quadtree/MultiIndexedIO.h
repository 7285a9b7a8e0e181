#pragma once
// Multi-indexed container (magic 0x1DEADBEAF): several channels, each with
// its own levels, auxiliary header and an index from cell to a
// length-prefixed record. Version 1 keeps dense index tables in the file,
// version 2 and later one sparse index file per channel beside it.
// Every file operation holds the back end's own mutex.

#include "engine/geodata/quadtree/FileIndexTable.h"
#include "engine/geodata/quadtree/QuadtreeIO.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

class MultiIndexedIO : public MultiChannelIO {
public:
  static constexpr std::uint64_t kMagic = 0x1DEADBEAFull;
  static constexpr unsigned kHeaderSize = 20;

  struct ChannelEntry {
    std::uint32_t trunkLevels = 0;
    std::uint32_t crownLevels = 0;
  };

  // The flag decides the version new headers get (2 with sparse indexes);
  // an opened file of version 2 or later sets it.
  explicit MultiIndexedIO(bool sparseIndex);
  ~MultiIndexedIO() override;

  bool isInitialized() const override { return m_initialized; }
  char* readCellData(unsigned x, unsigned y, unsigned level, unsigned& size) override;
  void releaseCellData(unsigned x, unsigned y, unsigned level, char* data) override;
  bool hasCellData(unsigned x, unsigned y, unsigned level) override;
  // A rewritten cell gets a new record at the end; the old one stays
  // unreferenced. Failures are logged and reported by commit().
  void writeCellData(unsigned x, unsigned y, unsigned level, char* data, unsigned size) override;
  unsigned levels() const override { return trunk_levels() + crown_levels(); }
  unsigned trunk_levels() const override;
  unsigned crown_levels() const override;
  unsigned getAuxHeaderSize() const override { return m_auxHeaderSize; }
  bool writeAuxHeader(void* block) override;
  bool readAuxHeader(void* block) override;

  bool open(const char* path, unsigned channel, bool readOnly) override;
  unsigned channels() const override { return m_channelCount; }

  bool read_header();
  bool write_header();
  // Stores the header and a modified index now (destruction does it too);
  // false when this or any earlier write of this back end failed.
  bool commit();
  bool hasWriteError() const { return m_writeFailed; }

  // Path up to its last "." (all of it without one), "_c", channel, ".idx".
  static std::string getIndexFileName(const std::string& path, int channel);

  std::uint64_t indexOffset() const { return m_indexOffset; }
  const FileIndexTable* index() const { return m_index.get(); }

private:
  bool readHeaderLocked();
  bool writeHeaderLocked();
  std::uint64_t auxHeaderOffset() const;
  void closeFile();
  void writeFailed(const std::string& what);

  std::FILE* m_file = nullptr;
  std::string m_path;
  unsigned m_channel = 0;
  bool m_readOnly = true;
  bool m_sparseIndex;
  std::uint32_t m_version = 0;
  std::uint32_t m_auxHeaderSize = 0;
  std::uint32_t m_channelCount = 0;
  std::vector<ChannelEntry> m_channels;
  std::uint64_t m_indexOffset = 0;
  std::unique_ptr<FileIndexTable> m_index;
  bool m_initialized = false;
  // Bytes known to be in the file: records must lie inside.
  std::uint64_t m_fileSize = 0;
  bool m_writeFailed = false;
  mutable std::mutex m_mutex;
};
