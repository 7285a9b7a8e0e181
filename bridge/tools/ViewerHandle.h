#pragma once
// The `viewer` property of the tools: the viewer item as QML hands it over,
// held so that it reads as null once the item is destroyed, with the
// bridge's view of it and its engine.
//
// Threads: the GUI thread only.

#include <QObject>
#include <QPointer>

#include <memory>

class KorvaneApplication;

namespace qmlbridge {

class BridgeViewer;

class ViewerHandle {
public:
  // False when the object is the one held already.
  bool set(QObject* viewer);
  QObject* object() const { return m_object.data(); }
  // Null once the item is gone or when it is no viewer.
  BridgeViewer* viewer() const;
  // The engine while the viewer's dataset is ready; empty otherwise.
  std::shared_ptr<KorvaneApplication> application() const;
  // Asks the viewer item for a new frame (its update() slot); nothing for an
  // object without one.
  void requestRepaint() const;

private:
  QPointer<QObject> m_object;
  BridgeViewer* m_viewer = nullptr;
};

} // namespace qmlbridge
