/*
 * Registers the track classes with the QML registration passed in, each under its own class name.
 * The session data goes through registerType, the others through registerUncreatableType.
 */
#include "bridge/tracks/TrackRegistration.h"

#include "bridge/core/Registration.h"
#include "bridge/tracks/Track.h"
#include "bridge/tracks/TrackGroup.h"
#include "bridge/tracks/TrackKeyObjects.h"
#include "bridge/tracks/TrackManager.h"
#include "bridge/tracks/TrackSessionData.h"
#include "bridge/tracks/TrackTreeNode.h"

namespace qmlbridge {

void registerTrackTypes(const QmlRegistration& registration) {
  registerUncreatableType<Track>(registration, "Track");
  registerUncreatableType<TrackOrigin>(registration, "TrackOrigin");
  registerUncreatableType<TrackType>(registration, "TrackType");
  registerUncreatableType<TrackGroup>(registration, "TrackGroup");
  registerUncreatableType<TrackTreeNode>(registration, "TrackTreeNode");
  registerUncreatableType<TrackManager>(registration, "TrackManager");
  // The constructor's only parameter has a default, so an object can be built without arguments,
  // as QML needs for a type it creates itself.
  registration.registerType<TrackSessionData>("TrackSessionData");
}

} // namespace qmlbridge
