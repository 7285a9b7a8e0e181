/*
 * Keeps one group's name, members and tracks in step with the service and announces the changes to
 * its listeners. A live group is fed through processUpdateGroup, which unpacks the payload for
 * processUpdate; a session is filled by updateFromTracks from its stored tracks. Leaving and
 * refreshing are passed on to the live-tracking object, which is held as a plain pointer and used
 * unchecked, so it must still exist whenever these calls run.
 */
#include "bridge/community/MultiLiveTrackingGroup.h"

#include "bridge/community/CommunityMetaTypes.h"
#include "bridge/community/MultiLiveTracking.h"
#include "bridge/community/MultiLiveTrackingUser.h"
#include "bridge/core/BridgeViewer.h"
#include "bridge/tracks/Track.h"
#include "bridge/tracks/TrackManager.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/regions/DynamicRegionsAPI.h"
#include "engine/server/LiveTracking.h"
#include "engine/tracks/TrackManagerAPI.h"

#include <QLocale>

#include <algorithm>
#include <stdexcept>

namespace qmlbridge {

MultiLiveTrackingGroup::MultiLiveTrackingGroup(MultiLiveTracking* tracking, std::uint32_t gid, QObject* parent)
    : QObject(parent), m_tracking(tracking), m_gid(gid), m_name(tr("Gruppe #%1").arg(gid)),
      m_tracks(new TrackGroup(this)) {
  m_users.changed = [this] { emit usersChanged(); };
}

QString MultiLiveTrackingGroup::ownerName() const {
  for (MultiLiveTrackingUser* user : m_users.items)
    if (user->owner())
      return user->userName();
  return QStringLiteral("<unbekannt>");
}

// Both setters ignore a value they already hold, so repeating this call signals nothing.
void MultiLiveTrackingGroup::disableUserTrackDisplay() {
  for (MultiLiveTrackingUser* user : m_users.items) {
    user->setDisplayMarker(false);
    user->setDisplayTrack(false);
  }
}

void MultiLiveTrackingGroup::leave() { m_tracking->leaveGroup(this); }

void MultiLiveTrackingGroup::update() { m_tracking->updateGroup(this); }

void MultiLiveTrackingGroup::updateFromTracks() {
  TrackManagerAPI* service = m_tracking->trackManager();
  BridgeViewer* viewer = m_tracking->viewer();
  TrackManager* manager = viewer ? viewer->trackManager() : nullptr;
  if (!service || !viewer || !viewer->heldKorvaneApplication())
    return;
  DynamicRegionsAPI* regions = nullptr;
  // A runtime error from the getter counts as having no regions service: the pointer stays null
  // and no track is added.
  try {
    regions = viewer->heldKorvaneApplication()->getDynamicRegionsAPI();
  } catch (const std::runtime_error&) {
  }
  if (!regions)
    return;
  QDateTime earliest;
  for (int id : service->getMultiLiveTrackingSession(m_gid)) {
    if (!service->trackExists(id))
      continue;
    auto* track = new Track(*service, id, *regions, manager, this);
    if (manager)
      connect(track, &Track::flyToTriggered, manager, &TrackManager::flyTo);
    m_tracks->addTrack(track);
    const QDateTime created = track->creationTime();
    // Undated tracks are listed but don't count for the name: with tracks from 10:00, from 08:00
    // and one undated, this ends at 08:00.
    if (created.isValid() && (!earliest.isValid() || created < earliest))
      earliest = created;
  }
  if (m_tracks->count() == 0 || !earliest.isValid())
    return;
  // The day is the local one: 23:30 UTC on 4 May gives 5 May in a zone two hours ahead.
  m_name = tr("Einsatz vom %1").arg(QLocale().toString(earliest.toLocalTime().date(), QLocale::LongFormat));
  emit metaDataChanged();
}

void MultiLiveTrackingGroup::processUpdateGroup(QVariant payload) {
  if (!payload.canConvert<server_communication::Group>())
    return;
  processUpdate(payload.value<server_communication::Group>());
}

// Members are matched by uid and their objects reused, so display switches and the last position
// survive a refresh. With 3 and 7 held and 3 and 9 arriving, 3 is only updated, 9 is created and 7
// removed.
void MultiLiveTrackingGroup::processUpdate(const server_communication::Group& group) {
  const QString name = QString::fromStdString(group.name);
  const bool renamed = name != m_name;
  if (renamed)
    m_name = name;
  bool membersChanged = false;
  // The members map is ordered by uid.
  for (const auto& member : group.members) {
    auto it = std::find_if(m_users.items.begin(), m_users.items.end(),
                           [&](MultiLiveTrackingUser* user) { return user->uid() == member.first; });
    MultiLiveTrackingUser* user = it == m_users.items.end() ? nullptr : *it;
    if (!user) {
      user = new MultiLiveTrackingUser(m_tracking, member.first, this);
      m_users.items.push_back(user);
      membersChanged = true;
    }
    user->updateStatus(member.second);
  }
  // Runs from the end, so an erase shifts only entries already checked; testing before the
  // decrement keeps the unsigned index from wrapping inside the loop.
  for (std::size_t i = m_users.items.size(); i-- > 0;) {
    MultiLiveTrackingUser* user = m_users.items[i];
    if (group.members.count(user->uid()))
      continue;
    m_users.items.erase(m_users.items.begin() + static_cast<std::ptrdiff_t>(i));
    // Deletion waits for the event loop, as a caller further up the stack may still be using the
    // object.
    user->deleteLater();
    membersChanged = true;
  }
  // Signalled after both loops, so listeners read the finished list.
  if (renamed)
    emit metaDataChanged();
  if (membersChanged)
    emit usersChanged();
}

} // namespace qmlbridge
