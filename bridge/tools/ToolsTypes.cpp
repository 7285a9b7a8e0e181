#include "bridge/tools/ToolsTypes.h"

#include "app/common/QmlRegistration.h"
#include "bridge/tools/LineOfSightCheck.h"
#include "bridge/tools/PointSampler.h"

namespace qmlbridge {

void registerToolsTypes(const QmlRegistration& registration) {
  registration.registerType<LineOfSightCheck>("LineOfSightCheck");
  registration.registerType<PointSampler>("PointSampler");
}

} // namespace qmlbridge
