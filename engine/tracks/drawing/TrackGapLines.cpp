#include "engine/tracks/drawing/TrackGapLines.h"

#include <string>

std::vector<std::shared_ptr<ResidentLineString3<float>>>
trackGapLines(const std::vector<std::shared_ptr<ResidentLineString3<float>>>& segments) {
  std::vector<std::shared_ptr<ResidentLineString3<float>>> collected;
  std::string srs;
  auto add = [&](const Vector3<float>& point) {
    if (collected.empty() || collected.back()->getVertexCount() == 2)
      collected.push_back(std::make_shared<ResidentLineString3<float>>(srs));
    collected.back()->getVertices().push_back(point);
  };
  for (const auto& line : segments) {
    if (line->getVertexCount() == 0) continue;
    if (!collected.empty())
      add(line->getVertex(0));
    else
      srs = line->getSRS();
    add(line->getVertex(line->getVertexCount() - 1));
  }
  std::vector<std::shared_ptr<ResidentLineString3<float>>> gaps;
  for (const auto& line : collected)
    if (line->getVertexCount() == 2) gaps.push_back(line);
  return gaps;
}
