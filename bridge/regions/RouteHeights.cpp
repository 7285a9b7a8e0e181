/*
 * Keeps four parallel columns and serves them as rows, with the row count taken from the times
 * alone. The other columns may be shorter: a row past their end yields an invalid value for that
 * role.
 */
#include "bridge/regions/RouteHeights.h"

namespace qmlbridge {

RouteHeights::RouteHeights(QObject* parent) : QAbstractListModel(parent) {}

void RouteHeights::set(std::vector<double> times, std::vector<double> lengths, std::vector<double> heights,
                       std::vector<int> segments) {
  // The reset ends with the model empty, so the insertion below is a true growth from zero rows;
  // empty times leave it that way.
  beginResetModel();
  m_times.clear();
  m_lengths.clear();
  m_heights.clear();
  m_segments.clear();
  endResetModel();
  if (times.empty())
    return;
  beginInsertRows(QModelIndex(), 0, int(times.size()) - 1);
  m_times = std::move(times);
  m_lengths = std::move(lengths);
  m_heights = std::move(heights);
  m_segments = std::move(segments);
  endInsertRows();
}

int RouteHeights::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_times.size()); }

QVariant RouteHeights::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() != 0 || index.row() < 0 || index.row() >= rowCount())
    return QVariant();
  const std::size_t row = std::size_t(index.row());
  switch (role) {
  case TimeRole:
    // No length check is needed here, as the row is already below rowCount, which is the size of
    // m_times.
    return m_times[row];
  case LengthRole:
    return row < m_lengths.size() ? QVariant(m_lengths[row]) : QVariant();
  case HeightRole:
    return row < m_heights.size() ? QVariant(m_heights[row]) : QVariant();
  case SegmentRole:
    return row < m_segments.size() ? QVariant(m_segments[row]) : QVariant();
  default:
    return QVariant();
  }
}

QHash<int, QByteArray> RouteHeights::roleNames() const {
  return {{TimeRole, "time"}, {LengthRole, "length"}, {HeightRole, "height"}, {SegmentRole, "segment"}};
}

} // namespace qmlbridge
