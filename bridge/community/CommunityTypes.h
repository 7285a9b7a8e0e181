#pragma once
// The QML types of the community account and of multi live tracking.

class QmlRegistration;

namespace qmlbridge {

// "Community", "MultiLiveTrackingGroup" and "MultiLiveTrackingUser" may be
// named but not created; "MultiLiveTracking" is creatable.
void registerCommunityTypes(const QmlRegistration& registration);

} // namespace qmlbridge
