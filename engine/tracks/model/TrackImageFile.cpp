/*
 * Writes and reads the binary record of a track photo. Writing uses version 3 alone, while reading
 * tells the older layouts apart by the first word. A read that breaks off returns early with the
 * stream failed, and the fields read until then keep their new values.
 */
#include "engine/tracks/model/TrackImageFile.h"

#include <string>

namespace {

void writeWord(std::ostream& out, std::uint32_t value) {
  char bytes[4];
  // The lowest byte goes first whatever the host's byte order; readWord puts them together the
  // same way.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  out.write(bytes, 4);
}

bool readWord(std::istream& in, std::uint32_t& value) {
  unsigned char b[4];
  if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
  value = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
          std::uint32_t(b[3]) << 24;
  return true;
}

void writeQuoted(std::ostream& out, const boost::filesystem::path& path) {
  out.put('"');
  for (char c : path.native()) {
    if (c == '"' || c == '&') out.put('&');
    out.put(c);
  }
  out.put('"');
}

// The quoted form above, or one white-space separated word.
bool readQuoted(std::istream& in, boost::filesystem::path& path) {
  in >> std::ws;
  const int first = in.peek();
  if (first == std::char_traits<char>::eof()) {
    in.setstate(std::ios::failbit);
    return false;
  }
  std::string text;
  if (first != '"') {
    in >> text;
    path = text;
    return static_cast<bool>(in);
  }
  in.get();
  char c;
  while (in.get(c)) {
    if (c == '"') {
      path = text;
      return true;
    }
    // The character after '&' is taken as it is, so a"b&c, stored as "a&"b&&c", comes back whole.
    if (c == '&' && !in.get(c)) break;
    text.push_back(c);
  }
  in.setstate(std::ios::failbit);
  return false;
}

} // namespace

void TrackImageFile::toBinary(std::ostream& out) const {
  writeWord(out, 0xffffffffu);
  writeWord(out, 3);
  writeWord(out, fid);
  writeQuoted(out, basePath);
  writeQuoted(out, relativePath);
  out.put(removed ? '\1' : '\0');
}

void TrackImageFile::fromBinary(std::istream& in) {
  std::uint32_t first = 0;
  if (!readWord(in, first)) return;
  std::uint32_t version = 1;
  // Version 1 has no marker: its first word is already the fid.
  if (first != 0xffffffffu) {
    fid = first;
  } else {
    if (!readWord(in, version)) return;
    if (version >= 2 && !readWord(in, fid)) return;
  }
  boost::filesystem::path text;
  if (!readQuoted(in, text)) return;
  relativePath = text;
  if (version >= 3) {
    // In version 3 the path read first was the base path; the relative one follows.
    basePath = relativePath;
    if (!readQuoted(in, text)) return;
    relativePath = text;
  }
  if (version >= 2) {
    // The flag may be a digit character or a raw byte, and both forms are accepted.
    const int next = in.peek();
    if (next == '0' || next == '1') {
      removed = in.get() != '0';
    } else {
      char byte;
      if (in.get(byte)) removed = byte != 0;
    }
  }
}
