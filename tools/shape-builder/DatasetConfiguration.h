#pragma once
// Adds a shape collection to a dataset configuration, the file the viewer
// opens: the viewer then loads the collection with the dataset and shows
// each top group of it as a layer in every language, on at start. Without
// a layer definition for the interface's language the viewer files the
// shapes but shows, lists and finds none of them.
//
// The file is read by the engine's own INI store, as the viewer reads it
// (includes, sections, "[GLOBAL]", numbered and auto-numbered lists,
// references), and edited as text: comments, sections and every other key
// stay as they are. A changed key is changed on the line the viewer takes
// it from; a new one goes into the part outside every section, a list's
// new item after the item before it. Before the file is replaced, the new
// text is read back by the store: unless every key reads as before but
// those added, the edit is refused and the file stays as it was. A
// collection added again keeps its place, and its layers are written over
// their earlier definitions.
//
// The file is edited in place of what the path names: a link's target, with
// the old file's mode (and owner, where the system allows); a file of more
// than one name (hard links) is refused, as the others would keep the old
// text. Editors of one file take turns: read() waits for the one before to
// have written, and removes the copies a killed editor left.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class INIFile;

namespace shapebuilder {

// A collection the configuration loads, as its files tell.
struct ConfiguredCollection {
  std::string name;                 // as the configuration names it
  std::set<std::uint32_t> numbers;  // the upper 16 bits of its ids
  std::set<std::string> categories; // every group path, "top/sub", in any language
};

class DatasetConfiguration {
public:
  DatasetConfiguration();
  ~DatasetConfiguration();
  DatasetConfiguration(const DatasetConfiguration&) = delete;
  DatasetConfiguration& operator=(const DatasetConfiguration&) = delete;

  // Refuses what is not a regular file, a file that may not be written and
  // a name the viewer reads as enciphered, before anything else; then takes
  // the file's editing lock (waiting for another editor to finish) and
  // reads it. False with `error`, the file untouched.
  bool read(const std::string& path, std::string& error);

  // Before the collection is built: checks that `groups` (its top groups,
  // its layers to be) can be written, that no layer of the configuration
  // takes another collection's groups through them, that no other layer
  // (of any language) has the name of one of them, and that no other
  // layer's pattern lies in `categories` (every group path the build makes,
  // "top/sub"; none given: `groups`). Then picks the number of the
  // collection whose files are <base>.* so that its ids clash with no other
  // collection of the configuration: `number` as given (refused when
  // another collection uses it) or, when none is given, a free one.
  bool prepareCollection(const std::string& base, const std::vector<std::string>& groups,
                         std::optional<std::uint32_t> given, std::uint32_t& number, std::string& error,
                         const std::vector<std::string>& categories = {}) const;

  // The other collections the configuration loads (all but the one at
  // <base>.*), read from their files; false with `error` when one cannot be
  // read.
  bool otherCollections(const std::string& base, std::vector<ConfiguredCollection>& collections,
                        std::string& error) const;

  // Adds the collection whose files are <base>.toc, .idx and .dat, with one
  // layer per name of `layers` (a top group of its tree, also the layer's
  // name) under each language key (upper case, the collection's tree
  // keys); `icon`, when not empty, goes on the layers' buttons. False with
  // `error` for a name the configuration cannot hold or a configuration in
  // a form that cannot take the collection; nothing is changed then.
  bool addCollection(const std::string& base, const std::vector<std::string>& layers,
                     const std::vector<std::string>& languages, const std::string& icon, std::string& error);
  // Forgets what addCollection added.
  void discardChanges();

  // The stored text of a key as it reads after the changes; none when the
  // configuration does not have it.
  std::optional<std::string> value(const std::string& key) const;
  // The file as it reads with the changes.
  std::string text() const;
  // Reads the changed text back as the viewer would; false with `error`
  // when a key other than those added would read otherwise.
  bool check(std::string& error) const;
  // Checks, then replaces the file through a temporary one beside it, so
  // that a failure leaves the old file whole; false with `error`.
  bool write(std::string& error) const;

  // The name the configuration gives the collection at <base>.*: its path
  // from the shapes folder where the viewer, joining the two, reaches the
  // collection's folder through it; else its absolute path.
  std::string collectionName(const std::string& base) const;

private:
  struct Change {
    std::string value;
    std::string after; // the list item whose line the new line follows
  };

  std::optional<std::string> stored(const std::string& key) const;
  // Whether `name`, an item of the collections' list, names the collection
  // at <base>.*.
  bool namesCollection(const std::string& name, const std::string& base) const;
  std::string resolved(const std::string& key) const;
  void set(const std::string& key, const std::string& value, const std::string& after = std::string());
  // Item <key>_N: the first whose value `matches` is replaced, else one is
  // added after the last; false with `error` for a list that cannot grow.
  template <typename Match>
  bool setItem(const std::string& key, const Match& matches, const std::string& value, std::string& error);
  std::string shapesFolder() const;
  bool checkChanges(const std::map<std::string, std::string>& after, std::string& error) const;
  // Writes the text to a new temporary file beside the target; its path, or
  // empty with `error`.
  std::string writeTemporary(std::string& error) const;
  // The temporary files' names before their six random characters.
  std::string temporaryPrefix() const;
  // Removes the temporary files a killed editor left; the lock is held.
  void removeAbandonedCopies() const;

  std::string m_path;   // as given: what the viewer opens
  std::string m_target; // the file itself, links followed
  int m_lock = -1;
  unsigned m_mode = 0;
  unsigned m_owner = 0, m_group = 0;
  bool m_bom = false, m_finalNewline = true, m_crlf = false;
  std::vector<std::string> m_lines;
  std::vector<std::string> m_sectionOf;              // per line: the section a key line is in
  std::unordered_map<std::string, std::size_t> m_setter; // key -> the last line of the file that sets it
  std::size_t m_globalEnd = 0;                        // where new keys outside every section go
  std::string m_endSection;                           // the section the file ends in
  std::unique_ptr<INIFile> m_store;                   // as the viewer reads the file
  std::map<std::string, std::string> m_parameters;    // its keys, unresolved
  std::set<std::string> m_userSettings;
  std::map<std::string, Change> m_changes;
  std::vector<std::string> m_order; // keys of m_changes in the order they were made
};

} // namespace shapebuilder
