// Sparse quadtrees in both stored forms, index tables, containers of every
// format, version files and bounding-box files.

#include "Seeds.h"

#include "FuzzSupport.h"

#include "engine/geodata/bbox/BBStoreWriter.h"
#include "engine/geodata/quadtree/ContainerWriter.h"
#include "engine/geodata/quadtree/FileIndexTable.h"
#include "engine/geodata/quadtree/SparseQuadtree.h"
#include "engine/geodata/quadtree/VersionStore.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <memory>

namespace seeds {

namespace {

using U16Tree = SparseQuadtree<unsigned short, default_is_empty_functor<unsigned short>, false>;
using LazyTree = SparseQuadtree<unsigned char, default_is_empty_functor<unsigned char>, true>;

// The explicit length keeps zero bytes inside the buffer.
std::string bytesOf(const utils::ByteBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

// The first byte of each seed tells the two stored forms apart: 0 for a whole tree, 1 for a stream
// of lazy blocks.
void sparseQuadtreeSeeds(SeedSet& seeds) {
  struct Shape {
    const char* name;
    unsigned subtree, trunk, crown;
  };
  // A root alone with a crown cell; a deep cell below a 6-level root; small
  // subtrees, so that a few cells make many child records.
  const Shape shapes[] = {{"root_only", 6, 2, 1}, {"deep_child", 6, 8, 2}, {"small_subtrees", 2, 6, 1}};
  for (const Shape& shape : shapes) {
    U16Tree tree;
    tree.init(shape.subtree, shape.trunk, shape.crown);
    tree.setData(0, 0, 0, 7);
    tree.setData(1, 1, 1, 8);
    // Levels count from 0, so this is the deepest trunk level, with 1 << last cells a side. For
    // deep_child it is 7, and the next cell set is (127, 0).
    const unsigned last = shape.trunk - 1;
    tree.setData((1u << last) - 1, 0, last, 9);
    tree.setData(1, 0, last + shape.crown, 10); // crown level
    // The modulo keeps the cell inside small grids. With trunk 2, last is 1 and (5, 3) becomes (1,
    // 1), the cell that was already given 8.
    tree.setData(5 % (1u << last), 3 % (1u << last), last, 11);
    utils::ByteBuffer buffer;
    memory_io io(buffer);
    require(tree.write(io), "sparse quadtree");
    seeds.add("sparse_quadtree", shape.name, std::string(1, '\0') + bytesOf(buffer));
  }

  // The lazy block stream: the root block, then the block of one child,
  // each behind the address it is delivered for.
  LazyTree source;
  source.init(6, 8, 1);
  source.setData(0, 0, 0, 10);
  // This cell lies below (50, 38) on level 6, since 101 / 2 = 50 and 77 / 2 = 38. With 6-level
  // subtrees the root block covers levels 0 to 5, so (50, 38, 6) is the address of the child block
  // serialized below.
  source.setData(101, 77, 7, 20);
  source.setData(50, 38, 6, 30);
  utils::ByteBuffer root, child;
  memory_io rootOut(root), childOut(child);
  require(source.serializeSubtree(0, 0, 0, rootOut), "lazy root block");
  require(source.serializeSubtree(50, 38, 6, childOut), "lazy child block");
  // Each block is preceded by x, y, level and its byte count, so the next block starts right after
  // the counted bytes.
  const std::string blocks = u32le(0) + u32le(0) + u32le(0) + u32le(root.size()) + bytesOf(root) +
                             u32le(50) + u32le(38) + u32le(6) + u32le(child.size()) + bytesOf(child);
  seeds.add("sparse_quadtree", "lazy_blocks", std::string(1, '\1') + blocks);
}

// Each seed is a file's bytes behind three parameter bytes: the form (0 dense, 1 sparse), the
// trunk levels and the crown levels. The subtree size is not among them.
void indexTableSeeds(SeedSet& seeds) {
  WorkFolder work;
  {
    const std::string path = work / "dense.bin";
    // Declared before the table that uses the raw pointer, so the table is destroyed first and the
    // stream is still open then.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "w+b"), std::fclose);
    require(file != nullptr, "dense index file");
    FileIndexTableV1 table(file.get());
    table.init(3, 1, 6);
    table.setOffset(0, 0, 0, 100);
    table.setOffset(1, 0, 1, 200);
    table.setOffset(3, 3, 2, 300);
    table.setOffset(2, 1, 3, 400); // crown
    require(table.write(), "dense index table");
    // readFile opens the path separately while this stream is still open; without the flush,
    // buffered bytes could be absent from the seed.
    std::fflush(file.get());
    // The length 3 is needed because the leading NUL would otherwise end the literal and give an
    // empty prefix.
    seeds.add("index_table", "dense", std::string("\0\3\1", 3) + readFile(path));
  }
  struct Shape {
    const char* name;
    unsigned trunk, crown, subtree;
  };
  const Shape shapes[] = {{"sparse_small", 3, 1, 6}, {"sparse_subtrees", 8, 1, 3}};
  for (const Shape& shape : shapes) {
    const std::string path = work / (std::string(shape.name) + "_c0.idx");
    SparseFileIndexTable table(path.c_str());
    table.init(shape.trunk, shape.crown, shape.subtree);
    table.setOffset(0, 0, 0, 100);
    table.setOffset(1, 1, 1, 200);
    const unsigned last = shape.trunk - 1;
    // For 3 trunk levels this is cell (3, 2) on level 2, for 8 it is (127, 2) on level 7. The next
    // offset goes to the crown, on level 3 or 8.
    table.setOffset((1u << last) - 1, 2, last, 300);
    table.setOffset(1, 1, last + shape.crown, 400);
    require(table.write(), "sparse index table");
    std::string prefix = {'\1', static_cast<char>(shape.trunk), static_cast<char>(shape.crown)};
    seeds.add("index_table", shape.name, prefix + readFile(path));
  }
}

// The files a container consists of, framed as the container targets take
// them: the container as "c.wb", its sparse indexes as "c_c<N>.idx".
std::string framedContainer(const std::string& path, unsigned channels) {
  std::vector<fuzzsupport::File> files{{"c.wb", readFile(path)}};
  // Cuts the extension, so ".../c.wb" looks for ".../c_c0.idx", ".../c_c1.idx" and so on.
  const std::string stem = path.substr(0, path.rfind('.'));
  for (unsigned channel = 0; channel < channels; ++channel) {
    const std::string index = stem + "_c" + std::to_string(channel) + ".idx";
    // An index file is optional: where a container has none, the frame holds just "c.wb".
    if (boost::filesystem::exists(index))
      files.push_back({"c_c" + std::to_string(channel) + ".idx", readFile(index)});
  }
  return fuzzsupport::frame(files);
}

void containerSeeds(SeedSet& seeds) {
  using quadtree::ContainerFormat;
  struct Format {
    const char* name;
    ContainerFormat format;
  };
  const Format formats[] = {{"dense", ContainerFormat::MultiIndexedDense},
                            {"sparse", ContainerFormat::MultiIndexedSparse},
                            {"clustered", ContainerFormat::Clustered}};
  for (const Format& f : formats) {
    // Each format gets its own work folder, because framedContainer picks up whatever index files
    // exist next to the container.
    WorkFolder work;
    const std::string path = work / "c.wb";
    // Trunk and crown levels per channel: channel 0 has levels 0 to 3, channel 1 has levels 0 and
    // 1.
    const std::vector<quadtree::ChannelShape> shapes = {{3, 1}, {2, 0}};
    quadtree::ContainerWriter writer(path, f.format, shapes, 64);
    require(writer.create(), "container");
    for (unsigned channel = 0; channel < shapes.size(); ++channel) {
      // writeAuxHeader takes a pointer without a length, so this size has to match the 64 given to
      // the writer.
      std::string aux(64, static_cast<char>('A' + channel));
      require(writer.writeAuxHeader(channel, aux.data()), "auxiliary header");
      const unsigned levels = shapes[channel].trunkLevels + shapes[channel].crownLevels;
      for (unsigned level = 0; level < levels; ++level) {
        // The grid stops growing at the last trunk level, and crown levels keep its side. Channel
        // 0 has sides 1, 2, 4, 4.
        const unsigned side = 1u << std::min(level, shapes[channel].trunkLevels - 1);
        // The x step of 1 + level leaves gaps, so the indexes also hold absent cells: level 2
        // fills columns 0 and 3 of 4, level 3 only column 0.
        for (unsigned y = 0; y < side; ++y)
          for (unsigned x = 0; x < side; x += 1 + level) {
            // Cells differ in content and length: (3, 1) on level 2 is "cell 3,1@2" plus 14 dots,
            // 24 bytes.
            const std::string cell = "cell " + std::to_string(x) + "," + std::to_string(y) + "@" +
                                     std::to_string(level) + std::string(level * 7, '.');
            require(writer.writeCell(channel, x, y, level, cell.data(), unsigned(cell.size())),
                    "container cell");
          }
      }
    }
    // Has to come before framing, which reads the files from disk.
    require(writer.finish(), "container finish");
    const std::string framed = framedContainer(path, unsigned(shapes.size()));
    seeds.add("container_read", f.name, framed);
    seeds.add("container_append", f.name, framed);
  }
}

void versionStoreSeeds(SeedSet& seeds) {
  WorkFolder work;
  VersionStore store;
  const auto tree = store.getQuadtree();
  // Trunk levels 0 to 6 and one crown level, 7. The crown uses the 64 x 64 grid of level 6, so
  // (50, 60) is in range.
  tree->init(6, 7, 1);
  tree->setData(0, 0, 0, 1);
  tree->setData(3, 2, 2, 2);
  tree->setData(50, 60, 7, 3); // below the root subtree, in the crown
  require(store.write(work / "full.qv"), "version store");
  seeds.add("version_store", "full", readFile(work / "full.qv"));
  // This store's tree is never initialised or filled.
  VersionStore empty;
  require(empty.write(work / "empty.qv"), "empty version store");
  seeds.add("version_store", "empty", readFile(work / "empty.qv"));
}

void bboxSeeds(SeedSet& seeds) {
  WorkFolder work;
  // The shape of the bbox target's terrain (3 trunk levels, no crown).
  BBStoreWriter writer(3, 0);
  for (unsigned level = 0; level < 3; ++level)
    for (unsigned y = 0; y < (1u << level); ++y)
      for (unsigned x = 0; x < (1u << level); ++x) {
        // Boxes rise with depth and get flatter: (3, 1) on level 2 runs from 1024 to about 1040.7,
        // while the root spans 1000 to 1050.
        const float base = 1000.0f + 10.0f * float(level) + float(x + y);
        require(writer.set(x, y, level, base, base + 50.0f / float(level + 1)), "bbox cell");
      }
  require(writer.writeSparse(work / "sparse.bb"), "sparse bbox");
  require(writer.writeCompressed(work / "compressed.bb", 0.5f), "compressed bbox");
  for (const char* name : {"sparse", "compressed"}) {
    const std::string file = readFile(work / (std::string(name) + ".bb"));
    // The same file goes in twice; the first byte picks the store (0) or the factory (1).
    seeds.add("bbox_store", std::string(name) + "_store", std::string(1, '\0') + file);
    seeds.add("bbox_store", std::string(name) + "_factory", std::string(1, '\1') + file);
  }
}

} // namespace

// The groups share nothing but the seed set, so their order affects only the order in which seeds
// are added.
void quadtreeSeeds(SeedSet& seeds) {
  sparseQuadtreeSeeds(seeds);
  indexTableSeeds(seeds);
  containerSeeds(seeds);
  versionStoreSeeds(seeds);
  bboxSeeds(seeds);
}

} // namespace seeds
