#pragma once
// The height profile of a route as a list model for a profile chart: one
// row per point between parts, with its time, distance, height and the
// number of the part it starts (the last point repeats the last part).
//
// Threads: the GUI thread only.

#include <QAbstractListModel>

#include <vector>

namespace qmlbridge {

class RouteHeights : public QAbstractListModel {
  Q_OBJECT
public:
  enum Role { TimeRole = Qt::UserRole + 1, LengthRole, HeightRole, SegmentRole };

  explicit RouteHeights(QObject* parent = nullptr);

  // Replaces the rows; the four lists have one entry per point each.
  void set(std::vector<double> times, std::vector<double> lengths, std::vector<double> heights,
           std::vector<int> segments);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  const std::vector<double>& times() const { return m_times; }
  const std::vector<double>& lengths() const { return m_lengths; }
  const std::vector<double>& heights() const { return m_heights; }
  const std::vector<int>& segments() const { return m_segments; }

private:
  std::vector<double> m_times;
  std::vector<double> m_lengths;
  std::vector<double> m_heights;
  std::vector<int> m_segments;
};

} // namespace qmlbridge
