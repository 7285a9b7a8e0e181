#pragma once
// Runs the shape database's free-text search for a text and shows the
// results in portions (30 every 250 ms by default), so the best matches
// appear at once and a long tail follows. It searches again whenever the
// text or the database changes and whenever the database rebuilt its tree.
//
// Threads: the GUI thread only.

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

namespace qmlbridge {

class ShapeDatabase;
class ShapeObject;
class ShapeObjectList;

class ShapeDatabaseSearch : public QObject {
  Q_OBJECT
  Q_PROPERTY(qmlbridge::ShapeObjectList* shapes READ shapes CONSTANT)
  Q_PROPERTY(QString searchString READ searchString WRITE setSearchString NOTIFY searchStringChanged)
  Q_PROPERTY(qmlbridge::ShapeDatabase* shapeDatabase READ shapeDatabase WRITE setShapeDatabase NOTIFY
                 shapeDatabaseChanged)
  Q_PROPERTY(int staggerCount READ staggerCount WRITE setStaggerCount NOTIFY staggerCountChanged)
  Q_PROPERTY(int staggerDelay READ staggerDelay WRITE setStaggerDelay NOTIFY staggerDelayChanged)
public:
  explicit ShapeDatabaseSearch(QObject* parent = nullptr);
  ~ShapeDatabaseSearch() override;

  ShapeObjectList* shapes() const { return m_shapes; }
  QString searchString() const { return m_searchString; }
  void setSearchString(const QString& text);
  ShapeDatabase* shapeDatabase() const { return m_database; }
  void setShapeDatabase(ShapeDatabase* database);
  int staggerCount() const { return m_staggerCount; }
  // 0 shows every result at once; negative counts are ignored.
  void setStaggerCount(int count);
  int staggerDelay() const { return m_staggerDelay; }
  // Milliseconds; only values above 0.
  void setStaggerDelay(int milliseconds);

signals:
  void searchStringChanged();
  void shapeDatabaseChanged();
  void staggerCountChanged();
  void staggerDelayChanged();

private slots:
  void processStagger();
  void evaluateSearchString();

private:
  QString m_searchString;
  QPointer<ShapeDatabase> m_database;
  ShapeObjectList* const m_shapes;
  // Guarded: a tree rebuild may delete a result before it is shown.
  std::vector<QPointer<ShapeObject>> m_pending;
  int m_staggerCount = 30;
  int m_staggerDelay = 250;
};

} // namespace qmlbridge
