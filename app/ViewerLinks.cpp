/*
 * Turns the dataset parameters of a link into queued viewer tasks, and carries the camera's view
 * from one run to the next through a start position file. An opened URL is parsed and compared
 * with the running dataset, then takes the same path as parameters passed in directly: one task
 * per step, each held back until the dataset is ready and the community is idle. The start
 * position is written with its angles in degrees, and it is applied again only where this dataset
 * has terrain below it.
 */
#include "app/ViewerLinks.h"

#include "app/TaskRunner.h"
#include "app/common/GlobalConfig.h"
#include "app/common/StartPositionFile.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/math/Pi.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/render/Camera.h"

#include <QDir>

#include <cmath>

namespace {

using korvanemath::kPi;

// The length is passed along, so the conversion doesn't stop at an embedded null character.
QString utf8(const std::string& text) { return QString::fromUtf8(text.data(), int(text.size())); }

// Storing and loading both build their path here, so they can't drift apart to different files.
QString startPositionPath() {
  return QDir(QString::fromStdString(GlobalConfig::instance()->applicationDataPath))
      .filePath(QString::fromLatin1(startposition::FileName));
}

} // namespace

ViewerLinks::ViewerLinks(ViewerLinkHost& host, TaskRunner& runner, ViewerLinkTargets& targets)
    : m_host(host), m_runner(runner), m_targets(targets) {}

// Wraps the operation in a task that answers false, without running it, while there is no viewer,
// the dataset is unfinished or the community is still working. These conditions are tested when
// the task runs, not when it is queued, so an operation that sets the community working also holds
// back those behind it.
void ViewerLinks::enqueueDatasetOperation(const DatasetOperation& operation) {
  // The host owns the runner and the targets, so its tasks never outlive
  // either.
  ViewerLinkHost* host = &m_host;
  ViewerLinkTargets* targets = &m_targets;
  m_runner.enqueue(TaskRunner::TaskFunctionType([operation, host, targets](MainWindow*, KorvaneViewer* viewer) {
    if (!viewer || !host->datasetFinishedForOperations() || targets->communityWorking())
      return false;
    // An empty operation still counts as done once the conditions hold.
    if (operation)
      operation(viewer);
    return true;
  }));
}

// The operations below reach this object: the host owns it and the runner
// that keeps them, and the runner goes first.
void ViewerLinks::processDatasetParameters(const StartupOptions::DatasetState& dataset) {
  // The steps are queued in a fixed order: region, logins, then track. The track lookup therefore
  // comes after any login the same link asks for.
  if (dataset.regionName) {
    const QString name = utf8(*dataset.regionName);
    enqueueDatasetOperation([this, name](KorvaneViewer*) { m_targets.activateRegionByInternalName(name); });
  }
  if (dataset.token) {
    const QString token = utf8(*dataset.token);
    enqueueDatasetOperation([this, token](KorvaneViewer*) { m_targets.logIn(token); });
  }
  if (dataset.sessionId) {
    const QString id = utf8(*dataset.sessionId);
    // The session name is optional: without one, the login gets a null string beside the id.
    const QString name = dataset.sessionName ? utf8(*dataset.sessionName) : QString();
    enqueueDatasetOperation([this, id, name](KorvaneViewer*) { m_targets.logInFromSession(id, name); });
  }
  if (dataset.trackId) {
    const QString nodeId = utf8(*dataset.trackId);
    // First the track's region, whose change the next step waits for...
    enqueueDatasetOperation([this, nodeId](KorvaneViewer*) {
      if (const std::unique_ptr<LinkedTrack> track = m_targets.trackByNodeId(nodeId))
        track->activateDesiredRegion();
    });
    // ...then the track itself, looked up again in the region's tracks.
    enqueueDatasetOperation([this, nodeId](KorvaneViewer*) {
      const std::unique_ptr<LinkedTrack> track = m_targets.trackByNodeId(nodeId);
      if (!track)
        return;
      // A track that isn't relevant is not flown to, but the signal below is still emitted for it.
      if (track->relevant())
        track->flyTo();
      emit trackActivatedByNodeId(track->object());
    });
  }
}

void ViewerLinks::processOpenUrl(const QUrl& url) {
  // A second start without a link only brings this window to the front.
  if (url.isEmpty())
    return;
  const StartupOptions::DatasetState dataset = StartupOptions::parseUri(url);
  // The whole link is dropped on a mismatch, before any of its steps is queued.
  if (!StartupOptions::linkFitsDataset(dataset, StartupOptions::instance()->state().dataset)) {
    LOG_ERROR("received a new open URL with a different remoteUrl, cannot deal with that currently; ignoring");
    return;
  }
  processDatasetParameters(dataset);
}

bool ViewerLinks::storeStartPosition() {
  const std::shared_ptr<KorvaneApplication> application = m_host.getKorvaneApplication();
  if (!application)
    return false;
  NavigationAPI* navigation = application->getNavigationAPI();
  double height = 0;
  // The conversion also fills in height, which is stored below.
  const GeodCoordT<double> position =
      trDatum::defaultDatum().toGeodetic(navigation->getCamera().getPosition(), height);
  StartPosition stored;
  stored.latitude = position.lat;
  stored.longitude = position.lon;
  stored.height = height;
  // Radians become degrees for the file: a heading of pi/2 is stored as 90.
  stored.heading = navigation->getHeading() * 180.0 / kPi;
  stored.pitch = navigation->getPitch() * 180.0 / kPi;
  if (!startposition::store(startPositionPath(), stored)) {
    LOG_WARNING(0, "viewer: could not store the start position");
    return false;
  }
  return true;
}

void ViewerLinks::loadStartPosition() {
  const std::shared_ptr<KorvaneApplication> application = m_host.getKorvaneApplication();
  if (!application)
    return;
  StartPosition stored;
  // With no position loaded, the camera stays where it is.
  if (!startposition::load(startPositionPath(), stored))
    return;
  applyStartPosition(stored, *application->getNavigationAPI(), application->getGeoProcessingAPI());
}

// Returns true only if the camera was moved; both refusals leave the navigation untouched.
bool ViewerLinks::applyStartPosition(const StartPosition& stored, NavigationAPI& navigation,
                                     const GeoProcessingAPI* terrain) {
  // The ground is sampled at the same float-rounded position the camera is later set to.
  const GeodCoordT<float> position(float(stored.latitude), float(stored.longitude));
  float ground = 0.0f;
  if (!terrain || !terrain->getDrawnTerrainSample(position, ground)) {
    LOG_INFO(0, "viewer: stored start position " << stored.latitude << " " << stored.longitude
                                                 << " has no terrain of this dataset under it; not used");
    return false;
  }
  // A finer or shifted model of the same area may rise above a view stored
  // over another: the first picture would be the underside of its ground.
  if (!(stored.height > double(ground))) {
    // A stored height of 120 over ground at 150.5 is logged as 30.5 m under. The negated
    // comparison also turns away a height equal to the ground, and one that is not a number.
    LOG_INFO(0, "viewer: stored start position " << stored.latitude << " " << stored.longitude << " "
                                                 << stored.height << " lies " << double(ground) - stored.height
                                                 << " m under this dataset's ground; not used");
    return false;
  }
  LOG_INFO(0, "viewer: start position " << stored.latitude << " " << stored.longitude << " " << stored.height << " "
                                        << stored.heading << " " << stored.pitch);
  // The inverse of the conversion made when storing: 90 degrees goes back to pi/2.
  navigation.setCamera(position, float(stored.height), float(stored.heading * kPi / 180.0),
                       float(stored.pitch * kPi / 180.0));
  return true;
}
