// Seeds of the coverage index reader: indexes from our writer, and a few
// written by hand for defaults, single-item lists, directives and names the
// reader refuses.

#include "Seeds.h"

#include "engine/regions/CoverageIndex.h"

namespace seeds {

void coverageSeeds(SeedSet& seeds) {
  coverage::IndexEntry alps;
  alps.id = "alps";
  alps.name = "Alps";
  alps.associatedRegion = "tirol";
  // The three lists run in parallel by index: terrain.wb goes with 300 and 0x1234abcd. The last
  // checksum is the largest 32-bit value.
  alps.files = {"terrain.wb", "mesh.wb", "labels.dat"};
  alps.sizes = {300, 100, 200};
  alps.crc32s = {0x1234abcdu, 0, 4294967295u};
  alps.version = 7;
  coverage::IndexEntry small;
  small.id = "s";
  small.name = "s";
  small.associatedRegion = "s";
  small.files = {"x.wb"};
  // The largest unsigned 64-bit value, which a signed or 32-bit parse cannot hold.
  small.sizes = {18446744073709551615ull};
  small.crc32s = {1};
  small.version = -1;
  coverage::IndexEntry empty;
  empty.id = "empty";
  empty.name = "empty";
  empty.associatedRegion = "empty";

  seeds.add("coverage_index", "one", coverage::writeCoverageIndex({alps}));
  seeds.add("coverage_index", "three", coverage::writeCoverageIndex({alps, small, empty}));
  // Sections stand out of alphabetical order, and each gives a different part of the keys.
  seeds.add("coverage_index", "defaults", "[b]\nFile_0 = x.wb\n[a]\nName = X\n[c]\nVersion = 3\n");
  // Three files, one size and four checksums, so one list is too short and the other too long.
  seeds.add("coverage_index", "short_lists",
            "[a]\nFile_0 = f0\nFile_1 = f1\nFile_2 = f2\nSize_0 = 5\n"
            "CRC32_0 = 1\nCRC32_1 = 2\nCRC32_2 = 3\nCRC32_3 = 4\n");
  seeds.add("coverage_index", "bare_keys", "[a]\nFile = only.wb\nSize = 12\nCRC32 = 99\n");
  // The last section is an ordinary one, so the text also covers reading on after the odd names.
  seeds.add("coverage_index", "refused",
            "/g = 1\n[..]\nFile_0 = x\n[a]\nFile_0 = ../x\n[b]\nFile_0 = x\nFile_1 = x\n"
            "[c]\nFile_0 = .status\n[ok]\nFile_0 = fine.wb\n");
  // Starts with a UTF-8 byte order mark. Name and File_0 refer to each other, so following the
  // references would go round in a circle.
  seeds.add("coverage_index", "directives",
            "\xEF\xBB\xBF#!include content.index\n[a]\nName = ${a/File_0}\nFile_0 = ${a/Name}\n");
}

} // namespace seeds
