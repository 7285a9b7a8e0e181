#pragma once
#include <cstdint>
#include <ctime>
#include <string>

// Local time now, "2016-Mar-07 09:05:03.042117"; the fraction only when the
// microseconds are not 0. Month names are English whatever the locale.
std::string timeString();

namespace korvaneLog {
// The same form for a given broken-down local time and microseconds.
std::string formatTimeString(const std::tm& local, std::uint32_t microseconds);
} // namespace korvaneLog
