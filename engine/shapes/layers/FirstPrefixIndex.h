#pragma once
// The paths a layer has taken, in the order taken, and for a category the
// first of them that is a prefix of its text. Asked of every category the
// layer's patterns occur in, a scan of the paths made a layer whose pattern
// occurs in a hundred thousand place names (a group it does not name) take
// minutes; here each question costs a look-up per character of the
// category.
//
// Prefixes are found by a hash of each leading part of the category, and
// checked against the path before they count: a colliding hash falls back
// to the scan, never to a wrong answer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace shapelayers {

class FirstPrefixIndex {
public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  void add(const std::string& path);
  const std::vector<std::string>& paths() const { return m_paths; }
  // The position of the first path added that is a prefix of text (as
  // characters, not as path components), kNone for none.
  std::size_t firstPrefixOf(const std::string& text) const;
  // Whether the path was added.
  bool contains(const std::string& path) const;

private:
  static std::uint64_t hashOf(const std::string& text);
  static std::uint64_t extend(std::uint64_t hash, char c);
  static std::uint64_t key(std::uint64_t hash, std::size_t length);
  std::size_t scan(const std::string& text) const;

  std::vector<std::string> m_paths;
  // By the hash and length of a path: the position of the first path
  // added with them.
  std::unordered_map<std::uint64_t, std::size_t> m_first;
  // Lengths of the paths added: no leading part of another length can be
  // one, and a long category is not hashed past the longest.
  std::vector<bool> m_lengths;
};

} // namespace shapelayers
