#pragma once
// The one definition of pi for the whole tree (C++17 has no std::numbers),
// so that files compiled together never define it twice.

namespace korvanemath {

constexpr double kPi = 3.14159265358979323846;

} // namespace korvanemath
