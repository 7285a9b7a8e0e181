#include "engine/shapes/shp/SHPFieldIndex.h"

#include <ogr_feature.h>

#include <atomic>

namespace shp {

namespace {

// False for a name with a byte beyond ASCII, whose case OGR's comparison
// may fold by the locale.
bool foldAscii(const char* name, std::string& out) {
  out.clear();
  for (const char* c = name; *c; ++c) {
    const unsigned char b = static_cast<unsigned char>(*c);
    if (b >= 0x80)
      return false;
    out.push_back(b >= 'a' && b <= 'z' ? static_cast<char>(b - ('a' - 'A')) : static_cast<char>(b));
  }
  return true;
}

} // namespace

SHPFieldIndex::SHPFieldIndex(OGRFeatureDefn* definition) : m_definition(definition) {
  if (!definition)
    return;
  m_fieldCount = definition->GetFieldCount();
  std::string key;
  for (int i = 0; i < m_fieldCount; ++i) {
    const OGRFieldDefn* field = definition->GetFieldDefn(i);
    // A name that cannot be folded here is left to OGR: no entry, and
    // find() asks OGR whenever it misses.
    if (field && foldAscii(field->GetNameRef(), key))
      m_indices.emplace(key, i);
    else
      m_complete = false;
  }
}

bool SHPFieldIndex::covers(const OGRFeatureDefn* definition) const {
  return definition && definition == m_definition && definition->GetFieldCount() == m_fieldCount;
}

int SHPFieldIndex::find(OGRFeatureDefn* definition, const char* name) const {
  if (!definition || !name)
    return -1;
  if (covers(definition)) {
    thread_local std::string key;
    if (foldAscii(name, key)) {
      const auto it = m_indices.find(key);
      if (it != m_indices.end())
        return it->second;
      if (m_complete)
        return -1;
    }
  }
  return definition->GetFieldIndex(name);
}

std::uint64_t SHPFieldIndex::nextGeneration() {
  static std::atomic<std::uint64_t> generations{0};
  return ++generations;
}

int SHPFieldIndex::findLocalized(OGRFeatureDefn* definition, const std::string& name,
                                 const std::string& language) const {
  struct Answer {
    std::uint64_t generation = 0;
    const OGRFeatureDefn* definition = nullptr;
    std::string name, language;
    int index = -1;
  };
  thread_local Answer last;
  // Kept only where the index itself answers: for its own definition,
  // unchanged since it was made.
  const bool covered = covers(definition);
  if (covered && last.generation == m_generation && last.definition == definition && last.name == name &&
      last.language == language)
    return last.index;
  int index = find(definition, language + "_" + name);
  if (index < 0)
    index = find(definition, name + "_" + language);
  if (index < 0)
    index = find(definition, name);
  if (covered) {
    last.generation = m_generation;
    last.definition = definition;
    last.name = name;
    last.language = language;
    last.index = index;
  }
  return index;
}

} // namespace shp
