#pragma once
// The bounds of a GPX import: a text past kMaxGpxImportBytes is refused
// before it is parsed (a parsed document costs several times its text); of
// a document with more than kMaxGpxImportTracks tracks the first
// kMaxGpxImportTracks are imported and the rest counted as left out; one
// whose imported tracks hold more than kMaxGpxImportPoints track points, as
// the parser reads them (in whatever encoding the text has), is refused
// before any track is made. Each refusal says its limit. A track's name
// past kMaxGpxNameCharacters characters is shortened to them (the report
// says so): every list, sort and label of the program lays a name out
// whole, at some 150 bytes a character.

#include <cstddef>

namespace gpx_import {

constexpr std::size_t kMaxGpxImportBytes = 64u << 20;
constexpr std::size_t kMaxGpxImportPoints = 1000000;
// Each track is a file of its own and an entry of the table.
constexpr std::size_t kMaxGpxImportTracks = 1000;
constexpr std::size_t kMaxGpxNameCharacters = 1000;

} // namespace gpx_import
