// The community steps of the viewer's test hooks: log in and out through the
// viewer's community, live tracking through a live-tracking object as a page
// would make it.

#include "app/testhooks/ViewerTestHooks.h"

#include "app/KorvaneViewer.h"
#include "bridge/community/Community.h"
#include "bridge/community/MultiLiveTracking.h"
#include "bridge/community/MultiLiveTrackingGroup.h"
#include "bridge/community/MultiLiveTrackingUser.h"
#include "bridge/tracks/TrackGroup.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/util/Log.h"
#include "engine/tracks/TrackManagerAPI.h"

#include <QTimer>

#include <iomanip>

// Masks a login step for the log. Skipping the six characters of "login:" and keeping the text up
// to the next colon turns "login:ann:pw" into "login:ann:...". Other steps come back unchanged.
QString ViewerTestHooks::withoutSecrets(const QString& step) {
  if (!step.startsWith("login:"))
    return step;
  return "login:" + step.mid(6).section(':', 0, 0) + ":...";
}

// Polls instead of blocking, so the GUI thread's event loop keeps running while `done` is awaited.
// `done` is tested ahead of the time limit, so a condition that holds at the last tick still
// counts as success. Both functions are copied into the timer's handler and outlive this call, so
// whatever they capture must stay valid until `then` has run.
void ViewerTestHooks::whenDone(std::function<bool()> done, int timeoutMs, std::function<void(bool)> then) {
  auto* timer = new QTimer(this);
  const auto started = Clock::now();
  connect(timer, &QTimer::timeout, this, [=] {
    const bool ok = done();
    if (!ok && msSince(started) < timeoutMs)
      return;
    // Stopped first so that `then` runs once. The timer is inside its own signal here, hence
    // deleteLater rather than delete.
    timer->stop();
    timer->deleteLater();
    then(ok);
  });
  // The first test comes after 100 ms, not at once; the limit is checked on the same ticks, so it
  // can be overrun by about one interval.
  timer->start(100);
}

void ViewerTestHooks::logIn(const QString& arguments) {
  qmlbridge::Community* community = m_viewer->community();
  const QString name = arguments.section(':', 0, 0);
  // Takes everything after the first colon, so a password may hold colons itself: "ann:a:b" gives
  // "ann" and "a:b".
  const QString password = arguments.section(':', 1);
  if (!community) {
    LOG_INFO(0, "viewer test: no community to log in to");
    // Queued, so this step returns before finish() runs. The call goes by name, so finish must
    // stay a slot or invokable.
    QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
    return;
  }
  community->logIn(name, password);
  // An idle community alone is not enough: the wait also needs a login or an error text. The
  // callback ignores the flag and reads the state again, so a timeout is logged as a failed
  // log-in, possibly with an empty reason.
  whenDone([community] { return !community->working() && (community->loggedIn() || !community->errorString().isEmpty()); },
           30000, [this, community](bool) {
             if (community->loggedIn())
               LOG_INFO(0, "viewer test: logged in as " << community->userName().toStdString() << ", user id "
                                                        << community->getLoggedInUid());
             else
               LOG_INFO(0, "viewer test: log-in failed: " << community->errorString().toStdString());
             finish();
           });
}

void ViewerTestHooks::logOut() {
  qmlbridge::Community* community = m_viewer->community();
  if (!community) {
    QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
    return;
  }
  community->logOut();
  whenDone([community] { return !community->working() && !community->loggedIn(); }, 30000,
           [this, community](bool) {
             LOG_INFO(0, "viewer test: " << (community->loggedIn() ? "still logged in" : "logged out"));
             finish();
           });
}

// "on" creates the tracking object and the other words work on it, so they need an earlier "on".
// Branches that change the picture leave the step open for the next counted picture instead of
// calling finish().
void ViewerTestHooks::liveTracking(const QString& what) {
  if (what == "on") {
    m_tracking = std::make_unique<qmlbridge::MultiLiveTracking>();
    m_tracking->setViewer(m_viewer);
    m_tracking->setActive(true);
    qmlbridge::MultiLiveTracking* tracking = m_tracking.get();
    // Stays 0 without a community, and then only a member with uid 0 is taken for ourselves.
    const unsigned own = m_viewer->community() ? m_viewer->community()->getLoggedInUid() : 0;
    // A member other than ourselves whose position has come.
    auto located = [tracking, own]() -> qmlbridge::MultiLiveTrackingUser* {
      qmlbridge::MultiLiveTrackingGroup* group = tracking->currentGroup();
      if (!group)
        return nullptr;
      for (qmlbridge::MultiLiveTrackingUser* member : group->members())
        if (member->uid() != own && member->updateTime().isValid())
          return member;
      return nullptr;
    };
    whenDone([located] { return located() != nullptr; }, 60000, [this, located](bool found) {
      // Looked up afresh, since the wait hands over only a flag, not the member it found.
      qmlbridge::MultiLiveTrackingUser* member = located();
      if (!found || !member) {
        LOG_INFO(0, "viewer test: live tracking shows no member's position");
        finish();
        return;
      }
      GeodCoordT<float> at;
      const std::shared_ptr<KorvaneApplication> engine = m_viewer->getKorvaneApplication();
      TrackManagerAPI* service = engine ? engine->getTrackManagerAPI() : nullptr;
      if (service)
        service->getMultiLiveTrackingLastUpdate(member->uid(), at);
      LOG_INFO(0, "viewer test: live tracking member " << member->userName().toStdString() << " at "
                                                       << std::setprecision(9) << at.lat << " " << at.lon
                                                       << " colour " << member->color().name().toStdString()
                                                       << " in group '"
                                                       << m_tracking->currentGroup()->name().toStdString() << "'");
      // The marker is in the renderer's frame data now: the next refined
      // picture shows it.
      m_notBeforeMs = msSince(m_created);
      // Set after m_notBeforeMs, so a render thread that sees this stage also sees the new time
      // limit and does not count an older picture.
      m_stage = WaitingForPicture;
      m_viewer->update();
    });
  } else if (what == "end" && m_tracking) {
    qmlbridge::MultiLiveTracking* tracking = m_tracking.get();
    tracking->endSession();
    // On a timeout the totals are logged as they stand, so 0 sessions with 0 tracks is a possible
    // result.
    whenDone([tracking] { return !tracking->working() && !tracking->sessionGroups().empty(); }, 60000,
             [this, tracking](bool) {
               int tracks = 0;
               for (qmlbridge::MultiLiveTrackingGroup* session : tracking->sessionGroups())
                 tracks += session->tracks()->count();
               LOG_INFO(0, "viewer test: live tracking sessions " << tracking->sessionGroups().size()
                                                                  << " with " << tracks << " tracks");
               finish();
             });
  } else if (what == "markers-off" && m_tracking) {
    const unsigned own = m_viewer->community() ? m_viewer->community()->getLoggedInUid() : 0;
    int hidden = 0;
    if (qmlbridge::MultiLiveTrackingGroup* group = m_tracking->currentGroup())
      for (qmlbridge::MultiLiveTrackingUser* member : group->members())
        if (member->uid() != own) {
          member->setDisplayMarker(false);
          ++hidden;
        }
    // A count of 0 means no current group or no other members; the step still waits for a picture.
    LOG_INFO(0, "viewer test: live tracking markers hidden: " << hidden);
    m_notBeforeMs = msSince(m_created);
    m_stage = WaitingForPicture;
    m_viewer->update();
  } else if (what == "off" && m_tracking) {
    m_tracking->setActive(false);
    // With the pointer null again, a further "end", "markers-off" or "off" falls through to the
    // error branch until the next "on".
    m_tracking.reset();
    LOG_INFO(0, "viewer test: live tracking off");
    m_notBeforeMs = msSince(m_created);
    m_stage = WaitingForPicture;
    m_viewer->update();
  } else {
    // Reached by an unknown word and also by a known one that came without a tracking object. The
    // step still ends through finish().
    LOG_ERROR("viewer test: cannot do livetracking:" << what.toStdString());
    QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
  }
}
