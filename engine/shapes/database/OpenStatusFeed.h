#pragma once
// The lift and slope open-status feed: an XML document
//   <open_status><lifts><lift gid="17" open="1"/>...</lifts><slopes>...</slopes></open_status>
// fetched over HTTP by the shape database's polling thread.

#include <cstdint>
#include <functional>
#include <string>

namespace openstatus {

// Calls apply(gid, state) for every "lift" and "slope" element under
// "lifts" or "slopes", in document order. Stops at the first element whose
// "gid" is not a 32-bit decimal integer or whose "open" is not a decimal
// 0..255, and at a document that does not parse or lacks "open_status";
// what was applied before stays. Returns true when the whole feed applied.
bool applyFeed(const std::string& body, const std::function<void(std::int32_t, unsigned char)>& apply);

// "<stem>_status_<state>.png", the overlay of one icon image.
std::string overlayName(const std::string& stem, unsigned char state);

} // namespace openstatus
