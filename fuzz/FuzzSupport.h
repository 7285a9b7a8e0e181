#pragma once
// What the fuzz targets share: quiet logs, a scratch folder for readers that
// take file names, the framing that packs several files into one input, and
// a cursor over the input's leading fields.
//
// Framing of multi-file inputs, repeated to the end of the input:
//   u8 name length (1 to 64), name, u32 little-endian byte count, bytes.
// Names may hold letters, digits, '.', '_' and '-' and may not be "." or
// ".."; a frame with any other name is skipped. A count beyond the input's
// end takes what is left, so a mutated count still yields a file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzsupport {

// Once per process: points HOME and the XDG folders into a temporary folder
// of the process, so nothing reaches the real home, and switches the
// engine's log lines off (set KORVANE_FUZZ_LOG=1 to keep them) so that a
// campaign measures parsing, not writing to the terminal.
void setUp();

// A folder of this process, made on first use and removed at exit.
const std::string& scratchFolder();
// Removes everything inside the scratch folder.
void clearScratch();
// Writes a file into the scratch folder and returns its path.
std::string writeScratchFile(const std::string& name, const void* data, std::size_t size);
inline std::string writeScratchFile(const std::string& name, const std::string& bytes) {
  return writeScratchFile(name, bytes.data(), bytes.size());
}

struct File {
  std::string name;
  std::string bytes;
};

bool validFileName(const std::string& name);
std::vector<File> unframe(const std::uint8_t* data, std::size_t size);
std::string frame(const std::vector<File>& files);
// Clears the scratch folder and writes every framed file into it.
void writeFramedFiles(const std::uint8_t* data, std::size_t size);

// Reads little-endian fields off the front of an input; past the end every
// field reads as zero.
class Cursor {
public:
  Cursor(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

  std::uint8_t u8();
  std::uint32_t u32();
  void skip(std::size_t bytes) { m_position += std::min(bytes, restSize()); }
  const std::uint8_t* rest() const { return m_data + m_position; }
  std::size_t restSize() const { return m_size - m_position; }

private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_position = 0;
};

} // namespace fuzzsupport
