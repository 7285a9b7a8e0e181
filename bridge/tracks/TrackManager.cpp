/*
 * Mirrors the engine's track service as QObjects for QML: attaching builds the type and origin
 * objects, then wraps each track id of the service in a Track and files it in two trees. New
 * tracks enter through createNewTrack, whether from GPX text, a file or a list of points, and
 * leave through onTrackRemoved or clear. The track list, the planned list, the trees and the
 * pending-sort set share the same raw Track pointers, so a track has to leave all of them before
 * it is deleted. The service is looked up per call and may be null.
 */
#include "bridge/tracks/TrackManager.h"

#include "bridge/core/BridgeViewer.h"
#include "bridge/core/QmlBridge.h"
#include "bridge/geo/ViewerAccess.h"
#include "bridge/regions/DynamicRegions.h"
#include "bridge/tracks/ShapefileExport.h"
#include "bridge/tracks/Track.h"
#include "bridge/tracks/TrackFileImport.h"
#include "bridge/tracks/TrackKeyObjects.h"
#include "bridge/tracks/TrackLineReader.h"
#include "bridge/tracks/TrackTreeNode.h"

#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/util/Log.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/tracks/TrackManagerAPI.h"

#include <QFile>
#include <QFileInfo>
#include <QQmlEngine>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

namespace qmlbridge {

TrackManager::TrackManager(BridgeViewer* viewer, QObject* parent)
    : SubsystemInterface(viewer, parent), m_tracks(this), m_planned(this), m_types(this), m_origins(this),
      m_trackTree(new TrackTreeNode("root", this)), m_tracksByOrigin(new TrackTreeNode("root", this)) {
  // Code that edits one of these containers calls its changed callback afterwards, which emits the
  // matching signal for QML.
  m_tracks.changed = [this] { emit tracksChanged(); };
  m_planned.changed = [this] { emit plannedTracksChanged(); };
  m_types.changed = [this] { emit trackTypesChanged(); };
  m_origins.changed = [this] { emit trackOriginsChanged(); };
  // A change of the track list also announces the planned list. clear() relies on this: it empties
  // m_planned without calling m_planned.changed.
  connect(this, &TrackManager::tracksChanged, this, &TrackManager::plannedTracksChanged);
  m_fileImport = new TrackFileImport(this);
  connect(m_fileImport, &TrackFileImport::progressChanged, this, &TrackManager::importProgressChanged);
  connect(m_fileImport, &TrackFileImport::finished, this, &TrackManager::finishFileImport);
  // By name: only some viewers announce their engine's going.
  QObject* viewerObject = viewer ? viewer->viewerObject() : nullptr;
  if (viewerObject && viewerObject->metaObject()->indexOfSignal("datasetLeaving()") >= 0)
    connect(viewerObject, SIGNAL(datasetLeaving()), this, SLOT(stopFileImport()));
}

void TrackManager::stopFileImport() { m_fileImport->stop(); }

TrackManager::~TrackManager() {
  // The worker uses the service: it ends before anything else goes.
  m_fileImport->stop();
  // The track objects have no parent; the nodes listing them go with us.
  for (Track* track : m_tracks.items)
    delete track;
  // Types are made without a parent in onAttach, so they are deleted by hand; origins are children
  // of this object and go with it.
  for (TrackType* type : m_types.items)
    delete type;
}

TrackManagerAPI* TrackManager::getTrackManagerAPI() const {
  // Looked up anew at each call instead of being kept, so no pointer to a service that has gone
  // stays here. Null without an application, which callers have to test.
  KorvaneApplication* application = getKorvaneApplication();
  return application ? application->getTrackManagerAPI() : nullptr;
}

// ---- attach, detach, language ----

void TrackManager::onAttach() {
  TrackManagerAPI* service = getTrackManagerAPI();
  if (!service)
    return;
  for (const std::string& key : service->getTypeList()) {
    auto* type = new TrackType(key, nullptr);
    // Without a parent, a type handed to QML from an invokable call could otherwise be claimed and
    // deleted by the JavaScript garbage collector while m_types still lists it.
    QQmlEngine::setObjectOwnership(type, QQmlEngine::CppOwnership);
    m_types.items.push_back(type);
  }
  m_types.changed();
  for (const char* key : {TrackManagerAPI::OriginUserTracking, TrackManagerAPI::OriginGPXImport,
                          TrackManagerAPI::OriginPlanned})
    m_origins.items.push_back(new TrackOrigin(key, this));
  m_origins.changed();
  if (!m_sessionOrigin)
    m_sessionOrigin = new TrackOrigin(TrackManagerAPI::OriginMLTSession, this);
  emit originNodesChanged();
  emit baseStorageLocationChanged();
  emit storageLocationChanged();
  // Comes last because it needs the lists built above: createNewTrack compares each track's origin
  // with originPlanned(), and updateTreeNames takes the node names from the type and origin
  // objects.
  processTracks();
}

void TrackManager::onDetach() {
  // An import still running would go on using the service that goes now.
  stopFileImport();
  // Tracks go before the types and origins. These are then released with deleteLater, so pages
  // still bound to them can react to the change signals first.
  clear();
  for (TrackType* type : m_types.items)
    type->deleteLater();
  m_types.items.clear();
  m_types.changed();
  for (TrackOrigin* origin : m_origins.items)
    origin->deleteLater();
  m_origins.items.clear();
  m_origins.changed();
  if (m_sessionOrigin)
    m_sessionOrigin->deleteLater();
  m_sessionOrigin = nullptr;
  emit baseStorageLocationChanged();
  emit storageLocationChanged();
}

void TrackManager::onLanguageChange() {
  // The engine tells the change before the interface's translation for the
  // new language is installed: the texts are made once it is.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Runs from the event loop with this object as its context, so Qt drops the call if the
        // manager is destroyed before then.
        updateTreeNames();
        for (Track* track : m_tracks.items)
          track->updateStatisticsTexts();
        for (TrackType* type : m_types.items)
          type->languageUpdate();
      },
      Qt::QueuedConnection);
}

// ---- lists and trees ----

void TrackManager::clear() {
  // Empties both trees, then gives the origin tree three fresh nodes, so user, planned and
  // imported tracks have a node to show even while they have no track.
  m_trackTree->clear();
  m_tracksByOrigin->clear();
  for (const char* key : {TrackManagerAPI::OriginUserTracking, TrackManagerAPI::OriginPlanned,
                          TrackManagerAPI::OriginGPXImport})
    m_tracksByOrigin->addChild(new TrackTreeNode(key, this));
  m_tracksByOrigin->setSortFunctor(
      [](Track* a, Track* b) { return QString::localeAwareCompare(a->name(), b->name()) < 0; });
  // Only pointers are dropped here; the Track objects are released through m_tracks, which lists
  // the planned ones too.
  m_planned.items.clear();
  for (Track* track : m_tracks.items)
    track->deleteLater();
  m_tracks.items.clear();
  // A sort timer may still be pending. With the set empty, processTracksToBeSorted returns at once
  // and does not touch the tracks just released.
  m_tracksToBeSorted.clear();
  // Announced only after all lists are empty, since handlers read them again during the signal.
  m_tracks.changed();
  emit originNodesChanged();
  // When tracks leave an origin node, its type children without tracks are pruned. The nodes were
  // made in this same call, so each gets this connection once.
  for (TrackTreeNode* node : m_tracksByOrigin->children())
    connect(node, &TrackTreeNode::trackCountChanged, node, &TrackTreeNode::pruneEmptyChildren);
}

void TrackManager::processTracks() {
  // The list is rebuilt from nothing, so Track pointers obtained before this call must not be
  // kept.
  clear();
  TrackManagerAPI* service = getTrackManagerAPI();
  if (!service)
    return;
  for (int id : service->getTrackIds(false))
    createNewTrack(id);
  for (Track* track : m_tracks.items)
    track->updateRelevancy(m_activeRegion.data());
  // One signal for the whole list: createNewTrack adds tracks without emitting tracksChanged
  // itself.
  m_tracks.changed();
  updateTreeNames();
  for (Track* track : m_tracks.items) {
    // Tracks are enabled in a pass of their own, after the complete list has its relevancy for the
    // active region and its tree names.
    track->setEnabled(true);
    track->refreshRenderableIds();
  }
}

Track* TrackManager::createNewTrack(int trackId) {
  TrackManagerAPI* service = getTrackManagerAPI();
  KorvaneApplication* application = getKorvaneApplication();
  // A Track takes references to both the service and the dynamic regions API, so neither may be
  // missing. Callers have to expect null.
  if (!service || !application || !application->getDynamicRegionsAPI())
    return nullptr;
  // The new track has no parent; m_tracks holds it from here on, and clear(), onTrackRemoved() or
  // the destructor deletes it. The caller announces the list change, as addServiceTrack and
  // listImported do.
  auto* track = new Track(*service, trackId, *application->getDynamicRegionsAPI(), this, nullptr);
  connect(track, &Track::flyToTriggered, this, &TrackManager::flyTo);
  connect(track, &Track::renderableIdsChanged, this, &TrackManager::trackRenderablesChanged);
  track->updateDesiredRegion(getViewer()->dynamicRegions());
  track->updateRelevancy(m_activeRegion.data());
  m_tracks.items.push_back(track);
  // The first test matters when there are no origins: originPlanned() is then null, and a track
  // without an origin would compare equal to it and count as planned.
  if (track->origin() && track->origin() == originPlanned()) {
    insertPlanned(track);
    m_planned.changed();
  }
  // A later change of type moves the track to another tree node through resortTrack; the overload
  // has to be named because typeChanged has several.
  connect(track, qOverload<Track*>(&Track::typeChanged), this, &TrackManager::resortTrack);
  addTrack(track);
  QQmlEngine::setObjectOwnership(track, QQmlEngine::CppOwnership);
  return track;
}

void TrackManager::insertPlanned(Track* track) {
  // Newest first; a new track goes before tracks of the same time.
  auto position = std::find_if(m_planned.items.begin(), m_planned.items.end(), [track](Track* other) {
    // Stops at the first track that is not newer. With creation times 30, 20, 10 and a new track
    // of 20, it passes 30 and stops at the old 20, giving 30, new 20, old 20, 10.
    return !(other->creationTime() > track->creationTime());
  });
  m_planned.items.insert(position, track);
}

void TrackManager::removePlanned(Track* track) {
  // Does nothing for a track that is not planned, so callers need not check first.
  m_planned.items.erase(std::remove(m_planned.items.begin(), m_planned.items.end(), track), m_planned.items.end());
}

void TrackManager::addTrack(Track* track) {
  TrackManagerAPI* service = getTrackManagerAPI();
  if (!service)
    return;
  // A track without a type object is filed under the service's default type, so it still appears
  // in both trees.
  const std::string typeKey = track->trackType() ? track->trackType()->typeString() : service->getDefaultTrackType();
  const std::vector<std::string> types = service->getTypeList();
  TrackTreeNode* typeNode = m_trackTree->findChild(typeKey);
  if (!typeNode) {
    typeNode = new TrackTreeNode(typeKey, m_trackTree);
    // Type nodes are made when their first track arrives; the service's type list is passed along
    // to decide the place among the siblings, whatever order the tracks come in.
    m_trackTree->insertChild(typeNode, m_trackTree->getChildInsertionIndex(typeKey, types));
  }
  typeNode->addTrack(track);

  // Tracks without an origin are gathered under a node with this key instead of being left out.
  const std::string originKey = track->origin() ? track->origin()->originString() : std::string("...");
  const std::vector<std::string> origins = service->getOriginList();
  TrackTreeNode* originNode = m_tracksByOrigin->findChild(originKey);
  if (!originNode) {
    originNode = new TrackTreeNode(originKey, m_tracksByOrigin);
    m_tracksByOrigin->insertChild(originNode, m_tracksByOrigin->getChildInsertionIndex(originKey, origins));
  }
  // The origin tree has a second level: below each origin, the tracks are split by the same type
  // key as in the type tree.
  TrackTreeNode* originTypeNode = originNode->findChild(typeKey);
  if (!originTypeNode) {
    originTypeNode = new TrackTreeNode(typeKey, originNode);
    originNode->insertChild(originTypeNode, originNode->getChildInsertionIndex(typeKey, types));
  }
  originTypeNode->addTrack(track);
  // Nodes made above know only their key; this gives them the name to display.
  updateTreeNames();
}

void TrackManager::updateTreeNames() {
  // Looks up the translated name of the type whose key the node carries, and falls back to the
  // node's own key text when no type object matches.
  auto typeName = [this](TrackTreeNode* node) {
    for (TrackType* type : m_types.items)
      if (type->typeString() == node->internalName())
        return type->name();
    return node->internalNameText();
  };
  for (TrackTreeNode* node : m_trackTree->children())
    node->setName(typeName(node));
  // Here the upper level is named after origins and the level below after types, unlike the type
  // tree, whose upper level already holds types.
  for (TrackTreeNode* node : m_tracksByOrigin->children()) {
    QString name = node->internalNameText();
    for (TrackOrigin* origin : m_origins.items)
      if (origin->originString() == node->internalName())
        name = origin->name();
    node->setName(name);
    for (TrackTreeNode* child : node->children())
      child->setName(typeName(child));
  }
}

void TrackManager::resortTrack(Track* track) {
  // The set keeps a track once however often its type changes. Each change starts a timer, but the
  // first to fire handles the whole set and the others find it empty.
  m_tracksToBeSorted.insert(track);
  QTimer::singleShot(0, this, &TrackManager::processTracksToBeSorted);
}

void TrackManager::processTracksToBeSorted() {
  if (m_tracksToBeSorted.empty())
    return;
  for (Track* track : m_tracksToBeSorted) {
    // Still a planned track whatever its type: it goes back where it was.
    const bool planned = std::find(m_planned.items.begin(), m_planned.items.end(), track) != m_planned.items.end();
    removePlanned(track);
    // The track leaves both trees before addTrack, which reads its new type and would otherwise
    // leave it listed under the old type as well.
    m_trackTree->removeTrack(track);
    m_tracksByOrigin->removeTrack(track);
    addTrack(track);
    if (planned)
      insertPlanned(track);
  }
  m_tracksToBeSorted.clear();
  // Removes type nodes that lost their last track. In the origin tree, the connections made in
  // clear() do this.
  m_trackTree->pruneEmptyChildren();
  updateTreeNames();
}

TrackTreeNode* TrackManager::originNode(TrackOrigin* origin) const {
  return origin ? m_tracksByOrigin->findChild(origin->originString()) : nullptr;
}

TrackTreeNode* TrackManager::userTracksNode() const {
  // With no origins, as before attaching or after detaching, resolving the key would log an error,
  // so the empty list is answered first.
  return m_origins.items.empty() ? nullptr : originNode(originUserTracking());
}
TrackTreeNode* TrackManager::gpxImportsNode() const {
  return m_origins.items.empty() ? nullptr : originNode(originGpxImport());
}
TrackTreeNode* TrackManager::plannedTracksNode() const {
  return m_origins.items.empty() ? nullptr : originNode(originPlanned());
}

TrackOrigin* TrackManager::originUserTracking() const { return resolveTrackOrigin(TrackManagerAPI::OriginUserTracking); }
TrackOrigin* TrackManager::originGpxImport() const { return resolveTrackOrigin(TrackManagerAPI::OriginGPXImport); }
TrackOrigin* TrackManager::originPlanned() const { return resolveTrackOrigin(TrackManagerAPI::OriginPlanned); }

TrackType* TrackManager::resolveTrackType(const std::string& key) const {
  for (TrackType* type : m_types.items)
    if (type->typeString() == key)
      return type;
  LOG_ERROR("track contains an unknown track type string: '" << key << "'");
  // An unknown key yields the first type, so the result is null only while there are no types.
  return m_types.items.empty() ? nullptr : m_types.items.front();
}

TrackOrigin* TrackManager::resolveTrackOrigin(const std::string& key) const {
  for (TrackOrigin* origin : m_origins.items)
    if (origin->originString() == key)
      return origin;
  // The session origin is matched by key but is not in m_origins, so pages that list the origins
  // do not show it.
  if (m_sessionOrigin && m_sessionOrigin->originString() == key)
    return m_sessionOrigin;
  LOG_ERROR("track contains an unknown origin string: '" << key << "'");
  // The first entry is the user tracking origin, which onAttach adds before the others. Null is
  // returned only while the list is empty.
  return m_origins.items.empty() ? nullptr : m_origins.items.front();
}

// ---- removing ----

void TrackManager::removeTrack(Track* track) {
  if (!track)
    return;
  // Without a service the track still leaves the lists below. Its id is read here, while the
  // object is certainly alive.
  if (TrackManagerAPI* service = getTrackManagerAPI())
    service->deleteTrack(track->internalId());
  onTrackRemoved(track);
}

void TrackManager::onTrackRemoved(Track* track) {
  if (!track)
    return;
  // Clears the track from every place that holds its raw pointer: both trees, both lists and the
  // pending-sort set. An override that needs the track listed has to do its work before calling
  // this.
  m_trackTree->removeTrack(track);
  m_tracksByOrigin->removeTrack(track);
  const auto listed = std::remove(m_tracks.items.begin(), m_tracks.items.end(), track);
  // Tested before the erase, which invalidates the iterator. If the track was not in the list,
  // std::remove returns the end and nothing is erased.
  const bool ours = listed != m_tracks.items.end();
  m_tracks.items.erase(listed, m_tracks.items.end());
  removePlanned(track);
  // Otherwise a sort timer already started would work on a deleted track.
  m_tracksToBeSorted.erase(track);
  m_tracks.changed();
  // No list holds it any more; a page that still shows it sees null once the
  // call that removed it has returned. Tracks of other owners (a live-tracking
  // session's) stay theirs.
  if (ours)
    track->deleteLater();
}

void TrackManager::removeAllTracks() {
  TrackManagerAPI* service = getTrackManagerAPI();
  if (!service)
    return;
  // Goes by the service's ids instead of the list, so tracks never wrapped in a Track are deleted
  // too. onTrackRemoved is not called for them; clear() empties the lists in one go.
  for (int id : service->getTrackIds(false))
    service->deleteTrack(id);
  clear();
}

// ---- imports ----

std::vector<int> TrackManager::importGpx(const QString& gpxContent) const {
  TrackManagerAPI* service = getTrackManagerAPI();
  if (!service)
    return {};
  // Made as imports, so that each track is written once, complete.
  return service->importGPXTrack(gpxContent.toStdString(), {}, TrackManagerAPI::ImportProgress(), nullptr,
                                 TrackManagerAPI::OriginGPXImport);
}

Track* TrackManager::importTrackFromGpxString(const QString& gpxContent) {
  TrackManagerAPI* service = getTrackManagerAPI();
  if (!service)
    return nullptr;
  const std::vector<int> ids = importGpx(gpxContent);
  // The single-track form accepts exactly one track; a text that yields none or several gives
  // null. importTracksFromGpxString takes any number.
  if (ids.size() != 1)
    return nullptr;
  Track* track = addServiceTrack(ids.front());
  // Here tracksChanged has already been emitted by addServiceTrack, whereas listImported calls
  // onTrackImported before the signal. Overrides should not depend on either order.
  if (track)
    onTrackImported(track);
  return track;
}

Track* TrackManager::addServiceTrack(int trackId) {
  Track* track = createNewTrack(trackId);
  if (!track)
    return nullptr;
  m_tracks.changed();
  updateTreeNames();
  // Updates the whole list, not just the newcomer, against the active region.
  for (Track* listed : m_tracks.items)
    listed->updateRelevancy(m_activeRegion.data());
  return track;
}

QVariantList TrackManager::importTracksFromGpxString(const QString& gpxContent) {
  if (!getTrackManagerAPI())
    return {};
  return listImported(importGpx(gpxContent));
}

bool TrackManager::readLocalFile(const QUrl& fileUrl, QString& text) {
  if (!fileUrl.isLocalFile())
    return false;
  std::string bytes;
  QString message;
  // A failed read is logged and leaves text untouched; the callers then return null or an empty
  // list.
  if (!TrackFileImport::readFile(fileUrl.toLocalFile(), bytes, message)) {
    LOG_ERROR("GPX import of '" << fileUrl.toLocalFile().toStdString() << "': " << message.toStdString());
    return false;
  }
  text = QString::fromStdString(bytes);
  return true;
}

bool TrackManager::startImportFromFile(const QUrl& fileUrl) {
  TrackManagerAPI* service = getTrackManagerAPI();
  // One import at a time: a second request is refused while the first runs, and so is a URL that
  // is not a local file.
  if (!service || !fileUrl.isLocalFile() || m_fileImport->running())
    return false;
  return m_fileImport->start(*service, fileUrl.toLocalFile());
}

bool TrackManager::importing() const { return m_fileImport->running(); }
double TrackManager::importProgress() const { return m_fileImport->progress(); }

void TrackManager::finishFileImport(const std::vector<int>& ids, const QString& message) {
  // The signal is sent even if the service has gone meanwhile, with an empty list, so a page
  // waiting for the end of the import is told.
  emit importFinished(getTrackManagerAPI() ? listImported(ids) : QVariantList(), message);
}

QVariantList TrackManager::listImported(const std::vector<int>& ids) {
  QVariantList result;
  TrackManagerAPI* service = getTrackManagerAPI();
  if (!service)
    return result;
  for (int id : ids) {
    // Ids that cannot be wrapped are skipped, so the result may be shorter than the list of ids.
    if (Track* track = createNewTrack(id)) {
      onTrackImported(track);
      result.append(QVariant::fromValue(track));
    }
  }
  if (!result.isEmpty()) {
    // Emitted once for the whole batch, and not at all when no track was made.
    m_tracks.changed();
    updateTreeNames();
  }
  return result;
}

Track* TrackManager::importTrackFromFile(const QUrl& fileUrl) {
  QString text;
  // Reads and imports on the calling thread, so a large file holds up the interface;
  // startImportFromFile does the work on a worker.
  if (!getTrackManagerAPI() || !readLocalFile(fileUrl, text))
    return nullptr;
  return importTrackFromGpxString(text);
}

QVariantList TrackManager::importTracksFromFile(const QUrl& fileUrl) {
  QString text;
  if (!getTrackManagerAPI() || !readLocalFile(fileUrl, text))
    return {};
  return importTracksFromGpxString(text);
}

Track* TrackManager::importTrackFromPoints(const QString& name, const QVariant& points, TrackOrigin* origin) {
  TrackManagerAPI* service = getTrackManagerAPI();
  if (!service)
    return nullptr;
  const std::vector<std::array<float, 3>> entries = readLineEntries(points);
  // Checked before createTrack, so a value without points leaves no empty track in the service.
  if (entries.empty())
    return nullptr;
  if (!origin)
    origin = originPlanned();
  const int id = service->createTrack("", false);
  service->setName(id, name.toStdString());
  if (origin)
    service->setOrigin(id, origin->originString());
  DynamicRegions* regions = getViewer()->dynamicRegions();
  if (DynamicRegion* current = regions ? regions->currentRegion() : nullptr)
    service->setRegion(id, current->internalName().toStdString());
  // Entries are latitude, longitude and height, as readLineEntries orders them. The points carry
  // no time, hence not_a_date_time.
  for (const std::array<float, 3>& entry : entries)
    service->addSample(id, entry[0], entry[1], entry[2], 0.0f, boost::posix_time::not_a_date_time, false, false,
                       true, false);
  // Written when created, before its name, origin, region and points.
  service->store(id);
  // Wrapped only once complete: createNewTrack reads the origin to decide whether the track joins
  // the planned list. onTrackImported is not called on this path.
  return createNewTrack(id);
}

void TrackManager::onTrackImported(Track*) {
  for (Track* track : m_tracks.items)
    track->updateRelevancy(m_activeRegion.data());
}

Track* TrackManager::restoreTrack(const QString& gpxContent, const QString& uuidText) {
  TrackManagerAPI* service = getTrackManagerAPI();
  if (!service)
    return nullptr;
  boost::uuids::uuid uuid{};
  try {
    // string_generator throws a std::runtime_error for text that is not a UUID. The GPX text is
    // then imported without a given identity instead of being lost.
    uuid = boost::uuids::string_generator()(uuidText.toStdString());
  } catch (const std::runtime_error&) {
    return importTrackFromGpxString(gpxContent);
  }
  const int existing = service->findTrackID(uuid);
  if (existing != TrackManagerAPI::InvalidTrackId) {
    // If the service has the track but the list does not, the search ends without a result and the
    // import below supplies the id to list.
    for (Track* track : m_tracks.items)
      if (track->internalId() == existing)
        return track;
  }
  // A track the service already has is answered as it is; a new one is
  // made as an import.
  const std::vector<int> ids = service->importGPXTrack(gpxContent.toStdString(), {uuid},
                                                       TrackManagerAPI::ImportProgress(), nullptr,
                                                       TrackManagerAPI::OriginGPXImport);
  if (ids.size() != 1)
    return nullptr;
  // Looks for the id once more before listing it, so that one service track does not get two Track
  // objects.
  for (Track* track : m_tracks.items)
    if (track->internalId() == ids.front())
      return track;
  Track* track = addServiceTrack(ids.front());
  if (track)
    onTrackImported(track);
  return track;
}

QString TrackManager::trackUuid(const Track* track) const {
  TrackManagerAPI* service = getTrackManagerAPI();
  if (!service || !track)
    return QString();
  return QString::fromStdString(boost::uuids::to_string(service->getUuid(track->internalId())));
}

// ---- names, exports, picking, camera ----

Track* TrackManager::findNamedTrack(const QString& name) const {
  for (Track* track : m_tracks.items)
    if (track->name() == name)
      return track;
  return nullptr;
}

QString TrackManager::makeUniqueName(const QString& name) const {
  if (!findNamedTrack(name))
    return name;
  // Counts up from 1 until a name is free: with "Tour" and "Tour (1)" taken, n = 1 is refused and
  // n = 2 gives "Tour (2)". The comparison is exact, so "tour" does not clash with "Tour".
  for (int n = 1;; ++n) {
    const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
    if (!findNamedTrack(candidate))
      return candidate;
  }
}

bool TrackManager::exportAsGpx(const std::string& path, Track* track) {
  QFile file(QString::fromStdString(path));
  // The track is tested first, since opening with Truncate empties an existing file; a null track
  // leaves the file as it was.
  if (!track || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  const QByteArray bytes = track->exportToGpx().toUtf8();
  // QFile buffers its writes, so a full byte count alone does not show that the data went out; the
  // flush has to succeed too.
  return file.write(bytes) == bytes.size() && file.flush();
}

bool TrackManager::exportTracks(const QUrl& fileUrl, const QVariant& input) {
  std::vector<Track*> tracks;
  for (QObject* object : QmlBridge::unpackVariant<QObject*>(input, QString()))
    // A track without points has nothing to export.
    if (auto* track = qobject_cast<Track*>(object); track && track->sampleCount() > 0)
      tracks.push_back(track);
  bool written = false;
  if (!tracks.empty() && fileUrl.isLocalFile()) {
    const std::string path = fileUrl.toLocalFile().toStdString();
    const QString suffix = QFileInfo(fileUrl.toLocalFile()).suffix().toLower();
    const bool hasDot = QFileInfo(fileUrl.toLocalFile()).fileName().contains(QLatin1Char('.'));
    // Only the shp suffix, in any letter case, selects a shapefile, which can hold several tracks.
    // Any other name means GPX and a single track: two tracks for "day.gpx" write nothing and end
    // in exportFailed.
    if (hasDot && suffix == QLatin1String("shp"))
      written = writeToShapefile(path, tracks, true);
    else if (tracks.size() == 1)
      written = exportAsGpx(path, tracks.front());
  }
  if (!written)
    emit exportFailed(fileUrl);
  return written;
}

Track* TrackManager::resolveTrack(std::uint64_t renderableId) const {
  TrackManagerAPI* service = getTrackManagerAPI();
  if (!service)
    return nullptr;
  const int id = service->getTrackIDfromShapeRenderableID(renderableId);
  if (id == TrackManagerAPI::InvalidTrackId)
    return nullptr;
  // The service may know the id while the list does not, as with live-tracking session tracks; the
  // result is then null.
  for (Track* track : m_tracks.items)
    if (track->internalId() == id)
      return track;
  return nullptr;
}

Track* TrackManager::resolveTrackByNodeId(const std::string& nodeId) const {
  // A whole number with an optional sign and nothing else; "-" negates as
  // unsigned arithmetic does. Anything else names no track, and neither
  // does the mark of tracks never uploaded.
  if (nodeId.empty() || std::isspace(static_cast<unsigned char>(nodeId.front())))
    return nullptr;
  // Skips one sign, so the digits are checked from index 1 for "-5". A sign alone leaves nothing
  // to check and is refused.
  std::size_t start = (nodeId.front() == '+' || nodeId.front() == '-') ? 1 : 0;
  if (start == nodeId.size() || !std::all_of(nodeId.begin() + static_cast<long>(start), nodeId.end(),
                                             [](char c) { return c >= '0' && c <= '9'; }))
    return nullptr;
  // strtoull sets errno on overflow but never resets it, so an older ERANGE would make a valid
  // number look too large.
  errno = 0;
  char* end = nullptr;
  // With 64 bits, "-5" becomes 18446744073709551611, while "-1" becomes the value with all bits
  // set and is refused below.
  const unsigned long long value = std::strtoull(nodeId.c_str(), &end, 10);
  // All bits set is the service's mark of a track never uploaded, not a node.
  if (errno == ERANGE || value == std::numeric_limits<unsigned long long>::max())
    return nullptr;
  TrackManagerAPI* service = getTrackManagerAPI();
  if (!service)
    return nullptr;
  for (Track* track : m_tracks.items)
    if (service->getNID(track->internalId()) == value)
      return track;
  return nullptr;
}

void TrackManager::flyTo(Track* track) {
  if (!track)
    return;
  KorvaneApplication* application = getKorvaneApplication();
  TrackManagerAPI* service = getTrackManagerAPI();
  if (!application || !service)
    return;
  float lat = 0, lon = 0, height = 0, distance = 0;
  // A track without samples has no place to fly to.
  if (!service->getFlyToInfo(track->internalId(), lat, lon, height, distance))
    return;
  NavigationAPI* navigation = application->getNavigationAPI();
  if (!navigation)
    return;
  navigation->flyTo(GeodCoordT<float>(lat, lon), height, distance, nullptr);
  // An idle viewer draws no frame, and so moves no camera, until asked.
  requestRepaint(getViewer()->viewerObject());
}

// ---- regions and storage ----

void TrackManager::processRegionActivation(DynamicRegion* region) {
  // Kept even when there are no tracks yet, because tracks created later take their relevancy from
  // it. The QPointer turns null if the region is deleted.
  m_activeRegion = region;
  if (m_tracks.items.empty())
    return;
  for (Track* track : m_tracks.items)
    track->updateRelevancy(m_activeRegion.data());
  activateTracksByRelevancy(true);
}

void TrackManager::activateTracksByRelevancy(bool forceRefresh) {
  for (Track* track : m_tracks.items) {
    // Switching a track off first makes the following setEnabled(true) a real change for tracks
    // that were already on. No relevancy is tested here; updateRelevancy has to run before.
    if (forceRefresh)
      track->setEnabled(false);
    track->setEnabled(true);
    track->refreshRenderableIds();
  }
}

QString TrackManager::baseStorageLocation() const {
  TrackManagerAPI* service = getTrackManagerAPI();
  return service ? QString::fromStdString(service->getBaseStorageLocation()) : QString();
}

QString TrackManager::storageLocation() const {
  TrackManagerAPI* service = getTrackManagerAPI();
  return service ? QString::fromStdString(service->getStorageLocation()) : QString();
}

void TrackManager::setStorageLocation(const QString& location) {
  TrackManagerAPI* service = getTrackManagerAPI();
  // Setting the present location again emits nothing, which keeps a two-way binding in QML from
  // triggering itself.
  if (!service || location == storageLocation())
    return;
  service->setStorageLocation(location.toStdString());
  emit storageLocationChanged();
}

} // namespace qmlbridge
