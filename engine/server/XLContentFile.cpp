#include "engine/server/XLContentFile.h"

#include <boost/filesystem/operations.hpp>

#include <cctype>
#include <string>

namespace server_communication {

namespace {

void writeInt32(std::ostream& out, std::uint32_t value) {
  char bytes[4];
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  out.write(bytes, 4);
}

bool readInt32(std::istream& in, std::uint32_t& value) {
  unsigned char bytes[4];
  if (!in.read(reinterpret_cast<char*>(bytes), 4))
    return false;
  value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
          static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return true;
}

void writeQuoted(std::ostream& out, const boost::filesystem::path& path) {
  const std::string& text = path.native();
  out.put('"');
  for (char c : text) {
    if (c == '"' || c == '&')
      out.put('&');
    out.put(c);
  }
  out.put('"');
}

// The quoted text written above, or one white-space word when it isn't quoted.
bool readQuoted(std::istream& in, boost::filesystem::path& path) {
  in >> std::ws;
  std::string text;
  const int first = in.peek();
  if (first == std::char_traits<char>::eof()) {
    in.setstate(std::ios::failbit);
    return false;
  }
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
    if (c == '&' && !in.get(c))
      break;
    text.push_back(c);
  }
  path = text;
  in.setstate(std::ios::failbit);
  return false;
}

} // namespace

void XLContentFile::toBinary(std::ostream& out) const {
  writeInt32(out, 0xffffffffu);
  writeInt32(out, 3);
  writeInt32(out, fid);
  writeQuoted(out, basePath);
  writeQuoted(out, relativePath);
  out.put(removed ? '\1' : '\0');
}

void XLContentFile::fromBinary(std::istream& in) {
  std::uint32_t first = 0;
  if (!readInt32(in, first))
    return;
  std::uint32_t version = 1;
  if (first != 0xffffffffu) {
    fid = first;
  } else {
    if (!readInt32(in, version))
      return;
    if (version >= 2 && !readInt32(in, fid))
      return;
  }
  boost::filesystem::path text;
  if (!readQuoted(in, text)) {
    relativePath = text;
    return;
  }
  relativePath = text;
  if (version >= 3) {
    basePath = relativePath;
    boost::filesystem::path second;
    const bool whole = readQuoted(in, second);
    relativePath = second;
    if (!whole)
      return;
  }
  if (version >= 2) {
    const int next = in.peek();
    if (next == '0' || next == '1') {
      removed = in.get() != '0';
    } else {
      char byte;
      if (in.get(byte))
        removed = byte != 0;
    }
  }
}

bool XLContentFile::isValid() const {
  if (removed)
    return false;
  boost::system::error_code ec;
  return boost::filesystem::is_regular_file(basePath / relativePath, ec);
}

} // namespace server_communication
