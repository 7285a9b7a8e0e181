#pragma once
// Lays down new dataset container files and fills them through the
// containers' own back ends, so that what is written is exactly what the
// readers expect: a multi-indexed container with dense (version 1) or
// sparse (version 2, one "_c<N>.idx" file per channel) indexes, or a
// clustered container. Used by tests and by the dataset builder.
//
// One writer per file and thread; nothing else may open the file for
// writing meanwhile.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ClusteredIO;
class MultiIndexedIO;
class MultiChannelIO;

namespace quadtree {

enum class ContainerFormat {
  MultiIndexedDense,  // version 1: dense index tables inside the file
  MultiIndexedSparse, // version 2: sparse index files beside it
  Clustered,
};

struct ChannelShape {
  unsigned trunkLevels = 0;
  unsigned crownLevels = 0;
};

// Version word of new clustered files (read back, never interpreted).
constexpr std::uint32_t kClusteredVersion = 1;
// Subtree depth of new sparse indexes and index trees.
constexpr unsigned kNewSubtreeLevels = 6;

// Writes the empty file: header, channel table, zeroed auxiliary headers
// and, for the dense form, index tables without cells; for the sparse form
// also an empty index file per channel. Overwrites what is there.
bool createContainer(const std::string& path, ContainerFormat format,
                     const std::vector<ChannelShape>& channels, unsigned auxHeaderSize);

class ContainerWriter {
public:
  // `scramble` applies to clustered files only (clusters are scrambled with
  // the engine's data scrambler, which must be switched on to have effect).
  ContainerWriter(std::string path, ContainerFormat format, std::vector<ChannelShape> channels,
                  unsigned auxHeaderSize, bool scramble = false);
  // Finishes when finish() was not called; failures are then only logged.
  ~ContainerWriter();
  ContainerWriter(const ContainerWriter&) = delete;
  ContainerWriter& operator=(const ContainerWriter&) = delete;

  // Creates the file (and index files); must come first.
  bool create();
  bool writeAuxHeader(unsigned channel, const void* block);
  // False for a channel or cell off the channel's grid and on write errors.
  bool writeCell(unsigned channel, unsigned x, unsigned y, unsigned level, const void* data,
                 unsigned size);
  // Flushes every channel and stores its index; false when any write of
  // this writer failed. The writer takes no more cells afterwards.
  bool finish();

  const std::string& path() const { return m_path; }

private:
  MultiChannelIO* channel(unsigned channel);
  bool failed(MultiChannelIO* io) const;
  bool commit(MultiChannelIO* io) const;

  std::string m_path;
  ContainerFormat m_format;
  std::vector<ChannelShape> m_channels;
  unsigned m_auxHeaderSize;
  bool m_scramble;
  bool m_created = false;
  bool m_finished = false;
  bool m_failed = false;
  std::vector<std::unique_ptr<MultiChannelIO>> m_io;
};

} // namespace quadtree
