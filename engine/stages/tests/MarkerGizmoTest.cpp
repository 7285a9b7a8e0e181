// The disc, point and line markers: their geometry in the local frame, what
// they draw, and a missing shader.

#include "engine/stages/GizmoRenderStage.h"
#include "engine/stages/MarkerGizmos.h"
#include "engine/stages/tests/StagesFixture.h"

#include <cmath>
#include <stdexcept>

using namespace stagetest;
using testsupport::colourText;
using testsupport::nearColour;
using testsupport::Rgba;

namespace {

Vector3<float> vertex(const std::vector<float>& data, int i) {
  return {data[3 * i], data[3 * i + 1], data[3 * i + 2]};
}

class MarkerGizmoTest : public GLFixture {
protected:
  void SetUp() override {
    makeContext(kSize, kSize);
    frame.set(kPlace, kHeight);
  }

  // Looks north, level, at the point `up` metres above the place from
  // `distance` metres south of it.
  Camera levelFromSouth(double distance, double up) const {
    return lookingAt(kSize, kSize, worldPoint(frame, 0, -distance, up), worldPoint(frame, 0, 0, up),
                     Vector3<double>(frame.getUp()));
  }
  Camera fromAbove(double distance) const {
    return lookingAt(kSize, kSize, worldPoint(frame, 0, 0, distance), frame.getCartesianOrigin(),
                     Vector3<double>(frame.getNorth()));
  }

  void draw(Gizmo& gizmo, const Camera& camera) {
    clear(0, 0, 0);
    camera.activate(*manager);
    gizmo.update(camera, defaultOptions());
    gizmo.render(camera, 0);
  }

  GeoReferencedFrame frame;
};

bool isGrey(const Rgba& p) {
  return p[0] > 40 && std::abs(p[0] - p[1]) < 12 && std::abs(p[0] - p[2]) < 12;
}

TEST_F(MarkerGizmoTest, DiscFansARimOf65VerticesAboveItsCentre) {
  DiscGizmo disc(kPlace, static_cast<float>(kHeight), 50);
  disc.initializeGLContext(manager);
  draw(disc, fromAbove(400));

  ASSERT_EQ(disc.getVertexCount(), 66);
  const struct {
    int index;
    Vector3<float> expected;
  } cases[] = {{0, {0, 0, 10}}, {1, {50, 0, 10}}, {17, {0, 50, 10}}, {33, {-50, 0, 10}},
               {65, {50, 0, 10}}};
  for (const auto& c : cases) {
    const Vector3<float> v = vertex(disc.getVertices(), c.index);
    EXPECT_NEAR(v.x, c.expected.x, 1e-3) << c.index;
    EXPECT_NEAR(v.y, c.expected.y, 1e-3) << c.index;
    EXPECT_NEAR(v.z, c.expected.z, 1e-6) << c.index;
  }
  // Translucent blue over black in the middle, nothing at the corner.
  EXPECT_TRUE(nearColour(pixel(64, 64), {0, 0, 128}, 3)) << colourText(pixel(64, 64));
  EXPECT_TRUE(nearColour(pixel(2, 2), {0, 0, 0}, 0)) << colourText(pixel(2, 2));
  disc.deinitializeGLContext();
  EXPECT_EQ(disc.getVertexCount(), 0);
}

// The square keeps its 8 pixels at any distance, centred 64 m above the
// point, while the 128 m line through the point shrinks.
TEST_F(MarkerGizmoTest, PointMarkerSquareKeepsItsPixelSize) {
  PointMarkerGizmo marker(std::make_tuple(kPlace, static_cast<float>(kHeight)));
  marker.initializeGLContext(manager);
  int linePixels[2] = {0, 0};
  const double distances[2] = {300, 3000};
  for (int i = 0; i < 2; ++i) {
    const Camera camera = levelFromSouth(distances[i], 64);
    draw(marker, camera);
    const int red = countPixels(isRed);
    EXPECT_GE(red, 49) << distances[i] << " m";
    EXPECT_LE(red, 81) << distances[i] << " m";
    EXPECT_TRUE(isRed(pixel(kSize / 2, kSize / 2))) << colourText(pixel(kSize / 2, kSize / 2));
    linePixels[i] = countPixels(isGrey);
  }
  // 0.37 px/m at 300 m: about 47 px of line, a tenth of it at 3000 m.
  EXPECT_GT(linePixels[0], 30);
  EXPECT_LT(linePixels[1] * 3, linePixels[0]);
}

TEST_F(MarkerGizmoTest, LineMarkerJoinsTheTopsOfItsEnds) {
  const GeodCoordT<double> to(47.301, 11.401);
  LineMarkerGizmo marker(std::make_tuple(kPlace, static_cast<float>(kHeight)),
                         std::make_tuple(to, static_cast<float>(kHeight + 200)));
  marker.initializeGLContext(manager);
  draw(marker, fromAbove(2000));

  const std::vector<float>& v = marker.getVertices();
  ASSERT_EQ(v.size(), 36u);
  const GeoReferencedFrame& mid = marker.getFrame();
  const Vector3<float> up0 = vertex(v, 1) - vertex(v, 0), up1 = vertex(v, 3) - vertex(v, 2);
  EXPECT_NEAR(up0.length(), 64, 1e-2);
  EXPECT_NEAR(up1.length(), 64, 1e-2);
  EXPECT_NEAR((vertex(v, 0) - mid.toLocal(kPlace, kHeight)).length(), 0, 1e-3);
  EXPECT_NEAR(vertex(v, 2).z - vertex(v, 0).z, 200, 0.5) << "ends at their own heights";
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(v[3 * 4 + c], v[3 * 1 + c]) << "connecting line from the start top";
    EXPECT_EQ(v[3 * 5 + c], v[3 * 3 + c]) << "to the end top";
  }
  const float square[18] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, 1, 0};
  for (int i = 0; i < 18; ++i)
    EXPECT_EQ(v[18 + i], square[i]) << i;
  // Both end squares are drawn.
  EXPECT_GE(countPixels(isRed), 2 * 49);
}

// The disc and the point marker draw in their frame, so they follow a new
// origin at once; the line marker's vertices wait for markDirty.
TEST_F(MarkerGizmoTest, LineMarkerRebuildsOnlyWhenMarkedDirty) {
  LineMarkerGizmo marker(std::make_tuple(kPlace, 1000.0f),
                         std::make_tuple(GeodCoordT<double>(47.302, 11.4), 1000.0f));
  marker.initializeGLContext(manager);
  const Camera camera = fromAbove(2000);
  draw(marker, camera);
  const std::vector<float> before = marker.getVertices();
  marker.setCartesianOrigin(worldPoint(frame, 30, 0, 0));
  draw(marker, camera);
  EXPECT_EQ(marker.getVertices(), before);
  marker.markDirty();
  draw(marker, camera);
  EXPECT_NE(marker.getVertices(), before);
}

TEST_F(MarkerGizmoTest, DrawCallsPerMarker) {
  DiscGizmo disc(kPlace, 1000, 50);
  PointMarkerGizmo point(std::make_tuple(kPlace, 1000.0f));
  LineMarkerGizmo line(std::make_tuple(kPlace, 1000.0f),
                       std::make_tuple(GeodCoordT<double>(47.302, 11.4), 1000.0f));
  const struct {
    const char* name;
    Gizmo* gizmo;
    std::size_t draws;
  } cases[] = {{"disc", &disc, 1}, {"point", &point, 2}, {"line", &line, 5}};
  const Camera camera = fromAbove(2000);
  for (const auto& c : cases) {
    c.gizmo->initializeGLContext(manager);
    draw(*c.gizmo, camera); // builds the buffers
    korvaneGL::CallLog log(false);
    draw(*c.gizmo, camera);
    EXPECT_EQ(log.count(korvaneGL::Fn::DrawArrays) + log.count(korvaneGL::Fn::DrawElements),
              c.draws)
        << c.name;
    c.gizmo->deinitializeGLContext();
  }
}

TEST_F(MarkerGizmoTest, MissingShaderStopsTheDraw) {
  const struct {
    bool vertex;
    const char* name;
    const char* message;
  } cases[] = {{true, "WorldTransform", "cannot retrieve WorldTransform vertex shader"},
               {false, "SolidColor", "cannot retrieve SolidColor fragment shader"}};
  for (const auto& c : cases) {
    RenderManager::destroyInstance();
    manager = RenderManager::instance();
    ASSERT_TRUE(c.vertex ? manager->removeGLSLVertexShader(c.name)
                         : manager->removeGLSLFragmentShader(c.name));
    PointMarkerGizmo marker(std::make_tuple(kPlace, 1000.0f));
    marker.initializeGLContext(manager);
    try {
      draw(marker, fromAbove(500));
      ADD_FAILURE() << "no exception without " << c.name;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    marker.deinitializeGLContext();
  }
}

// A box in front of the camera is visible with its depth range; one behind
// it is culled.
TEST_F(MarkerGizmoTest, GeoReferencedVisibilityFollowsTheBox) {
  DiscGizmo gizmo(kPlace, static_cast<float>(kHeight), 50);
  const Camera camera = levelFromSouth(1000, 0);
  const AABB<float> box{{-10, -10, -10}, {10, 10, 10}};
  // Local east-north-up to the render-space offset from the origin.
  const GeoReferencedFrame& f = gizmo.getFrame();
  Matrix4x4T<float> toWorld = Matrix4x4T<float>::identity();
  const Vector3<float> axes[3] = {f.getEast(), f.getNorth(), f.getUp()};
  for (int r = 0; r < 3; ++r) {
    toWorld.m[4 * r + 0] = axes[r].x;
    toWorld.m[4 * r + 1] = axes[r].y;
    toWorld.m[4 * r + 2] = axes[r].z;
  }
  EXPECT_TRUE(gizmo.checkVisibility(camera, box, toWorld));
  float n = 0, fa = 0;
  ASSERT_TRUE(gizmo.getNearFarPlaneDistances(n, fa));
  EXPECT_NEAR(n, 990, 1);
  EXPECT_NEAR(fa, 1010, 1);

  const Camera away = lookingAt(kSize, kSize, worldPoint(frame, 0, -1000, 0),
                                worldPoint(frame, 0, -2000, 0), Vector3<double>(frame.getUp()));
  EXPECT_FALSE(gizmo.checkVisibility(away, box, toWorld));
  EXPECT_FALSE(gizmo.isVisible());
  EXPECT_FALSE(gizmo.getNearFarPlaneDistances(n, fa));
}

} // namespace

// Markers scattered apart draw the same picture through the stage's batch
// as one by one, in two draw calls instead of one to five per marker; a
// gizmo that cannot join the batch is drawn in its place in the order.
TEST_F(MarkerGizmoTest, TheStageBatchesMarkersIntoTheSamePicture) {
  const Camera camera = fromAbove(3000);
  auto at = [](double east, double north) {
    return GeodCoordT<double>(kPlace.lat + north * 9e-6, kPlace.lon + east * 1.33e-5);
  };
  GizmoRenderStage stage;
  stage.initializeGLContext(manager);
  int placed = 0;
  for (int row = -2; row <= 2; ++row)
    for (int column = -2; column <= 2; ++column, ++placed) {
      const double east = column * 320.0, north = row * 320.0;
      switch (placed % 3) {
      case 0:
        stage.add(std::make_shared<DiscGizmo>(at(east, north), 1000.0f, 60.0f));
        break;
      case 1:
        stage.add(std::make_shared<PointMarkerGizmo>(std::make_tuple(at(east, north), 1000.0f)));
        break;
      default:
        stage.add(std::make_shared<LineMarkerGizmo>(std::make_tuple(at(east - 80, north), 1000.0f),
                                                    std::make_tuple(at(east + 80, north + 60),
                                                                    1040.0f)));
      }
    }
  auto frame = [&](bool batching) {
    stage.setBatching(batching);
    clear(0, 0, 0);
    camera.activate(*manager);
    stage.update(camera, defaultOptions());
    stage.render(camera, 0);
    return testsupport::readFrame(*context);
  };
  const std::vector<unsigned char> alone = frame(false);
  frame(true);
  std::vector<unsigned char> batched;
  std::size_t draws = 0;
  {
    korvaneGL::CallLog log(false);
    batched = frame(true);
    draws = log.count(korvaneGL::Fn::DrawArrays) + log.count(korvaneGL::Fn::DrawElements);
  }
  EXPECT_EQ(draws, 2u);
  ASSERT_EQ(alone.size(), batched.size());
  int lit = 0, differing = 0;
  for (std::size_t i = 0; i + 3 < alone.size(); i += 4) {
    bool same = true;
    for (int c = 0; c < 3; ++c)
      same = same && std::abs(int(alone[i + c]) - int(batched[i + c])) <= 2;
    lit += alone[i] + alone[i + 1] + alone[i + 2] > 0;
    differing += !same;
  }
  EXPECT_GT(lit, 1000);
  EXPECT_EQ(differing, 0) << lit << " pixels drawn";

  // A gizmo of its own kind in the middle: what came before it is drawn
  // first, the rest after it.
  class Alone : public Gizmo {
    void onRender(const Camera&, unsigned) override { ++renders; }

  public:
    int renders = 0;
  };
  auto loner = std::make_shared<Alone>();
  stage.add(loner);
  stage.add(std::make_shared<PointMarkerGizmo>(std::make_tuple(at(0, 700), 1000.0f)));
  frame(true);
  {
    korvaneGL::CallLog log(false);
    frame(true);
    EXPECT_EQ(log.count(korvaneGL::Fn::DrawArrays), 4u);
  }
  EXPECT_EQ(loner->renders, 2);
  stage.deinitializeGLContext();
}
