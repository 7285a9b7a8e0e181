#include "app/ViewerLinks.h"

#include "app/TaskRunner.h"
#include "app/common/GlobalConfig.h"
#include "app/common/StartPositionFile.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/math/Pi.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/render/Camera.h"

#include <QDir>
#include <QMetaMethod>

#include <cmath>

namespace {

using korvanemath::kPi;

QString utf8(const std::string& text) { return QString::fromUtf8(text.data(), int(text.size())); }

bool communityWorking(const QObject* community) {
  return community && community->property("working").toBool();
}

// The track of a community node id, or null.
QObject* resolveTrackByNodeId(QObject* trackManager, const QString& nodeId) {
  if (!trackManager)
    return nullptr;
  const QMetaObject* meta = trackManager->metaObject();
  const int index = meta->indexOfMethod("resolveTrackByNodeId(QString)");
  if (index < 0) {
    LOG_ERROR("viewer: the track manager cannot resolve a track by its node id");
    return nullptr;
  }
  // A track pointer: its QObject base comes first, so the pointer's value
  // is the QObject's.
  QObject* track = nullptr;
  meta->method(index).invoke(trackManager, Qt::DirectConnection,
                             QGenericReturnArgument(meta->method(index).typeName(), &track), Q_ARG(QString, nodeId));
  return track;
}

QString startPositionPath() {
  return QDir(QString::fromStdString(GlobalConfig::instance()->applicationDataPath))
      .filePath(QString::fromLatin1(startposition::FileName));
}

} // namespace

ViewerLinks::ViewerLinks(ViewerLinkHost& host, TaskRunner& runner) : m_host(host), m_runner(runner) {}

void ViewerLinks::enqueueDatasetOperation(const DatasetOperation& operation) {
  // The community's end of a log-in lets the waiting operations go on.
  QObject* community = m_host.serviceObject("qmlbridge::Community");
  if (community && community != m_operationsCommunity) {
    m_operationsCommunity = community;
    connect(community, SIGNAL(workingChanged()), &m_runner, SLOT(process()));
  }
  // The host owns the runner, so its tasks never outlive the host.
  ViewerLinkHost* host = &m_host;
  m_runner.enqueue(TaskRunner::TaskFunctionType([operation, host](MainWindow*, KorvaneViewer* viewer) {
    if (!viewer || !host->datasetFinishedForOperations() ||
        communityWorking(host->serviceObject("qmlbridge::Community")))
      return false;
    if (operation)
      operation(viewer);
    return true;
  }));
}

// The operations below reach this object: the host owns it and the runner
// that keeps them, and the runner goes first.
void ViewerLinks::processDatasetParameters(const StartupOptions::DatasetState& dataset) {
  if (dataset.regionName) {
    const QString name = utf8(*dataset.regionName);
    enqueueDatasetOperation([this, name](KorvaneViewer*) {
      if (QObject* regions = m_host.serviceObject("qmlbridge::DynamicRegions"))
        QMetaObject::invokeMethod(regions, "activateByInternalName", Q_ARG(QString, name));
    });
  }
  if (dataset.token) {
    const QString token = utf8(*dataset.token);
    enqueueDatasetOperation([this, token](KorvaneViewer*) {
      if (QObject* community = m_host.serviceObject("qmlbridge::Community"))
        QMetaObject::invokeMethod(community, "logIn", Q_ARG(QString, token));
    });
  }
  if (dataset.sessionId) {
    const QString id = utf8(*dataset.sessionId);
    const QString name = dataset.sessionName ? utf8(*dataset.sessionName) : QString();
    enqueueDatasetOperation([this, id, name](KorvaneViewer*) {
      if (QObject* community = m_host.serviceObject("qmlbridge::Community"))
        QMetaObject::invokeMethod(community, "logInFromSession", Q_ARG(QString, id), Q_ARG(QString, name));
    });
  }
  if (dataset.trackId) {
    const QString nodeId = utf8(*dataset.trackId);
    // First the track's region, whose change the next step waits for...
    enqueueDatasetOperation([this, nodeId](KorvaneViewer*) {
      QObject* track = resolveTrackByNodeId(m_host.serviceObject("qmlbridge::TrackManager"), nodeId);
      if (!track)
        return;
      if (QObject* region = track->property("desiredRegion").value<QObject*>())
        QMetaObject::invokeMethod(region, "activate");
    });
    // ...then the track itself, looked up again in the region's tracks.
    enqueueDatasetOperation([this, nodeId](KorvaneViewer*) {
      QObject* track = resolveTrackByNodeId(m_host.serviceObject("qmlbridge::TrackManager"), nodeId);
      if (!track)
        return;
      if (track->property("relevant").toBool())
        QMetaObject::invokeMethod(track, "flyTo");
      emit trackActivatedByNodeId(track);
    });
  }
}

void ViewerLinks::processOpenUrl(const QUrl& url) {
  // A second start without a link only brings this window to the front.
  if (url.isEmpty())
    return;
  const StartupOptions::DatasetState dataset = StartupOptions::parseUri(url);
  if (!StartupOptions::linkFitsDataset(dataset, StartupOptions::instance()->state().dataset)) {
    LOG_ERROR("received a new open URL with a different remoteUrl, cannot deal with that currently; ignoring");
    return;
  }
  processDatasetParameters(dataset);
}

void ViewerLinks::storeStartPosition() {
  const std::shared_ptr<KorvaneApplication> application = m_host.getKorvaneApplication();
  if (!application)
    return;
  NavigationAPI* navigation = application->getNavigationAPI();
  double height = 0;
  const GeodCoordT<double> position =
      trDatum::defaultDatum().toGeodetic(navigation->getCamera().getPosition(), height);
  StartPosition stored;
  stored.latitude = position.lat;
  stored.longitude = position.lon;
  stored.height = height;
  stored.heading = navigation->getHeading() * 180.0 / kPi;
  stored.pitch = navigation->getPitch() * 180.0 / kPi;
  // Failures are not the user's concern here: the button simply did nothing.
  if (!startposition::store(startPositionPath(), stored))
    LOG_WARNING(0, "viewer: could not store the start position");
}

void ViewerLinks::loadStartPosition() {
  const std::shared_ptr<KorvaneApplication> application = m_host.getKorvaneApplication();
  if (!application)
    return;
  StartPosition stored;
  if (!startposition::load(startPositionPath(), stored))
    return;
  LOG_INFO(0, "viewer: start position " << stored.latitude << " " << stored.longitude << " " << stored.height << " "
                                        << stored.heading << " " << stored.pitch);
  application->getNavigationAPI()->setCamera(GeodCoordT<float>(float(stored.latitude), float(stored.longitude)),
                                             float(stored.height), float(stored.heading * kPi / 180.0),
                                             float(stored.pitch * kPi / 180.0));
}
