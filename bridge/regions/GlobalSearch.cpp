#include "bridge/regions/GlobalSearch.h"

#include "bridge/core/BridgeViewer.h"
#include "bridge/regions/DynamicRegion.h"
#include "bridge/regions/DynamicRegions.h"
#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeObjectList.h"

#include <QFile>
#include <QUrl>

#include <pugixml.hpp>

#include <algorithm>

namespace qmlbridge {

GlobalSearch::GlobalSearch(QObject* parent) : QAbstractListModel(parent) {}

BridgeViewer* GlobalSearch::bridgeViewer() const { return dynamic_cast<BridgeViewer*>(m_viewer.data()); }

void GlobalSearch::setViewer(QObject* viewer) {
  if (viewer == m_viewer.data())
    return;
  m_viewer = viewer;
  emit viewerChanged();
  if (m_viewer)
    loadDefaultFile();
}

void GlobalSearch::loadDefaultFile() {
  BridgeViewer* viewer = bridgeViewer();
  if (!viewer)
    return;
  const QUrl file = viewer->resolveFile(QStringLiteral("search.xml"));
  if (file.isLocalFile())
    loadFile(file.toLocalFile());
}

void GlobalSearch::loadFile(const QString& fileName) {
  m_entries.clear();
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    return;
  parseSearchList(file.readAll(), m_entries);
}

bool GlobalSearch::parseSearchList(const QByteArray& content, std::vector<Entry>& entries) {
  entries.clear();
  pugi::xml_document document;
  if (!document.load_buffer(content.constData(), std::size_t(content.size())))
    return false;
  for (const pugi::xml_node& entry : document.child("globalsearch").children("entry"))
    entries.push_back({QString::fromUtf8(entry.child("id").child_value()),
                       QString::fromUtf8(entry.child("searchstring").child_value()),
                       entry.child("normal").child_value(), entry.child("mtb").child_value(),
                       entry.child("ski").child_value()});
  return true;
}

void GlobalSearch::setSearchString(const QString& text) {
  if (text == m_searchString)
    return;
  m_searchString = text;
  emit searchStringChanged();
  recompute();
}

void GlobalSearch::setMaxResults(int maxResults) {
  if (maxResults == m_maxResults)
    return;
  m_maxResults = maxResults;
  emit maxResultsChanged();
}

void GlobalSearch::recompute() {
  beginResetModel();
  m_results.clear();
  endResetModel();

  struct Match {
    bool prefix;
    const Entry* entry;
  };
  std::vector<Match> matches;
  for (const Entry& entry : m_entries)
    if (entry.searchString.contains(m_searchString, Qt::CaseInsensitive))
      matches.push_back({entry.searchString.startsWith(m_searchString, Qt::CaseInsensitive), &entry});
  std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    if (a.prefix != b.prefix)
      return a.prefix;
    return a.entry->searchString < b.entry->searchString;
  });
  if (m_maxResults >= 0 && matches.size() > std::size_t(m_maxResults))
    matches.resize(std::size_t(m_maxResults));
  if (matches.empty())
    return;
  beginInsertRows(QModelIndex(), 0, int(matches.size()) - 1);
  for (const Match& match : matches)
    m_results.push_back(*match.entry);
  endInsertRows();
}

DynamicRegion* GlobalSearch::regionOfSection(const std::string& section) const {
  BridgeViewer* viewer = bridgeViewer();
  DynamicRegions* regions = viewer ? viewer->dynamicRegions() : nullptr;
  return regions ? regions->resolveRegionSection(section) : nullptr;
}

DynamicRegion* GlobalSearch::defaultRegion(const Entry& entry) const {
  for (const std::string* section : {&entry.normal, &entry.mtb, &entry.ski})
    if (!section->empty())
      if (DynamicRegion* region = regionOfSection(*section))
        return region;
  return nullptr;
}

int GlobalSearch::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_results.size()); }

QVariant GlobalSearch::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
    return QVariant();
  const Entry& entry = m_results[std::size_t(index.row())];
  switch (role) {
  case IndexRole:
    return index.row();
  case NameRole:
    return entry.searchString;
  case RegionNameRole: {
    DynamicRegion* region = defaultRegion(entry);
    return region ? region->name() : QString("");
  }
  case HikingRegionRole:
    return QVariant::fromValue(regionOfSection(entry.normal));
  case MtbRegionRole:
    return QVariant::fromValue(regionOfSection(entry.mtb));
  case SkiRegionRole:
    return QVariant::fromValue(regionOfSection(entry.ski));
  case DefaultRegionRole:
    return QVariant::fromValue(defaultRegion(entry));
  default:
    return QVariant();
  }
}

QHash<int, QByteArray> GlobalSearch::roleNames() const {
  return {{IndexRole, "index"},           {NameRole, "name"},         {RegionNameRole, "regionName"},
          {HikingRegionRole, "hikingRegion"}, {MtbRegionRole, "mtbRegion"}, {SkiRegionRole, "skiRegion"},
          {DefaultRegionRole, "defaultRegion"}};
}

void GlobalSearch::flyToResult(int index, DynamicRegion* region) {
  BridgeViewer* viewer = bridgeViewer();
  if (!region || !viewer)
    return;
  // Only rows of the current result list name a place.
  if (index < 0 || index >= rowCount())
    return;
  const QString id = m_results[std::size_t(index)].id;
  const QString name = m_results[std::size_t(index)].searchString;
  QPointer<DynamicRegion> target = region;
  viewer->enqueueDatasetOperation([target] {
    if (target)
      target->activate();
  });
  // Runs once the viewer is ready again with the new region's shapes.
  QPointer<QObject> viewerObject = m_viewer;
  viewer->enqueueDatasetOperation([viewerObject, id, name] {
    auto* bridge = dynamic_cast<BridgeViewer*>(viewerObject.data());
    ShapeDatabase* database = bridge ? bridge->shapeDatabase() : nullptr;
    if (!database)
      return;
    for (ShapeObject* shape : database->shapeObjects()->shapes())
      // An empty id or name matches no shape that merely lacks one.
      if ((!id.isEmpty() && shape->getAttributeValue(QStringLiteral("fuk_db_id")) == id) ||
          (!name.isEmpty() && shape->name() == name)) {
        shape->flyTo();
        bridge->simulateEntityLeftClick(shape);
        return;
      }
  });
}

} // namespace qmlbridge
