/*
 * Finds the earliest added path that is a prefix of a text by extending one hash a character at a
 * time and looking up each length. Adding and asking must therefore build hash and key in the same
 * way. A hit counts only once the stored path itself has been compared, and a mismatch hands the
 * question to a scan in order of adding.
 */
#include "engine/shapes/layers/FirstPrefixIndex.h"

#include <algorithm>

namespace shapelayers {

std::uint64_t FirstPrefixIndex::extend(std::uint64_t hash, char c) {
  return (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
}

std::uint64_t FirstPrefixIndex::key(std::uint64_t hash, std::size_t length) {
  return hash ^ (static_cast<std::uint64_t>(length) * 0x9e3779b97f4a7c15ULL);
}

namespace {

constexpr std::uint64_t kEmptyHash = 0xcbf29ce484222325ULL;

} // namespace

std::uint64_t FirstPrefixIndex::hashOf(const std::string& text) {
  std::uint64_t hash = kEmptyHash;
  for (const char c : text)
    hash = extend(hash, c);
  return hash;
}

void FirstPrefixIndex::add(const std::string& path) {
  // An existing entry stays as it is, so a path added twice keeps its earlier position. The size
  // is the new path's position only because the path is appended afterwards.
  m_first.emplace(key(hashOf(path), path.size()), m_paths.size());
  if (m_lengths.size() <= path.size())
    m_lengths.resize(path.size() + 1, false);
  m_lengths[path.size()] = true;
  m_paths.push_back(path);
}

std::size_t FirstPrefixIndex::firstPrefixOf(const std::string& text) const {
  std::size_t first = kNone;
  std::uint64_t hash = kEmptyHash;
  for (std::size_t length = 0; length <= text.size() && length < m_lengths.size(); ++length) {
    if (length > 0)
      hash = extend(hash, text[length - 1]);
    if (!m_lengths[length])
      continue;
    const auto found = m_first.find(key(hash, length));
    if (found == m_first.end())
      continue;
    const std::string& path = m_paths[found->second];
    // Another text with the same hash and length: only a scan answers.
    if (text.compare(0, path.size(), path) != 0)
      return scan(text);
    // The shortest prefix need not be the earliest: with a/b added first and a second, the text
    // a/b/c meets position 1 at length 1 and position 0 at length 3, and 0 is returned.
    if (found->second < first)
      first = found->second;
  }
  return first;
}

bool FirstPrefixIndex::contains(const std::string& path) const {
  const auto found = m_first.find(key(hashOf(path), path.size()));
  if (found == m_first.end())
    return false;
  if (m_paths[found->second] == path)
    return true;
  // Another path with the same hash and length came first.
  return std::find(m_paths.begin(), m_paths.end(), path) != m_paths.end();
}

std::size_t FirstPrefixIndex::scan(const std::string& text) const {
  for (std::size_t i = 0; i < m_paths.size(); ++i)
    if (text.compare(0, m_paths[i].size(), m_paths[i]) == 0)
      return i;
  return kNone;
}

} // namespace shapelayers
