#include "partner/Region.h"

#include "partner/DeepsearchXml.h"

#include <QDomElement>

#include <stdexcept>

namespace pistora {

Area Area::fromXml(const BasicDeepsearchId& regionId, const QDomElement& element) {
  if (element.isNull())
    throw std::runtime_error("pistora::Area::fromXml: null element");
  Area area;
  area.m_id = BasicDeepsearchId(regionId.region(), xml::text(element, "id"), QString());
  area.m_name = xml::text(element, "name");
  area.m_link = xml::text(element, "link");
  area.m_incompleteWarning = xml::integer(element, "incompleteWarning");
  area.m_recommendationsEnabled = xml::flag(element, "recommendationsEnabled");
  area.m_diaryResultsEnabled = xml::flag(element, "diaryResultsEnabled");
  area.m_scaleFactor = xml::real(element, "scaleFactor");
  for (const QDomElement& subarea : xml::elementsBelow(xml::firstChild(element, "snow:subareas"), "snow:subarea"))
    area.m_subareas.push_back(subarea.firstChild().nodeValue());
  return area;
}

Region Region::fromXml(const QDomElement& element) {
  if (element.isNull())
    throw std::runtime_error("pistora::Region::fromXml: null element");
  Region region;
  region.m_id = BasicDeepsearchId(xml::text(element, "id"), QString(), QString());
  region.m_name = xml::text(element, "name");
  region.m_link = xml::text(element, "link");
  const QVector<QDomElement> areas = xml::elementsBelow(xml::firstChild(element, "snow:areas"), "snow:area");
  region.m_areas.reserve(areas.size());
  for (const QDomElement& area : areas)
    region.m_areas.push_back(Area::fromXml(region.m_id, area));
  return region;
}

} // namespace pistora
