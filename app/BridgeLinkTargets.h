#pragma once
// The links' targets over the viewer's bridge objects: the dynamic regions
// and the community account, which is also the track manager. Either may be
// missing (a viewer going, or a test's viewer): its calls then do nothing.
//
// Threads: the GUI thread only.

#include "app/ViewerLinks.h"

#include <QPointer>

namespace qmlbridge {
class Community;
class DynamicRegions;
} // namespace qmlbridge

class BridgeLinkTargets : public ViewerLinkTargets {
public:
  BridgeLinkTargets(qmlbridge::DynamicRegions* regions, qmlbridge::Community* community);

  bool communityWorking() const override;
  void activateRegionByInternalName(const QString& name) override;
  void logIn(const QString& token) override;
  void logInFromSession(const QString& sessionId, const QString& sessionName) override;
  std::unique_ptr<LinkedTrack> trackByNodeId(const QString& nodeId) override;

private:
  QPointer<qmlbridge::DynamicRegions> m_regions;
  QPointer<qmlbridge::Community> m_community;
};
