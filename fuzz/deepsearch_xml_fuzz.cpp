// The partner service's documents through every reader of the partner
// module: regions and areas (as a tree and as a stream, which must agree),
// topic route listings and details, and routes applied to a route result
// with its row model and filters. A reader may
// refuse a document with std::runtime_error; it must not crash, and a route
// it accepts must give one row more than it has steps (or none).

#include "FuzzSupport.h"

#include "partner/DeepsearchXml.h"
#include "partner/Region.h"
#include "partner/RouteItems.h"
#include "partner/RoutingData.h"
#include "partner/TopicRoute.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace pistora;

namespace {

template <typename F> void guarded(F&& f) {
  try {
    f();
  } catch (const std::runtime_error&) {
  }
}

void checkRows(const RoutingData& route) {
  route.items();  // null unless complete
  const int steps = route.routeIds().size();
  const int rows = route.routePointIds().size();
  if (steps == 0 ? rows != 0 : rows != steps + 1)
    std::abort();
}

} // namespace

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 256 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
  // The regions' stream: what the tree takes, it takes too, with as many
  // regions and areas.
  QVector<Region> streamed;
  bool streamRefused = false;
  try {
    streamed = Region::readAll(bytes);
  } catch (const std::runtime_error&) {
    streamRefused = true;
  }
  QDomDocument document;
  try {
    xml::parse(bytes, document);
  } catch (const std::runtime_error&) {
    return 0;
  }
  const QDomElement root = document.documentElement();
  const BasicDeepsearchId base("r", "a", "o");
  {
    const QVector<QDomElement> regions = xml::elementsBelow(xml::documentElement(document, "snow:regions"), "snow:region");
    if (streamRefused || streamed.size() != regions.size())
      std::abort();
    for (int i = 0; i < regions.size(); ++i)
      if (Region::fromXml(regions[i]).areaCount() != streamed[i].areaCount())
        std::abort();
  }

  for (const QDomElement& element : xml::elementsBelow(root, "snow:region"))
    guarded([&] {
      const Region region = Region::fromXml(element);
      for (int i = 0; i < region.areaCount(); ++i)
        if (!region.area(i).id().sameRegionAs(region.id()))
          std::abort();
    });
  for (const QDomElement& element : xml::elementsBelow(root, "snow:topic-route"))
    guarded([&] { TopicRouteListing::readXml(element); });

  RoutingData route;
  for (const char* name : {"snow:route", "snow:manualRoute"})
    for (const QDomElement& element : xml::elementsBelow(root, name))
      guarded([&] { route.parse(element, base, true); });
  guarded([&] { route.parse(xml::documentElement(document, "snow:route"), base, true); });
  checkRows(route);
  route.markComplete();
  route.items()->setLiftFilter(false);
  route.items()->setSlopeFilter(false);
  route.clear();
  checkRows(route);

  guarded([&] {
    const TopicRouteDetails details = TopicRouteDetails::readXml(xml::documentElement(document, "snow:topicRoute"), base);
    Region region;
    Area area;
    TopicRoute topic(TopicRouteListing{details.object, "n", "d"}, region, area);
    topic.applyDetails(details);
    checkRows(topic);
  });
  return 0;
}
