// The wind-turbine library and the animated model over a loader that builds
// models in code: turbine types from the configuration's group, names of
// new turbines, the tower and rotor scaling, wind direction, the animation
// tick, picking, and a viewer set again with turbines placed.

#include "bridge/core/GeoCoordinate.h"
#include "bridge/tools/AnimatedModel.h"
#include "bridge/tools/ModelLoader.h"
#include "bridge/tools/WindTurbines.h"
#include "bridge/tools/tests/ToolsTestSupport.h"
#include "engine/foundation/config/RenderingOptions.h"
#include "engine/render/Camera.h"
#include "engine/stages/AnimatedModel.h"
#include "engine/stages/AnimatedModelGizmo.h"
#include "engine/stages/tests/ModelBuilder.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/QmlTestSupport.h"

#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using qmlbridge::GeoCoordinate;
using qmlbridge::WindTurbineInstance;
using qmlbridge::WindTurbineLibrary;
using qmlbridge::WindTurbineModel;
using toolstest::ToolsWorld;

namespace {

using Matrix = Matrix4x4T<float>;

// A turbine of three nodes, each a 10 m quad in a box 40 m high, whose rotor turns through
// 240 animation units (10 s at the speed of 24 units a second).
std::shared_ptr<::AnimatedModel> turbineModel() {
  // Each call builds a fresh model, so two turbines that load the same path share no nodes or
  // control matrices. The order matters: the meshes go into the model first because the nodes only
  // point at them, and prepare() comes last, when the node tree and the animation are complete.
  auto model = std::make_shared<::AnimatedModel>();
  model->rootNode().name = "root";
  for (const char* name : {"Mast", "Blades", "Nacelle"}) {
    ::AnimatedModel::Node node;
    node.name = name;
    model->meshes().push_back(stagetest::quadMesh(10));
    // A box 40 m high, so that a ray from above meets it.
    model->meshes().back()->boxMin[2] = -20;
    model->meshes().back()->boxMax[2] = 20;
    // The model's list owns the mesh and the node holds a plain pointer to it. The pointer stays
    // good when the list grows, since growing moves the owners and not the meshes.
    node.meshes.push_back(model->meshes().back().get());
    // The node is stored as a copy, so its name and mesh must be filled in before this point.
    model->rootNode().children.push_back(node);
  }
  ::AnimatedModel::Animation spin;
  spin.name = "spin";
  spin.duration = 240;
  ::AnimatedModel::NodeAnimation channel;
  channel.targetName = "Blades";
  channel.positionKeys = {{0.0, Vector3<float>(0, 0, 0)}};
  // Both keys hold the same default rotation, so the keys ask for no visible turn. The tests
  // follow the animation through the gizmo's current time instead.
  channel.rotationKeys = {{0.0, QuaternionT<float>()}, {240.0, QuaternionT<float>()}};
  channel.scalingKeys = {{0.0, Vector3<float>(1, 1, 1)}};
  spin.nodeAnimations.push_back(channel);
  model->animations().push_back(spin);
  model->prepare();
  return model;
}

// Writes the numbered configuration lines of one turbine type. Item 0 named "E82" gives
// MODEL_PUBLIC_NAME_0 = E82 and MODEL_INTERNAL_NAME_0 = E82_int, with a tower of 100, a rotor of
// 80 and the node names that turbineModel() uses. The two flags leave out a single line each, so
// that a test can tell an optional entry from a required one.
std::string turbineItem(int i, const std::string& name, bool translate = true, bool gondolaSize = true) {
  const std::string n = std::to_string(i);
  std::string text = "MODEL_PUBLIC_NAME_" + n + " = " + name + "\n" + "MODEL_INTERNAL_NAME_" + n + " = " + name +
                     "_int\n" + "MODEL_TOWER_NODE_" + n + " = Mast\n" + "MODEL_TOWER_SIZE_" + n + " = 100\n" +
                     "MODEL_ROTOR_NODE_" + n + " = Blades\n" + "MODEL_ROTOR_SIZE_" + n + " = 80\n" +
                     "MODEL_GONDOLA_NODE_" + n + " = Nacelle\n";
  if (gondolaSize)
    text += "MODEL_GONDOLA_SIZE_" + n + " = 12\n";
  if (translate)
    text += "MODEL_TRANSLATE_" + n + " = (1, 2, 3)\n";
  return text;
}

// Fixture with an attached viewer whose configuration holds the given turbine items, and with the
// model loader replaced by one that records the paths and returns turbineModel(). The tests create
// their library in the test body, so it is gone before the loader is taken back and the world is
// destroyed.
class Turbines : public ::testing::Test {
protected:
  // The default items are numbered 0, 1 and 3. The hole at 2 is deliberate: tests that use this
  // set expect two types, E82 and V90.
  explicit Turbines(const std::string& items = turbineItem(0, "E82") + turbineItem(1, "V90") + turbineItem(3, "N117"))
      : world("[WIND_TURBINES]\n" + items) {}
  void SetUp() override {
    // Must be in place before a library gets its viewer, because the types and their models are
    // loaded in that call.
    qmlbridge::setModelLoader([this](const std::string& path) {
      asked.push_back(path);
      return turbineModel();
    });
    ASSERT_TRUE(world.attach());
    position.setLatLonHeight(47.3, 11.4, 1000);
  }
  // The loader is process-wide and captures this fixture, so it has to be removed before the
  // fixture goes, or a later load would call into a dead object.
  void TearDown() override { qmlbridge::setModelLoader(nullptr); }

  // The node must exist in the gizmo's model, as the result of the search is used without a check.
  // The reference points into the model, so it shows later changes but must not outlive the
  // gizmo's model.
  static const Matrix& control(AnimatedModelGizmo* gizmo, const char* node) {
    return ::AnimatedModel::findNode(gizmo->model()->rootNode(), node)->controlMatrix;
  }

  ToolsWorld world;
  std::vector<std::string> asked;
  GeoCoordinate position;
};

// Item 0 lacks the translation, item 1 lacks the gondola size and item 2 is complete. The complete
// last item tells ending the list apart from merely skipping a bad entry.
class TurbinesWithoutGondolaSize : public Turbines {
protected:
  TurbinesWithoutGondolaSize()
      : Turbines(turbineItem(0, "A", false) + turbineItem(1, "B", true, false) + turbineItem(2, "C")) {}
};

void expectMatrix(const Matrix& actual, const Matrix& expected, const char* what) {
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(actual.m[i], expected.m[i], 1e-5) << what << " element " << i;
}

// Uniform scale with a shift along z, in column-major order, where element 14 is the z
// translation. scaleLift(1.5f, 50) has 1.5 on the first three diagonal elements and raises the
// result by 50 without scaling that 50.
Matrix scaleLift(float s, float lift) {
  Matrix m = Matrix::identity();
  m.m[0] = m.m[5] = m.m[10] = s;
  m.m[14] = lift;
  return m;
}

} // namespace

TEST_F(Turbines, TypesComeFromTheNumberedItemsUpToTheFirstGap) {
  WindTurbineLibrary library;
  // Connected before the viewer is set, since the default type is chosen inside setViewer() and
  // its signal would otherwise be missed.
  QSignalSpy defaults(&library, &WindTurbineLibrary::defaultModelChanged);
  library.setViewer(world.viewer.get());
  ASSERT_EQ(library.models().size(), 2u); // item 3 is never read
  EXPECT_EQ(library.models()[0]->name(), "E82");
  EXPECT_EQ(library.models()[1]->internalName(), "V90_int");
  EXPECT_EQ(library.defaultModel(), library.models()[0]);
  EXPECT_EQ(library.models()[0]->towerBaseSize(), 100);
  EXPECT_EQ(library.models()[0]->rotorBaseSize(), 80);
  EXPECT_EQ(library.models()[0]->gondolaSize(), 12);
  EXPECT_EQ(library.models()[0]->translate(), Vector3<float>(1, 2, 3));
  EXPECT_EQ(defaults.count(), 1);
  // Two models loaded; the attempt for item 2 stops before loading.
  EXPECT_EQ(asked.size(), 2u);
  // The items name no model file, so the loader is asked for the default one.
  EXPECT_EQ(asked[0], qmlbridge::DefaultModelFile);
}

TEST_F(TurbinesWithoutGondolaSize, AMissingTranslateIsZeroButAMissingGondolaSizeEndsTheList) {
  WindTurbineLibrary library;
  library.setViewer(world.viewer.get());
  ASSERT_EQ(library.models().size(), 1u);
  EXPECT_EQ(library.models()[0]->translate(), Vector3<float>(0, 0, 0));
}

TEST_F(Turbines, WithoutALoadedModelThereIsNoType) {
  qmlbridge::setModelLoader(nullptr); // the engine's: no reader
  WindTurbineLibrary library;
  library.setViewer(world.viewer.get());
  EXPECT_TRUE(library.models().empty());
  EXPECT_EQ(library.defaultModel(), nullptr);
}

TEST_F(Turbines, NewTurbinesTakeTheFirstFreeNumber) {
  WindTurbineLibrary library;
  library.setViewer(world.viewer.get());
  WindTurbineModel* type = library.defaultModel();
  ASSERT_NE(type, nullptr);
  QSignalSpy instances(&library, &WindTurbineLibrary::instancesChanged);
  // A missing position or type gives null, creates nothing and sends no signal.
  EXPECT_EQ(library.createInstance(nullptr, type), nullptr);
  EXPECT_EQ(library.createInstance(&position, nullptr), nullptr);
  EXPECT_EQ(instances.count(), 0);
  std::vector<WindTurbineInstance*> made;
  for (int i = 0; i < 3; ++i)
    made.push_back(library.createInstance(&position, type));
  EXPECT_EQ(made[0]->name(), "Neue WEA 1");
  EXPECT_EQ(made[1]->name(), "Neue WEA 2");
  EXPECT_EQ(made[2]->name(), "Neue WEA 3");
  made[1]->setName("Nordhang");
  // The rename has freed number 2. 1 and 3 are still taken, so the gap is filled before 4 is used.
  EXPECT_EQ(library.createInstance(&position, type)->name(), "Neue WEA 2");
  EXPECT_EQ(instances.count(), 4);
  // Its own copy of the position, and a gizmo in the renderer.
  EXPECT_EQ(made[0]->position()->height(), 1000);
  EXPECT_NE(made[0]->position(), &position);
  EXPECT_EQ(world.renderer->gizmosOf<AnimatedModelGizmo>().size(), 4u);
  // Separate models let one turbine be scaled or animated without changing its neighbour of the
  // same type.
  EXPECT_NE(made[0]->gizmo()->model(), made[1]->gizmo()->model());
}

TEST_F(Turbines, TowerAndRotorScaleAndTheRotorSitsOnTheTower) {
  WindTurbineLibrary library;
  library.setViewer(world.viewer.get());
  WindTurbineInstance* turbine = library.createInstance(&position, library.defaultModel());
  turbine->setTowerSize(100);
  turbine->setRotorSize(80);
  // At the base sizes of the type, 100 and 80, both ratios are 1, so no part is scaled or moved.
  for (const char* node : {"Mast", "Blades", "Nacelle"})
    expectMatrix(control(turbine->gizmo(), node), Matrix::identity(), node);

  turbine->setTowerSize(200);
  expectMatrix(control(turbine->gizmo(), "Mast"), scaleLift(2, 0), "tower at twice its size");
  // H is the tower's base size, t and r are the tower and rotor size over their base sizes. Here t
  // = 200/100 = 2 and r = 80/80 = 1, so the lift is 100 x (2 - 1) = 100.
  expectMatrix(control(turbine->gizmo(), "Blades"), scaleLift(1, 100), "rotor lifted by H x (t - r)");
  expectMatrix(control(turbine->gizmo(), "Nacelle"), scaleLift(1, 100), "gondola");
  turbine->setRotorSize(120);
  // Now r = 120/80 = 1.5 and the lift drops to 100 x (2 - 1.5) = 50. The lift has to shrink as the
  // rotor grows, because scaling the blades about the model's origin already raises their hub.
  expectMatrix(control(turbine->gizmo(), "Blades"), scaleLift(1.5f, 50), "bigger rotor");

  QSignalSpy directions(&library, &WindTurbineLibrary::directionChanged);
  library.setDirection(90);
  library.setDirection(90);
  EXPECT_EQ(directions.count(), 1);
  const Matrix& root = turbine->gizmo()->model()->rootTransform();
  // A quarter turn about z: the cosine in element 0 is 0, the sine in element 1 is 1, and element
  // 4 is its negative.
  EXPECT_NEAR(root.m[0], 0, 1e-6);
  EXPECT_NEAR(root.m[1], 1, 1e-6);
  EXPECT_NEAR(root.m[4], -1, 1e-6);
  // A new turbine takes the library's direction.
  WindTurbineInstance* second = library.createInstance(&position, library.defaultModel());
  EXPECT_NEAR(second->gizmo()->model()->rootTransform().m[1], 1, 1e-6);
}

TEST_F(Turbines, TheTickAdvancesEveryTurbineBySpeedTimesTheInterval) {
  WindTurbineLibrary library;
  library.setViewer(world.viewer.get());
  WindTurbineInstance* turbine = library.createInstance(&position, library.defaultModel());
  AnimatedModelGizmo* gizmo = turbine->gizmo();
  ASSERT_NEAR(gizmo->duration(), 10.0, 1e-9);
  QSignalSpy animating(&library, &WindTurbineLibrary::animatingChanged);
  library.setAnimating(true);
  library.setAnimating(true);
  EXPECT_EQ(animating.count(), 1);
  EXPECT_TRUE(library.animating());
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return gizmo->currentTime() > 0.2; }));
  library.setAnimating(false);
  const double t = gizmo->currentTime();
  // Whole ticks of 25 ms.
  EXPECT_NEAR(std::fmod(t, 0.025), 0, 1e-9) << t;
  bridgetest::processEvents();
  // Compared exactly: once stopped, even events still waiting in the queue may not move the time.
  EXPECT_EQ(gizmo->currentTime(), t);

  // Speed 0 keeps the rotors still while the timer runs. A second library
  // at speed 1, started later on the same tick, shows when the first one's
  // ticks have come.
  library.setSpeed(0);
  library.setAnimating(true);
  WindTurbineLibrary witness;
  witness.setViewer(world.viewer.get());
  AnimatedModelGizmo* witnessGizmo = witness.createInstance(&position, witness.defaultModel())->gizmo();
  const double from = witnessGizmo->currentTime();
  witness.setAnimating(true);
  // At 25 ms a tick, 0.07 s takes three ticks of the second library (0.075 s). The first library's
  // timer was started earlier, so it has had time to tick as well, and an unchanged time is not
  // just a lack of ticks.
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return witnessGizmo->currentTime() > from + 0.07; }));
  witness.setAnimating(false);
  EXPECT_EQ(gizmo->currentTime(), t);
  library.setAnimating(false);
}

TEST_F(Turbines, PickingFindsTheNearestAndTheEarlierOfEqualOnes) {
  WindTurbineLibrary library;
  library.setViewer(world.viewer.get());
  WindTurbineInstance* first = library.createInstance(&position, library.defaultModel());
  WindTurbineInstance* twin = library.createInstance(&position, library.defaultModel());
  GeoCoordinate south;
  // One degree of latitude is about 111 km, so 0.0005 degrees is about 55 m towards the camera.
  south.setLatLonHeight(47.3 - 0.0005, 11.4, 1000); // about 55 m nearer
  WindTurbineInstance* near = library.createInstance(&south, library.defaultModel());

  // From 200 m south and 50 m up, looking at the first two.
  const GeoReferencedFrame& frame = first->gizmo()->getFrame();
  const Vector3<double> n(frame.getNorth()), u(frame.getUp());
  Camera camera;
  camera.setResolution(128, 128, 0, 0, 1.0);
  camera.setFoV(45);
  camera.setDistanceRange(1, 1e6);
  // The line of sight falls 50 m over 200 m, so it passes about 14 m above the southern turbine's
  // position, below the top of its box at 20 m. The centre pixel therefore meets all three
  // turbines.
  camera.setLookAt(frame.getCartesianOrigin() - n * 200.0 + u * 50.0, frame.getCartesianOrigin(), u);
  camera.update();
  const RenderingOptions options;
  EXPECT_EQ(library.pick(64, 64), nullptr); // nothing seen yet
  for (WindTurbineInstance* turbine : {first, twin})
    turbine->gizmo()->update(camera, options);
  // The third turbine is already placed, but its gizmo has not been updated with a camera and does
  // not count yet. The first two stand at the same spot, and the tie goes to the one created
  // earlier.
  EXPECT_EQ(library.pick(64, 64), first);
  near->gizmo()->update(camera, options);
  EXPECT_EQ(library.pick(64, 64), near);
  EXPECT_EQ(library.pick(2, 2), nullptr);
}

TEST_F(Turbines, ANewViewerTwiceWithTurbinesPlacedKeepsThemOnLiveTypes) {
  // Held by pointer so that the test can destroy the library while both viewers still exist.
  auto library = std::make_unique<WindTurbineLibrary>();
  library->setViewer(world.viewer.get());
  WindTurbineInstance* e82 = library->createInstance(&position, library->models()[0]);
  WindTurbineInstance* v90 = library->createInstance(&position, library->models()[1]);
  e82->setHighlight(true);

  bridgetest::TestViewer other;
  bridgetest::FakeEngine otherEngine(world.env.dir() / "other");
  auto otherRenderer = std::make_shared<toolstest::RecordingRenderer>();
  otherEngine.provide<KorvaneRendererAPI>("KorvaneRendererAPI", otherRenderer);
  otherEngine.provide<ConfigurationAPI>(
      "ConfigurationAPI", toolstest::configuration(world.env.dir() / "other", "[WIND_TURBINES]\n" + turbineItem(0, "V90")));
  ASSERT_TRUE(other.attach(otherEngine));

  // The second round starts from turbines that have already lost and regained their types, which
  // catches state left over from the first change.
  for (int round = 0; round < 2; ++round) {
    library->setViewer(&other);
    bridgetest::processEvents(); // the old types are deleted now
    ASSERT_EQ(library->models().size(), 1u);
    EXPECT_EQ(e82->model(), nullptr) << "no type of that name here";
    EXPECT_EQ(e82->gizmo(), nullptr);
    // The type is found again by name and not by its place in the list: V90 is item 1 in the first
    // configuration and item 0 here.
    EXPECT_EQ(v90->model(), library->models()[0]);
    EXPECT_NE(v90->gizmo(), nullptr);
    EXPECT_EQ(otherRenderer->gizmosOf<AnimatedModelGizmo>().size(), 1u);
    EXPECT_TRUE(world.renderer->gizmosOf<AnimatedModelGizmo>().empty());

    library->setViewer(world.viewer.get());
    bridgetest::processEvents();
    ASSERT_EQ(library->models().size(), 2u);
    // The turbine had no type at the other viewer, yet it kept the name of its type and finds it
    // again here.
    EXPECT_EQ(e82->model(), library->models()[0]);
    EXPECT_EQ(v90->model(), library->models()[1]);
    EXPECT_EQ(world.renderer->gizmosOf<AnimatedModelGizmo>().size(), 2u);
    EXPECT_TRUE(otherRenderer->gizmosOf<AnimatedModelGizmo>().empty());
    // The gizmo is a new one, so the highlight set before the first change must have been applied
    // to it again.
    EXPECT_TRUE(e82->gizmo()->settings().drawBoundingBox);
  }
  // The dataset going and coming back keeps the turbines' types too.
  world.viewer->resetDataset();
  EXPECT_EQ(e82->gizmo(), nullptr);
  EXPECT_TRUE(world.renderer->gizmosOf<AnimatedModelGizmo>().empty());
  EXPECT_EQ(e82->typeName(), "E82_int");
  library.reset();
  EXPECT_TRUE(world.renderer->gizmosOf<AnimatedModelGizmo>().empty());
}

TEST_F(Turbines, TheAnimatedModelFollowsItsPositionAndLook) {
  qmlbridge::AnimatedModel model;
  EXPECT_EQ(model.duration(), 0);
  QSignalSpy rotations(&model, &qmlbridge::AnimatedModel::rotateZChanged);
  model.setRotateZ(0); // unchanged: nothing
  EXPECT_EQ(rotations.count(), 0);
  model.setViewer(world.viewer.get());
  ASSERT_NE(model.gizmo(), nullptr);
  EXPECT_EQ(world.renderer->gizmosOf<AnimatedModelGizmo>().size(), 1u);
  // 240 units at speed 1 last 240 s, where the library's 24 units a second make 10 s of the same
  // model.
  EXPECT_NEAR(model.duration(), 240.0, 1e-9); // the loader's model at speed 1
  model.position()->setLatLonHeight(47.3, 11.4, 1234);
  double height = 0;
  const GeoReferencedFrame& frame = model.gizmo()->getFrame();
  frame.getDatum().toGeodetic(frame.getCartesianOrigin(), height);
  EXPECT_NEAR(height, 1234, 0.01);
  model.setRotateZ(180);
  EXPECT_EQ(rotations.count(), 1);
  EXPECT_NEAR(model.gizmo()->model()->rootTransform().m[0], -1, 1e-6);
  model.setActive(false);
  EXPECT_FALSE(model.gizmo()->settings().drawModel);
  QSignalSpy times(&model, &qmlbridge::AnimatedModel::currentTimeChanged);
  const int repaints = world.viewer->updateRequests();
  model.setCurrentTime(12);
  // One repaint is asked for even though the model is inactive, while the time signal stays silent
  // for a time set from outside.
  EXPECT_EQ(world.viewer->updateRequests(), repaints + 1);
  EXPECT_NEAR(model.currentTime(), 12, 1e-9);
  EXPECT_EQ(times.count(), 0);
  model.setViewer(nullptr);
  EXPECT_EQ(model.gizmo(), nullptr);
  EXPECT_TRUE(world.renderer->gizmosOf<AnimatedModelGizmo>().empty());
}

// Needs no fixture: without a viewer the library can still be created and configured from QML, and
// its list of turbines is empty. Turbines themselves come from the library's createInstance().
TEST(WindTurbineTypes, TheInstanceIsNotCreatableFromQml) {
  QQmlEngine engine;
  bridgetest::QmlObject made = bridgetest::createQml(engine, "WindTurbineInstance {}");
  EXPECT_EQ(made.object, nullptr);
  EXPECT_TRUE(made.errors.contains("type not available for QML instantiation")) << made.errors.toStdString();
  bridgetest::QmlObject library = bridgetest::createQml(engine, "WindTurbineLibrary { speed: 2 }");
  ASSERT_NE(library.object, nullptr) << library.errors.toStdString();
  EXPECT_EQ(library.object->property("speed").toDouble(), 2.0);
  EXPECT_EQ(library.object->property("instances").value<QQmlListReference>().count(), 0);
}
