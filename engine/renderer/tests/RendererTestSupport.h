#pragma once
// The renderer service started the way the engine starts it: every service
// it needs from its real provider over a dataset configuration the test
// writes, the display information published by the test, and an offscreen
// GL context on the test's thread as the render thread.

#include "engine/foundation/config/ConfigurationAPIProvider.h"
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemParameters.h"
#include "engine/foundation/framework/SubsystemProvider.h"
#include "engine/foundation/services/DisplayInformationAPI.h"
#include "engine/foundation/services/InstanceAPIProvider.h"
#include "engine/foundation/util/NdCrypt.h"
#include "engine/geodata/datasets/TerrainDatasetInterface.h"
#include "engine/geodata/geo/RenderSpaceTransform.h"
#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/geodata/geo/GeographyAPIProvider.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/navigation/NavigationModeNavigationProvider.h"
#include "engine/navigation/collision/LegacyCollisionAPIProvider.h"
#include "engine/regions/FileSystemAssetLoader.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "engine/renderer/RenderStageKorvaneRenderer.h"
#include "engine/renderer/RenderStageKorvaneRendererProvider.h"
#include "engine/renderer/tests/MassifCamera.h"
#include "engine/terrain/stage/Terrain.h"
#include "engine/tracks/GeoProcessingProvider.h"
#include "tests/support/Providers.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem.hpp>

#include <cmath>

#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

namespace renderertest {

constexpr int kWidth = 256;
constexpr int kHeight = 192;

// The keys every test configuration starts with; the sample region's own
// configuration (its iso ground) follows.
inline std::string sampleConfiguration(const std::string& extra) {
  std::ifstream sample(std::string(KORVANE_SAMPLE_DIR) + "/blanca.ini");
  std::stringstream text;
  text << "PACKAGENAME=korvane-test\n"
       << "IMAGE_DIR=" << KORVANE_STAGE_IMAGE_DIR << "\n"
       << "SKYBOX_IMAGE_0=skybox_summer_dn.png\nSKYBOX_IMAGE_1=skybox_summer_up.png\n"
       << "SKYBOX_IMAGE_2=skybox_summer_ft.png\nSKYBOX_IMAGE_3=skybox_summer_bk.png\n"
       << "SKYBOX_IMAGE_4=skybox_summer_lf.png\nSKYBOX_IMAGE_5=skybox_summer_rt.png\n"
       << extra;
  // The builder's file names its own package, terrain and pictures for a
  // program that opens it alone; here the test's keys above name them.
  static const std::regex own("^(PACKAGENAME|DISPLAY_NAME|TERRAIN_NAME_[0-9]+|IMAGE_DIR) *=.*");
  for (std::string line; std::getline(sample, line);)
    if (!std::regex_match(line, own))
      text << line << "\n";
  return text.str();
}

// Looking north-east over the massif.
inline Camera massifCamera(const Terrain& terrain) { return massifCamera(terrain, kWidth, kHeight); }

// An engine start of the test's own (see testsupport::Providers).
class Engine {
public:
  // `configuration`: the whole dataset configuration text; `more` adds the
  // providers of further services to the start.
  explicit Engine(const std::string& configuration, bool connectionsAllowed = false, float dpi = 160,
                  const std::function<void(testsupport::Providers&)>& more = {}) {
    ndCrypt::enableEncryption();
    const boost::filesystem::path config = env.dir().write("dataset/config.ini", configuration);
    context = std::make_unique<korvaneGL::OffscreenGLContext>(kWidth, kHeight);
    display = std::make_shared<DisplayInformationAPI>(kWidth, kHeight, DisplayInformationAPI::Upright,
                                                      connectionsAllowed, nullptr);
    display->setDPI(dpi, dpi);
    providers.add<InstanceAPIProvider<DisplayInformationAPI>>("DisplayInformationAPI", "vanilla", display);
    providers.add<ConfigurationAPIProvider>();
    providers.add<GeographyAPIProvider>();
    providers.add<LegacyCollisionAPIProvider>();
    providers.add<GeoProcessingProvider>();
    providers.add<FileSystemAssetLoaderProvider>();
    providers.add<NavigationModeNavigationProvider>();
    providers.add<RenderStageKorvaneRendererProvider>();
    if (more)
      more(providers);
    manager = providers.createSubsystemManager();
    SubsystemParameters parameters;
    // The sample's own relative folders (TERRAIN_DIR ".") start there.
    parameters.basePath = KORVANE_SAMPLE_DIR;
    parameters.configPath = config.string();
    manager->setParameters(parameters);
    started = manager->startupSubsystem("KorvaneRendererAPI");
    if (started) {
      api = manager->leaseAPI<KorvaneRendererAPI>();
      renderer = std::dynamic_pointer_cast<RenderStageKorvaneRenderer>(api);
      navigation = manager->leaseAPI<NavigationAPI>();
    }
  }
  ~Engine() {
    if (renderer && context->valid())
      renderer->deinitializeGLContext();
    renderer.reset();
    api.reset();
    RenderManager::destroyInstance();
  }
  std::string lastError() const {
    auto subsystem = manager->getSubsystem("KorvaneRendererAPI");
    return subsystem ? subsystem->getLastError() : std::string();
  }

  testsupport::TestEnvironment env;
  std::unique_ptr<korvaneGL::OffscreenGLContext> context;
  std::shared_ptr<DisplayInformationAPI> display;
  // Go after the test's references: the services started are then held by
  // their providers only, and checked for leaks when those go.
  testsupport::Providers providers;
  std::unique_ptr<SubsystemManager> manager;
  bool started = false;
  std::shared_ptr<KorvaneRendererAPI> api;
  std::shared_ptr<RenderStageKorvaneRenderer> renderer;
  std::shared_ptr<NavigationAPI> navigation;
};

} // namespace renderertest
