// A line laid onto the terrain, drawn over a terrain of our own on Mesa: a
// hill between two of its points no longer cuts it into pieces once the
// stage knows the ground's heights, a crest drawn with flat triangles over
// coarse samples no longer covers it, a ridge between the eye and the line
// still hides it, and a line is picked wherever it shows. Also which
// stretches of a line follow the ground.

#include "engine/shapes/render/GroundFollowing.h"
#include "engine/shapes/render/LineGeometry.h"
#include "engine/shapes/render/LineStringRenderableExtruded.h"
#include "engine/shapes/tests/LineStringRenderableExtrudedInspector.h"
#include "engine/shapes/tests/gl/ShapeStageGLSupport.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace shapestage;

namespace {

constexpr double kMetresPerDegree = 6371000.0 * 3.14159265358979323846 / 180.0;
const double kEastPerDegree = kMetresPerDegree * std::cos(CentreLatitude * 3.14159265358979323846 / 180.0);

double lonAt(double east) { return CentreLongitude + east / kEastPerDegree; }
double latAt(double north) { return CentreLatitude + north / kMetresPerDegree; }
double eastOf(double lon) { return (lon - CentreLongitude) * kEastPerDegree; }
double northOf(double lat) { return (lat - CentreLatitude) * kMetresPerDegree; }

// Heights in metres by metres east and north of the centre.
using Terrain = std::function<double(double east, double north)>;

// The terrain's heights as the stage asks for the ground's.
groundfollowing::GroundHeights heightsOf(Terrain terrain) {
  return [terrain](double lon, double lat, float& height) {
    height = static_cast<float>(terrain(eastOf(lon), northOf(lat)));
    return true;
  };
}

// A round hill of `height` metres on the centre.
Terrain hill(double height) {
  return [height](double east, double north) {
    return height * std::exp(-(east * east + north * north) / (2.0 * 60.0 * 60.0));
  };
}

// An east-west ridge of `height` metres, 200 m south of the centre.
Terrain ridge(double height) {
  return [height](double, double north) {
    const double d = north + 200.0;
    return height * std::exp(-(d * d) / (2.0 * 30.0 * 30.0));
  };
}

class ShapeGroundLine : public ShapeStageGL {
protected:
  // The terrain as a grid of 10 m cells, in the stage's local render space.
  void setTerrain(const Terrain& terrain) {
    m_terrain = terrain;
    std::vector<Vector3<float>> corners;
    const int west = -300, east = 300, south = -700, north = 100, step = 10;
    for (int n = south; n < north; n += step)
      for (int e = west; e < east; e += step) {
        const auto at = [&](int de, int dn) {
          const double x = e + de, y = n + dn;
          return Vector3<float>(static_cast<float>(lonAt(x)), static_cast<float>(latAt(y)),
                                static_cast<float>(terrain(x, y)));
        };
        for (const Vector3<float>& p : {at(0, 0), at(step, 0), at(step, step), at(0, 0), at(step, step), at(0, step)})
          corners.push_back(p);
      }
    drawTriangles(corners);
  }

  // Triangles given by their corners (longitude, latitude, height) become
  // the terrain drawn.
  void drawTriangles(const std::vector<Vector3<float>>& corners) {
    std::vector<Vector3<float>> local;
    ASSERT_TRUE(stage->transformProjectedToLocalRenderSpace(corners, local, geographicSRS()));
    m_mesh.clear();
    for (const Vector3<float>& p : local)
      m_mesh.insert(m_mesh.end(), {p.x, p.y, p.z});
  }

  // Looking at the centre, `up` metres above it, from `back` metres to the
  // south-west and `up` + `above` metres up.
  void lookNorthEastFrom(double back, double up, double above) {
    const auto world = [&](double east, double north, double height) {
      Vector3<float> local;
      EXPECT_TRUE(stage->transformProjectedToLocalRenderSpace(
          Vector3<float>(static_cast<float>(lonAt(east)), static_cast<float>(latAt(north)),
                         static_cast<float>(height)),
          local, geographicSRS()));
      return Vector3<double>(local) + centre();
    };
    const double side = back / std::sqrt(2.0);
    camera = Camera();
    camera.setResolution(W, H, 0, 0, 1.0);
    camera.setFoV(60);
    camera.setDistanceRange(1, 1e5);
    camera.setLookAt(world(-side, -side, up + above), world(0, 0, up), upAtCentre());
    camera.update();
  }

  // The stage is told the same heights the terrain is drawn with.
  void tellGround() { stage->setGround({heightsOf(m_terrain), {}, {}}); }

  // Looking north at the centre from `back` metres south and `up` metres up.
  void lookFrom(double back, double up) {
    const auto world = [&](double north, double height) {
      Vector3<float> local;
      EXPECT_TRUE(stage->transformProjectedToLocalRenderSpace(
          Vector3<float>(static_cast<float>(CentreLongitude), static_cast<float>(latAt(north)),
                         static_cast<float>(height)),
          local, geographicSRS()));
      return Vector3<double>(local) + centre();
    };
    camera = Camera();
    camera.setResolution(W, H, 0, 0, 1.0);
    camera.setFoV(60);
    camera.setDistanceRange(1, 1e5);
    camera.setLookAt(world(-back, up), world(0, 0), upAtCentre());
    camera.update();
  }

  // An east-west line of two points 400 m apart, on the ground at both.
  ShapeRenderableID addLine() {
    const auto point = [&](double east) {
      // The stage scales heights by its z scale, as the tracks' lines are.
      return Vector3<float>(static_cast<float>(lonAt(east)), static_cast<float>(CentreLatitude),
                            static_cast<float>(m_terrain(east, 0.0) / stage->getZScale()));
    };
    return stage->addLinestring(geographicLine({point(-200), point(200)}), {1, 0, 1, 1}, {1, 1, 0, 1}, 1.0f,
                                3.0f, 6.0f, 60000.0f, 50000.0f, false, false);
  }

  // The terrain in grey, then the stage, as the renderer draws them.
  void drawFrame() {
    clear();
    drawTerrain(camera);
    stage->onUpdate(camera, options);
    stage->onRender(camera, 0);
    korvaneGL::gl().Finish();
  }

  // What a pick at a window pixel (top-left origin) finds, the terrain's
  // depth drawn into the picking buffer first, as the renderer does.
  std::vector<ShapeRenderableID> pick(int x, int y, int radius = 6) {
    unsigned x0 = static_cast<unsigned>(std::max(0, x - radius)), y0 = static_cast<unsigned>(std::max(0, y - radius));
    unsigned x1 = static_cast<unsigned>(x + radius), y1 = static_cast<unsigned>(y + radius);
    if (!stage->setupPicking(x0, y0, x1, y1))
      return {999999};
    korvaneGL::gl().ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    drawTerrain(camera.getClippedCamera(x0, y0, x1, y1));
    korvaneGL::gl().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    return stage->pickShapeID(x0, y0, x1, y1);
  }

  void drawTerrain(const Camera& view) {
    Camera local(view);
    local.setPosition(view.getPosition() - centre());
    local.activate(*manager);
    std::shared_ptr<GLSLVertexShader> vertex;
    std::shared_ptr<GLSLFragmentShader> fragment;
    ASSERT_TRUE(manager->findGLSLVertexShader("WorldTransform", vertex));
    ASSERT_TRUE(manager->findGLSLFragmentShader("SolidColor", fragment));
    manager->enableGLSLVertexShader(vertex);
    manager->enableGLSLFragmentShader(fragment);
    manager->enableState(GL_DEPTH_TEST);
    manager->disableState(GL_CULL_FACE);
    manager->disableState(GL_BLEND);
    korvaneGL::gl().DepthFunc(GL_LEQUAL);
    const auto mesh = manager->createStaticArray(static_cast<unsigned>(m_mesh.size() / 3), 3, GL_FLOAT,
                                                 m_mesh.data());
    ASSERT_TRUE(mesh);
    manager->enableVertexArray(mesh, RenderManager::PositionArray);
    manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
    manager->setUniform("mvp", manager->modelViewProjectionMatrix());
    manager->setUniform("far", 1e5f);
    manager->setUniform("solidColor", Vector4<float>(0.3f, 0.3f, 0.3f, 1.0f));
    manager->drawArrays(GL_TRIANGLES, 0, static_cast<int>(m_mesh.size() / 3));
    manager->disableVertexArrays();
  }

  static bool lineColour(const testsupport::Rgba& p) { return p[0] > 150 && p[1] < 90 && p[2] > 150; }

  // Columns between the line's first and last that show none of it, and
  // how many of its pixels show at all.
  struct Coverage {
    int gaps = 0;
    int pixels = 0;
  };
  Coverage coverage() const {
    const std::vector<unsigned char> pixels = testsupport::readFrame(*context);
    std::vector<bool> column(W, false);
    Coverage result;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const unsigned char* p = &pixels[4 * (static_cast<std::size_t>(y) * W + x)];
        if (lineColour({p[0], p[1], p[2], p[3]})) {
          column[x] = true;
          ++result.pixels;
        }
      }
    int first = -1, last = -1;
    for (int x = 0; x < W; ++x)
      if (column[x]) {
        if (first < 0)
          first = x;
        last = x;
      }
    for (int x = first; first >= 0 && x <= last; ++x)
      result.gaps += column[x] ? 0 : 1;
    return result;
  }

  Terrain m_terrain;
  std::vector<float> m_mesh;
};

} // namespace

TEST_F(ShapeGroundLine, AHillBetweenTwoPointsNoLongerCutsTheLine) {
  setTerrain(hill(30.0));
  lookFrom(600.0, 120.0);
  addLine();
  drawFrame();
  // Straight between its points the line runs through the hill, which
  // hides its middle.
  const Coverage straight = coverage();
  ASSERT_GT(straight.pixels, 50);
  EXPECT_GT(straight.gaps, 10) << "the hill does not hide the straight line: the test shows nothing";

  tellGround();
  drawFrame();
  const Coverage followed = coverage();
  EXPECT_EQ(followed.gaps, 0);
  EXPECT_GT(followed.pixels, straight.pixels);
}

// A region's heights may come after a line was built on the ground (the
// program loads them in the background): the line, built straight where
// the ground told nothing yet, follows it once the heights move on.
TEST_F(ShapeGroundLine, ALineBuiltBeforeTheGroundsHeightsCameFollowsThemOnceTheyCome) {
  setTerrain(hill(30.0));
  lookFrom(600.0, 120.0);
  auto known = std::make_shared<bool>(false);
  auto revision = std::make_shared<std::uint64_t>(1);
  const Terrain terrain = m_terrain;
  stage->setGround({[terrain, known](double lon, double lat, float& height) {
                      height = static_cast<float>(terrain(eastOf(lon), northOf(lat)));
                      return *known;
                    },
                    {},
                    [revision] { return *revision; }});
  addLine();
  drawFrame();
  const Coverage before = coverage();
  ASSERT_GT(before.pixels, 50);
  EXPECT_GT(before.gaps, 10) << "the hill does not hide the straight line: the test shows nothing";

  // The same frame again changes nothing: the heights did not move on.
  *known = true;
  drawFrame();
  EXPECT_EQ(coverage().gaps, before.gaps);

  ++*revision;
  drawFrame();
  EXPECT_EQ(coverage().gaps, 0);
}

// Lines are drawn a few pixels' worth nearer the eye than they lie, so
// that coarse terrain does not swallow them: a line that shows only so is
// still picked where it shows, and one deep under the ground is not.
TEST_F(ShapeGroundLine, ALineShownJustAboveTheGroundIsPickedWhereItShows) {
  struct Case {
    double under; // metres the line's top lies under the ground
    bool shown;
  };
  for (const Case c : {Case{1.0, true}, Case{40.0, false}}) {
    SCOPED_TRACE(c.under);
    stage->deinitializeGLContext();
    stage = makeStage();
    stage->setImageLoader(new FakeImageLoader);
    stage->initializeGLContext(manager);
    setTerrain(hill(0.0));
    lookFrom(600.0, 120.0);
    // 2 m high on points 2 m + `under` under the flat ground.
    const auto point = [&](double east) {
      return Vector3<float>(static_cast<float>(lonAt(east)), static_cast<float>(CentreLatitude),
                            static_cast<float>(-(2.0 + c.under) / stage->getZScale()));
    };
    const ShapeRenderableID line = stage->addLinestring(geographicLine({point(-200), point(200)}), {1, 0, 1, 1},
                                                        {1, 1, 0, 1}, 1.0f, 3.0f, 2.0f, 60000.0f, 50000.0f, false,
                                                        false);
    drawFrame();
    // The line's pixel nearest the middle of the window.
    const std::vector<unsigned char> pixels = testsupport::readFrame(*context);
    int bestX = -1, bestY = -1;
    long best = -1;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const unsigned char* p = &pixels[4 * (static_cast<std::size_t>(y) * W + x)];
        const long d = long(x - W / 2) * (x - W / 2) + long(y - H / 2) * (y - H / 2);
        if (lineColour({p[0], p[1], p[2], p[3]}) && (best < 0 || d < best)) {
          best = d;
          bestX = x;
          bestY = H - 1 - y;
        }
      }
    ASSERT_EQ(best >= 0, c.shown) << "the line shows " << (best >= 0 ? "" : "not ") << "in the frame";
    if (c.shown)
      EXPECT_EQ(pick(bestX, bestY), std::vector<ShapeRenderableID>{line});
    else
      EXPECT_TRUE(pick(W / 2, H / 2, 60).empty());
  }
}

TEST_F(ShapeGroundLine, ARidgeBetweenTheEyeAndTheLineStillHidesIt) {
  struct Case {
    double ridgeHeight;
    bool hidden;
  };
  for (const Case c : {Case{0.0, false}, Case{60.0, true}}) {
    SCOPED_TRACE(c.ridgeHeight);
    stage->deinitializeGLContext();
    stage = makeStage();
    stage->setImageLoader(new FakeImageLoader);
    stage->initializeGLContext(manager);
    setTerrain(ridge(c.ridgeHeight));
    tellGround();
    lookFrom(600.0, 40.0);
    addLine();
    drawFrame();
    if (c.hidden)
      EXPECT_EQ(coverage().pixels, 0);
    else
      EXPECT_GT(coverage().pixels, 100);
  }
}

namespace {

// Samples 90 m apart with a crest along the diagonal from north-west to
// south-east through the centre: 100 m on it, 50 m one sample off it, and
// so on down. The terrain draws each cell as two flat triangles split along
// that diagonal, so between its samples the drawn crest keeps its full
// height, where the curved (bilinear) surface through the same samples
// sags by 25 m.
constexpr double kSpacing = 90.0;
double crestSample(int east, int north) { return 100.0 - 50.0 * std::abs(east + north); }

double laidCrest(double east, double north) {
  const double x = east / kSpacing, y = north / kSpacing;
  const int i = static_cast<int>(std::floor(x)), k = static_cast<int>(std::floor(y));
  const double u = x - i, w = y - k;
  return (1 - u) * (1 - w) * crestSample(i, k) + u * (1 - w) * crestSample(i + 1, k) +
         (1 - u) * w * crestSample(i, k + 1) + u * w * crestSample(i + 1, k + 1);
}

double drawnCrest(double east, double north) {
  const double x = east / kSpacing, y = north / kSpacing;
  const int i = static_cast<int>(std::floor(x)), k = static_cast<int>(std::floor(y));
  const double u = x - i, w = y - k;
  const double sw = crestSample(i, k), se = crestSample(i + 1, k);
  const double nw = crestSample(i, k + 1), ne = crestSample(i + 1, k + 1);
  return u + w >= 1 ? ne + (1 - u) * (nw - ne) + (1 - w) * (se - ne) : sw + u * (se - sw) + w * (nw - sw);
}

} // namespace

// The sample dataset's crests, seen from close by after a flight to the
// summit: the line lay on the curved surface through the terrain's samples,
// and the flat triangles the terrain draws between them covered it for
// 80 pixels. Drawn at the drawn terrain's heights it shows whole.
TEST_F(ShapeGroundLine, ACrestDrawnFlatBetweenCoarseSamplesNoLongerCoversTheLine) {
  std::vector<Vector3<float>> corners;
  for (int k = -6; k < 6; ++k)
    for (int i = -6; i < 6; ++i) {
      const auto at = [&](int di, int dk) {
        return Vector3<float>(static_cast<float>(lonAt((i + di) * kSpacing)),
                              static_cast<float>(latAt((k + dk) * kSpacing)),
                              static_cast<float>(crestSample(i + di, k + dk)));
      };
      // North-west, north-east, south-east; north-west, south-east, south-west.
      for (const Vector3<float>& p : {at(0, 1), at(1, 1), at(1, 0), at(0, 1), at(1, 0), at(0, 0)})
        corners.push_back(p);
    }
  drawTriangles(corners);
  lookNorthEastFrom(500.0, 100.0, 120.0);
  // Along the crest from two samples north-west of the centre to two south-
  // east of it, on the ground at both ends, 2 m wide and 2 m up as a track
  // (the stage scales heights by its z scale, as the tracks' lines are).
  const auto point = [&](int east, int north) {
    return Vector3<float>(static_cast<float>(lonAt(east * kSpacing)), static_cast<float>(latAt(north * kSpacing)),
                          static_cast<float>(crestSample(east, north) / stage->getZScale()));
  };
  stage->addLinestring(geographicLine({point(-2, 2), point(2, -2)}), {1, 0, 1, 1}, {1, 1, 0, 1}, 0.5f, 2.0f, 2.0f,
                       60000.0f, 50000.0f, false, false);

  // On the curved surface the crest's triangles hide most of it.
  stage->setGround({heightsOf(laidCrest), {}, {}});
  drawFrame();
  const Coverage laid = coverage();
  ASSERT_GT(laid.pixels, 0);
  EXPECT_GT(laid.gaps, 20) << "the crest does not cover the line: the test shows nothing";

  stage->setGround({heightsOf(laidCrest), heightsOf(drawnCrest), {}});
  drawFrame();
  const Coverage drawn = coverage();
  EXPECT_EQ(drawn.gaps, 0);
  EXPECT_GT(drawn.pixels, laid.pixels + 50);
}

TEST(GroundFollowing, OnlyStretchesBetweenPointsOnTheGroundFollowIt) {
  // Ground at 100 m everywhere but a hole east of 11.02.
  const groundfollowing::GroundHeights ground = [](double lon, double, float& height) {
    height = 100.0f;
    return lon < 11.02;
  };
  // About 76 m per 0.001 degree of longitude here.
  const std::vector<Vector3<float>> line{
      {11.000f, 47.0f, 100.0f}, {11.001f, 47.0f, 100.0f}, // on the ground: followed
      {11.002f, 47.0f, 180.0f},                           // above it: straight on both sides
      {11.003f, 47.0f, 100.0f}, {11.0301f, 47.0f, 100.0f}, // the far end over the hole
  };
  const std::vector<Vector3<float>> drawn = groundfollowing::followGround(line, {ground, {}, {}});
  ASSERT_EQ(drawn.size(), line.size() + 7u);
  EXPECT_EQ(drawn.front(), line[0]);
  EXPECT_EQ(drawn[8], line[1]);
  for (std::size_t i = 1; i < 8; ++i) {
    EXPECT_GT(drawn[i].x, drawn[i - 1].x);
    EXPECT_FLOAT_EQ(drawn[i].z, 100.0f);
  }
  EXPECT_EQ(std::vector<Vector3<float>>(drawn.begin() + 8, drawn.end()),
            std::vector<Vector3<float>>(line.begin() + 1, line.end()));
  EXPECT_EQ(groundfollowing::followGround(line, {}), line);

  // The terrain drawn 4 m higher west of 11.0015: the points on the ground
  // there and those put between them take the drawn height; the point above
  // the ground, and one on it where the drawn terrain tells nothing, keep
  // their own.
  const groundfollowing::GroundHeights drawnGround = [](double lon, double, float& height) {
    height = 104.0f;
    return lon < 11.0015;
  };
  const std::vector<Vector3<float>> lifted = groundfollowing::followGround(line, {ground, drawnGround, {}});
  ASSERT_EQ(lifted.size(), drawn.size());
  for (std::size_t i = 0; i < lifted.size(); ++i) {
    EXPECT_EQ(lifted[i].x, drawn[i].x) << i;
    EXPECT_FLOAT_EQ(lifted[i].z, i <= 8 ? 104.0f : drawn[i].z) << i;
  }
  EXPECT_TRUE(groundfollowing::isGeographic("+proj=latlong +datum=wgs84 +ellps=wgs84"));
  EXPECT_FALSE(groundfollowing::isGeographic(utm32SRS()));
}

// From afar the ribbon is thinner than a pixel: drawn as triangles only it
// covered a pixel only where it crossed a pixel's centre, and a line across
// the view fell into dashes, with the ground right under it as with the
// ground far below it. Now it is unbroken, and a ridge before it still
// hides it.
TEST_F(ShapeGroundLine, AFarLineThinnerThanAPixelIsUnbrokenAndARidgeStillHidesIt) {
  struct Case {
    double back; // metres from the line's middle: about 4.5 and 6.3 m a pixel
    Terrain terrain;
    bool hidden;
  };
  const Terrain flat = [](double, double) { return 0.0; };
  const Terrain withRidge = ridge(400.0);
  for (const Case& c : {Case{1000.0, flat, false}, Case{1400.0, flat, false}, Case{1400.0, withRidge, true}}) {
    SCOPED_TRACE(c.back);
    stage->deinitializeGLContext();
    stage = makeStage();
    stage->setImageLoader(new FakeImageLoader);
    stage->initializeGLContext(manager);
    setTerrain(c.terrain);
    lookFrom(c.back, c.back * 0.12);
    // Across the view and away from the eye, on the ground, 2 m wide and
    // 2 m above it as a track's line.
    const auto point = [&](double east, double north) {
      return Vector3<float>(static_cast<float>(lonAt(east)), static_cast<float>(latAt(north)), 0.0f);
    };
    stage->addLinestring(geographicLine({point(-250, -150), point(250, 100)}), {1, 0, 1, 1}, {1, 1, 0, 1}, 0.5f,
                         2.0f, 2.0f, 60000.0f, 50000.0f, false, false);
    drawFrame();
    const Coverage drawn = coverage();
    if (c.hidden) {
      EXPECT_EQ(drawn.pixels, 0);
    } else {
      EXPECT_GT(drawn.pixels, 50);
      EXPECT_EQ(drawn.gaps, 0);
    }
  }
}

namespace {

class ShapeLongLine : public ShapeStageGL {
protected:
  // Rows 0.6 m apart of points 0.6 m apart over 600 m by 600 m round the
  // centre, each row waving by 0.3 m: `count` points on the ground.
  static std::shared_ptr<LineString3<float>> rows(int count) {
    std::vector<Vector3<float>> points;
    points.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const double east = -300.0 + 0.6 * (i % 1000);
      const double north = -300.0 + 0.6 * (i / 1000) + 0.3 * std::sin(east / 5.0);
      points.emplace_back(static_cast<float>(lonAt(east)), static_cast<float>(latAt(north)), 0.0f);
    }
    return geographicLine(points);
  }

  static groundfollowing::Ground flat() {
    return {[](double, double, float& height) {
              height = 0.0f;
              return true;
            },
            {},
            {}};
  }

  LineStringRenderableExtruded* shown() {
    const auto lines = stage->getVisibleLineStringRenderables();
    return lines.empty() ? nullptr : lines.front();
  }

  // Frames until the line's build away from them is taken over; a bounded
  // number, not a time.
  void framesUntilBuilt(LineStringRenderableExtruded& line) {
    for (int i = 0; i < 3000 && line.buildingAway(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      frame();
    }
  }

  static bool magenta(const testsupport::Rgba& p) { return p[0] > 150 && p[1] < 90 && p[2] > 150; }
};

} // namespace

// A track of 999,000 points is shown without the frame laying or extruding
// any of it: the line builder thread does, and a new ground later keeps
// the line drawn while it is laid again there. A short line is built in
// the frame, at once, as before.
TEST_F(ShapeLongLine, ALongLineIsBuiltAwayFromTheFrameAndStaysDrawn) {
  stage->setGround(flat());
  stage->addLinestring(rows(999000), {1, 0, 1, 1}, {1, 1, 0, 1}, 1.0f, 3.0f, 6.0f, 60000.0f,
                       50000.0f, false, false);
  frame();
  LineStringRenderableExtruded* line = shown();
  ASSERT_NE(line, nullptr);
  LineStringRenderableExtrudedInspector inspect(*line);
  EXPECT_TRUE(inspect.buildsAway());
  EXPECT_TRUE(line->buildingAway());
  EXPECT_EQ(inspect.pointsBuiltHere(), 0u);
  framesUntilBuilt(*line);
  ASSERT_FALSE(line->buildingAway());
  frame();
  EXPECT_GT(countPixels(magenta), W * H / 2);
  EXPECT_EQ(inspect.pointsBuiltHere(), 0u);
  EXPECT_GT(inspect.pointsBuiltAway(), 1000u);
  EXPECT_EQ(inspect.sourcePointsRead(), 999000u);
  // Thinned to what a screen can show, and ground points put in.
  EXPECT_LE(inspect.centreLine().size(),
            linegeometry::kMostPoints + groundfollowing::kMostAdded + 2);
  const std::uint64_t generation = line->geometryGeneration();
  const std::uint64_t away = inspect.pointsBuiltAway();

  // A view change brings new heights: the old line stays on screen.
  stage->setGround(flat());
  frame();
  EXPECT_TRUE(line->buildingAway());
  EXPECT_GT(countPixels(magenta), W * H / 2);
  framesUntilBuilt(*line);
  frame();
  EXPECT_EQ(line->geometryGeneration(), generation + 1);
  EXPECT_EQ(inspect.pointsBuiltHere(), 0u);
  EXPECT_EQ(inspect.pointsBuiltAway(), 2 * away);
  // Its points were not read again.
  EXPECT_EQ(inspect.sourcePointsRead(), 999000u);
  EXPECT_GT(countPixels(magenta), W * H / 2);

  // Highlighting builds it anew away from the frame too.
  stage->enableHighlight(line->getID());
  frame();
  EXPECT_TRUE(line->buildingAway());
  framesUntilBuilt(*line);
  EXPECT_EQ(inspect.pointsBuiltHere(), 0u);
  EXPECT_EQ(line->geometryGeneration(), generation + 2);

  auto fresh = makeStage();
  fresh->setGround(flat());
  fresh->initializeGLContext(manager);
  fresh->addLinestring(rows(1000), {1, 0, 1, 1}, {1, 1, 0, 1}, 1.0f, 3.0f, 6.0f, 60000.0f,
                       50000.0f, false, false);
  clear();
  fresh->onUpdate(camera, options);
  fresh->onRender(camera, 0);
  const auto lines = fresh->getVisibleLineStringRenderables();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FALSE(lines.front()->buildingAway());
  EXPECT_EQ(LineStringRenderableExtrudedInspector(*lines.front()).pointsBuiltHere(), 1000u);
  EXPECT_GT(countPixels(magenta), 0);
  fresh->deinitializeGLContext();
}

// A line's builds go away with the stage, also while one runs.
TEST_F(ShapeLongLine, AStageGoesWhileItsLineIsBuilt) {
  stage->setGround(flat());
  stage->addLinestring(rows(999000), {1, 0, 1, 1}, {1, 1, 0, 1}, 1.0f, 3.0f, 6.0f, 60000.0f,
                       50000.0f, false, false);
  frame();
  ASSERT_NE(shown(), nullptr);
  EXPECT_TRUE(shown()->buildingAway());
  stage->deinitializeGLContext();
  stage.reset();
}
