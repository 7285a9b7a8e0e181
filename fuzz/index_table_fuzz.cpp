// The index tables of multi-indexed containers: the dense table of version
// 1 files, read from inside the container at its position, and the sparse
// index file of later versions; looked up, changed and written back.
//
// Input: u8 form (even dense, odd sparse), u8 trunk levels, u8 crown
// levels (the shape the container's channel table would give), the bytes.

#include "FuzzSupport.h"
#include "QuadtreeProbe.h"

#include "engine/geodata/quadtree/FileIndexTable.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

void probe(FileIndexTable& table, unsigned trunk, unsigned crown) {
  fuzzsupport::forEachCell(trunk, trunk + crown, 10, 8, [&](unsigned x, unsigned y, unsigned level) {
    table.getOffset(x, y, level);
    table.hasData(x, y, level);
  });
  table.setOffset(0, 0, 0, 20);
  table.setOffset(1, 0, 1, 40);
}

} // namespace

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 512 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  fuzzsupport::clearScratch();
  fuzzsupport::Cursor cursor(data, size);
  const bool dense = (cursor.u8() & 1) == 0;
  const unsigned trunk = cursor.u8(), crown = cursor.u8();
  if (dense) {
    // The table follows a header inside the container, so it starts at an
    // offset of its file.
    std::string bytes = "HEADER!!";
    bytes.append(reinterpret_cast<const char*>(cursor.rest()), cursor.restSize());
    const std::string path = fuzzsupport::writeScratchFile("dense.wb", bytes);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r+b"), std::fclose);
    if (!file || std::fseek(file.get(), 8, SEEK_SET) != 0)
      return 0;
    FileIndexTableV1 table(file.get());
    if (!table.read(trunk, crown))
      return 0;
    probe(table, trunk, crown);
    std::fseek(file.get(), 8, SEEK_SET);
    table.write();
  } else {
    const std::string path =
        fuzzsupport::writeScratchFile("sparse_c0.idx", cursor.rest(), cursor.restSize());
    SparseFileIndexTable table(path.c_str());
    table.read(trunk, crown);
    // A shape that differs from the channel's fails the read, but what was
    // read is still there to be looked up and rewritten.
    const SparseFileIndexTable::Tree& tree = table.tree();
    probe(table, tree.trunkLevels(), tree.crownLevels());
    table.write();
  }
  return 0;
}
