/*
 * Passes link requests on to the bridge's regions and community objects, each held by a guarded
 * pointer that is tested before use. A track found by its node id comes back in a wrapper that
 * guards its pointer too, so a caller may keep the wrapper after the track is destroyed.
 */
#include "app/BridgeLinkTargets.h"

#include "bridge/community/Community.h"
#include "bridge/regions/DynamicRegion.h"
#include "bridge/regions/DynamicRegions.h"
#include "bridge/tracks/Track.h"

namespace {

// Guarded: an operation may hold it while the track goes.
class BridgeLinkedTrack : public LinkedTrack {
public:
  explicit BridgeLinkedTrack(qmlbridge::Track* track) : m_track(track) {}
  QObject* object() const override { return m_track.data(); }
  bool relevant() const override { return m_track && m_track->relevant(); }
  void activateDesiredRegion() override {
    // A null region means that the track is gone or has no desired region; both end here without
    // action.
    if (qmlbridge::DynamicRegion* region = m_track ? m_track->desiredRegion() : nullptr)
      region->activate();
  }
  void flyTo() override {
    if (m_track)
      m_track->flyTo();
  }

private:
  QPointer<qmlbridge::Track> m_track;
};

} // namespace

BridgeLinkTargets::BridgeLinkTargets(qmlbridge::DynamicRegions* regions, qmlbridge::Community* community)
    : m_regions(regions), m_community(community) {}

bool BridgeLinkTargets::communityWorking() const { return m_community && m_community->working(); }

void BridgeLinkTargets::activateRegionByInternalName(const QString& name) {
  if (m_regions)
    m_regions->activateByInternalName(name);
}

void BridgeLinkTargets::logIn(const QString& token) {
  if (m_community)
    m_community->logIn(token);
}

void BridgeLinkTargets::logInFromSession(const QString& sessionId, const QString& sessionName) {
  if (m_community)
    m_community->logInFromSession(sessionId, sessionName);
}

std::unique_ptr<LinkedTrack> BridgeLinkTargets::trackByNodeId(const QString& nodeId) {
  qmlbridge::Track* track = m_community ? m_community->resolveTrackByNodeId(nodeId) : nullptr;
  if (!track)
    return nullptr;
  // The caller owns the wrapper but not the track, and the wrapper starts out with a live one.
  return std::make_unique<BridgeLinkedTrack>(track);
}
