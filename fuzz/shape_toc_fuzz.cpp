// Shape tables of contents (TOC1 and TOC2): templates, keyed groups and
// their nested sub-groups, read from memory, from a file and as the data
// server's payload.

#include "FuzzSupport.h"
#include "ShapeProbe.h"

#include "engine/shapes/shptoc/ShapeTocHandler.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "engine/streaming/NetBase.h"

#include <cstdint>
#include <sstream>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  shptoc::TocFile toc;
  try {
    std::istringstream in(bytes);
    toc.read(in);
    fuzzsupport::probeToc(toc);
  } catch (const std::runtime_error&) {
  }
  shptoc::TocFile fromNetwork;
  utils::ByteBuffer payload = utils::ByteBuffer::copyOf(data, static_cast<unsigned>(size));
  if (shptoc::deserialize(payload, fromNetwork))
    fuzzsupport::probeToc(fromNetwork);
  // As the data server's answer arrives: "Zip" bytes are judged by their
  // size field, then inflated and read within the limits.
  if (korvaneNet::NetBase::inflatedSize(payload) <= shptoc::kMaxTocBytes) {
    try {
      utils::ByteBuffer inflated = korvaneNet::NetBase::resourceAfterReceive(payload, korvaneNet::RESOURCE_INFLATE, false);
      shptoc::TocFile zipped;
      if (shptoc::deserialize(inflated, zipped))
        fuzzsupport::probeToc(zipped);
    } catch (const std::runtime_error&) {
    }
  }
  // The file form reports the same failures with the path around them.
  fuzzsupport::clearScratch();
  shptoc::TocFile fromFile;
  try {
    fromFile.read(fuzzsupport::writeScratchFile("shapes.toc", bytes));
  } catch (const std::runtime_error&) {
  }
  return 0;
}
