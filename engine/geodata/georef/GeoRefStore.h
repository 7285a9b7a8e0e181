#pragma once
// The georeference records of one external reference file: 4^level raw
// records of RECORD_SIZE bytes, one after another from the file's first
// byte, no header. The records' fields belong to the georeference factory;
// here they are opaque bytes.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <vector>

class GeoRefStore {
public:
  static constexpr std::size_t RECORD_SIZE = 4216;
  // The record count, 1 << (2 * level), must fit 32 bits.
  static constexpr unsigned int MAX_LEVEL = 15;

  // 4^level zeroed records. Throws std::length_error above MAX_LEVEL.
  explicit GeoRefStore(unsigned int level);

  // Reads getRecordCount() records into the store. A short read returns
  // false and clears the stream's state so the caller can go on using it;
  // records after the bytes read keep what they held.
  bool readFrom(std::istream& in);

  // Makes the store for level and fills it from in, taking memory only as
  // the bytes arrive, so a level read from a corrupt header cannot make it
  // allocate more than the file holds. Null, with the stream's state
  // cleared, when the stream is too short or the level too high.
  static std::unique_ptr<GeoRefStore> load(std::istream& in, unsigned int level);

  // 4^level.
  static std::uint32_t recordCountFor(unsigned int level);

  unsigned int getLevel() const { return m_level; }
  std::uint32_t getRecordCount() const { return m_recordCount; }
  unsigned char* getRecord(std::uint32_t index) { return m_records.data() + index * RECORD_SIZE; }
  const unsigned char* getRecord(std::uint32_t index) const {
    return m_records.data() + index * RECORD_SIZE;
  }

private:
  GeoRefStore(unsigned int level, std::vector<unsigned char> records);

  std::uint32_t m_level = 0;
  std::uint32_t m_recordCount = 0;
  std::vector<unsigned char> m_records;
};
