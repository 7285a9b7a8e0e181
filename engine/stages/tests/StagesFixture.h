#pragma once
// Shared pieces of the stage tests: the asset loader service over images
// the test writes, an offscreen GL context with a fresh render manager, and
// cameras placed in a point's local frame.

#include "engine/foundation/config/RenderingOptions.h"
#include "engine/geodata/geo/GeoReferencedFrame.h"
#include "engine/interfaces/AssetLoaderAPI.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "tests/support/GLPixels.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace stagetest {

using Colour = std::array<unsigned char, 4>;

// Where the gizmo tests stand their object, the camera's height above it in
// metres, and the side of their square picture in pixels.
const GeodCoordT<double> kPlace(47.3, 11.4);
constexpr double kHeight = 1000;
constexpr int kSize = 128;

inline bool isRed(const testsupport::Rgba& p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; }

// The engine's asset loader service over a temporary dataset: images are
// written as PNG files into its image folder, one colour or four quadrants
// (top left, top right, bottom left, bottom right as seen in the file).
// The service is started once per process (a provider keeps what it made)
// and shared; every object starts with an empty image folder and keeps its
// own journal of image loads.
class RecordingAssetLoader : public AssetLoaderAPI {
public:
  // `settings`: INI text added to the dataset configuration when this is
  // the first loader of the process.
  explicit RecordingAssetLoader(const std::string& settings = "");

  void addSolid(const std::string& name, Colour colour, unsigned size = 4);
  // Copies every file of that folder into the image folder.
  void addFiles(const std::string& folder);
  void addQuadrants(const std::string& name, const std::array<Colour, 4>& quadrants);
  void remove(const std::string& name);

  bool loadAsset(const std::string& name, char*& data, unsigned& size) const override;
  bool loadImage(const std::string& name, ImageBuffer*& image) const override;

  std::vector<std::string> loads() const;

private:
  void writeImage(const std::string& name, unsigned size, const std::array<Colour, 4>& quadrants);

  std::shared_ptr<AssetLoaderAPI> m_service;
  std::string m_imageFolder;
  mutable std::mutex m_mutex;
  mutable std::vector<std::string> m_loads;
};

// A GL context of the given size with a fresh render manager; both go at
// the end of the test.
class GLFixture : public ::testing::Test {
protected:
  void makeContext(int width, int height);
  void TearDown() override;
  void clear(float r, float g, float b);
  testsupport::Rgba pixel(int x, int y) const;
  // Pixels of the whole frame for which the test holds.
  int countPixels(const std::function<bool(const testsupport::Rgba&)>& test) const;

  std::unique_ptr<korvaneGL::OffscreenGLContext> context;
  RenderManager* manager = nullptr;
};

// A perspective camera for the context size, looking from eye to target.
Camera lookingAt(int width, int height, const Vector3<double>& eye, const Vector3<double>& target,
                 const Vector3<double>& up, double fov = 60);

// The world position of local (east, north, up) metres in the frame.
Vector3<double> worldPoint(const GeoReferencedFrame& frame, double east, double north, double up);

const RenderingOptions& defaultOptions();

} // namespace stagetest
