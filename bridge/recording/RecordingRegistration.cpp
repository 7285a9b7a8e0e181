/*
 * Exposes TrackRecorder to QML as an instantiable type, under whatever module the passed
 * registration describes.
 */
#include "bridge/recording/RecordingRegistration.h"

#include "bridge/core/Registration.h"
#include "bridge/recording/TrackRecorder.h"

namespace qmlbridge {

void registerRecordingTypes(const QmlRegistration& registration) {
  registration.registerType<TrackRecorder>("TrackRecorder");
}

} // namespace qmlbridge
