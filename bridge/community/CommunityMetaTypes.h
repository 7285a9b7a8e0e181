#pragma once
// The engine records that travel in queued signals and variants of the
// community types.

#include "engine/server/LiveTracking.h"

#include <QMetaType>

Q_DECLARE_METATYPE(server_communication::Group)

namespace qmlbridge {

// Registers them under their full names; any thread, any number of times.
void registerCommunityMetaTypes();

} // namespace qmlbridge
