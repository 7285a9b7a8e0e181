/*
 * Loads a list of place names, matches typed text against it and turns a chosen match into a
 * region change followed by a flight to the place. Setting the viewer loads the default file into
 * m_entries and its folded copy m_names; a new search string runs recompute(), which asks the
 * index for matches, orders and cuts them and copies the entries into m_results. Model reads
 * answer from m_results and look regions up through the viewer at that moment. m_entries and
 * m_names must change together, since a match is an index into both.
 */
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
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <iterator>
#include <string_view>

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
  // Both go first, so a file that cannot be opened leaves an empty search rather than the previous
  // list; the rows already shown are copies and stay until the next recompute().
  m_entries.clear();
  m_names = NameIndex();
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    return;
  parseSearchList(file.readAll(), m_entries);
  // Folded once here rather than on every keystroke, character by character.
  for (const Entry& entry : m_entries) {
    m_names.starts.push_back(m_names.text.size());
    const QString folded = entry.searchString.toCaseFolded();
    m_names.text.append(reinterpret_cast<const char16_t*>(folded.utf16()), std::size_t(folded.size()));
    m_names.text.push_back(NameIndex::kSeparator);
  }
  // The end mark lets the length of entry i be read as starts[i + 1] - 1 - starts[i], also for the
  // last one. "Alm" and "Berg" give the starts 0, 4, 9, so Berg has 9 - 1 - 4 = 4 characters.
  m_names.starts.push_back(m_names.text.size());
}

namespace {

// The first place at or after `from` where `query` (not empty) starts, or
// npos. Candidates are the places whose first and last characters match,
// eight at a time where SSE2 is there.
std::size_t findFrom(std::u16string_view text, std::u16string_view query, std::size_t from) {
  const std::size_t m = query.size();
  const std::size_t n = text.size();
  std::size_t pos = from;
#ifdef __SSE2__
  const __m128i first = _mm_set1_epi16(short(query[0]));
  const __m128i last = _mm_set1_epi16(short(query[m - 1]));
  // The second load reads up to pos + m + 6, and the bound keeps that inside the text. With n = 20
  // and m = 3 the blocks at 0 and 8 run, and the places from 16 on are left to the plain find
  // below.
  for (; pos + 8 + m - 1 <= n; pos += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos + m - 1));
    // Two mask bits per character.
    unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, last))));
    while (mask) {
      // The lowest set bit is the earliest candidate: mask 0x30 gives bit 4, hence the place pos +
      // 2. If the middle of the query differs there, both its bits are cleared and the next
      // candidate is tried.
      const unsigned bit = unsigned(__builtin_ctz(mask));
      const std::size_t at = pos + bit / 2;
      if (m <= 2 || text.compare(at + 1, m - 2, query, 1, m - 2) == 0)
        return at;
      mask &= ~(3u << bit);
    }
  }
#endif
  return text.find(query, pos);
}

} // namespace

std::vector<GlobalSearch::NameMatch> GlobalSearch::NameIndex::find(const QString& foldedQuery) const {
  const std::size_t count = starts.empty() ? 0 : starts.size() - 1;
  std::vector<NameMatch> matches;
  matches.reserve(count);
  const std::u16string_view query(reinterpret_cast<const char16_t*>(foldedQuery.utf16()),
                                  std::size_t(foldedQuery.size()));
  if (query.empty()) {
    // With no text every entry is listed; marking them all as prefix matches leaves the name alone
    // to order them.
    for (std::size_t i = 0; i < count; ++i)
      matches.push_back({true, i});
    return matches;
  }
  const std::u16string_view all(text);
  if (query.find(kSeparator) != std::u16string_view::npos) {
    // Never across two names: one name at a time.
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = all.substr(starts[i], starts[i + 1] - 1 - starts[i]).find(query);
      if (at != std::u16string_view::npos)
        matches.push_back({at == 0, i});
    }
    return matches;
  }
  // Over every name at once: a hit names its entry, and the search goes on
  // at the next name, as each entry counts once.
  std::size_t entry = 0;
  for (std::size_t pos = findFrom(all, query, 0); pos != std::u16string_view::npos;
       pos = findFrom(all, query, starts[entry + 1])) {
    // A hit lies before the end mark, so upper_bound finds the start of the next name, and one
    // less is the entry hit. Searching "e" in the names Alm and Berg hits 5; the first start above
    // it is 9, at position 2, so entry 1 matches, and not as a prefix, since it starts at 4.
    entry = std::size_t(std::upper_bound(starts.begin() + std::ptrdiff_t(entry), starts.end(), pos) -
                        starts.begin()) - 1;
    matches.push_back({pos == starts[entry], entry});
  }
  return matches;
}

bool GlobalSearch::parseSearchList(const QByteArray& content, std::vector<Entry>& entries) {
  entries.clear();
  pugi::xml_document document;
  if (!document.load_buffer(content.constData(), std::size_t(content.size())))
    return false;
  // pugixml gives an empty string for a missing child, so an entry without, say, a ski element is
  // still listed with that field empty.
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
  // The rows change in two steps, a reset to none and then one insertion, and m_results is touched
  // only between the matching begin and end calls, as attached views rely on.
  beginResetModel();
  m_results.clear();
  endResetModel();

  // The same rule as a case-ignoring contains and startsWith, which fold
  // each character; here the names were folded at load.
  std::vector<NameMatch> matches = m_names.find(m_searchString.toCaseFolded());
  // Prefix matches first, then by name; the index keeps equal names in
  // list order, so only the rows shown need sorting.
  const auto before = [this](const NameMatch& a, const NameMatch& b) {
    // Typing "see" puts Seealp ahead of Bodensee, although B sorts first, because only Seealp
    // starts with the text.
    if (a.prefix != b.prefix)
      return a.prefix;
    const int order = QString::compare(m_entries[a.index].searchString, m_entries[b.index].searchString);
    return order != 0 ? order < 0 : a.index < b.index;
  };
  const std::size_t shown =
      m_maxResults >= 0 ? std::min(matches.size(), std::size_t(m_maxResults)) : matches.size();
  std::partial_sort(matches.begin(), matches.begin() + std::ptrdiff_t(shown), matches.end(), before);
  matches.resize(shown);
  // Inserting no rows would announce the range 0 to -1, which the model must not do.
  if (matches.empty())
    return;
  beginInsertRows(QModelIndex(), 0, int(matches.size()) - 1);
  for (const NameMatch& match : matches)
    m_results.push_back(m_entries[match.index]);
  endInsertRows();
}

DynamicRegion* GlobalSearch::regionOfSection(const std::string& section) const {
  BridgeViewer* viewer = bridgeViewer();
  DynamicRegions* regions = viewer ? viewer->dynamicRegions() : nullptr;
  return regions ? regions->resolveRegionSection(section) : nullptr;
}

DynamicRegion* GlobalSearch::defaultRegion(const Entry& entry) const {
  // The order is the preference: an entry whose normal section is empty or names no listed region
  // falls through to mtb, then to ski.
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
  // Copied now, because a new search may have replaced m_results by the time the queued work runs.
  const QString id = m_results[std::size_t(index)].id;
  const QString name = m_results[std::size_t(index)].searchString;
  // Guarded, as a dataset attach or detach meanwhile deletes the region objects; the activation is
  // then skipped.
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
    // The first shape that fits either key wins, so a name match early in the list is taken before
    // an id match further on.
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
