#pragma once
// Checks of projection texts from files and peers before PROJ and OGR see
// them: a malformed text can keep PROJ busy for seconds, so only texts of
// the plain form, within a size, go on.

#include <cstddef>
#include <string>

namespace projection_text {

// A PROJ.4 definition: at most kMaxProj4Bytes, at most kMaxProj4Parameters
// whitespace-separated "+key" or "+key=value" parameters (the "+" may be
// left out), keys of letters, digits and "_", values of letters, digits and
// ".,:;_+-/@".
constexpr std::size_t kMaxProj4Bytes = 2048;
constexpr std::size_t kMaxProj4Parameters = 64;

// A WKT text: at most kMaxWktBytes, one KEYWORD[...] (or KEYWORD(...)) whose
// items are numbers, quoted texts ("" inside for a quote), bare keywords or
// nested elements, nested at most kMaxWktDepth deep, with nothing but white
// space after it.
constexpr std::size_t kMaxWktBytes = 64 * 1024;
constexpr std::size_t kMaxWktDepth = 16;

// Empty when the text is well formed; otherwise what is wrong with it.
std::string proj4Problem(const std::string& text);
std::string wktProblem(const char* text);

} // namespace projection_text
