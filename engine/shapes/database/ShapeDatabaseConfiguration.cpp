// Positions in tree paths and the entries that map tree components onto
// attributes.

#include "engine/shapes/database/ShapeDatabaseConfiguration.h"

#include "engine/foundation/util/AssociativeArray.h"
#include "engine/foundation/util/Log.h"
#include "engine/shapes/database/ShapeTree.h"

#include <locale>
#include <sstream>

namespace {

// The result may be empty: text made only of blanks has no first character to keep. Past that
// check a non-blank character exists, so the search from the end finds one too. Blanks inside the
// text stay.
std::string trimBlanks(const std::string& text) {
  const char* blanks = " \t\n\r";
  const std::string::size_type first = text.find_first_not_of(blanks);
  if (first == std::string::npos)
    return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

// Both fields may already be changed when this returns false, so a caller must drop the position
// on failure.
bool ShapeTreePathPosition::parse(const std::string& text) {
  if (text.empty())
    return false;
  std::string number = text;
  bool negate = false;
  relative = false;
  if (text[0] == '+' || text[0] == '-') {
    if (text.size() < 2)
      return false;
    relative = true;
    negate = text[0] == '-';
    number = text.substr(1);
  }
  std::istringstream in(number);
  // The classic locale keeps the digit grouping of the global locale from affecting how the number
  // is read.
  in.imbue(std::locale::classic());
  std::int32_t value = 0;
  if (!(in >> value))
    return false;
  index = negate ? -value : value;
  // 0 names the first component as an absolute position, but as a relative one it would point
  // neither below the base path nor back into it.
  return relative ? index != 0 : index >= 0;
}

std::string ShapeTreePathPosition::getAttributeValueFromPath(const std::string& path,
                                                             const std::string& basePath) const {
  if (relative && index > 0) {
    // The base path is cut off by length alone, without comparing text, so path has to begin with
    // basePath. The min keeps substr from throwing when path is the shorter one.
    const ShapeTreePath below = splitShapeTreePath(path.substr(std::min(basePath.size(), path.size())));
    if (below.size() >= static_cast<std::size_t>(index))
      return below[static_cast<std::size_t>(index) - 1];
    return std::string();
  }
  const ShapeTreePath base = splitShapeTreePath(basePath);
  const auto n = static_cast<std::int64_t>(base.size());
  if (relative) {
    // Widening before the negation keeps the smallest 32-bit index from overflowing. With three
    // base components, -1 reads base[2].
    if (-static_cast<std::int64_t>(index) < n)
      return base[static_cast<std::size_t>(n + index)];
    return std::string();
  }
  // Absolute positions read the base path only; path plays no part here.
  if (index < n)
    return base[static_cast<std::size_t>(index)];
  return std::string();
}

// For "a:b:c:+1" the loop cuts off a, b and c, then takes the rest, "+1", as the fourth part. The
// outputs are filled one after another, so after a false return some of them may already be
// written.
bool splitAttributeMapping(const std::string& entry, std::string& className, std::string& attribute,
                           std::map<std::string, std::string>& translations, ShapeTreePathPosition& position) {
  std::vector<std::string> parts;
  std::string remaining = entry;
  while (parts.size() < 4) {
    const std::string::size_type colon = remaining.find(':');
    bool ok = true;
    if (colon == std::string::npos) {
      ok = parts.size() == 3;
      if (ok) {
        parts.push_back(remaining);
        break;
      }
    } else if (colon == 0 || colon == remaining.size() - 1) {
      // A colon at the start would give an empty part, and one at the end would leave nothing for
      // the next part.
      ok = false;
    }
    if (!ok) {
      LOG_ERROR("Invalid attribute to shapetree mapping: " << remaining << "\n");
      return false;
    }
    parts.push_back(remaining.substr(0, colon));
    remaining = remaining.substr(colon + 1);
  }
  className = trimBlanks(parts[0]);
  attribute = trimBlanks(parts[1]);
  if (!parseAssociativeArray(parts[2], translations)) {
    LOG_ERROR("Could not parse attribute name translations: " << parts[2] << "\n");
    return false;
  }
  if (!position.parse(parts[3])) {
    LOG_ERROR("Invalid tree path position specified: " << parts[3] << "\n");
    return false;
  }
  return true;
}
