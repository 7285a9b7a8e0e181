#pragma once
// Opens the channels of a container the way datasets do (whichever local
// format the file holds) and reads its auxiliary header and the cells at
// the top of its quadtree.

#include "QuadtreeProbe.h"

#include "engine/geodata/quadtree/QuadtreeIO.h"

#include <memory>
#include <string>
#include <vector>

namespace fuzzsupport {

// Channels opened per input, whatever the file declares.
constexpr unsigned kMaxProbedChannels = 4;

inline void readChannel(MultiChannelIO& io) {
  const unsigned auxSize = io.getAuxHeaderSize();
  if (auxSize <= 64 * 1024) {
    std::vector<char> aux(auxSize + 1);
    io.readAuxHeader(aux.data());
  }
  forEachCell(io.trunk_levels(), io.levels(), 6, 8, [&](unsigned x, unsigned y, unsigned level) {
    if (!io.hasCellData(x, y, level))
      return;
    unsigned size = 0;
    char* cell = io.readCellData(x, y, level, size);
    if (cell) {
      volatile char first = size ? cell[0] : 0;
      volatile char last = size ? cell[size - 1] : 0;
      (void)first;
      (void)last;
      io.releaseCellData(x, y, level, cell);
    }
  });
}

} // namespace fuzzsupport
