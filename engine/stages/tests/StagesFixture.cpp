#include "engine/stages/tests/StagesFixture.h"

#include "engine/image/ImageBuffer.h"

namespace stagetest {

void MemoryAssetLoader::addSolid(const std::string& name, Colour colour, unsigned size) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_images[name] = Entry{size, {colour, colour, colour, colour}};
}

void MemoryAssetLoader::addQuadrants(const std::string& name,
                                     const std::array<Colour, 4>& quadrants) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_images[name] = Entry{2, quadrants};
}

void MemoryAssetLoader::remove(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_images.erase(name);
}

bool MemoryAssetLoader::loadImage(const std::string& name, ImageBuffer*& image) const {
  image = nullptr;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_loads.push_back(name);
  auto it = m_images.find(name);
  if (it == m_images.end())
    return false;
  const unsigned n = it->second.size;
  image = new ImageBuffer;
  image->init(n, n, STORAGE_I8888);
  for (unsigned y = 0; y < n; ++y)
    for (unsigned x = 0; x < n; ++x) {
      const int quadrant = (y >= n / 2 ? 2 : 0) + (x >= n / 2 ? 1 : 0);
      for (int c = 0; c < 4; ++c)
        image->pixels()[4 * (y * n + x) + c] = it->second.quadrants[quadrant][c];
    }
  return true;
}

std::vector<std::string> MemoryAssetLoader::loads() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_loads;
}

void GLFixture::makeContext(int width, int height) {
  context = std::make_unique<korvaneGL::OffscreenGLContext>(width, height);
  ASSERT_TRUE(context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
  manager = RenderManager::instance();
  ASSERT_NE(manager, nullptr);
  clear(0, 0, 0);
}

void GLFixture::TearDown() {
  if (context) {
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
  camera.update();
  return camera;
}

Vector3<double> worldPoint(const GeoReferencedFrame& frame, double east, double north, double up) {
  const Vector3<double> e(frame.getEast()), n(frame.getNorth()), u(frame.getUp());
  return frame.getCartesianOrigin() + e * east + n * north + u * up;
}

const RenderingOptions& defaultOptions() {
  static const RenderingOptions options;
  return options;
}

} // namespace stagetest
