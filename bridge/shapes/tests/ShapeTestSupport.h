#pragma once
// The world of the shape bridge tests: fake shape services behind a fake
// engine, a test viewer holding it, and the viewer's shape database over
// them. Shapes are added to the fake database before attach().

#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeObjectList.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/FakeEngine.h"
#include "tests/support/bridge/FakeShapeServices.h"
#include "tests/support/bridge/TestViewer.h"

#include <gtest/gtest.h>

#include <memory>

namespace shapetest {

// Opens the protected slots to the tests.
class OpenShapeDatabase : public qmlbridge::ShapeDatabase {
public:
  using ShapeDatabase::ShapeDatabase;
  using ShapeDatabase::setCamera;
  using ShapeDatabase::updateShapeScale;
};

class ShapeBridgeTest : public ::testing::Test {
protected:
  ShapeBridgeTest() {
    engine = std::make_unique<bridgetest::FakeEngine>(env.dir().path());
    services.provideTo(*engine);
    database = new OpenShapeDatabase(&viewer, &viewer);
    qmlbridge::connectToViewer(viewer, database);
  }

  // Starts the engine, becomes ready and builds the tree.
  void attach() {
    ASSERT_TRUE(viewer.attach(*engine));
    database->generateShapeTree();
  }
  qmlbridge::ShapeObject* shape(qmlbridge::ShapeDatabase::ShapeId id) const { return database->resolve(id); }
  bridgetest::FakeShapeRenderer& renderer() { return *services.renderer; }
  bridgetest::FakeShapeDatabaseService& shapes() { return *services.database; }

  testsupport::TestEnvironment env;
  bridgetest::FakeShapeServices services;
  std::unique_ptr<bridgetest::FakeEngine> engine;
  bridgetest::TestViewer viewer;
  OpenShapeDatabase* database = nullptr;
};

} // namespace shapetest
