#pragma once
// The field indices of one OGR layer definition by name, found once. OGR
// searches a definition's fields one after another, comparing without case,
// on every look-up, and shape objects and record decoding look fields up by
// name for every attribute of every shape.
//
// Names compare as OGR compares them: ASCII letters without case, the first
// of two equal names wins. A name with other bytes, a different definition,
// or one whose field count has changed since (a field added or removed) is
// looked up by OGR itself, so the answer is always OGR's.
//
// Threads: made before the objects that read it and not changed after, so
// any number of readers may use it at once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

class OGRFeatureDefn;

namespace shp {

class SHPFieldIndex {
public:
  SHPFieldIndex() = default;
  // Indexes the fields the definition has now; null indexes nothing.
  explicit SHPFieldIndex(OGRFeatureDefn* definition);

  // The index of the named field of definition, -1 when it has none.
  int find(OGRFeatureDefn* definition, const char* name) const;
  int find(OGRFeatureDefn* definition, const std::string& name) const { return find(definition, name.c_str()); }
  // The index of "<language>_<name>", else of "<name>_<language>", else of
  // name; -1 for none. A scan asks for one attribute of shape after shape,
  // so each thread keeps its last answer for the index and definition.
  int findLocalized(OGRFeatureDefn* definition, const std::string& name, const std::string& language) const;

  // Whether the index answers for the definition as it is now.
  bool covers(const OGRFeatureDefn* definition) const;
  // Tells this index from every other: an answer for it, kept aside, holds
  // while the index covers the definition.
  std::uint64_t generation() const { return m_generation; }

private:
  // Tells this index's answers from another's, copies aside.
  std::uint64_t m_generation = nextGeneration();
  static std::uint64_t nextGeneration();

  const OGRFeatureDefn* m_definition = nullptr;
  int m_fieldCount = 0;
  // False when some field's name could not be folded: a miss asks OGR.
  bool m_complete = true;
  // By upper-cased name.
  std::unordered_map<std::string, int> m_indices;
};

} // namespace shp
