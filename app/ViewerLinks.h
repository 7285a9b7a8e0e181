#pragma once
// The viewer item's links and dataset operations: a request of a link (at
// start or from another instance) or of the interface waits in the task
// runner until the dataset is finished and the community client idle, then
// runs in order. Also the stored start position of the camera.
//
// The regions, tracks and community are bridge objects of libraries above
// the shell's own; the operations reach them by class name through the
// host's service objects and Qt's meta calls, and do nothing where the
// viewer has none.
//
// Threads: the GUI thread only.

#include "app/common/StartupOptions.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class KorvaneApplication;
class KorvaneViewer;
class TaskRunner;

// What the links need of the viewer item, which implements it.
class ViewerLinkHost {
public:
  virtual ~ViewerLinkHost() = default;
  // Whether the dataset is finished; queued dataset operations wait for it.
  virtual bool datasetFinishedForOperations() const = 0;
  // The viewer's bridge service object of the class (e.g.
  // "qmlbridge::Community"), or null.
  virtual QObject* serviceObject(const char* className) const = 0;
  // The engine while the dataset is ready, else empty.
  virtual std::shared_ptr<KorvaneApplication> getKorvaneApplication() const = 0;
};

class ViewerLinks : public QObject {
  Q_OBJECT

public:
  // A request that waits until the dataset is finished and the community
  // client idle; it gets the task runner's viewer.
  using DatasetOperation = std::function<void(KorvaneViewer*)>;

  // Both outlive this object: the host owns it and the runner.
  ViewerLinks(ViewerLinkHost& host, TaskRunner& runner);

  void enqueueDatasetOperation(const DatasetOperation& operation);
  // One operation per field of the link that asks for something, in order:
  // the region, the log-in by token, the log-in by session, the track.
  void processDatasetParameters(const StartupOptions::DatasetState& dataset);
  // A link from another instance; one for another remote dataset is refused.
  void processOpenUrl(const QUrl& url);
  // Failures are logged only: the user's button simply did nothing.
  void storeStartPosition();
  void loadStartPosition();

signals:
  // The track of a link, found by its node identifier (a track object).
  void trackActivatedByNodeId(QObject* track);

private:
  ViewerLinkHost& m_host;
  TaskRunner& m_runner;
  // The community object whose workingChanged() lets queued operations run.
  QPointer<QObject> m_operationsCommunity;
};
