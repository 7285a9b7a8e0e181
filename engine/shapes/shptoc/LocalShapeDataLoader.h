#pragma once
// Serves the data records of a local shape collection from two files next to
// its table of contents:
//   <base>.idx  FourCC "SIDX", signed entry count N, N x (id, offset, length)
//               as u32; a later entry for an id replaces an earlier one;
//   <base>.dat  FourCC "SDAT", then the records where the index puts them.
// Records are delivered synchronously, on the thread that asks.
//
// A load asks for the records in the order of the table of contents, which
// is seldom the order of the data file. A data file up to a limit is
// therefore read whole when loaded and served from memory; a larger one is
// read record by record, seeking only where a record does not follow the
// one read before.

#include "engine/shapes/shptoc/ShapeDataLoader.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace shptoc {

class LocalShapeDataLoader : public ShapeDataLoader {
public:
  // Data files of up to 64 MiB are read whole.
  static constexpr std::uint64_t kWholeFileLimit = std::uint64_t(64) << 20;

  explicit LocalShapeDataLoader(std::uint64_t wholeFileLimit = kWholeFileLimit);
  ~LocalShapeDataLoader() override;
  LocalShapeDataLoader(const LocalShapeDataLoader&) = delete;
  LocalShapeDataLoader& operator=(const LocalShapeDataLoader&) = delete;

  // Reads the index and opens the data file, replacing what was loaded.
  // Throws std::runtime_error; a failure leaves no stream and no index.
  void load(const std::string& indexPath, const std::string& dataPath);
  void loadIndexFile(const std::string& indexPath);

  // The record of the id. Throws "no shape data available for shape <id>"
  // or "error reading from data stream"; a failed read does not stop later
  // ones.
  std::string getData(std::uint32_t id);

  void setCallback(Callback callback) override;
  // Calls back at once with the record of a known id; an unknown id is no
  // error and gets no call. Errors of getData reach the caller.
  void enqueueRequest(std::uint32_t id, float priority) override;

  // Whether data is loaded, from a stream or held whole.
  bool hasDataStream() const { return m_dataStream != nullptr || holdsDataWhole(); }
  // A held file is never empty: it has its FourCC at least.
  bool holdsDataWhole() const { return !m_data.empty(); }
  std::size_t indexSize() const { return m_index.size(); }
  // Entries of the loaded index whose record runs past the end of the data
  // file: a data file cut short (its first bytes, and a build's stamp in
  // them, intact) has them.
  std::size_t recordsBeyondEnd() const;

private:
  // id -> offset, length; a load looks up every id once, in TOC order.
  using Index = std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>;

  void closeData();
  // The record an index entry places.
  std::string readRecord(Index::const_iterator entry);

  const std::uint64_t m_wholeFileLimit;
  // The whole data file, FourCC included, when it was small enough.
  std::string m_data;
  std::unique_ptr<std::ifstream> m_dataStream;
  // Where the stream stands after the last good read: a record that starts
  // there is read without a seek, which would throw the stream's buffer
  // away.
  std::uint64_t m_position = 0;
  bool m_positionKnown = false;
  // Bytes of the data file, so that a record running past its end is
  // refused before memory is taken for it.
  std::uint64_t m_dataSize = 0;
  Index m_index;
  Callback m_callback;
};

} // namespace shptoc
