#pragma once
// Reads a QML line value (a coordinate, a list of them, a track, a shape or
// a coordinate source) into latitude, longitude and height entries through
// a temporary coordinate source.
//
// Threads: the GUI thread only.

#include <QVariant>

#include <array>
#include <vector>

namespace qmlbridge {

std::vector<std::array<float, 3>> readLineEntries(const QVariant& points);

} // namespace qmlbridge
