// The patch transforms on the CPU and their shader texts. Compiling and
// drawing with the shaders is in gl/.

#include "engine/geodata/geo/GLSLTransform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Restores the process-wide radius after a test changes it.
class RadiusGuard {
public:
  RadiusGuard() : m_saved(CurvedGLSLTransform::getRadius()) {}
  ~RadiusGuard() { CurvedGLSLTransform::setRadius(m_saved); }

private:
  float m_saved;
};

const Vector3<float> kX(1, 0, 0);

} // namespace

// The bounding-box factory sets the real radius; until then this value. The
// radius is the process's, so it is read in a new one: the threadsafe style
// starts the test binary again for this case alone.
TEST(GlslTransformDeathTest, CurvedRadiusStartsAtItsPlaceholder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(CurvedGLSLTransform::getRadius() == 63700.0f ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

TEST(GlslTransform, CurvedMappingOnTheCpu) {
  RadiusGuard guard;
  CurvedGLSLTransform::setRadius(6378137.0f);
  CurvedGLSLTransform t(kX, kX, kX, kX, 0.0f, 1.0f, 2000.0f, 2000.0f);
  EXPECT_EQ(t.applyTo(Vector3<float>(0.5f, 0.5f, 100.0f)), Vector3<float>(6378237.0f, 0, 0));
  EXPECT_FALSE(t.isRelative());
  EXPECT_EQ(t.getOrigin(), Vector3<float>(0, 0, 0));

  // The elevation offset lifts every vertex of this transform.
  t.setElevationOffset(30.0f);
  EXPECT_EQ(t.applyTo(Vector3<float>(0.5f, 0.5f, 100.0f)), Vector3<float>(6378267.0f, 0, 0));

  // The corner normals blend bilinearly and are renormalised; the height is
  // z scale x z + radius along that direction.
  CurvedGLSLTransform::setRadius(1000.0f);
  const Vector3<float> c0(1, 0, 0), c1(0, 1, 0), c2(0, 0, 1), c3(0, 1, 0);
  CurvedGLSLTransform bent(c0, c1, c2, c3, 0.0f, 2.0f, 1.0f, 1.0f);
  const Vector3<float> corner = bent.applyTo(Vector3<float>(1, 0, 5));
  EXPECT_NEAR(corner.y, 1010.0f, 1e-3f);
  const Vector3<float> middle = bent.applyTo(Vector3<float>(0.5f, 0.5f, 0));
  const Vector3<float> dir = Vector3<float>(0.25f, 0.5f, 0.25f).normalized();
  EXPECT_NEAR(middle.x, dir.x * 1000, 1e-3f);
  EXPECT_NEAR(middle.y, dir.y * 1000, 1e-3f);
  EXPECT_NEAR(middle.z, dir.z * 1000, 1e-3f);

  // Opposite normals cancel: no direction, no NaN.
  CurvedGLSLTransform flat(kX, -kX, kX, -kX, 0.0f, 1.0f, 1.0f, 1.0f);
  EXPECT_EQ(flat.applyTo(Vector3<float>(0.5f, 0.5f, 10)), Vector3<float>(0, 0, 0));
}

TEST(GlslTransform, PlanarMappingOnTheCpu) {
  const Vector3<float> origin(4000000, 700000, 4800000);
  PlanarGLSLTransform t(origin, Vector3<float>(1, 2, 3), Vector3<float>(10, 0, 0), Vector3<float>(0, 10, 0),
                        Vector3<float>(0, 0, 1), 25.0f, 2.0f, 500.0f, 500.0f);
  EXPECT_EQ(t.applyTo(Vector3<float>(1, -1, 4)), Vector3<float>(11, -8, 11));
  EXPECT_TRUE(t.isRelative());
  EXPECT_EQ(t.getOrigin(), origin);
  EXPECT_EQ(t.getElevationOffset(), 25.0f);

  // Columns (x axis, 0), (y axis, 0), (normal x z scale, 0), (offset, 1).
  const float expected[16] = {10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(t.getRelativeMatrix().m[i], expected[i]) << i;
}

TEST(GlslTransform, ShaderTextsLineByLine) {
  const std::vector<std::string> curved = lines(CurvedGLSLTransform::s_CurvedTransformSource);
  ASSERT_EQ(curved.size(), 39u);
  EXPECT_EQ(curved.front(), "/* Vertex shader */");
  EXPECT_EQ(curved[8], "uniform highp mat4 mvp;");
  EXPECT_EQ(curved[19], "vec3 lc = vertex_pos * clip_xy_z_scale;");
  EXPECT_EQ(curved[28], "height -= factor * max(0.0, min(min(dot(discardPlanes[0], n), dot(discardPlanes[1], n)),");
  EXPECT_EQ(curved[37], "gl_Position = mvp*vec4(n, 1.0);");
  EXPECT_EQ(curved.back(), "}");
  EXPECT_EQ(CurvedGLSLTransform::s_CurvedTransformSource.back(), '\n');

  const std::vector<std::string> planar = lines(PlanarGLSLTransform::s_PlanarTransformSource);
  ASSERT_EQ(planar.size(), 21u);
  EXPECT_EQ(planar.front(), "/* Vertex shader */");
  EXPECT_EQ(planar[5], "varying vec2  tex_coord;");
  EXPECT_EQ(planar[14], "vec4 pos = relative * vec4(vertex_pos, 1.0);");
  EXPECT_EQ(planar[19], "gl_Position = pos;");
  EXPECT_EQ(planar.back(), "}");

  EXPECT_STREQ(CurvedGLSLTransform::ShaderName, "curved_transform_shader");
  EXPECT_STREQ(PlanarGLSLTransform::ShaderName, "planar_transform_shader");
}
