// The animated model without GL: time and speed, key interpolation,
// control points, bounds and copies.

#include "engine/render/Camera.h"
#include "engine/stages/AnimatedModel.h"
#include "engine/stages/tests/ModelBuilder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace stagetest;

namespace {

using Matrix = Matrix4x4T<float>;

// The tolerance is absolute, so it suits entries of everyday size. EXPECT rather than ASSERT lets
// one failure list each wrong element; 12 to 14 are the translation.
void expectMatrix(const Matrix& actual, const Matrix& expected) {
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(actual.m[i], expected.m[i], 1e-5) << "element " << i;
}

// at(0) throws if the root has no child, so a model built differently fails here instead of
// reading past the end. The reference points into the model and must not outlive it.
const AnimatedModel::Node& arm(AnimatedModel& model) { return model.rootNode().children.at(0); }

TEST(AnimatedModelTest, SpeedBelowOrAtZeroFallsBackToOne) {
  AnimatedModel model;
  EXPECT_EQ(model.animationSpeed(), 1.0);
  for (double speed : {0.0, -3.0}) {
    // Setting 5 first shows that a bad speed resets the value to 1. If it were merely ignored, 5
    // would remain.
    model.setAnimationSpeed(5);
    model.setAnimationSpeed(speed);
    EXPECT_EQ(model.animationSpeed(), 1.0) << speed;
  }
  model.setAnimationSpeed(24);
  EXPECT_EQ(model.animationSpeed(), 24.0);
}

TEST(AnimatedModelTest, TimeWrapsAtTheDuration) {
  // Times wrap in seconds and are then scaled to animation units. 48 units at speed 24 last 2 s,
  // so 2.5 s wraps to 0.5 s, which is 12 units. A negative time counts by its magnitude: -3 of 10
  // gives 3, not 7. The end itself wraps to 0.
  const struct {
    double units, speed, set, seconds, animationUnits;
  } cases[] = {
      {10, 1, 12, 2, 2}, {10, 1, -3, 3, 3}, {10, 1, 10, 0, 0}, {10, 1, 0, 0, 0},
      {48, 24, 0.5, 0.5, 12}, {48, 24, 2.5, 0.5, 12}, {48, 24, -0.25, 0.25, 6},
  };
  for (const auto& c : cases) {
    auto model = armModel(c.units);
    model->setAnimationSpeed(c.speed);
    EXPECT_DOUBLE_EQ(model->duration(), c.units / c.speed);
    model->setCurrentTime(c.set);
    EXPECT_NEAR(model->currentTime(), c.seconds, 1e-12) << c.units << " " << c.speed << " " << c.set;
    EXPECT_NEAR(model->animationTime(), c.animationUnits, 1e-12);
  }
}

TEST(AnimatedModelTest, WithoutAnAnimationTimeStaysAtZero) {
  auto still = armModel(10, 1, false);
  EXPECT_EQ(still->duration(), 0.0);
  still->setCurrentTime(4);
  EXPECT_EQ(still->currentTime(), 0.0);

  // Here an animation exists but lasts 0 units, so there is no range to wrap 4 into. The time must
  // still come out as 0 and the arm must keep its identity matrix.
  auto zero = armModel(0);
  zero->setCurrentTime(4);
  EXPECT_EQ(zero->currentTime(), 0.0);
  expectMatrix(arm(*zero).nodeMatrix, Matrix::identity());
}

TEST(AnimatedModelTest, SettingTheTimeMovesTheNodeAndItsBox) {
  auto model = armModel(10);
  model->setCurrentTime(4); // x = 4 of 10 along the keys
  expectMatrix(arm(*model).nodeMatrix, translation(4, 0, 0));
  // The arm's box reaches 0.5 to each side in x and y and is flat in z. Moved by 4, it spans 3.5
  // to 4.5 in x.
  EXPECT_FLOAT_EQ(model->boundingBox().minimum.x, 3.5f);
  EXPECT_FLOAT_EQ(model->boundingBox().maximum.x, 4.5f);
  EXPECT_FLOAT_EQ(model->boundingBox().minimum.y, -0.5f);
  EXPECT_FLOAT_EQ(model->boundingBox().maximum.z, 0.0f);

  // The root transform reaches the box at the next time change only.
  model->setRootTransform(translation(0, 100, 0));
  EXPECT_FLOAT_EQ(model->boundingBox().minimum.y, -0.5f);
  // The time is the same as before, yet the call must still rebuild the box: -0.5 + 100 = 99.5.
  // Skipping an unchanged time would leave the old root transform in it.
  model->setCurrentTime(4);
  EXPECT_FLOAT_EQ(model->boundingBox().minimum.y, 99.5f);
}

TEST(AnimatedModelTest, AModelWithoutMeshesHasAnInvertedBox) {
  AnimatedModel model;
  model.prepare();
  // With nothing to enclose, the minimum stays at the largest float and lies above the maximum.
  // Code that reads the box has to expect this before it takes a size or centre from it.
  EXPECT_GT(model.boundingBox().minimum.x, model.boundingBox().maximum.x);
  EXPECT_FLOAT_EQ(model.boundingBox().minimum.z, 3.4028235e38f);
}

// One channel of keys evaluated at times around them.
TEST(AnimatedModelTest, KeyChannels) {
  AnimatedModel::NodeAnimation channel;
  AnimatedModel::Node node;
  // The channel writes through this pointer to the local node, so results are read from the node
  // and not from the model. Single rotation and scaling keys hold those parts constant while the
  // positions vary.
  channel.target = &node;
  channel.rotationKeys = {{0.0, QuaternionT<float>()}};
  channel.scalingKeys = {{0.0, Vector3<float>(1, 1, 1)}};
  AnimatedModel model;

  // The two ends behave differently. After the last key its value holds, but before the first the
  // opening segment is extended: at t = 1 with keys at 2 and 4 the factor is (1 - 2) / (4 - 2) =
  // -0.5, so x is -5. A lone key applies at any time. With three keys, t = 2 lies halfway between
  // 1 and 3, giving 5.
  const struct {
    const char* what;
    std::map<double, Vector3<float>> keys;
    double t;
    float x;
  } cases[] = {
      {"single key, before", {{5.0, {7, 0, 0}}}, 0, 7},
      {"single key, after", {{5.0, {7, 0, 0}}}, 50, 7},
      {"between", {{2.0, {0, 0, 0}}, {4.0, {10, 0, 0}}}, 3, 5},
      {"on a key", {{2.0, {0, 0, 0}}, {4.0, {10, 0, 0}}}, 4, 10},
      {"after the last", {{2.0, {0, 0, 0}}, {4.0, {10, 0, 0}}}, 9, 10},
      {"before the first extrapolates", {{2.0, {0, 0, 0}}, {4.0, {10, 0, 0}}}, 1, -5},
      {"three keys", {{0.0, {0, 0, 0}}, {1.0, {10, 0, 0}}, {3.0, {0, 0, 0}}}, 2, 5},
  };
  for (const auto& c : cases) {
    channel.positionKeys = c.keys;
    model.evaluateAnimation(channel, c.t);
    EXPECT_FLOAT_EQ(node.nodeMatrix.m[12], c.x) << c.what;
  }

  // Scaling scales the rotation's columns; the control matrix follows.
  channel.positionKeys = {{0.0, {1, 2, 3}}};
  channel.scalingKeys = {{0.0, {2, 3, 4}}};
  channel.rotationKeys = {{0.0, QuaternionT<float>::fromAxisAngle(Vector3<float>(0, 0, 1),
                                                                   1.5707963267948966f)}};
  node.controlMatrix = translation(0, 0, 100);
  model.evaluateAnimation(channel, 0);
  // 90 degrees about z: x goes to y (row-vector points).
  Matrix expected = Matrix::identity();
  // Unequal factors reveal the order. The turn puts 1 in m[1] and -1 in m[4]; scaling column 1 by
  // 3 and column 0 by 2 gives 3 and -2. Scaling rows instead would give 2 and -3.
  expected.m[0] = 0, expected.m[1] = 3, expected.m[4] = -2, expected.m[5] = 0;
  expected.m[10] = 4;
  // The key's translation is not scaled, and the control matrix comes last, so z is 3 + 100 = 103.
  // Applied first, the 100 would be scaled by 4 and z would be 403.
  expected.m[12] = 1, expected.m[13] = 2, expected.m[14] = 103;
  expectMatrix(node.nodeMatrix, expected);

  // Without a target nothing is written.
  channel.target = nullptr;
  // Resetting to identity makes a stray write visible, since this channel would otherwise produce
  // the matrix checked above.
  node.nodeMatrix = Matrix::identity();
  model.evaluateAnimation(channel, 0);
  expectMatrix(node.nodeMatrix, Matrix::identity());
}

TEST(AnimatedModelTest, SlerpTakesTheShorterArc) {
  const QuaternionT<float> qs[] = {{1, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 1, 0}};
  for (const auto& q : qs)
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
      // q and -q are the same rotation, so the shorter arc between them has no length and the
      // result stays at q for every t, even at t = 1, where plain interpolation would end at -q.
      const auto r = slerp(q, QuaternionT<float>(-q.w, -q.x, -q.y, -q.z), t);
      EXPECT_NEAR(r.w, q.w, 1e-5) << t;
      EXPECT_NEAR(r.x, q.x, 1e-5) << t;
      EXPECT_NEAR(r.y, q.y, 1e-5) << t;
      EXPECT_NEAR(r.z, q.z, 1e-5) << t;
    }
  // Halfway between identity and 90 degrees about z is 45 degrees.
  const auto half = slerp(QuaternionT<float>(), QuaternionT<float>(std::sqrt(0.5f), 0, 0, std::sqrt(0.5f)), 0.5f);
  // A quaternion stores half its angle, so a turn of 45 degrees appears as the cosine and sine of
  // 22.5 degrees, 0.3926991 radians.
  EXPECT_NEAR(half.w, std::cos(0.3926991f), 1e-5);
  EXPECT_NEAR(half.z, std::sin(0.3926991f), 1e-5);
}

TEST(AnimatedModelTest, ControlPoints) {
  auto model = armModel(10);
  EXPECT_FALSE(model->defineControlPoint("tip", "no such node"));
  EXPECT_FALSE(model->hasControlPoint("tip"));

  ASSERT_TRUE(model->defineControlPoint("tip", "arm"));
  EXPECT_TRUE(model->hasControlPoint("tip"));
  auto& node = model->rootNode().children.at(0);
  // The base gives x = 5 and the control matrix adds z = 2, so the two contributions can be told
  // apart in the node matrix.
  node.baseMatrix = translation(5, 0, 0);
  model->setControlPointMatrix("tip", Matrix::identity());
  expectMatrix(node.nodeMatrix, node.baseMatrix);
  model->setControlPointMatrix("tip", translation(0, 0, 2));
  expectMatrix(node.controlMatrix, translation(0, 0, 2));
  expectMatrix(node.nodeMatrix, translation(5, 0, 2));

  // An unknown name changes nothing.
  model->setControlPointMatrix("elbow", translation(9, 9, 9));
  expectMatrix(node.nodeMatrix, translation(5, 0, 2));

  // The animation applies the control matrix after its own.
  model->setCurrentTime(5);
  // The expected matrix is unchanged, but x = 5 now comes from the keys at time 5 instead of the
  // base matrix. z = 2 shows that the control matrix outlives a time change.
  expectMatrix(node.nodeMatrix, translation(5, 0, 2));
}

TEST(AnimatedModelTest, CloneSharesMeshesAndStartsAfresh) {
  auto source = armModel(10);
  source->setAnimationSpeed(2);
  ASSERT_TRUE(source->defineControlPoint("tip", "arm"));
  source->setRootTransform(translation(0, 0, 50));
  source->setCurrentTime(2); // 4 units: the arm at x 4
  // These settings are the opposite of the defaults, so the checks on the copy can tell a reset
  // from a carried-over value.
  source->update(AnimatedModel::Settings{false, true}, Camera());

  auto copy = source->clone();
  EXPECT_EQ(copy->currentTime(), 0.0);
  expectMatrix(copy->rootTransform(), Matrix::identity());
  EXPECT_TRUE(copy->settings().drawModel);
  EXPECT_FALSE(copy->settings().drawBoundingBox);
  EXPECT_EQ(copy->animationSpeed(), 2.0);
  EXPECT_DOUBLE_EQ(copy->duration(), 5.0);
  ASSERT_EQ(copy->meshes().size(), 1u);
  // The pointers are equal: a change to a mesh through one model shows in the other. Nodes, by
  // contrast, are separate.
  EXPECT_EQ(copy->meshes()[0], source->meshes()[0]);
  // The copy's clock reads 0, but its nodes still carry the source's pose at 4 units until
  // something moves them.
  expectMatrix(arm(*copy).nodeMatrix, translation(4, 0, 0));
  // Its box is the source pose under the identity root.
  EXPECT_FLOAT_EQ(copy->boundingBox().minimum.x, 3.5f);
  EXPECT_FLOAT_EQ(copy->boundingBox().minimum.z, 0.0f);

  // The copy's animation and control point drive the copy's own nodes.
  EXPECT_TRUE(copy->hasControlPoint("tip"));
  copy->setControlPointMatrix("tip", translation(0, 7, 0));
  EXPECT_FLOAT_EQ(arm(*copy).nodeMatrix.m[13], 7.0f);
  EXPECT_FLOAT_EQ(arm(*source).nodeMatrix.m[13], 0.0f);
  copy->update(copy->settings(), Camera());
  // After the update the copy's arm stands at x 0, in line with its own time 0, while the source
  // keeps its pose at 4.
  EXPECT_FLOAT_EQ(arm(*copy).nodeMatrix.m[12], 0.0f);
  EXPECT_FLOAT_EQ(arm(*source).nodeMatrix.m[12], 4.0f);
}

TEST(AnimatedModelTest, LoadYieldsNothing) {
  // A null result is an ordinary outcome that callers must handle; the model gizmo keeps its
  // current model in that case.
  EXPECT_EQ(AnimatedModel::load("turbine.3ds"), nullptr);
  EXPECT_EQ(AnimatedModel::load(""), nullptr);
}

TEST(AnimatedModelTest, FindNodeSearchesDepthFirstInPreOrder) {
  AnimatedModel model;
  auto& root = model.rootNode();
  root.name = "a";
  AnimatedModel::Node b, c, d;
  b.name = "b";
  c.name = "x";
  d.name = "x";
  // Children are stored by value, so c has to be in b before b is copied into the root. A later
  // push to the local b would not reach the tree.
  b.children.push_back(c);
  root.children.push_back(b);
  root.children.push_back(d);
  EXPECT_EQ(AnimatedModel::findNode(root, "a"), &root);
  // Both nodes named x match; the one nested under b wins over the root's second child, which a
  // breadth-first search would return. The pointer leads into the tree, so adding children can
  // invalidate it.
  EXPECT_EQ(AnimatedModel::findNode(root, "x"), &root.children[0].children[0]);
  EXPECT_EQ(AnimatedModel::findNode(root, "y"), nullptr);
}

} // namespace
