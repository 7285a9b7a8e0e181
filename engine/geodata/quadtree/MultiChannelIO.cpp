#include "engine/geodata/quadtree/ClusteredIO.h"
#include "engine/geodata/quadtree/MultiIndexedIO.h"

#include <memory>

MultiChannelIO* MultiChannelIO::createIO(const char* path, unsigned channel, bool readOnly) {
  // Each container accepts only its own magic number, so trying one on a
  // file of the other kind costs an open and a 20-byte read.
  std::unique_ptr<MultiChannelIO> io(new MultiIndexedIO(false));
  if (io->open(path, channel, readOnly))
    return io.release();
  io.reset(new ClusteredIO);
  if (io->open(path, channel, readOnly))
    return io.release();
  return nullptr;
}
