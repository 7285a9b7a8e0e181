#include "engine/navigation/NavigationCameraView.h"

#include "engine/navigation/NavigationAPI.h"

#include <memory>

std::shared_ptr<const NavigationCameraView> NavigationAPI::getCameraView() {
  // Services without a published view answer through their locked getters.
  const Camera camera = getCamera();
  const float heading = getHeading();
  return std::make_shared<const NavigationCameraView>(camera, heading, false);
}

bool NavigationAPI::takeCameraChange() { return hasCameraChanged(true); }
