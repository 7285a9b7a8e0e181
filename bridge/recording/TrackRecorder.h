#pragma once
// The record button's service: start() makes a new track of the user's
// own and feeds it every position of the position source until stop().
// The positions also move the user's marker on the map. Samples pass the
// track manager's filter of implausible fixes when the source tells their
// accuracy (without one the filter could never accept a second sample); the
// track is stored at the end, so nothing recorded since the manager's last
// store is lost. A recording that ends without a single sample leaves no
// track behind: its empty track is removed rather than stored. A source
// that reports an error before the first position ends the recording with
// a message saying so; one that sends nothing for the no-position time is
// reported in the message while the recording waits on.
//
// The source is the system's default one unless the process installed a
// factory of its own (setSourceFactory). A recording ends by itself when
// its track is removed or the dataset goes.
//
// Threads: the GUI thread only.

#include "bridge/tracks/Track.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QGeoPositionInfo;
class QGeoPositionInfoSource;
class QTimer;
class TrackManagerAPI;

namespace qmlbridge {

class BridgeViewer;
class TrackManager;

class TrackRecorder : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* viewer READ viewer WRITE setViewer NOTIFY viewerChanged)
  Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
  Q_PROPERTY(qmlbridge::Track* track READ track NOTIFY trackChanged)
  Q_PROPERTY(int positionCount READ positionCount NOTIFY positionCountChanged)
  Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
  // Makes the position source (parent: the recorder); may return null.
  using SourceFactory = std::function<QGeoPositionInfoSource*(QObject* parent)>;
  // For every recorder made from now on; an empty factory brings the
  // system's default source back.
  static void setSourceFactory(SourceFactory factory);
  // How long a recording waits for its first position before it says the
  // source sends none yet; 0 never says so.
  static void setNoPositionTimeout(int milliseconds);

  explicit TrackRecorder(QObject* parent = nullptr);
  ~TrackRecorder() override;

  QObject* viewer() const { return m_viewerObject.data(); }
  void setViewer(QObject* viewer);
  bool recording() const { return m_recording; }
  // The track being recorded, or the one recorded last.
  Track* track() const { return m_track.data(); }
  // Positions received since the recording started.
  int positionCount() const { return m_positionCount; }
  // Why the last start failed or the recording ended by itself; else empty.
  QString message() const { return m_message; }

public slots:
  // False, with a message, without a dataset or position source.
  bool start();
  void stop();

signals:
  void viewerChanged();
  void recordingChanged();
  void trackChanged();
  void positionCountChanged();
  void messageChanged();

private slots:
  void processPosition(const QGeoPositionInfo& position);
  void processSourceError();
  void processDatasetReady();
  // Ends the recording while the track manager can still store it.
  void processDatasetLeaving();
  void processNoPosition();

private:
  BridgeViewer* bridgeViewer() const;
  TrackManager* trackManager() const;
  TrackManagerAPI* service() const;
  QGeoPositionInfoSource* source();
  void setMessage(const QString& message);
  // Ends the recording; stores the track when the service still has it.
  void finish(const QString& message);
  void requestRepaint() const;

  QPointer<QObject> m_viewerObject;
  QGeoPositionInfoSource* m_source = nullptr;
  QTimer* m_noPosition = nullptr;
  QPointer<Track> m_track;
  int m_trackId = -1;
  bool m_recording = false;
  // The next accepted position begins a segment.
  bool m_newSegment = false;
  int m_positionCount = 0;
  QString m_message;
};

} // namespace qmlbridge
