#pragma once
// Open-status feed documents as the loopback feed server serves them.

#include <string>
#include <vector>

namespace fakes {

struct OpenStatusItem {
  std::string element; // "lift" or "slope"
  std::string gid;
  std::string open;
};

// <open_status><lifts>...</lifts><slopes>...</slopes></open_status>; an
// item's element need not match its group.
inline std::string openStatusDocument(const std::vector<OpenStatusItem>& lifts,
                                      const std::vector<OpenStatusItem>& slopes = {}) {
  auto items = [](const std::vector<OpenStatusItem>& list) {
    std::string text;
    for (const OpenStatusItem& item : list)
      text += "<" + item.element + " gid=\"" + item.gid + "\" open=\"" + item.open + "\"/>";
    return text;
  };
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<open_status><lifts>" + items(lifts) + "</lifts><slopes>" +
         items(slopes) + "</slopes></open_status>\n";
}

} // namespace fakes
