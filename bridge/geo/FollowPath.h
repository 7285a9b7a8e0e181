#pragma once
// Collects the shapes of a route (a shape list) into a path builder of the
// navigation service. No path is made from them and the camera does not
// move: following a route goes no further than that.
//
// Threads: the GUI thread only.

#include <QObject>
#include <QPointer>
#include <QVariant>

namespace qmlbridge {

class FollowPath : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* viewer READ viewer WRITE setViewer NOTIFY viewerChanged)
  Q_PROPERTY(QVariant input READ input WRITE setInput NOTIFY inputChanged)
public:
  explicit FollowPath(QObject* parent = nullptr);

  QObject* viewer() const { return m_viewer.data(); }
  void setViewer(QObject* viewer);
  QVariant input() const { return m_input; }
  void setInput(const QVariant& input);

signals:
  void viewerChanged();
  void inputChanged();

private:
  void update();

  QPointer<QObject> m_viewer;
  QVariant m_input;
};

} // namespace qmlbridge
