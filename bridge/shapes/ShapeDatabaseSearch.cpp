#include "bridge/shapes/ShapeDatabaseSearch.h"

#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeObjectList.h"

#include <QTimer>

namespace qmlbridge {

ShapeDatabaseSearch::ShapeDatabaseSearch(QObject* parent) : QObject(parent), m_shapes(new ShapeObjectList(this)) {
  connect(this, &ShapeDatabaseSearch::searchStringChanged, this, &ShapeDatabaseSearch::evaluateSearchString);
  connect(this, &ShapeDatabaseSearch::shapeDatabaseChanged, this, &ShapeDatabaseSearch::evaluateSearchString);
}

ShapeDatabaseSearch::~ShapeDatabaseSearch() = default;

void ShapeDatabaseSearch::setSearchString(const QString& text) {
  if (text == m_searchString)
    return;
  m_searchString = text;
  emit searchStringChanged();
}

void ShapeDatabaseSearch::setShapeDatabase(ShapeDatabase* database) {
  if (database == m_database)
    return;
  if (m_database)
    disconnect(m_database, &ShapeDatabase::shapesChanged, this, &ShapeDatabaseSearch::evaluateSearchString);
  m_database = database;
  if (database)
    connect(database, &ShapeDatabase::shapesChanged, this, &ShapeDatabaseSearch::evaluateSearchString);
  emit shapeDatabaseChanged();
}

void ShapeDatabaseSearch::setStaggerCount(int count) {
  if (count < 0 || count == m_staggerCount)
    return;
  m_staggerCount = count;
  emit staggerCountChanged();
}

void ShapeDatabaseSearch::setStaggerDelay(int milliseconds) {
  if (milliseconds <= 0 || milliseconds == m_staggerDelay)
    return;
  m_staggerDelay = milliseconds;
  emit staggerDelayChanged();
}

void ShapeDatabaseSearch::evaluateSearchString() {
  m_shapes->clear(false);
  m_pending.clear();
  if (m_searchString.isEmpty() || !m_database)
    return;
  for (ShapeObject* shape : m_database->search(m_searchString))
    m_pending.emplace_back(shape);
  processStagger();
}

void ShapeDatabaseSearch::processStagger() {
  if (m_pending.empty())
    return;
  std::size_t portion = m_pending.size();
  const bool more = m_staggerCount != 0 && std::size_t(m_staggerCount) < m_pending.size();
  if (more)
    portion = std::size_t(m_staggerCount);
  std::vector<ShapeObject*> shown;
  shown.reserve(portion);
  for (std::size_t i = 0; i < portion; ++i)
    if (m_pending[i])
      shown.push_back(m_pending[i].data());
  m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(portion));
  m_shapes->append(shown.begin(), shown.end());
  if (more)
    QTimer::singleShot(m_staggerDelay, this, &ShapeDatabaseSearch::processStagger);
}

} // namespace qmlbridge
