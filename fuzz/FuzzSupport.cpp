/*
 * Gives fuzz targets a folder on disk and turns one byte input into files there. setUp redirects
 * the per-user folders and quiets the log; writeFramedFiles empties the scratch folder, splits the
 * input with unframe and writes each file found. frame is the reverse and builds such inputs.
 * Cursor reads plain values and yields zeros past the end.
 */
#include "FuzzSupport.h"

#include "engine/foundation/util/Log.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace fs = boost::filesystem;

namespace fuzzsupport {

namespace {

class ScratchFolder {
public:
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvane-fuzz-XXXXXX";
    // mkdtemp fills in the X's in place, so it needs a writable buffer, and pattern is the real
    // path afterwards.
    if (!mkdtemp(&pattern[0]))
      throw std::runtime_error("cannot make a scratch folder from " + pattern);
    m_path = pattern;
  }
  ~ScratchFolder() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    boost::system::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const std::string& path() const { return m_path; }

private:
  std::string m_path;
};

// Made on the first call and removed at normal exit; an aborted process runs no static destructors
// and leaves it behind.
ScratchFolder& scratch() {
  static ScratchFolder folder;
  return folder;
}

// HOME and the XDG folders of the campaign: a reader that asks for the
// per-user folders (caches, temporary files, track images) gets these, never
// the real home. Apart from the scratch folder, which inputs clear.
void pointUserFoldersIntoScratch() {
  static ScratchFolder home;
  const std::pair<const char*, const char*> folders[] = {
      {"HOME", "/home"}, {"XDG_DATA_HOME", "/data"}, {"XDG_CACHE_HOME", "/cache"}, {"XDG_CONFIG_HOME", "/config"}};
  for (const auto& folder : folders) {
    const std::string path = home.path() + folder.second;
    fs::create_directories(path);
    setenv(folder.first, path.c_str(), 1);
  }
}

} // namespace

void setUp() {
  static const bool done = [] {
    pointUserFoldersIntoScratch();
    const char* keep = std::getenv("KORVANE_FUZZ_LOG");
    // Unset, empty and "0" all mean quiet; another value leaves the levels as they are.
    if (!keep || !*keep || std::strcmp(keep, "0") == 0) {
      DEBUG_ERROR_LEVEL = 0;
      DEBUG_WARNING_LEVEL = 0;
      DEBUG_INFO_LEVEL = 0;
      DEBUG_VERBOSE_LEVEL = 0;
    }
    return true;
  }();
  (void)done;
}

const std::string& scratchFolder() { return scratch().path(); }

// Empties the folder but keeps it, since its path stays in use for the whole run.
void clearScratch() {
  boost::system::error_code ec;
  for (fs::directory_iterator it(scratchFolder(), ec), end; !ec && it != end; it.increment(ec))
    fs::remove_all(it->path(), ec);
}

std::string writeScratchFile(const std::string& name, const void* data, std::size_t size) {
  const std::string path = scratchFolder() + "/" + name;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  // With size 0 the write is skipped and data is not touched, which leaves an empty file.
  if (!file || (size && std::fwrite(data, 1, size, file.get()) != size))
    throw std::runtime_error("cannot write " + path);
  return path;
}

bool validFileName(const std::string& name) {
  // Hidden names are files too (a rebuild keeps a collection's files so);
  // "." and ".." are not.
  if (name.empty() || name.size() > 64 || name == "." || name == "..")
    return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
      return false;
  return true;
}

// A record is a length byte, the name, a four-byte count with the lowest byte first, then the
// content: 01 'a' 02 00 00 00 'h' 'i' gives file "a" holding "hi". A cut-off record is still used:
// without the 'i' it holds "h".
std::vector<File> unframe(const std::uint8_t* data, std::size_t size) {
  std::vector<File> files;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t nameLength = data[at++];
    // at never exceeds size, so the subtraction cannot wrap.
    if (nameLength > size - at)
      break;
    File file;
    file.name.assign(reinterpret_cast<const char*>(data + at), nameLength);
    at += nameLength;
    std::uint32_t count = 0;
    for (int i = 0; i < 4 && at < size; ++i)
      count |= std::uint32_t(data[at++]) << (8 * i);
    const std::size_t take = std::min<std::size_t>(count, size - at);
    file.bytes.assign(reinterpret_cast<const char*>(data + at), take);
    at += take;
    // Checked only after the content is consumed, so a bad name drops its own file and the next
    // record still starts in the right place.
    if (validFileName(file.name))
      files.push_back(std::move(file));
  }
  return files;
}

std::string frame(const std::vector<File>& files) {
  std::string out;
  for (const File& file : files) {
    // unframe would silently drop such a file. The 64-character limit also lets the length fit its
    // one byte.
    if (!validFileName(file.name))
      throw std::invalid_argument("cannot frame a file named '" + file.name + "'");
    out += static_cast<char>(file.name.size());
    out += file.name;
    const std::uint32_t count = static_cast<std::uint32_t>(file.bytes.size());
    for (int i = 0; i < 4; ++i)
      out += static_cast<char>((count >> (8 * i)) & 0xFF);
    out += file.bytes;
  }
  return out;
}

void writeFramedFiles(const std::uint8_t* data, std::size_t size) {
  clearScratch();
  for (const File& file : unframe(data, size))
    writeScratchFile(file.name, file.bytes);
}

// Past the end the position stays put, so a short input still gives values: u32 on the bytes 34 12
// alone is 0x1234.
std::uint8_t Cursor::u8() { return m_position < m_size ? m_data[m_position++] : 0; }

std::uint32_t Cursor::u32() {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value |= std::uint32_t(u8()) << (8 * i);
  return value;
}

} // namespace fuzzsupport
