#pragma once
// The QML facade of the track manager service. Once the viewer's dataset is
// ready it lists every track as a Track, keeps the planned ones newest
// first, files them in two trees (by type; by origin, then type) and offers
// the type and origin objects. Pages import, create, export and remove
// tracks through it; the viewer resolves picked renderables and community
// node ids to tracks through it and tells it the active region. Subclasses
// add account work by overriding the virtual operations.
//
// Threads: the GUI thread only; processRegionActivation arrives queued from
// the region worker thread.

#include "bridge/core/SubsystemInterface.h"
#include "bridge/core/WrapContainer.h"
#include "bridge/tracks/TrackKeyObjects.h"
#include "bridge/regions/DynamicRegion.h"

#include <QPointer>
#include <QQmlListProperty>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class TrackManagerAPI;

namespace qmlbridge {

class DynamicRegion;
class Track;
class TrackOrigin;
class TrackTreeNode;
class TrackType;
class TrackFileImport;

class TrackManager : public SubsystemInterface, public TrackKeyResolver {
  Q_OBJECT
  Q_PROPERTY(QString baseStorageLocation READ baseStorageLocation NOTIFY baseStorageLocationChanged)
  Q_PROPERTY(QString storageLocation READ storageLocation WRITE setStorageLocation NOTIFY storageLocationChanged)
  Q_PROPERTY(QQmlListProperty<qmlbridge::Track> tracks READ tracks NOTIFY tracksChanged)
  Q_PROPERTY(QQmlListProperty<qmlbridge::Track> plannedTracks READ plannedTracks NOTIFY plannedTracksChanged)
  Q_PROPERTY(qmlbridge::TrackTreeNode* trackTree READ trackTree CONSTANT)
  Q_PROPERTY(qmlbridge::TrackTreeNode* tracksByOrigin READ tracksByOrigin CONSTANT)
  Q_PROPERTY(qmlbridge::TrackTreeNode* userTracksNode READ userTracksNode NOTIFY originNodesChanged)
  Q_PROPERTY(qmlbridge::TrackTreeNode* gpxImportsNode READ gpxImportsNode NOTIFY originNodesChanged)
  Q_PROPERTY(qmlbridge::TrackTreeNode* plannedTracksNode READ plannedTracksNode NOTIFY originNodesChanged)
  Q_PROPERTY(QQmlListProperty<qmlbridge::TrackType> trackTypes READ trackTypes NOTIFY trackTypesChanged)
  Q_PROPERTY(QQmlListProperty<qmlbridge::TrackOrigin> trackOrigins READ trackOrigins NOTIFY trackOriginsChanged)
  Q_PROPERTY(qmlbridge::TrackOrigin* originUserTracking READ originUserTracking CONSTANT)
  Q_PROPERTY(qmlbridge::TrackOrigin* originGpxImport READ originGpxImport CONSTANT)
  Q_PROPERTY(qmlbridge::TrackOrigin* originPlanned READ originPlanned CONSTANT)
  // A GPX file being imported off the GUI thread, and the share done.
  Q_PROPERTY(bool importing READ importing NOTIFY importProgressChanged)
  Q_PROPERTY(double importProgress READ importProgress NOTIFY importProgressChanged)
public:
  TrackManager(BridgeViewer* viewer, QObject* parent);
  ~TrackManager() override;

  TrackManagerAPI* getTrackManagerAPI() const;
  const std::vector<Track*>& tracksContainer() const { return m_tracks.items; }
  const std::vector<Track*>& plannedContainer() const { return m_planned.items; }
  Track* resolveTrack(std::uint64_t renderableId) const;
  // Null for a text that is not a whole number.
  Track* resolveTrackByNodeId(const std::string& nodeId) const;
  Track* resolveTrackByNodeId(const char* nodeId) const { return resolveTrackByNodeId(std::string(nodeId)); }
  // The same for the viewer's links, which call it by name.
  Q_INVOKABLE qmlbridge::Track* resolveTrackByNodeId(const QString& nodeId) const {
    return resolveTrackByNodeId(nodeId.toStdString());
  }
  TrackOrigin* resolveTrackOrigin(const std::string& key) const override;
  Track* createNewTrack(int trackId);
  // Lists a track that the service holds but the list does not yet (one
  // being recorded), as an import is listed but without the import's
  // follow-up work. Null without a service or dataset.
  Track* addServiceTrack(int trackId);
  Track* findNamedTrack(const QString& name) const;
  // False when the file could not be written.
  static bool exportAsGpx(const std::string& path, Track* track);

  QString baseStorageLocation() const;
  QString storageLocation() const;
  void setStorageLocation(const QString& location);
  QQmlListProperty<Track> tracks() { return m_tracks.readOnlyProperty(); }
  QQmlListProperty<Track> plannedTracks() { return m_planned.readOnlyProperty(); }
  TrackTreeNode* trackTree() const { return m_trackTree; }
  TrackTreeNode* tracksByOrigin() const { return m_tracksByOrigin; }
  TrackTreeNode* userTracksNode() const;
  TrackTreeNode* gpxImportsNode() const;
  TrackTreeNode* plannedTracksNode() const;
  QQmlListProperty<TrackType> trackTypes() { return m_types.readOnlyProperty(); }
  QQmlListProperty<TrackOrigin> trackOrigins() { return m_origins.readOnlyProperty(); }
  TrackOrigin* originUserTracking() const;
  TrackOrigin* originGpxImport() const;
  TrackOrigin* originPlanned() const;

  // The track a session stored under `uuid` (text form): the service's track
  // of that identity when it still holds one, else a new one made from the
  // GPX text with that identity. Null when neither works.
  Track* restoreTrack(const QString& gpxContent, const QString& uuid);
  // The identity of a track as text, for the session.
  QString trackUuid(const Track* track) const;

  Q_INVOKABLE QString makeUniqueName(const QString& name) const;
  bool importing() const;
  double importProgress() const;

public slots:
  void clear();
  virtual void removeAllTracks();
  virtual void removeTrack(qmlbridge::Track* track);
  qmlbridge::Track* importTrackFromFile(const QUrl& fileUrl);
  qmlbridge::Track* importTrackFromGpxString(const QString& gpxContent);
  qmlbridge::Track* importTrackFromPoints(const QString& name, const QVariant& points,
                                          qmlbridge::TrackOrigin* origin = nullptr);
  QVariantList importTracksFromFile(const QUrl& fileUrl);
  // Imports on a worker thread; importFinished follows on this thread, with
  // the new tracks or, without any, what went wrong (a file past the
  // import's size limit is refused before it is read). False, with nothing
  // started, while another import runs or without a dataset.
  bool startImportFromFile(const QUrl& fileUrl);
  QVariantList importTracksFromGpxString(const QString& gpxContent);
  qmlbridge::TrackType* resolveTrackType(const std::string& key) const override;
  // False, with exportFailed, when nothing could be written.
  bool exportTracks(const QUrl& fileUrl, const QVariant& input);
  void flyTo(qmlbridge::Track* track);

signals:
  void baseStorageLocationChanged();
  void storageLocationChanged();
  void originNodesChanged();
  void tracksChanged();
  void plannedTracksChanged();
  void trackTypesChanged();
  void trackOriginsChanged();
  void relevantTracksChanged();
  // An export that wrote nothing: bad input, or a file that could not be made.
  void exportFailed(const QUrl& fileUrl);
  void importProgressChanged();
  void importFinished(const QVariantList& tracks, const QString& message);
  // A track of the list has new drawn lines, which start at their normal
  // size: the shapes' scale update should see them.
  void trackRenderablesChanged();

private slots:
  // Before the engine goes: a running import must not outlive its service.
  void stopFileImport();

protected:
  void onAttach() override;
  void onDetach() override;
  void onLanguageChange() override;
  virtual void onTrackImported(qmlbridge::Track* track);
  virtual void onTrackRemoved(qmlbridge::Track* track);

protected slots:
  void processTracks();

private slots:
  void processRegionActivation(qmlbridge::DynamicRegion* region);
  void updateTreeNames();
  void resortTrack(qmlbridge::Track* track);
  void processTracksToBeSorted();
  void activateTracksByRelevancy(bool forceRefresh);

private:
  void addTrack(Track* track);
  void insertPlanned(Track* track);
  void removePlanned(Track* track);
  TrackTreeNode* originNode(TrackOrigin* origin) const;
  std::vector<int> importGpx(const QString& gpxContent) const;
  static bool readLocalFile(const QUrl& fileUrl, QString& text);
  // Lists tracks an import made, as GPX imports.
  QVariantList listImported(const std::vector<int>& ids);
  void finishFileImport(const std::vector<int>& ids, const QString& message);

  WrapContainer<std::vector<Track*>> m_tracks;
  TrackFileImport* m_fileImport = nullptr;
  WrapContainer<std::vector<Track*>> m_planned;
  WrapContainer<std::vector<TrackType*>> m_types;
  WrapContainer<std::vector<TrackOrigin*>> m_origins;
  // Live-tracking session tracks are listed by their groups, never here: their
  // origin has an object of its own outside the origin list and trees.
  TrackOrigin* m_sessionOrigin = nullptr;
  TrackTreeNode* m_trackTree;
  TrackTreeNode* m_tracksByOrigin;
  std::set<Track*> m_tracksToBeSorted;
  QPointer<DynamicRegion> m_activeRegion;
};

} // namespace qmlbridge
