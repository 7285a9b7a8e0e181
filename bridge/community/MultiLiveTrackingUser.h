#pragma once
// One member of a live-tracking group: membership flags as the service
// reports them, whether the member's marker and live track are shown, the
// track's colour and the age of the last position, refreshed every second.
//
// Threads: the GUI thread only. The member reads the track manager service
// and the live-tracking client through its owner, and does nothing with
// them while live tracking is not available there.

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>

namespace server_communication {
struct GroupMembership;
}

namespace qmlbridge {

class MultiLiveTracking;

class MultiLiveTrackingUser : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString userName READ userName CONSTANT)
  Q_PROPERTY(bool accepted READ accepted NOTIFY statusChanged)
  Q_PROPERTY(bool owner READ owner NOTIFY statusChanged)
  Q_PROPERTY(bool active READ active NOTIFY statusChanged)
  Q_PROPERTY(bool displayMarker READ displayMarker WRITE setDisplayMarker NOTIFY displayMarkerChanged)
  Q_PROPERTY(bool displayTrack READ displayTrack WRITE setDisplayTrack NOTIFY displayTrackChanged)
  Q_PROPERTY(QColor color READ color NOTIFY colorChanged)
  Q_PROPERTY(QDateTime updateTime READ updateTime NOTIFY updateTimeChanged)
  Q_PROPERTY(QString updateTimeString READ updateTimeString NOTIFY updateTimeStringChanged)
  Q_PROPERTY(double freshness READ freshness NOTIFY freshnessChanged)
public:
  MultiLiveTrackingUser(MultiLiveTracking* tracking, std::uint32_t uid, QObject* parent);

  std::uint32_t uid() const { return m_uid; }
  QString userName() const { return m_userName; }
  bool accepted() const { return m_accepted; }
  bool owner() const { return m_owner; }
  bool active() const { return m_active; }
  QDateTime lastStateChange() const { return m_lastStateChange; }
  bool displayMarker() const { return m_displayMarker; }
  void setDisplayMarker(bool value);
  bool displayTrack() const { return m_displayTrack; }
  void setDisplayTrack(bool value);
  QColor color() const { return m_color; }
  QDateTime updateTime() const { return m_updateTime; }
  QString updateTimeString() const { return m_updateTimeString; }
  double freshness() const { return m_freshness; }

  // A change of the flags stores the whole membership; its time alone not.
  void updateStatus(const server_communication::GroupMembership& membership);

signals:
  void statusChanged();
  void displayMarkerChanged();
  void displayTrackChanged();
  void colorChanged();
  void updateTimeChanged();
  void updateTimeStringChanged();
  void freshnessChanged();

public slots:
  void updateState();
  void flyToLastPosition();

private:
  void updateColor();
  void updateLastSample();
  void updateAge();

  MultiLiveTracking* const m_tracking;
  const std::uint32_t m_uid;
  QString m_userName;
  bool m_accepted = false;
  bool m_owner = false;
  bool m_active = false;
  QDateTime m_lastStateChange;
  bool m_displayMarker = true;
  bool m_displayTrack = true;
  QColor m_color;
  QDateTime m_updateTime;
  QString m_updateTimeString;
  double m_freshness = 0.0;
  bool m_hasPosition = false;
  float m_latitude = 0.0f;
  float m_longitude = 0.0f;
  QTimer m_timer;
};

} // namespace qmlbridge
