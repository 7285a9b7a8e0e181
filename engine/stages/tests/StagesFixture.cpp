/*
 * Gives the stage tests their images, GL context and cameras. The first RecordingAssetLoader
 * starts the asset loader service over a temporary dataset, and later ones share that service and
 * its image folder. Test images are encoded as PNG files into the folder, and image loads are
 * noted in the loader's own journal before they go on to the service. GLFixture pairs an offscreen
 * context with the render manager and takes them down in the opposite order. The free functions
 * build a ready camera and turn local metres into world positions.
 */
#include "engine/stages/tests/StagesFixture.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemProvider.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/image/ImageBuffer.h"
#include "engine/image/ImageCodec.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace stagetest {

namespace {

// The configuration and asset loader services of the process, started the
// way the engine starts them.
class AssetServices {
public:
  // The extra settings come after the fixed lines, in the same INI text. The dataset folders are
  // made before the configuration that points at them.
  explicit AssetServices(const std::string& settings) {
    auto store = std::make_unique<INIFile>();
    std::istringstream text("PACKAGENAME=org.example.viewer\n"
                            "REGISTRY_APPNAME=StageTests\n"
                            "NETWORK/DISKCACHE_PATH=stages\n" +
                            settings);
    store->loadINI(text);
    const boost::filesystem::path base = m_env.dir() / "dataset";
    boost::filesystem::create_directories(base / "images");
    // Must be set before the asset loader is started: createAPIInstance hands out whatever this
    // holds, which until now is null.
    m_configurationProvider.service = std::make_shared<ConfigurationAPI>(store.release(), base, false);
    imageFolder = (base / "images").string();
    m_manager = SubsystemProvider::createSubsystemManager();
    if (!m_manager->startupSubsystem("AssetLoaderAPI"))
      throw std::runtime_error("the asset loader service did not start");
    loader = m_manager->leaseAPI<AssetLoaderAPI>();
  }

  std::shared_ptr<AssetLoaderAPI> loader;
  std::string imageFolder;

private:
  // Offers the configuration prepared above under the service's usual name instead of making one,
  // so requests all get the same object.
  struct ConfigurationProvider : SubsystemAPIProvider<ConfigurationAPI> {
    ConfigurationProvider() : SubsystemAPIProvider<ConfigurationAPI>("ConfigurationAPI", "test") {}
    bool createAPIInstance(std::shared_ptr<Subsystem>, std::shared_ptr<ConfigurationAPI>& out) override {
      out = service;
      return true;
    }
    std::shared_ptr<ConfigurationAPI> service;
  };

  // Destroyed in reverse order: the manager, then the provider it draws on, and last the
  // environment whose directory holds the dataset.
  testsupport::TestEnvironment m_env;
  ConfigurationProvider m_configurationProvider;
  std::unique_ptr<SubsystemManager> m_manager;
};

AssetServices& assetServices(const std::string& settings) {
  // Registered first, so the provider outlives the services below.
  registerAssetLoaderAPIProviders();
  // Built by the first call only, so later settings have no effect. If the constructor throws, the
  // static stays unbuilt and the next call tries again.
  static AssetServices services(settings);
  return services;
}

} // namespace

RecordingAssetLoader::RecordingAssetLoader(const std::string& settings) {
  AssetServices& services = assetServices(settings);
  m_service = services.loader;
  m_imageFolder = services.imageFolder;
  // What earlier cases of the process left there goes.
  namespace fs = boost::filesystem;
  // The folder is shared, so making a second loader also deletes the files of one still in use.
  for (const fs::directory_entry& entry : fs::directory_iterator(m_imageFolder))
    fs::remove_all(entry.path());
}

void RecordingAssetLoader::addFiles(const std::string& folder) {
  namespace fs = boost::filesystem;
  // Subfolders are skipped, and a file of the same name is replaced.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    if (fs::is_regular_file(entry.path()))
      fs::copy_file(entry.path(), fs::path(m_imageFolder) / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
}

void RecordingAssetLoader::addSolid(const std::string& name, Colour colour, unsigned size) {
  writeImage(name, size, {colour, colour, colour, colour});
}

void RecordingAssetLoader::addQuadrants(const std::string& name, const std::array<Colour, 4>& quadrants) {
  // Two pixels a side, so each quadrant is a single pixel.
  writeImage(name, 2, quadrants);
}

void RecordingAssetLoader::remove(const std::string& name) {
  // Removing a file that does not exist is not an error.
  boost::filesystem::remove(boost::filesystem::path(m_imageFolder) / name);
}

void RecordingAssetLoader::writeImage(const std::string& name, unsigned n, const std::array<Colour, 4>& quadrants) {
  ImageBuffer image;
  image.init(n, n, STORAGE_I8888);
  for (unsigned y = 0; y < n; ++y)
    for (unsigned x = 0; x < n; ++x) {
      // Row 0 is the top. With n = 4, pixel x 3, y 1 gives 0 + 1, the top right. With n = 1 both
      // halves begin at 0, so the pixel takes quadrant 3.
      const int quadrant = (y >= n / 2 ? 2 : 0) + (x >= n / 2 ? 1 : 0);
      for (int c = 0; c < 4; ++c)
        image.pixels()[4 * (y * n + x) + c] = quadrants[quadrant][c];
    }
  // Twice the raw size of 4 * n * n bytes, plus 4096 for what the format adds: 4224 bytes for n =
  // 4.
  std::vector<char> bytes(4096 + 8 * n * n);
  ImageCodec codec;
  codec.setImageBuffer(&image);
  codec.setStreamFormat(ImageCodec::IMAGE_PNG);
  codec.setStreamBuffer(bytes.data(), static_cast<unsigned>(bytes.size()));
  // A failure here leaves only this function: the test is marked failed, but the caller runs on
  // without the file.
  ASSERT_TRUE(codec.encode()) << name;
  std::ofstream out((boost::filesystem::path(m_imageFolder) / name).string(), std::ios::binary);
  out.write(bytes.data(), codec.getStreamLength());
  ASSERT_TRUE(out.good()) << name;
}

bool RecordingAssetLoader::loadAsset(const std::string& name, char*& data, unsigned& size) const {
  // Not noted in the journal, which covers images only.
  return m_service->loadAsset(name, data, size);
}

bool RecordingAssetLoader::loadImage(const std::string& name, ImageBuffer*& image) const {
  {
    // The lock covers the journal alone, so a slow load does not hold up other threads. Noting the
    // name first means failed loads are listed as well.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loads.push_back(name);
  }
  return m_service->loadImage(name, image);
}

std::vector<std::string> RecordingAssetLoader::loads() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_loads;
}

void GLFixture::makeContext(int width, int height) {
  context = std::make_unique<korvaneGL::OffscreenGLContext>(width, height);
  // A failed assertion returns from makeContext only, so a SetUp that calls it still goes on.
  ASSERT_TRUE(context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
  manager = RenderManager::instance();
  ASSERT_NE(manager, nullptr);
  clear(0, 0, 0);
}

void GLFixture::TearDown() {
  if (context) {
    // The manager goes first, while there is still a context for GL calls. Tests that made no
    // context skip both.
    RenderManager::destroyInstance();
    context.reset();
  }
}

void GLFixture::clear(float r, float g, float b) {
  auto& gl = korvaneGL::gl();
  gl.ClearColor(r, g, b, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

testsupport::Rgba GLFixture::pixel(int x, int y) const { return context->pixel(x, y); }

int GLFixture::countPixels(const std::function<bool(const testsupport::Rgba&)>& test) const {
  const std::vector<unsigned char> frame = testsupport::readFrame(*context);
  int count = 0;
  // Four bytes a pixel; the i + 3 bound keeps an incomplete last group from being read.
  for (std::size_t i = 0; i + 3 < frame.size(); i += 4)
    if (test({frame[i], frame[i + 1], frame[i + 2], frame[i + 3]}))
      ++count;
  return count;
}

Camera lookingAt(int width, int height, const Vector3<double>& eye, const Vector3<double>& target,
                 const Vector3<double>& up, double fov) {
  Camera camera;
  camera.setResolution(width, height, 0, 0, 1.0);
  camera.setFoV(fov);
  camera.setDistanceRange(1, 1e6);
  camera.setLookAt(eye, target, up);
  // Last, once resolution, field of view, range and position are all set.
  camera.update();
  return camera;
}

Vector3<double> worldPoint(const GeoReferencedFrame& frame, double east, double north, double up) {
  // Worked in double: near 6.4e6 m from the earth's centre a float moves in steps of 0.5 m.
  const Vector3<double> e(frame.getEast()), n(frame.getNorth()), u(frame.getUp());
  return frame.getCartesianOrigin() + e * east + n * north + u * up;
}

const RenderingOptions& defaultOptions() {
  static const RenderingOptions options;
  return options;
}

} // namespace stagetest
