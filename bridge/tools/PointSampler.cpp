/*
 * Copies a list model's rows into parallel x, y and data arrays and derives bounds and a reduced
 * point list from them. Setters and the model's signals only request an update; the delayed call
 * then runs resample(), which clears, fetches, rounds the bounds, normalises and thins out, in
 * that order. The queries read the arrays left by the last pass, so with normalisation on they
 * take and return normalised values, which unscaledX() and unscaledY() turn back.
 */
#include "bridge/tools/PointSampler.h"

#include <QAbstractListModel>
#include <QPointF>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qmlbridge {

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

template <class T> bool store(T& member, const T& value) {
  if (member == value)
    return false;
  member = value;
  return true;
}

bool storeThreshold(double& member, double value) {
  // A NaN never equals anything, so it is always taken as a change.
  if (member == value)
    return false;
  member = value;
  return true;
}

int roleOf(const QHash<int, QByteArray>& roles, const QString& name) {
  for (auto it = roles.constBegin(); it != roles.constEnd(); ++it)
    if (QString::fromUtf8(it.value()) == name)
      return it.key();
  return -1;
}

} // namespace

PointSampler::PointSampler(QObject* parent) : QObject(parent) {
  m_update.setHandler([this] { resample(); });
}

#define KORVANE_SAMPLER_SETTER(name, member, type, signal)                                                            \
  void PointSampler::name(type value) {                                                                                \
    if (!store(member, value))                                                                                         \
      return;                                                                                                          \
    emit signal();                                                                                                     \
    triggerUpdate();                                                                                                   \
  }

KORVANE_SAMPLER_SETTER(setMaxPoints, m_maxPoints, int, maxPointsChanged)
KORVANE_SAMPLER_SETTER(setXProperty, m_xProperty, const QString&, xPropertyChanged)
KORVANE_SAMPLER_SETTER(setYProperty, m_yProperty, const QString&, yPropertyChanged)
KORVANE_SAMPLER_SETTER(setDataProperty, m_dataProperty, const QString&, dataPropertyChanged)
KORVANE_SAMPLER_SETTER(setNormalizeX, m_normalizeX, bool, normalizeXChanged)
KORVANE_SAMPLER_SETTER(setNormalizeY, m_normalizeY, bool, normalizeYChanged)
#undef KORVANE_SAMPLER_SETTER

void PointSampler::setXThreshold(double step) {
  if (!storeThreshold(m_xThreshold, step))
    return;
  emit xThresholdChanged();
  triggerUpdate();
}

void PointSampler::setYThreshold(double step) {
  if (!storeThreshold(m_yThreshold, step))
    return;
  emit yThresholdChanged();
  triggerUpdate();
}

void PointSampler::setModel(const QVariant& model) {
  if (model == m_model)
    return;
  // The old model must be cut off first, or its row changes would go on requesting updates.
  if (m_watched)
    disconnect(m_watched.data(), nullptr, this, nullptr);
  m_watched = nullptr;
  m_model = model;
  // Any other kind of value is stored but yields no points. Only resets, insertions and removals
  // are followed; a change inside existing rows needs a call to triggerUpdate().
  if (auto* list = qobject_cast<QAbstractListModel*>(model.value<QObject*>())) {
    m_watched = list;
    connect(list, &QAbstractItemModel::modelReset, this, &PointSampler::triggerUpdate);
    connect(list, &QAbstractItemModel::rowsRemoved, this, &PointSampler::triggerUpdate);
    connect(list, &QAbstractItemModel::rowsInserted, this, &PointSampler::triggerUpdate);
  }
  emit modelChanged();
  triggerUpdate();
}

void PointSampler::triggerUpdate() { m_update.trigger(); }

// Sends no signal; clear() adds it.
void PointSampler::emptyValues() {
  m_x.clear();
  m_y.clear();
  m_data.clear();
  m_points.clear();
  m_xMin = m_yMin = m_xMax = m_yMax = 0;
}

void PointSampler::clear() {
  emptyValues();
  emit pointsChanged();
}

bool PointSampler::fetch() {
  // Through the guarded pointer: a model that went (a page's own list
  // model, gone before a resampling it asked for) reads as none.
  auto* list = qobject_cast<QAbstractListModel*>(m_watched.data());
  if (!list)
    return false;
  // A QML list model reads its rows through its engine; one whose page is
  // being torn down has lost its context, and reading it would crash.
  if (list->inherits("QQmlListModel") && !qmlEngine(list))
    return false;
  const QHash<int, QByteArray> roles = list->roleNames();
  const int xRole = roleOf(roles, m_xProperty);
  const int yRole = roleOf(roles, m_yProperty);
  const int dataRole = roleOf(roles, m_dataProperty);
  // The x and y roles are required, the data role is not. The cast is needed because
  // QAbstractListModel makes columnCount() private.
  if (xRole < 0 || yRole < 0 || static_cast<QAbstractItemModel*>(list)->columnCount(QModelIndex()) <= 0)
    return false;
  const int rows = list->rowCount(QModelIndex());
  m_x.resize(rows);
  m_y.resize(rows);
  m_data.resize(rows);
  for (int row = 0; row < rows; ++row) {
    const QModelIndex index = list->index(row, 0);
    // A value that does not convert to a number is read as 0.
    m_x[row] = list->data(index, xRole).toDouble();
    m_y[row] = list->data(index, yRole).toDouble();
    m_data[row] = dataRole >= 0 ? list->data(index, dataRole) : QVariant();
  }
  return true;
}

void PointSampler::resample() {
  clear();
  fetch();
  // After a failed fetch the arrays are still empty. A single row also ends here, with no points
  // and zero bounds, though evaluate() can still return its y. clear() has already told the
  // listeners.
  if (m_x.size() < 2)
    return;
  const auto [xLow, xHigh] = std::minmax_element(m_x.begin(), m_x.end());
  const auto [yLow, yHigh] = std::minmax_element(m_y.begin(), m_y.end());
  m_xMin = *xLow, m_xMax = *xHigh, m_yMin = *yLow, m_yMax = *yHigh;
  // Bounds are rounded outwards to multiples of the step: 3 to 47 with a step of 10 becomes 0 to
  // 50. A step of zero, below zero or NaN leaves them exact.
  if (m_xThreshold > 0) {
    m_xMin = std::floor(m_xMin / m_xThreshold) * m_xThreshold;
    m_xMax = std::ceil(m_xMax / m_xThreshold) * m_xThreshold;
  }
  if (m_yThreshold > 0) {
    m_yMin = std::floor(m_yMin / m_yThreshold) * m_yThreshold;
    m_yMax = std::ceil(m_yMax / m_yThreshold) * m_yThreshold;
  }
  // Must follow the rounding, since the scale comes from the rounded bounds: with 0 to 50, an x of
  // 3 becomes 0.06, so the data need not reach 0 or 1. The arrays are overwritten in place.
  if (m_normalizeX)
    for (double& x : m_x)
      x = scaledX(x);
  if (m_normalizeY)
    for (double& y : m_y)
      y = scaledY(y);

  const int values = static_cast<int>(m_x.size());
  // A limit of 0 or 1, or one not below the row count, keeps every row. A reduced count is thus at
  // least 2, and the division by count - 1 below is never by zero.
  const int count = m_maxPoints > 1 && m_maxPoints < values ? m_maxPoints : values;
  m_points.reserve(count);
  if (count == values) {
    for (int i = 0; i < values; ++i)
      m_points.append(QPointF(m_x[i], m_y[i]));
  } else {
    const double first = m_x.front();
    // Five points over x from 0 to 100 lie 25 apart; their y values are interpolated, so a narrow
    // peak between two of them does not show.
    const double step = (m_x.back() - first) / (count - 1);
    for (int i = 0; i < count; ++i) {
      const double x = first + i * step;
      m_points.append(QPointF(static_cast<float>(x), static_cast<float>(evaluate(x))));
    }
  }
  emit pointsChanged();
}

std::size_t PointSampler::lowerBound(double x) const {
  return static_cast<std::size_t>(std::lower_bound(m_x.begin(), m_x.end(), x) - m_x.begin());
}

double PointSampler::clamp(double x) const {
  if (m_x.empty())
    return NaN;
  return std::min(std::max(x, m_x.front()), m_x.back());
}

double PointSampler::evaluate(double x) const {
  if (m_x.empty())
    return NaN;
  const std::size_t j = lowerBound(x);
  if (j == 0)
    return m_y.front();
  if (j == m_x.size())
    return m_y.back();
  // Here x lies above the x of row j - 1 and not above that of row j, so the divisor is positive
  // even with duplicate x values. With x 0 and 10 and y 100 and 200, an x of 4 gives 140.
  return m_y[j - 1] + (m_y[j] - m_y[j - 1]) * (x - m_x[j - 1]) / (m_x[j] - m_x[j - 1]);
}

double PointSampler::unscaledX(double x) const { return m_normalizeX ? m_xMin + (m_xMax - m_xMin) * x : x; }

double PointSampler::unscaledY(double y) const { return m_normalizeY ? m_yMin + (m_yMax - m_yMin) * y : y; }

double PointSampler::scaledX(double x) const {
  if (!m_normalizeX)
    return x;
  // Equal bounds would divide by zero; every value then maps to 0, which unscaledX() turns back
  // into the one bound.
  const double k = m_xMax == m_xMin ? 0 : 1 / (m_xMax - m_xMin);
  return (x - m_xMin) * k;
}

double PointSampler::scaledY(double y) const {
  if (!m_normalizeY)
    return y;
  const double k = m_yMax == m_yMin ? 0 : 1 / (m_yMax - m_yMin);
  return (y - m_yMin) * k;
}

// A fractional row index: with x values 0, 10 and 20, an x of 15 gives 1.5. From the last x on,
// the result is the row count, here 3, not the last index.
double PointSampler::segmentAt(double x) const {
  if (m_x.empty() || x <= m_x.front())
    return 0;
  if (x >= m_x.back())
    return static_cast<double>(m_x.size());
  const std::size_t j = lowerBound(x);
  return double(j - 1) + (x - m_x[j - 1]) / (m_x[j] - m_x[j - 1]);
}

QVariant PointSampler::dataAt(double x) const {
  if (m_x.empty())
    return QVariant();
  if (x <= m_x.front())
    return m_data.front();
  if (x >= m_x.back())
    return m_data.back();
  // A row's data holds from just after its x up to and including the next row's x: with rows at 0,
  // 10 and 20, an x of 10 gives row 0 and 12 gives row 1.
  return m_data[lowerBound(x) - 1];
}

// The range runs from the first match to the row after the last one, packed as start and end in a
// QPointF; other values in between are covered too. Data A, B, B, C at x 0, 10, 20, 30 gives 10
// and 30 for B. Without a match the result is an invalid variant.
QVariant PointSampler::findData(const QVariant& data) const {
  const auto first = std::find(m_data.begin(), m_data.end(), data);
  if (first == m_data.end())
    return QVariant();
  const std::size_t f = static_cast<std::size_t>(first - m_data.begin());
  std::size_t l = f;
  for (std::size_t i = f; i < m_data.size(); ++i)
    if (m_data[i] == data)
      l = i;
  // A match in the last row has no row after it, so the range ends at that row.
  const std::size_t end = std::min(l + 1, m_data.size() - 1);
  return QPointF(m_x[f], m_x[end]);
}

} // namespace qmlbridge
