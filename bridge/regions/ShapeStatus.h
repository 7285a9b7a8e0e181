#pragma once
// The base of the status providers of the interface's place lists: a QML
// object with a viewer, attached while it has one.
//
// Threads: the GUI thread only.

#include <QObject>
#include <QPointer>

namespace qmlbridge {

class BridgeViewer;

class ShapeStatus : public QObject {
  Q_OBJECT
  // The viewer item (a BridgeViewer); null once it is destroyed.
  Q_PROPERTY(QObject* viewer READ viewer WRITE setViewer NOTIFY viewerChanged)
public:
  explicit ShapeStatus(QObject* parent = nullptr);

  QObject* viewer() const { return m_viewer.data(); }
  // Detaches from the old viewer, attaches to the new one, then notifies.
  void setViewer(QObject* viewer);
  BridgeViewer* bridgeViewer() const;

signals:
  void viewerChanged();

protected:
  virtual void onAttach();
  virtual void onDetach();

private:
  QPointer<QObject> m_viewer;
};

} // namespace qmlbridge
