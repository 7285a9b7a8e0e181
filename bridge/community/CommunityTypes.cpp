/*
 * Makes the community and live-tracking classes known to QML, after the meta types that their
 * signals and queued calls carry.
 */
#include "bridge/community/CommunityTypes.h"

#include "bridge/community/Community.h"
#include "bridge/community/CommunityMetaTypes.h"
#include "bridge/community/MultiLiveTracking.h"
#include "bridge/community/MultiLiveTrackingGroup.h"
#include "bridge/community/MultiLiveTrackingUser.h"
#include "bridge/core/Registration.h"

namespace qmlbridge {

void registerCommunityTypes(const QmlRegistration& registration) {
  // Community's constructor registers the same type; Qt accepts the repetition, so neither place
  // depends on the other having run.
  qRegisterMetaType<qmlbridge::Community::RegistrationError>("qmlbridge::Community::RegistrationError");
  registerCommunityMetaTypes();
  registerUncreatableType<Community>(registration, "Community");
  registration.registerType<MultiLiveTracking>("MultiLiveTracking");
  registerUncreatableType<MultiLiveTrackingGroup>(registration, "MultiLiveTrackingGroup");
  registerUncreatableType<MultiLiveTrackingUser>(registration, "MultiLiveTrackingUser");
}

} // namespace qmlbridge
