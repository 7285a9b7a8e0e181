/*
 * Turns the text of a feed into callback calls, one for each lift or slope element, and builds the
 * file names of status overlays. The XML is parsed whole before the first call, so a malformed
 * document applies nothing. A bad attribute, by contrast, ends a walk that may already have
 * applied earlier elements.
 */
#include "engine/shapes/database/OpenStatusFeed.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace openstatus {

namespace {

// Whole-text decimal only: no blanks, no sign other than a leading '-', no
// trailing letters.
bool parseDecimal(const char* text, long long low, long long high, long long& value) {
  if (!text || !*text)
    return false;
  const char* digits = *text == '-' ? text + 1 : text;
  if (!*digits)
    return false;
  for (const char* c = digits; *c; ++c)
    if (*c < '0' || *c > '9')
      return false;
  // Twelve digits fit any long long, so strtoll cannot overflow. Leading zeros count towards the
  // limit: 000017 reads as 17, but 17 padded to thirteen digits is refused.
  if (std::strlen(digits) > 12)
    return false;
  errno = 0;
  value = std::strtoll(text, nullptr, 10);
  return errno == 0 && low <= value && value <= high;
}

} // namespace

bool applyFeed(const std::string& body, const std::function<void(std::int32_t, unsigned char)>& apply) {
  pugi::xml_document document;
  // Entities and the rest of the defaults; only the tree below is read.
  if (!document.load_buffer(body.data(), body.size(), pugi::parse_default))
    return false;
  const pugi::xml_node root = document.child("open_status");
  if (!root)
    return false;
  for (const pugi::xml_node& group : root.children()) {
    if (std::strcmp(group.name(), "lifts") != 0 && std::strcmp(group.name(), "slopes") != 0)
      continue;
    for (const pugi::xml_node& element : group.children()) {
      if (std::strcmp(element.name(), "lift") != 0 && std::strcmp(element.name(), "slope") != 0)
        continue;
      long long gid = 0, open = 0;
      // A missing attribute arrives as null, which parseDecimal refuses just like malformed text.
      // The limits given here make both casts below lossless.
      if (!parseDecimal(element.attribute("gid").as_string(nullptr), std::numeric_limits<std::int32_t>::min(),
                        std::numeric_limits<std::int32_t>::max(), gid) ||
          !parseDecimal(element.attribute("open").as_string(nullptr), 0, 255, open))
        return false;
      apply(static_cast<std::int32_t>(gid), static_cast<unsigned char>(open));
    }
  }
  return true;
}

std::string overlayName(const std::string& stem, unsigned char state) {
  return stem + "_status_" + std::to_string(static_cast<unsigned>(state)) + ".png";
}

} // namespace openstatus
