// The disk cache's index, and the persistent resource list in its file and
// network forms, written by the cache's own writers; configuration texts.

#include "Seeds.h"

#include "engine/streaming/ResourceIdentifier.h"
#include "engine/streaming/cache/DiskCacheManager.h"
#include "engine/streaming/cache/PersistentResourceList.h"

#include <sstream>

namespace seeds {

namespace {

// The item is the four parts joined by single blanks: cell(1, 2, 8, "geometry") asks for "1 2 8
// geometry".
korvaneNet::ResourceIdentifier cell(unsigned x, unsigned y, unsigned level, const char* channel) {
  return korvaneNet::ResourceIdentifier::fromType(
      "cell_request", std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(level) + " " + channel);
}

// The index takes the way over the disk: the manager writes it into a work folder and the file is
// read back as the seed. The maximum is set before the entries are added, so they already go in
// under that limit.
std::string indexOf(const std::vector<korvaneNet::DiskCacheEntry>& entries, std::uint64_t maximum) {
  WorkFolder folder;
  korvaneNet::DiskCacheManager manager(nullptr);
  manager.setMaximumSize(maximum);
  for (const auto& entry : entries)
    manager.addEntry(entry);
  manager.writeIndexData(folder.path());
  return readFile(folder / korvaneNet::DiskCacheManager::INDEX_FILE_NAME);
}

// Entries are added in the order given.
korvaneNet::PersistentResourceList listOf(std::initializer_list<korvaneNet::PersistentResourceList::Entry> entries) {
  korvaneNet::PersistentResourceList list;
  for (const auto& entry : entries)
    list.add(entry);
  return list;
}

} // namespace

void diskCacheSeeds(SeedSet& seeds) {
  using korvaneNet::DiskCacheEntry;
  seeds.add("disk_cache_index", "empty", indexOf({}, 100u << 20));
  // Sizes here include 4097, one more than a 4 KiB block, and zero. The last entry has another
  // resource type, so its item lacks the cell coordinates.
  seeds.add("disk_cache_index", "cells",
            indexOf({DiskCacheEntry(cell(1, 2, 8, "geometry"), 4097, 5, 0xDEADBEEF),
                     DiskCacheEntry(cell(3, 4, 12, "texturemap"), 0, 1, 0),
                     DiskCacheEntry(korvaneNet::ResourceIdentifier::fromType("shapetoc", "tocfile"), 100, 2, 7)},
                    100u << 20));
  // Two entries of 8192 against a maximum of 8192: together they need 16384, twice the limit, so
  // both cannot stay within it.
  seeds.add("disk_cache_index", "evicting",
            indexOf({DiskCacheEntry(cell(1, 1, 9, "geometry"), 8192, 1, 1),
                     DiskCacheEntry(cell(2, 1, 9, "lod_meshes"), 8192, 1, 1)},
                    8192));

  using Entry = korvaneNet::PersistentResourceList::Entry;
  // The position in this array becomes the seed's name, list0 to list2, so a list put in front
  // renames those after it.
  const korvaneNet::PersistentResourceList lists[] = {
      listOf({}),
      listOf({Entry("a", 1, 2)}),
      listOf({Entry("datasets/channel_list", 0x12345678, 40), Entry(".conf_coll", 7, 120), Entry("a b", 0, 0)}),
  };
  int n = 0;
  // Each list is written in its file form and its network form. Both get the same name under
  // different targets, which is why the counter moves once per list.
  for (const auto& list : lists) {
    std::ostringstream file;
    list.toBinary(file);
    seeds.add("persistent_list", "list" + std::to_string(n), file.str());
    utils::ByteBuffer net = korvaneNet::serialize(list);
    // The length is passed along because the bytes are binary and may contain zeros, where a plain
    // C string would end.
    seeds.add("persistent_list_net", "list" + std::to_string(n),
              std::string(reinterpret_cast<const char*>(net.data()), net.size()));
    ++n;
  }

  // Covers keywords in mixed case, a file name with blanks, a line with an unknown second word, a
  // comment, an empty line, and one file named for two platforms.
  seeds.add("persistent_config", "platforms",
            "#version 1\n"
            "all optional my file.txt\n"
            "iphone required phone.dat\n"
            "desktop something\n"
            "# comment\n\n"
            "MAC REQUIRED both.dat\n"
            "android required both.dat\n");
  // Blanks and tabs stand before, between and after the words, and the lines end in CR LF.
  seeds.add("persistent_config", "blanks", "  #version 1 \t\r\n\tDESKTOP\toptional\t tabbed name \r\n");
  seeds.add("persistent_config", "other_version", "#version 2\nall required x\n");
}

} // namespace seeds
