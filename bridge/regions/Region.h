#pragma once
// One region button of the dataset (the region selection service): its texts
// read live from the service, and the camera moves to its stored view. The
// viewer makes one per button while its dataset is ready.
//
// Threads: the GUI thread only.

#include <QObject>
#include <QString>

namespace qmlbridge {

class BridgeViewer;

class Region : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name NOTIFY changed)
  Q_PROPERTY(QString imageName READ imageName NOTIFY changed)
  Q_PROPERTY(QString internalName READ internalName NOTIFY changed)
  Q_PROPERTY(bool isProxy READ isProxy NOTIFY changed)
public:
  // `parent` is the viewer item.
  Region(unsigned index, BridgeViewer* viewer, QObject* parent);

  unsigned index() const { return m_index; }
  // Empty while the viewer holds no engine.
  QString name() const;
  QString imageName() const;
  QString internalName() const;
  // Placeholder entries that the region lists hide.
  bool isProxy() const;

  Q_INVOKABLE void flyTo();
  Q_INVOKABLE void jumpTo();

signals:
  // Never emitted: every read asks the service.
  void changed();

private:
  void postRegionEvent();

  const unsigned m_index;
  BridgeViewer* const m_viewer;
};

} // namespace qmlbridge
