#pragma once
// The viewer item's links and dataset operations: a request of a link (at
// start or from another instance) or of the interface waits in the task
// runner until the dataset is finished and the community client idle, then
// runs in order. Also the stored start position of the camera.
//
// The operations reach the regions, the community account and its tracks
// through ViewerLinkTargets, which the viewer's bridge part implements over
// its objects and tests implement over fakes.
//
// Threads: the GUI thread only.

#include "app/common/StartupOptions.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

class GeoProcessingAPI;
class KorvaneApplication;
class NavigationAPI;
struct StartPosition;
class KorvaneViewer;
class TaskRunner;

// What the links need of the viewer item, which implements it.
class ViewerLinkHost {
public:
  virtual ~ViewerLinkHost() = default;
  // Whether the dataset is finished; queued dataset operations wait for it.
  virtual bool datasetFinishedForOperations() const = 0;
  // The engine while the dataset is ready, else empty.
  virtual std::shared_ptr<KorvaneApplication> getKorvaneApplication() const = 0;
};

// A track that a link names, as the links use it.
class LinkedTrack {
public:
  virtual ~LinkedTrack() = default;
  // The track object itself, announced to the interface.
  virtual QObject* object() const = 0;
  virtual bool relevant() const = 0;
  // Activates the region the track wants to be seen in; nothing when it has
  // none.
  virtual void activateDesiredRegion() = 0;
  virtual void flyTo() = 0;
};

// What the links ask of the viewer's bridge objects.
class ViewerLinkTargets {
public:
  virtual ~ViewerLinkTargets() = default;
  // A log-in keeps the community client working; operations wait meanwhile.
  virtual bool communityWorking() const = 0;
  virtual void activateRegionByInternalName(const QString& name) = 0;
  virtual void logIn(const QString& token) = 0;
  virtual void logInFromSession(const QString& sessionId, const QString& sessionName) = 0;
  // The track of a community node id, or null when there is none.
  virtual std::unique_ptr<LinkedTrack> trackByNodeId(const QString& nodeId) = 0;
};

class ViewerLinks : public QObject {
  Q_OBJECT

public:
  // A request that waits until the dataset is finished and the community
  // client idle; it gets the task runner's viewer.
  using DatasetOperation = std::function<void(KorvaneViewer*)>;

  // All three outlive this object: the host owns it, the runner and the
  // targets. The runner is asked to process its queue again by whoever
  // watches the community's working state (the viewer).
  ViewerLinks(ViewerLinkHost& host, TaskRunner& runner, ViewerLinkTargets& targets);

  void enqueueDatasetOperation(const DatasetOperation& operation);
  // One operation per field of the link that asks for something, in order:
  // the region, the log-in by token, the log-in by session, the track.
  void processDatasetParameters(const StartupOptions::DatasetState& dataset);
  // A link from another instance; one for another remote dataset is refused.
  void processOpenUrl(const QUrl& url);
  // Whether the file was written; failures are logged besides.
  bool storeStartPosition();
  // The file is one per user, for every dataset: a view stored over
  // another dataset's terrain would open this one on empty ground, so a
  // view without this dataset's terrain under it, or under this dataset's
  // ground, is left unused (and the file as it is).
  void loadStartPosition();
  // The rule of the start: the stored view is set only where the terrain
  // has a sample under it and the camera is above the ground drawn there;
  // whether it was.
  static bool applyStartPosition(const StartPosition& stored, NavigationAPI& navigation,
                                 const GeoProcessingAPI* terrain);

signals:
  // The track of a link, found by its node identifier (a track object).
  void trackActivatedByNodeId(QObject* track);

private:
  ViewerLinkHost& m_host;
  TaskRunner& m_runner;
  ViewerLinkTargets& m_targets;
};
