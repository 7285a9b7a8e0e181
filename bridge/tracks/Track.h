#pragma once
// The QML face of one track of the track manager service: a pickable object
// over the service's track id that caches what the pages show all the time
// (name, comment, type, origin, creation time, enabled and highlight flags,
// statistics texts), forwards every edit to the service, switches the
// track's rendering with the right colour and knows the regions it passes.
// Destroying it changes nothing in the service.
//
// The statistics' figures are read from the service when they are first
// asked for (the selected track's page), not when the list is made: they
// look up the terrain under every sample, which a long track pays for in
// seconds. A language change makes only the texts anew.
//
// Threads: the GUI thread only.

#include "bridge/core/KorvaneEntity.h"
#include "bridge/core/WrapContainer.h"
#include "bridge/geo/TrackLine.h"
#include "bridge/regions/DynamicRegion.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class DynamicRegionsAPI;
class GpxTrackExport;
class TrackManagerAPI;

namespace qmlbridge {

class BridgeViewer;
class DynamicRegions;
class TrackKeyResolver;
class TrackOrigin;
class TrackType;

class Track : public KorvaneEntity, public TrackLine {
  Q_OBJECT
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(qmlbridge::TrackType* type READ trackType WRITE setTrackType NOTIFY typeChanged)
  Q_PROPERTY(qmlbridge::TrackOrigin* origin READ origin CONSTANT)
  Q_PROPERTY(QDateTime creationTime READ creationTime CONSTANT)
  Q_PROPERTY(QString comment READ comment WRITE setComment NOTIFY commentChanged)
  Q_PROPERTY(QString author READ author CONSTANT)
  Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
  Q_PROPERTY(float samplingDistance READ samplingDistance WRITE setSamplingDistance NOTIFY samplingDistanceChanged)
  Q_PROPERTY(bool relevant READ relevant NOTIFY relevantChanged)
  Q_PROPERTY(qmlbridge::DynamicRegion* desiredRegion READ desiredRegion WRITE setDesiredRegion NOTIFY desiredRegionChanged)
  Q_PROPERTY(QStringList statisticsStrings READ statisticsStrings NOTIFY statisticsStringsChanged)
  // The statistics' heights are the terrain's rather than the track's own
  // (the terrain replaces them wherever it is loaded).
  Q_PROPERTY(bool terrainHeights READ terrainHeights NOTIFY statisticsStringsChanged)
  Q_PROPERTY(bool profileFromTerrain READ profileFromTerrain NOTIFY statisticsStringsChanged)
  // Neither the track nor the terrain gives any of its samples a height.
  Q_PROPERTY(bool noHeights READ noHeights NOTIFY statisticsStringsChanged)
  Q_PROPERTY(int sampleCount READ sampleCount NOTIFY statisticsStringsChanged)
  Q_PROPERTY(bool highlight READ highlight WRITE setHighlight NOTIFY highlightChanged)
  Q_PROPERTY(QQmlListProperty<qmlbridge::DynamicRegion> relevantRegions READ relevantRegions NOTIFY relevantRegionsChanged)
public:
  // `keys` (the track manager) gives the type and origin objects.
  Track(TrackManagerAPI& service, int trackId, DynamicRegionsAPI& regionsService, const TrackKeyResolver* keys,
        QObject* parent);

  TrackManagerAPI* getApi() const { return m_service; }
  int internalId() const { return m_trackId; }

  QString name() const { return QString::fromStdString(m_name); }
  void setName(const QString& name);
  TrackType* trackType() const { return m_type; }
  // Null or the current type changes nothing.
  void setTrackType(TrackType* type);
  TrackOrigin* origin() const { return m_origin; }
  QDateTime creationTime() const { return m_creationTime; }
  QString comment() const { return QString::fromStdString(m_comment); }
  void setComment(const QString& comment);
  QString author() const;
  bool enabled() const { return m_enabled; }
  void setEnabled(bool enabled);
  float samplingDistance() const;
  void setSamplingDistance(float distance);
  bool relevant() const { return m_relevant; }
  DynamicRegion* desiredRegion() const { return m_desiredRegion.data(); }
  // Null changes nothing.
  void setDesiredRegion(DynamicRegion* region);
  QStringList statisticsStrings() const;
  // Asked for the shown track only: the first answer may feed the track's figures.
  bool terrainHeights() const;
  // The track has no heights of its own (all 0): its height profile is the
  // terrain's.
  bool profileFromTerrain() const { return figures().profileFromTerrain; }
  bool noHeights() const { return figures().noHeights; }
  int sampleCount() const;
  bool highlight() const { return m_highlight; }
  void setHighlight(bool highlight);
  QQmlListProperty<DynamicRegion> relevantRegions() { return m_relevantRegions.readOnlyProperty(); }
  const std::vector<DynamicRegion*>& relevantRegionList() const { return m_relevantRegions.items; }

  const std::vector<std::uint64_t>& renderableIds() const { return m_renderableIds; }
  void refreshRenderableIds();
  // The figures changed (recomputed in the service first when `recompute`):
  // they are read again when next asked for.
  void updateStatistics(bool recompute);
  // The texts in the current language, from the figures already read.
  void updateStatisticsTexts();
  // While its recording runs the track is drawn in the recording style (the
  // track manager's recording track, which the recorder names), or in the
  // style's highlight colour while highlighted.
  void setRecording(bool recording);
  void updateRelevancy(DynamicRegion* activeRegion);
  void updateDesiredRegion(DynamicRegions* regions);
  // Appends every sample, over all segments, as one segment of `track`.
  void exportTo(GpxTrackExport track) const;

  void appendLineEntries(std::vector<std::array<float, 3>>& entries) const override;

  static QString getDurationString(float seconds);
  static QString getDistanceString(float metres, bool elevation);
  static QString getSpeedString(float metresPerSecond);

  Q_INVOKABLE bool isRelevantRegion(qmlbridge::DynamicRegion* region) const;

public slots:
  void flyTo() { emit flyToTriggered(this); }
  QString exportToGpx() const;
  void setProbableRegion(qmlbridge::DynamicRegions* regions);
  void updateGeometry(const QVariant& points);
  void markModified();

signals:
  void nameChanged();
  void typeChanged();
  void typeChanged(qmlbridge::Track* track);
  void commentChanged();
  void enabledChanged();
  void samplingDistanceChanged();
  void relevantChanged();
  void desiredRegionChanged();
  void statisticsStringsChanged();
  void highlightChanged();
  void relevantRegionsChanged();
  void flyToTriggered(qmlbridge::Track* track);
  // The track's drawn lines were made anew (not emitted when they go).
  void renderableIdsChanged();

private:
  // What the statistics texts are made from, as the service gave it.
  struct Figures {
    bool empty = true;
    bool timed = false;
    bool noHeights = false;
    bool profileFromTerrain = false;
    float duration = 0, length = 0, down = 0, up = 0, highest = 0, lowest = 0, maxSpeed = 0, averageSpeed = 0;
  };
  const Figures& figures() const;
  // Every sample of the track in order, read in a few passes.
  template <typename Visit>
  void forEachSample(Visit visit) const;

  void switchRenderingOn();
  void switchRenderingOff();

  TrackManagerAPI* m_service;
  bool m_recording = false;
  const int m_trackId;
  std::string m_name;
  TrackType* m_type;
  TrackOrigin* m_origin;
  QDateTime m_creationTime;
  std::string m_comment;
  bool m_enabled;
  bool m_relevant = false;
  // Guarded: the region list may release its regions first.
  QPointer<DynamicRegion> m_desiredRegion;
  // Made when first asked for (the accessors are const for QML).
  mutable std::optional<Figures> m_figures;
  mutable std::optional<QStringList> m_statistics;
  bool m_highlight = false;
  std::vector<unsigned> m_containingRegions;
  std::vector<std::uint64_t> m_renderableIds;
  WrapContainer<std::vector<DynamicRegion*>> m_relevantRegions;
};

} // namespace qmlbridge
