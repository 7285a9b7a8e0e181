#pragma once
// Adds a shape collection to a dataset configuration, the file the viewer
// opens: the viewer then loads the collection with the dataset and shows
// each top group of it as a layer in every language, on at start. Without
// a layer definition for the interface's language the viewer files the
// shapes but shows, lists and finds none of them.
//
// The file is edited as text: comments, sections and every other key stay
// as they are. A collection added again keeps its place, and its layers
// are written over their earlier definitions.

#include <optional>
#include <string>
#include <vector>

namespace shapebuilder {

class DatasetConfiguration {
public:
  // False with `error` when the file cannot be read.
  bool read(const std::string& path, std::string& error);

  // Adds the collection whose files are <base>.toc, .idx and .dat, with one
  // layer per name of `layers` (a top group of its tree, also the layer's
  // name) under each language key (upper case, the collection's tree
  // keys); `icon`, when not empty, goes on the layers' buttons. False with
  // `error` for a layer name the layer definitions cannot hold.
  bool addCollection(const std::string& base, const std::vector<std::string>& layers,
                     const std::vector<std::string>& languages, const std::string& icon, std::string& error);

  // The value of a key outside every section; none when it is not there.
  std::optional<std::string> value(const std::string& key) const;
  // The file as it now reads.
  std::string text() const;
  // Writes the file through a temporary one beside it, so that a failure
  // leaves the old file whole; false with `error`.
  bool write(std::string& error) const;

private:
  // The line of a key outside every section; npos when there is none.
  std::size_t find(const std::string& key) const;
  void set(const std::string& key, const std::string& value);
  // Item <key>_N: the first whose value `matches` is replaced, else one is
  // added after the last.
  template <typename Match>
  void setItem(const std::string& key, const Match& matches, const std::string& value);
  std::size_t globalEnd() const;

  std::string m_path;
  std::vector<std::string> m_lines;
};

} // namespace shapebuilder
