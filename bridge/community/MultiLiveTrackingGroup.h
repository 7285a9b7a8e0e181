#pragma once
// One live-tracking group: the current group, a pending invitation or a
// stored session. Its members follow the service's view of the group; a
// session group lists the session's stored tracks.
//
// Threads: made on the live-tracking object's worker thread or the GUI
// thread, used on the GUI thread only.

#include "bridge/core/WrapContainer.h"
#include "bridge/tracks/TrackGroup.h"

#include <QObject>
#include <QQmlListProperty>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <vector>

namespace server_communication {
struct Group;
}

namespace qmlbridge {

class MultiLiveTracking;
class MultiLiveTrackingUser;

class MultiLiveTrackingGroup : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name NOTIFY metaDataChanged)
  Q_PROPERTY(QString ownerName READ ownerName NOTIFY usersChanged)
  Q_PROPERTY(QQmlListProperty<qmlbridge::MultiLiveTrackingUser> users READ users NOTIFY usersChanged)
  Q_PROPERTY(qmlbridge::TrackGroup* tracks READ tracks NOTIFY tracksChanged)
public:
  MultiLiveTrackingGroup(MultiLiveTracking* tracking, std::uint32_t gid, QObject* parent = nullptr);

  std::uint32_t gid() const { return m_gid; }
  QString name() const { return m_name; }
  QString ownerName() const;
  QQmlListProperty<MultiLiveTrackingUser> users() { return m_users.readOnlyProperty(); }
  const std::vector<MultiLiveTrackingUser*>& members() const { return m_users.items; }
  TrackGroup* tracks() const { return m_tracks; }

  // Switches every member's marker and live track off.
  void disableUserTrackDisplay();
  // Takes over the service's name and members (in uid order).
  void processUpdate(const server_communication::Group& group);

signals:
  void metaDataChanged();
  void usersChanged();
  void tracksChanged();

public slots:
  void leave();
  void update();
  // A session group: one track object per stored track of the session, and
  // the name of the day it began.
  void updateFromTracks();

private slots:
  // An invalid payload is a refresh the server refused: the group stays as
  // it is.
  void processUpdateGroup(QVariant payload);

private:
  MultiLiveTracking* const m_tracking;
  const std::uint32_t m_gid;
  QString m_name;
  WrapContainer<std::vector<MultiLiveTrackingUser*>> m_users{this};
  TrackGroup* const m_tracks;
};

} // namespace qmlbridge
