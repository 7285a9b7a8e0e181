/*
 * Places markers for shapes on the screen and decides which of them a view gets to see.
 * ShapeOverlayList makes one overlay per found identifier, projects each distinct shape once per
 * camera update and hands the result to its overlays. When a placement changes, wantedRows picks
 * the visible, uncovered overlays up to a limit, and ShapeOverlayRows turns the difference to its
 * present rows into few model changes. The whole scheme rests on overlays staying in ascending
 * index order, which the binary searches and the merge depend on.
 */
#include "bridge/shapes/ShapeOverlay.h"

#include "bridge/shapes/ShapeCollection.h"
#include "bridge/shapes/ShapeDatabaseIndex.h"
#include "bridge/shapes/ShapeObject.h"
#include "engine/render/Camera.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qmlbridge {

ShapeOverlay::ShapeOverlay(int index, ShapeObject* shape, QObject* parent)
    : QObject(parent), m_index(index), m_shape(shape) {}

ShapeObject* ShapeOverlay::shape() const { return m_shape; }

void ShapeOverlay::setHighlight(bool highlight) {
  if (highlight == m_highlight)
    return;
  m_highlight = highlight;
  emit highlightChanged(QPrivateSignal());
}

void ShapeOverlay::updatePosition(const Camera& camera) {
  Vector2<float> position;
  const bool visible = m_shape && m_shape->suggestMarkerPosition(camera, position);
  place(visible, position.x, position.y);
}

// Returns whether the visibility or the whole-pixel position changed, which tells the caller if
// the shown rows need another look. While not visible, px and py are ignored and the last position
// stays.
bool ShapeOverlay::place(bool visible, float px, float py) {
  bool changed = false;
  if (visible != m_visible) {
    m_visible = visible;
    changed = true;
    emit visibilityChanged(QPrivateSignal());
  }
  if (!visible)
    return changed;
  // Rounded to whole pixels, halves away from zero: 10.4 gives 10 and 10.5 gives 11. A camera move
  // that stays within the same pixel therefore emits nothing.
  const int x = int(std::lround(px));
  const int y = int(std::lround(py));
  if (x == m_x && y == m_y)
    return changed;
  m_x = x;
  m_y = y;
  emit positionChanged(QPrivateSignal());
  return true;
}

int ShapeOverlayRows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ShapeOverlayRows::data(const QModelIndex& index, int role) const {
  if (role != OverlayRole || !index.isValid() || index.row() >= int(m_rows.size()))
    return QVariant();
  return QVariant::fromValue<QObject*>(m_rows[std::size_t(index.row())]);
}

QHash<int, QByteArray> ShapeOverlayRows::roleNames() const { return {{OverlayRole, "overlay"}}; }

// For a wholly new set of overlays, where update would not do: it compares by index, and old and
// new overlays can share index numbers.
void ShapeOverlayRows::reset(std::vector<ShapeOverlay*> rows) {
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
}

// Both the present rows and `wanted` must be in ascending index order without repeats. Rows with
// indexes 1, 2, 5 and wanted 1, 3, 5: the first loop removes row 1, leaving 1, 5; the second
// matches 1, inserts 3 at row 1 and then matches 5. Rows that stay are never touched, so a view
// can keep their items.
void ShapeOverlayRows::update(const std::vector<ShapeOverlay*>& wanted) {
  if (wanted == m_rows)
    return;
  const auto byIndex = [](const ShapeOverlay* a, const ShapeOverlay* b) { return a->index() < b->index(); };
  const auto isWanted = [&](ShapeOverlay* overlay) {
    const auto found = std::lower_bound(wanted.begin(), wanted.end(), overlay, byIndex);
    return found != wanted.end() && *found == overlay;
  };
  // Runs of unwanted rows go, from the end so that earlier rows keep their
  // numbers.
  for (int last = int(m_rows.size()) - 1; last >= 0;) {
    if (isWanted(m_rows[std::size_t(last)])) {
      --last;
      continue;
    }
    int first = last;
    while (first > 0 && !isWanted(m_rows[std::size_t(first - 1)]))
      --first;
    beginRemoveRows(QModelIndex(), first, last);
    m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
    endRemoveRows();
    last = first - 1;
  }
  // What is left is in `wanted`, in its order: the rest go in between.
  std::size_t row = 0;
  for (std::size_t k = 0; k < wanted.size();) {
    if (row < m_rows.size() && m_rows[row] == wanted[k]) {
      ++row;
      ++k;
      continue;
    }
    // Collects the run of missing overlays up to the next row that is already there, or to the end
    // of `wanted`, so that the run is one insertion.
    std::size_t end = k;
    while (end < wanted.size() && (row >= m_rows.size() || m_rows[row] != wanted[end]))
      ++end;
    beginInsertRows(QModelIndex(), int(row), int(row + (end - k)) - 1);
    m_rows.insert(m_rows.begin() + std::ptrdiff_t(row), wanted.begin() + std::ptrdiff_t(k),
                  wanted.begin() + std::ptrdiff_t(end));
    endInsertRows();
    row += end - k;
    k = end;
  }
}

ShapeOverlayList::ShapeOverlayList(QQuickItem* item, ShapeDatabaseIndex* index, QObject* parent)
    : QObject(parent), m_item(item), m_index(index), m_overlays(this), m_shown(new ShapeOverlayRows(this)) {
  m_overlays.changed = [this] { emit changed(QPrivateSignal()); };
}

ShapeOverlayList::~ShapeOverlayList() = default;

ShapeOverlay* ShapeOverlayList::overlay(int index) const {
  // The overlays are in index order.
  const auto& items = m_overlays.items;
  // An index is not a position in the list, as an identifier without shapes leaves a gap. If the
  // second of three has none, the indexes are 0 and 2, and asking for 1 gives null.
  const auto found = std::lower_bound(items.begin(), items.end(), index,
                                      [](const ShapeOverlay* overlay, int i) { return overlay->index() < i; });
  return found != items.end() && (*found)->index() == index ? *found : nullptr;
}

void ShapeOverlayList::clear() { replaceOverlays({}); }

void ShapeOverlayList::setShapeIds(const QStringList& ids) {
  std::vector<ShapeOverlay*> made;
  if (m_index)
    for (int i = 0; i < ids.size(); ++i) {
      // Only the first shape of the collection gets a marker, and i stays the place in `ids` even
      // after skipped ones. Without an index object nothing is made and the list ends up empty.
      ShapeCollection* collection = m_index->find(ids[i]);
      if (collection->shapeCount() > 0)
        made.push_back(new ShapeOverlay(i, collection->shape(0), this));
    }
  replaceOverlays(std::move(made));
}

// Gives each distinct shape one slot: overlays of shapes A, B, A make m_shapes A, B and m_shapeOf
// 0, 1, 0. m_shapeOf runs parallel to the overlays by position, so the two have to be replaced
// together.
void ShapeOverlayList::replaceOverlays(std::vector<ShapeOverlay*> made) {
  m_shapes.clear();
  m_shapeOf.clear();
  m_shapeOf.reserve(made.size());
  QHash<ShapeObject*, int> slotOf;
  for (ShapeOverlay* overlay : made) {
    const auto slot = slotOf.constFind(overlay->shape());
    if (slot != slotOf.constEnd()) {
      m_shapeOf.push_back(*slot);
      continue;
    }
    slotOf.insert(overlay->shape(), int(m_shapes.size()));
    m_shapeOf.push_back(int(m_shapes.size()));
    m_shapes.emplace_back(overlay->shape());
  }
  // Deleted later and not at once, because m_shown still holds these pointers until the reset
  // below.
  for (ShapeOverlay* overlay : m_overlays.items)
    overlay->deleteLater();
  m_overlays.items = std::move(made);
  m_shown->reset(wantedRows());
  emit changed(QPrivateSignal());
}

void ShapeOverlayList::setHighlightIndex(int index) {
  // An index that no overlay has takes the highlight off all of them.
  for (ShapeOverlay* overlay : m_overlays.items)
    overlay->setHighlight(overlay->index() == index);
  // Only a full view leaves markers out, the highlighted one never.
  if (m_shown->rows().size() >= std::size_t(kMaxShownOverlays))
    m_shown->update(wantedRows());
}

void ShapeOverlayList::updatePositions(const Camera& camera) {
  struct Placement {
    bool visible = false;
    Vector2<float> position;
  };
  // One projection per distinct shape, however many overlays share it.
  std::vector<Placement> placements(m_shapes.size());
  for (std::size_t i = 0; i < m_shapes.size(); ++i)
    placements[i].visible = m_shapes[i] && m_shapes[i]->suggestMarkerPosition(camera, placements[i].position);
  bool changed = false;
  for (std::size_t i = 0; i < m_overlays.items.size(); ++i) {
    const Placement& placement = placements[std::size_t(m_shapeOf[i])];
    // The |= calls place for every overlay; a short-circuiting || would stop moving the rest after
    // the first change.
    changed |= m_overlays.items[i]->place(placement.visible, placement.position.x, placement.position.y);
  }
  if (changed)
    m_shown->update(wantedRows());
}

std::vector<ShapeOverlay*> ShapeOverlayList::wantedRows() const {
  // From the top down: a marker at exactly the place of a later one lies
  // under it, covered whole.
  std::vector<ShapeOverlay*> wanted;
  QSet<std::uint64_t> taken;
  const auto& items = m_overlays.items;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    ShapeOverlay* overlay = *it;
    if (!overlay->visible())
      continue;
    // Packs both coordinates into one key, x in the upper half. The step through 32 unsigned bits
    // keeps a negative y out of the upper half: x 1 and y -1 give 0x00000001FFFFFFFF.
    const std::uint64_t at = (std::uint64_t(std::uint32_t(overlay->x())) << 32) | std::uint32_t(overlay->y());
    if (taken.contains(at))
      continue;
    taken.insert(at);
    wanted.push_back(overlay);
  }
  // Collected from the last overlay to the first, so this restores the ascending order that update
  // needs.
  std::reverse(wanted.begin(), wanted.end());
  if (wanted.size() > std::size_t(kMaxShownOverlays)) {
    ShapeOverlay* highlighted = nullptr;
    // Searches only the overlays about to be cut. A highlighted one found there has a higher index
    // than those kept, so adding it at the end keeps the order, and the result can be one longer
    // than the limit.
    for (std::size_t i = kMaxShownOverlays; i < wanted.size() && !highlighted; ++i)
      if (wanted[i]->highlight())
        highlighted = wanted[i];
    wanted.resize(std::size_t(kMaxShownOverlays));
    if (highlighted)
      wanted.push_back(highlighted);
  }
  return wanted;
}

} // namespace qmlbridge
