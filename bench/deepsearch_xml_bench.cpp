// Reading the partner service's replies on the network thread: a list of
// 1,000 topic routes and a route of 500 steps, each against the bare DOM
// parse of the same text.

#include "partner/DeepsearchXml.h"
#include "partner/RoutingData.h"
#include "partner/TopicRoute.h"

#include "tests/fakes/DeepsearchDocuments.h"

#include <QDomDocument>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

std::string topicRoutes(int count) {
  std::vector<fakes::DeepsearchTopicRoute> routes;
  for (int i = 0; i < count; ++i)
    routes.push_back({"t" + std::to_string(i), "Route " + std::to_string(i), "A description of the route"});
  return fakes::topicRoutesDocument(routes);
}

std::string longRoute(int steps) {
  fakes::DeepsearchRoute route;
  for (int i = 0; i < steps; ++i)
    route.steps.push_back({"s" + std::to_string(i), "p" + std::to_string(i), "p" + std::to_string(i + 1),
                           i % 3 == 0 ? 4.0 : 0.0, 250});
  return fakes::routeDocument(route);
}

void BM_AnchorDomParse(benchmark::State& state, const std::string& text) {
  const QByteArray bytes = QByteArray::fromStdString(text);
  for (auto _ : state) {
    QDomDocument document;
    benchmark::DoNotOptimize(document.setContent(bytes, false));
  }
}

void BM_TopicRouteList(benchmark::State& state) {
  const QByteArray bytes = QByteArray::fromStdString(topicRoutes(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    QDomDocument document;
    pistora::xml::parse(bytes, document);
    std::vector<pistora::TopicRouteListing> listings;
    for (const QDomElement& element :
         pistora::xml::elementsBelow(pistora::xml::documentElement(document, "snow:topicRoutes"), "snow:topic-route"))
      listings.push_back(pistora::TopicRouteListing::readXml(element));
    benchmark::DoNotOptimize(listings.size());
  }
}

void BM_AnchorTopicRouteDom(benchmark::State& state) {
  BM_AnchorDomParse(state, topicRoutes(static_cast<int>(state.range(0))));
}

void BM_RouteLeg(benchmark::State& state) {
  const QByteArray bytes = QByteArray::fromStdString(longRoute(static_cast<int>(state.range(0))));
  const pistora::BasicDeepsearchId base("r", "a", "p0");
  for (auto _ : state) {
    QDomDocument document;
    pistora::xml::parse(bytes, document);
    const pistora::RouteLeg leg =
        pistora::RoutingData::readLeg(pistora::xml::documentElement(document, "snow:route"), base);
    benchmark::DoNotOptimize(leg.steps.size());
  }
}

void BM_AnchorRouteDom(benchmark::State& state) { BM_AnchorDomParse(state, longRoute(static_cast<int>(state.range(0)))); }

} // namespace

BENCHMARK(BM_TopicRouteList)->Arg(1000);
BENCHMARK(BM_AnchorTopicRouteDom)->Arg(1000);
BENCHMARK(BM_RouteLeg)->Arg(500);
BENCHMARK(BM_AnchorRouteDom)->Arg(500);
BENCHMARK_MAIN();
