/*
 * Holds fixed-size records in one byte vector and fills it from a stream. The constructor
 * allocates zeroed records for readFrom to overwrite in place, whereas load grows the vector as
 * data arrives and yields a store only once it is complete.
 */
#include "engine/geodata/georef/GeoRefStore.h"

#include <algorithm>
#include <stdexcept>
#include <string>

std::uint32_t GeoRefStore::recordCountFor(unsigned int level) {
  if (level > MAX_LEVEL)
    throw std::length_error("GeoRefStore: level " + std::to_string(level) + " is too deep");
  // Level 2 gives 1 << 4 = 16 records and level 15 gives 2^30; level 16 would shift by 32, the
  // full width of the type.
  return std::uint32_t(1) << (2 * level);
}

GeoRefStore::GeoRefStore(unsigned int level)
    : m_level(level), m_recordCount(recordCountFor(level)),
      m_records(static_cast<std::size_t>(m_recordCount) * RECORD_SIZE, 0) {}

GeoRefStore::GeoRefStore(unsigned int level, std::vector<unsigned char> records)
    : m_level(level), m_recordCount(recordCountFor(level)), m_records(std::move(records)) {}

bool GeoRefStore::readFrom(std::istream& in) {
  in.read(reinterpret_cast<char*>(m_records.data()), static_cast<std::streamsize>(m_records.size()));
  if (in.fail() || in.bad()) {
    in.clear();
    return false;
  }
  return true;
}

std::unique_ptr<GeoRefStore> GeoRefStore::load(std::istream& in, unsigned int level) {
  if (level > MAX_LEVEL)
    return nullptr;
  const std::size_t total = static_cast<std::size_t>(recordCountFor(level)) * RECORD_SIZE;
  constexpr std::size_t kChunk = 256 * RECORD_SIZE;
  std::vector<unsigned char> records;
  while (records.size() < total) {
    const std::size_t offset = records.size();
    // The last chunk may be short: level 3 has 64 records and needs a single read of a quarter
    // chunk.
    const std::size_t n = std::min(kChunk, total - offset);
    records.resize(offset + n);
    in.read(reinterpret_cast<char*>(records.data() + offset), static_cast<std::streamsize>(n));
    if (in.fail() || in.bad()) {
      in.clear();
      return nullptr;
    }
  }
  return std::unique_ptr<GeoRefStore>(new GeoRefStore(level, std::move(records)));
}
