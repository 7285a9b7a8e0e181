/*
 * Turns updates of a position source into samples of a track held by the viewer's track service.
 * start() checks service and source, creates the track and starts updates; processPosition() then
 * appends samples until finish(), through which stop, errors, a lost track, a leaving dataset, a
 * viewer change and destruction pass. The service is looked up through the viewer on each use and
 * not cached, because the dataset can go at any time. m_trackId identifies the track to the
 * service, while m_track may become null during a recording.
 */
#include "bridge/recording/TrackRecorder.h"

#include "bridge/core/BridgeViewer.h"
#include "bridge/recording/PositionSample.h"
#include "bridge/regions/DynamicRegion.h"
#include "bridge/regions/DynamicRegions.h"
#include "bridge/tracks/Track.h"
#include "bridge/tracks/TrackManager.h"

#include "engine/facade/KorvaneApplication.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/tracks/TrackManagerAPI.h"

#include <QDateTime>
#include <QGeoPositionInfoSource>
#include <QLocale>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace qmlbridge {

namespace {

// A function-local static is built on first use, so the factory can be installed before other
// statics of the process exist.
TrackRecorder::SourceFactory& sourceFactory() {
  static TrackRecorder::SourceFactory factory;
  return factory;
}

int& noPositionTimeout() {
  static int milliseconds = 20000;
  return milliseconds;
}

} // namespace

void TrackRecorder::setSourceFactory(SourceFactory factory) { sourceFactory() = std::move(factory); }

// Negative values become 0, which start() takes as "no timer": -5 is stored as 0.
void TrackRecorder::setNoPositionTimeout(int milliseconds) { noPositionTimeout() = std::max(0, milliseconds); }

TrackRecorder::TrackRecorder(QObject* parent) : QObject(parent), m_noPosition(new QTimer(this)) {
  m_noPosition->setSingleShot(true);
  connect(m_noPosition, &QTimer::timeout, this, &TrackRecorder::processNoPosition);
}

// The source and the timer are children of this object and are deleted only by the QObject base
// destructor, so finish() can still use both here.
TrackRecorder::~TrackRecorder() {
  if (m_recording)
    finish(QString());
}

void TrackRecorder::setViewer(QObject* viewer) {
  if (viewer == m_viewerObject.data())
    return;
  // Must come before m_viewerObject changes: finish() reaches the service through the viewer, and
  // the old one holds the track.
  if (m_recording)
    finish(QString());
  if (m_viewerObject)
    disconnect(m_viewerObject.data(), nullptr, this, nullptr);
  m_viewerObject = viewer;
  // By name: whatever class the viewer item is, it has the first signal; the
  // second only where the viewer announces its engine's going.
  if (viewer && dynamic_cast<BridgeViewer*>(viewer)) {
    // An object that is no BridgeViewer is still kept and announced, but gets no connections, and
    // start() then fails because service() finds nothing.
    connect(viewer, SIGNAL(datasetReadyChanged()), this, SLOT(processDatasetReady()));
    if (viewer->metaObject()->indexOfSignal("datasetLeaving()") >= 0)
      connect(viewer, SIGNAL(datasetLeaving()), this, SLOT(processDatasetLeaving()));
  }
  emit viewerChanged();
}

BridgeViewer* TrackRecorder::bridgeViewer() const { return dynamic_cast<BridgeViewer*>(m_viewerObject.data()); }

TrackManager* TrackRecorder::trackManager() const {
  BridgeViewer* viewer = bridgeViewer();
  return viewer ? viewer->trackManager() : nullptr;
}

// Null unless viewer, track manager and a ready dataset are all there; callers test this one
// result instead of the three conditions.
TrackManagerAPI* TrackRecorder::service() const {
  BridgeViewer* viewer = bridgeViewer();
  TrackManager* manager = trackManager();
  return viewer && manager && viewer->datasetReady() ? manager->getTrackManagerAPI() : nullptr;
}

// Created at the first start that needs it and then kept for the recorder's lifetime, so a factory
// installed later does not replace it. A null result is not remembered: the next start() asks
// again.
QGeoPositionInfoSource* TrackRecorder::source() {
  if (!m_source) {
    m_source = sourceFactory() ? sourceFactory()(this) : QGeoPositionInfoSource::createDefaultSource(this);
    if (m_source) {
      connect(m_source, &QGeoPositionInfoSource::positionUpdated, this, &TrackRecorder::processPosition);
      // In this class error names both a getter and a signal, so the overload has to be picked
      // explicitly.
      connect(m_source, qOverload<QGeoPositionInfoSource::Error>(&QGeoPositionInfoSource::error), this,
              &TrackRecorder::processSourceError);
    }
  }
  return m_source;
}

bool TrackRecorder::start() {
  if (m_recording)
    return true;
  TrackManagerAPI* api = service();
  TrackManager* manager = trackManager();
  if (!api || !manager) {
    setMessage(tr("Ohne geladene Karte wird nichts aufgezeichnet"));
    return false;
  }
  // Checked before any track is created, so a start that fails here has nothing to undo.
  QGeoPositionInfoSource* positions = source();
  // A source without any way to find a position (a plug-in with no service
  // behind it) is none.
  if (!positions || positions->supportedPositioningMethods() == QGeoPositionInfoSource::NoPositioningMethods) {
    setMessage(tr("Keine Positionsquelle gefunden"));
    return false;
  }
  const int id = api->createTrack("", false);
  const QString name =
      tr("Aufzeichnung %1").arg(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
  // The short date format usually has no seconds, so two recordings begun in the same minute would
  // otherwise get the same name.
  api->setName(id, manager->makeUniqueName(name).toStdString());
  api->setOrigin(id, TrackManagerAPI::OriginUserTracking);
  DynamicRegions* regions = bridgeViewer()->dynamicRegions();
  if (DynamicRegion* current = regions ? regions->currentRegion() : nullptr)
    api->setRegion(id, current->internalName().toStdString());
  Track* track = manager->addServiceTrack(id);
  if (!track) {
    // The service already has the track although the manager gave no listed object for it; without
    // this an orphan would remain.
    api->deleteTrack(id);
    setMessage(tr("Ohne geladene Karte wird nichts aufgezeichnet"));
    return false;
  }
  api->setRecordingTrack(id);
  track->setEnabled(true);
  track->setRecording(true);
  // All state is set before startUpdates(), since processPosition() drops whatever arrives while
  // m_recording is false, even a position delivered during that call.
  m_track = track;
  m_trackId = id;
  m_recording = true;
  m_newSegment = true;
  m_positionCount = 0;
  setMessage(QString());
  positions->startUpdates();
  // With 0 the timer must stay off: a zero-length QTimer would fire at the next event loop pass
  // and report silence at once.
  if (noPositionTimeout() > 0)
    m_noPosition->start(noPositionTimeout());
  emit trackChanged();
  emit positionCountChanged();
  emit recordingChanged();
  return true;
}

void TrackRecorder::stop() {
  if (m_recording)
    finish(QString());
}

// Updates stop and m_recording falls first, so nothing more is appended while the track is being
// closed. Without a service the track is neither stored nor removed; only the recorder's own state
// and message change.
void TrackRecorder::finish(const QString& message) {
  if (m_source)
    m_source->stopUpdates();
  m_noPosition->stop();
  m_recording = false;
  TrackManagerAPI* api = service();
  // Cleared only if the service still names this track, so another track's recording mark is left
  // alone.
  if (api && api->recorder().recordingTrackId() == m_trackId)
    api->setRecordingTrack(TrackManagerAPI::InvalidTrackId);
  if (m_track)
    m_track->setRecording(false);
  QString said = message;
  if (api && api->trackExists(m_trackId)) {
    // Asks the service rather than m_positionCount, because the filter can hold positions back:
    // seven received may leave five samples, or none.
    if (api->calculateSampleCount(m_trackId) == 0) {
      // Nothing was recorded: no empty track is kept or stored.
      TrackManager* manager = trackManager();
      if (manager && m_track)
        manager->removeTrack(m_track.data());
      else
        api->deleteTrack(m_trackId);
      m_track = nullptr;
      emit trackChanged();
      // A reason given by the caller, such as a source error, takes precedence over this general
      // text.
      if (said.isEmpty())
        said = tr("Keine Position empfangen, nichts aufgezeichnet");
    } else {
      api->store(m_trackId);
      if (m_track)
        m_track->updateStatistics(true);
    }
  }
  setMessage(said);
  emit recordingChanged();
}

void TrackRecorder::processNoPosition() {
  // A receiver's cold start may take longer: the recording goes on, but the
  // user learns that nothing came yet.
  if (m_recording && m_positionCount == 0)
    setMessage(tr("Die Positionsquelle liefert noch keine Position"));
}

void TrackRecorder::processPosition(const QGeoPositionInfo& position) {
  if (!m_recording)
    return;
  TrackManagerAPI* api = service();
  if (!api || !api->trackExists(m_trackId)) {
    finish(tr("Die Tour der Aufzeichnung gibt es nicht mehr"));
    return;
  }
  // Not null here, since service() has just succeeded through the same viewer.
  BridgeViewer* viewer = bridgeViewer();
  const std::shared_ptr<KorvaneApplication> application = viewer->getKorvaneApplication();
  const auto terrainHeight = [&application](float latitude, float longitude, float& height) {
    try {
      GeoProcessingAPI* geo = application ? application->getGeoProcessingAPI() : nullptr;
      // No application, no service, no height data and an exception all end as false, which makes
      // the sample's height 0 if the position has no altitude.
      return geo && geo->getHeightFieldSample(GeodCoordT<float>(latitude, longitude), height);
    } catch (const std::exception&) {
      return false;
    }
  };
  PositionSample sample;
  // A position without a valid coordinate leaves count, timer and message untouched, so the wait
  // for a first position goes on.
  if (!PositionSample::fromPosition(position, terrainHeight, sample))
    return;
  ++m_positionCount;
  m_noPosition->stop();
  setMessage(QString());
  api->addSample(m_trackId, sample.latitude, sample.longitude, sample.height, sample.accuracy, sample.time,
                 m_newSegment, true, true, sample.hasAccuracy());
  m_newSegment = false;
  try {
    if (NavigationAPI* navigation = application ? application->getNavigationAPI() : nullptr)
      navigation->setUserPosition(sample.latitude, sample.longitude, sample.height);
  } catch (const std::exception&) {
    // Without a navigation service there is no marker to move.
  }
  // A track listed anew (the list is remade after a log-in) is found again.
  if (!m_track) {
    if (TrackManager* manager = trackManager())
      for (Track* listed : manager->tracksContainer())
        if (listed->internalId() == m_trackId)
          m_track = listed;
    emit trackChanged();
  }
  if (m_track)
    m_track->updateStatistics(false);
  emit positionCountChanged();
  requestRepaint();
}

void TrackRecorder::processSourceError() {
  if (!m_source)
    return;
  QString text;
  switch (m_source->error()) {
  case QGeoPositionInfoSource::AccessError:
    text = tr("Kein Zugriff auf die Positionsquelle");
    break;
  case QGeoPositionInfoSource::ClosedError:
    text = tr("Die Positionsquelle ist geschlossen");
    break;
  case QGeoPositionInfoSource::UnknownSourceError:
    text = tr("Fehler der Positionsquelle");
    break;
  // Other codes, including NoError, change neither the message nor the recording.
  default:
    return;
  }
  // Before the first position a failing source is as good as none.
  if (m_recording && m_positionCount == 0)
    finish(tr("%1, nichts aufgezeichnet").arg(text));
  else
    setMessage(text);
}

// Runs while the service is still reachable, so finish() can store the track. It also clears
// m_recording, which turns a following processDatasetReady() into a no-op.
void TrackRecorder::processDatasetLeaving() {
  if (m_recording)
    finish(tr("Die Karte wurde geschlossen"));
}

void TrackRecorder::processDatasetReady() {
  BridgeViewer* viewer = bridgeViewer();
  if (m_recording && viewer && !viewer->datasetReady())
    finish(tr("Die Karte wurde geschlossen"));
}

// Called for every accepted position with an empty text; the comparison keeps messageChanged() to
// real changes.
void TrackRecorder::setMessage(const QString& message) {
  if (message == m_message)
    return;
  m_message = message;
  emit messageChanged();
}

// Called by name because the viewer is known only as a QObject; the lookup first skips viewers
// that have no such method.
void TrackRecorder::requestRepaint() const {
  QObject* object = m_viewerObject.data();
  if (object && object->metaObject()->indexOfMethod("update()") >= 0)
    QMetaObject::invokeMethod(object, "update");
}

} // namespace qmlbridge
