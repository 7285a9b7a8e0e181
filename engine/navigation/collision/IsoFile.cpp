/*
 * Builds the byte images of iso height files in memory and holds the header check and word shuffle
 * that go with them. Each image writer stamps its own magic over the caller's header, appends the
 * header as raw bytes and passes its payload through one shared scrambling helper. scrambleWord
 * must stay the exact inverse of the header's descrambleWord, or written files no longer read
 * back.
 */
#include "engine/navigation/collision/IsoFile.h"

#include <cmath>
#include <cstddef>
#include <fstream>

namespace isofile {

bool headerValuesUsable(const IsoHeader& header) {
  // Signs are tested first, since a negative size cast to uint64_t would turn huge; two positive
  // 32-bit sizes cannot overflow the 64-bit product. 16384 x 16384 is exactly kMaxSamples and
  // passes, 16385 x 16384 does not.
  if (header.width <= 0 || header.height <= 0 ||
      uint64_t(header.width) * uint64_t(header.height) > kMaxSamples)
    return false;
  if (!std::isfinite(header.scale) || !std::isfinite(header.offset))
    return false;
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(header.geotransform[i]))
      return false;
  return true;
}

void geotransformOf(const IsoHeader& header, double gt[6]) {
  // The packed array starts at byte 12, not a multiple of 8, so the doubles are copied bytewise
  // instead of being read through a misaligned pointer.
  std::memcpy(gt, reinterpret_cast<const char*>(&header) + offsetof(IsoHeader, geotransform),
              6 * sizeof(double));
}

uint16_t scrambleWord(uint16_t word, uint32_t index) {
  // Inverse of the bit-group shuffle: w.g7 = r.g0, w.g0 = r.g1, w.g4 = r.g3,
  // w.g6 = r.g4, w.g3 = r.g6, w.g1 = r.g7; g2 and g5 stay.
  const uint32_t r = word;
  const uint32_t w = ((r & 3) << 14) | ((r >> 2) & 3) | (r & 0x30) | ((r & 0xC0) << 2) |
                     ((r & 0x300) << 4) | (r & 0xC00) | ((r >> 6) & 0xC0) | ((r >> 12) & 0xC);
  // The index is mixed in after the shuffle because descrambleWord takes it out first. Word 1 at
  // index 5 shuffles to 0x4000 and is stored as 0x4005.
  return static_cast<uint16_t>(w ^ (index & 0xFFFFu));
}

void descrambleWords(unsigned char* bytes, std::size_t words) {
  for (std::size_t i = 0; i < words; ++i) {
    const uint16_t stored = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    const uint16_t w = descrambleWord(stored, static_cast<uint32_t>(i));
    bytes[2 * i] = static_cast<unsigned char>(w & 0xFF);
    bytes[2 * i + 1] = static_cast<unsigned char>(w >> 8);
  }
}

void scrambleWords(unsigned char* bytes, std::size_t words) {
  for (std::size_t i = 0; i < words; ++i) {
    const uint16_t w = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    const uint16_t stored = scrambleWord(w, static_cast<uint32_t>(i));
    bytes[2 * i] = static_cast<unsigned char>(stored & 0xFF);
    bytes[2 * i + 1] = static_cast<unsigned char>(stored >> 8);
  }
}

IsoHeader makeHeader(const char magic[4], int32_t width, int32_t height, const double gt[6],
                     double scale, double offset, const std::string& wkt) {
  IsoHeader h;
  std::memset(&h, 0, sizeof h);
  std::memcpy(h.magic, magic, 4);
  h.width = width;
  h.height = height;
  for (int i = 0; i < 6; ++i)
    h.geotransform[i] = gt[i];
  h.scale = scale;
  h.offset = offset;
  // The memset above leaves the last byte zero, so a WKT longer than 4095 characters is cut but
  // still terminated.
  std::strncpy(h.wkt, wkt.c_str(), sizeof h.wkt - 1);
  return h;
}

namespace {

void append(Bytes& out, const void* data, std::size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  out.insert(out.end(), p, p + size);
}

void appendU32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void appendScrambledStream(Bytes& out, const Bytes& stream) {
  Bytes copy = stream;
  // An odd last byte stays unscrambled. The word index restarts at 0 for each stream, so a tile
  // can be descrambled on its own.
  scrambleWords(copy.data(), copy.size() / 2);
  append(out, copy.data(), copy.size());
}

} // namespace

Bytes writeSingleImageRaw(IsoHeader header, const std::vector<uint16_t>& samples) {
  std::memcpy(header.magic, "isos", 4);
  Bytes out;
  append(out, &header, sizeof header);
  Bytes words;
  for (uint16_t s : samples) {
    words.push_back(static_cast<unsigned char>(s & 0xFF));
    words.push_back(static_cast<unsigned char>(s >> 8));
  }
  appendScrambledStream(out, words);
  return out;
}

Bytes writeSingleImageLjpeg(IsoHeader header, const Bytes& ljpeg) {
  std::memcpy(header.magic, "isoJ", 4);
  Bytes out;
  append(out, &header, sizeof header);
  appendScrambledStream(out, ljpeg);
  return out;
}

Bytes writeTiled(IsoHeader header, uint32_t tileWidth, uint32_t tileHeight,
                 const std::vector<Bytes>& tiles,
                 const std::vector<std::pair<uint32_t, uint32_t>>& tileSizes) {
  std::memcpy(header.magic, "isoT", 4);
  Bytes out;
  append(out, &header, sizeof header);
  const TiledIsoHeader tiled{1, tileWidth, tileHeight};
  append(out, &tiled, sizeof tiled);
  // Offsets count from the start of the file, and the first record follows the table. With two
  // tiles, the first of 100 bytes, they are 4184 + 8 = 4192 and 4192 + 16 + 100 = 4308.
  uint32_t position = static_cast<uint32_t>(kTileTableOffset + 4 * tiles.size());
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    appendU32(out, position);
    position += static_cast<uint32_t>(sizeof(TiledIsoTileRecord) + tiles[i].size());
  }
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    appendU32(out, static_cast<uint32_t>(tiles[i].size()));
    appendU32(out, 0);
    appendU32(out, i < tileSizes.size() ? tileSizes[i].first : 0);
    appendU32(out, i < tileSizes.size() ? tileSizes[i].second : 0);
    appendScrambledStream(out, tiles[i]);
  }
  return out;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

} // namespace isofile
