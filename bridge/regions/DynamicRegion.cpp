/*
 * Holds one region's descriptive data as Qt strings for display, along with its selected state.
 * The constructor copies everything from the API by index and keeps no reference to it, so later
 * changes there do not show here. Selecting the region emits activated() with that same index.
 */
#include "bridge/regions/DynamicRegion.h"

#include "bridge/regions/Utf8.h"
#include "engine/regions/DynamicRegionsAPI.h"

#include <string>
#include <vector>

namespace qmlbridge {

namespace {

using regionstext::utf8;

} // namespace

DynamicRegion::DynamicRegion(QObject* parent, unsigned index, const DynamicRegionsAPI& api)
    : QObject(parent), m_index(index) {
  m_name = utf8(api.getRegionDisplayName(index));
  m_section = utf8(api.getRegionSection(index));
  m_internalName = utf8(api.getRegionName(index));
  const std::string category = api.getRegionCategory(index);
  m_category = utf8(category);
  const std::vector<std::string>& order = api.getCategoryOrder();
  // The position in the API's order becomes the sort index: with the order mtb, ski, a ski region
  // gets 1. A category not listed leaves m_categoryIndex at its initial value.
  for (std::size_t i = 0; i < order.size(); ++i)
    if (order[i] == category) {
      m_categoryIndex = int(i);
      break;
    }
  m_imageName = QStringLiteral("image://asset/images/") + utf8(api.getRegionImageName(index));
  for (const std::string& country : api.getCountries(index))
    m_countries.append(utf8(country));
}

QString DynamicRegion::prettyCategoryOf(const QString& category) {
  if (category == QLatin1String("mtb"))
    return QStringLiteral("MTB");
  if (category == QLatin1String("trekking"))
    return QStringLiteral("Berg");
  if (category == QLatin1String("ski"))
    return QStringLiteral("Ski");
  // Unknown categories are shown under their raw key.
  return category;
}

QString DynamicRegion::prettyCategory() const { return prettyCategoryOf(m_category); }

QString DynamicRegion::decoratedName() const { return m_name + QStringLiteral(" (") + prettyCategory() + ')'; }

// Deselecting emits only selectedChanged(); activated() follows a change to selected. The state is
// set before the signals, so handlers read the new value.
void DynamicRegion::setSelected(bool selected) {
  if (selected == m_selected)
    return;
  m_selected = selected;
  emit selectedChanged();
  if (selected)
    emit activated(int(m_index));
}

// Has the same effect as setSelected(true): a region already selected is not activated again.
void DynamicRegion::activate() {
  if (m_selected)
    return;
  m_selected = true;
  emit selectedChanged();
  emit activated(int(m_index));
}

} // namespace qmlbridge
