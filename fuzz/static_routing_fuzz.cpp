// The static routing files: the targets XML ("possible_targets" of
// connections) and the routes XML (routes with their totals and parts),
// loaded from files as the routing service loads them.
//
// Input: framed files "targets.xml" and "routes.xml" (FuzzSupport.h).

#include "FuzzSupport.h"

#include "engine/shapes/routing/StaticRouting.h"

#include <cstdint>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 512 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  fuzzsupport::writeFramedFiles(data, size);
  const std::string folder = fuzzsupport::scratchFolder();
  StaticRouting routing;
  if (!routing.open(folder + "/targets.xml", folder + "/routes.xml"))
    return 0;
  std::size_t sum = 0;
  for (const auto& entry : routing.targets)
    for (const std::string& end : entry.second)
      sum += end.size();
  for (const auto& entry : routing.routes) {
    sum += entry.second.source.size() + entry.second.target.size();
    for (const RoutingNS::RoutePart& part : entry.second.parts)
      sum += part.partId.size() + static_cast<std::size_t>(part.segmentLength != 0);
  }
  volatile std::size_t sink = sum;
  (void)sink;
  return 0;
}
