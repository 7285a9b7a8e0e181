/*
 * Loads and saves a revision tree behind an 8-byte magic. The same tree object is kept for the
 * life of the store, so pointers handed out by getQuadtree() see later reloads. Files with nothing
 * behind the magic stand for an empty store.
 */
#include "engine/geodata/quadtree/VersionStore.h"

#include "engine/geodata/quadtree/ContainerFile.h"
#include "engine/geodata/quadtree/FileIO.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Closes the file on every way out of read().
struct FileCloser {
  std::FILE* file;
  ~FileCloser() {
    if (file)
      std::fclose(file);
  }
};

std::string quoted(const char* what, const boost::filesystem::path& path) {
  return std::string(what) + " '" + path.string() + "'";
}

} // namespace

VersionStore::VersionStore() : m_tree(std::make_shared<Tree>()) {}

void VersionStore::read(const boost::filesystem::path& path) {
  FileCloser closer{std::fopen(path.c_str(), "rb")};
  if (!closer.file)
    throw std::runtime_error(quoted("error opening file", path));
  char magic[8];
  if (!quadtree::readExact(closer.file, magic, sizeof magic))
    throw std::runtime_error(quoted("error reading file", path));
  if (std::memcmp(magic, kMagic, 8) != 0)
    throw std::runtime_error(quoted("invalid header in file", path));

  // Failures before this point leave the previous tree in place; later ones end with an empty
  // store.
  m_tree->release();
  if (quadtree::fileSize(closer.file) == 8)
    return;
  file_io io(closer.file);
  if (!m_tree->read(io, 8)) {
    m_tree->release();
    throw std::runtime_error(quoted("damaged revision tree in file", path));
  }
}

bool VersionStore::readNoThrow(const boost::filesystem::path& path) {
  try {
    read(path);
    return true;
  } catch (...) {
    return false;
  }
}

bool VersionStore::write(const boost::filesystem::path& path) const {
  // Truncates an existing file at once, so a failed write does not keep its old contents.
  std::FILE* file = std::fopen(path.c_str(), "w+b");
  if (!file)
    return false;
  bool ok = quadtree::writeExact(file, kMagic, 8);
  // A store without a tree is the magic alone.
  if (ok && m_tree->getRoot()) {
    file_io io(file);
    // Offsets remembered from an earlier file would make the tree seek to them and skip unmodified
    // arrays; the new file needs every record in full.
    m_tree->resetFileStructure();
    ok = m_tree->write(io);
  }
  // Buffered data may reach the disk only on closing, so a failure here counts as a failed write.
  if (std::fclose(file) != 0)
    ok = false;
  return ok;
}
