/*
 * Rewrites a PROJ.4 definition token by token: splits it at white space, respells the values of
 * +datum and +ellps that match a known name in any case, and joins the tokens again with single
 * spaces. The keys themselves are matched exactly, and a token without "=" passes unchanged.
 */
#include "engine/shapes/render/Proj4Text.h"

#include <proj.h>

#include <cctype>
#include <sstream>

namespace {

bool equalNoCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return i == a.size() && !b[i];
}

} // namespace

namespace shapetext {

std::string canonicalProj4(const std::string& text) {
  static const char* const datums[] = {"WGS84",    "GGRS87",        "NAD83", "NAD27",  "potsdam",
                                       "carthage", "hermannskogel", "ire65", "nzgd49", "OSGB36"};
  std::istringstream in(text);
  std::string out, token;
  while (in >> token) {
    const std::size_t eq = token.find('=');
    if (eq != std::string::npos) {
      const std::string key = token.substr(0, eq);
      const std::string value = token.substr(eq + 1);
      if (key == "+datum") {
        for (const char* name : datums)
          if (equalNoCase(value, name))
            token = key + "=" + name;
      } else if (key == "+ellps") {
        // PROJ ends this table with an entry whose id is null. For "+ellps=grs80" the entry
        // "GRS80" gives "+ellps=GRS80"; an unknown value leaves the token as it was.
        for (const PJ_ELLPS* e = proj_list_ellps(); e && e->id; ++e)
          if (equalNoCase(value, e->id)) {
            token = key + "=" + e->id;
            break;
          }
      }
    }
    if (!out.empty())
      out += ' ';
    out += token;
  }
  return out;
}

} // namespace shapetext
