#pragma once
// One 16-bit revision per quadtree cell of a streamed channel, read from a
// version file: "QVERSION", then a sparse quadtree of u16 (0xFFFF: no entry).

#include "engine/geodata/quadtree/SparseQuadtree.h"

#include <boost/filesystem/path.hpp>
#include <memory>

class VersionStore {
public:
  using Tree = SparseQuadtree<unsigned short, default_is_empty_functor<unsigned short>, false>;
  static constexpr char kMagic[9] = "QVERSION";

  VersionStore();

  // Loads the file; throws std::runtime_error when it cannot be opened, is
  // short, has another magic or holds a damaged tree (the store is then
  // empty). A file that ends right behind its magic is an empty store.
  void read(const boost::filesystem::path& path);
  bool readNoThrow(const boost::filesystem::path& path);
  // Writes the store as a new version file; false on any write error.
  bool write(const boost::filesystem::path& path) const;

  // For lookups (seekSubtree, getData, hasData), one thread at a time.
  std::shared_ptr<Tree> getQuadtree() const { return m_tree; }

private:
  std::shared_ptr<Tree> m_tree;
};
