/*
 * Registers the live-tracking group record with Qt's meta-type system.
 */
#include "bridge/community/CommunityMetaTypes.h"

namespace qmlbridge {

void registerCommunityMetaTypes() { qRegisterMetaType<server_communication::Group>("server_communication::Group"); }

} // namespace qmlbridge
