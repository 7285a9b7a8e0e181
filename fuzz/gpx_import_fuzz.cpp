// The GPX importer: any text into a track manager that keeps its tracks in
// memory, never more tracks or points than the import's limits, nor a name
// longer than its bound. Whatever it imports must export again and import to as many
// tracks, and export for other programs as well-formed UTF-8 XML with
// decimal numbers without an exponent.

#include "FuzzSupport.h"

#include "fuzz/MemoryTrackManager.h"

#include "engine/tracks/gpx/GpxImportLimits.h"

#include <cstdint>
#include <memory>
#include <string>

namespace {

// What a GPX file for other programs must be: only characters XML holds
// (no controls but tab and line ends, raw or referenced) and decimal
// numbers where a point's numbers stand.
bool wellFormedForOthers(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
      return false;
  if (text.find("&#") != std::string::npos)
    return false;
  for (const char* before : {" lat=\"", " lon=\"", "<ele>"})
    for (std::size_t at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
      const char next = text[at + std::string(before).size()];
      if (next != '-' && (next < '0' || next > '9'))
        return false;
      // xsd:decimal: digits, a sign and a point, no exponent.
      for (std::size_t i = at + std::string(before).size(); i < text.size() && text[i] != '"' && text[i] != '<'; ++i)
        if (text[i] != '-' && text[i] != '.' && (text[i] < '0' || text[i] > '9'))
          return false;
    }
  // Only well-formed UTF-8: no lone surrogate, overlong form or cut-off
  // sequence.
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    unsigned cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const unsigned char b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    const unsigned least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

} // namespace

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  fuzzsupport::setUp();
  const std::string text(reinterpret_cast<const char*>(data), size);
  MemoryTrackManager manager;
  const std::vector<int> ids = manager.importGPXTrack(text, {});
  // The limits hold for what the parser reads, in any encoding.
  if (ids.size() > gpx_import::kMaxGpxImportTracks) __builtin_trap();
  std::size_t points = 0;
  for (int id : ids) points += manager.calculateSampleCount(id);
  if (points > gpx_import::kMaxGpxImportPoints) __builtin_trap();
  std::size_t imported = 0;
  for (int id : ids) {
    if (!manager.trackExists(id)) __builtin_trap();
    // No name past the bound every list lays out whole.
    std::size_t characters = 0;
    for (char c : manager.getName(id)) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (characters > gpx_import::kMaxGpxNameCharacters) __builtin_trap();
    // Session tracks come back only once per member; plain ones always.
    if (manager.getOrigin(id) == TrackManagerAPI::OriginMLTSession) continue;
    ++imported;
    MemoryTrackManager other;
    const std::vector<int> again = other.importGPXTrack(manager.exportGPXTrack(id, false), {});
    if (again.size() != 1 ||
        other.calculateSampleCount(again[0]) != manager.calculateSampleCount(id))
      __builtin_trap();
    if (!wellFormedForOthers(manager.exportGPXFile(id)))
      __builtin_trap();
  }
  if (imported > ids.size()) __builtin_trap();
  return 0;
}
