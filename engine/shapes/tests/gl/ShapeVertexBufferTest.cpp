// A shape object's vertex array, made by the render manager on a real
// OpenGL context (Mesa under Xvfb).

#include "engine/render/RenderManager.h"
#include "engine/render/VertexArray.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "engine/shapes/shp/SHPDrawables.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPShapefile.h"

#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <gtest/gtest.h>

#include <memory>

// Gives one point object four vertices, then two, and checks that the second array takes the first
// one's place.
TEST(ShapeVertexBuffer, UpdateReplacesTheStaticArray) {
  korvaneGL::OffscreenGLContext context(16, 16);
  ASSERT_TRUE(context.valid()) << "no OpenGL context: is the test running under xvfb-run?";
  {
    OGRFeatureDefn* definition = new OGRFeatureDefn("shape");
    // A new definition starts with no references; this one keeps it alive after the feature lets
    // go, until the Release at the end of the block.
    definition->Reference();
    definition->SetGeomType(wkbPoint25D);
    auto* feature = new OGRFeature(definition);
    feature->SetGeometryDirectly(new OGRPoint(1, 2, 3));
    shp::SHPShapefile shapefile(false, false);
    // The port goes with the shapefile, which releases it with the object.
    auto* port = new shp::SHPObjectPersistentDataPort(&shapefile, feature);
    auto* object = new shp::SHPPoint(&shapefile, port);
    shapefile.addSHPObject(object);

    // Four xyz vertices make twelve floats; the second update passes a count of two, which covers
    // only the first six.
    float vertices[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    unsigned handle = 77;
    RenderManager& manager = *RenderManager::instance();
    ASSERT_TRUE(object->updateVBO(manager, handle, 4, vertices));
    // Held weakly so that the test does not keep the array alive itself; a shared pointer here
    // would make the later expiry check fail.
    std::weak_ptr<VertexArray> first = object->getVertexArray();
    ASSERT_FALSE(first.expired());
    EXPECT_EQ(first.lock()->size(), 4u);
    EXPECT_EQ(first.lock()->getComponents(), 3u);
    EXPECT_EQ(first.lock()->getComponentType(), 5126u);
    EXPECT_EQ(handle, 77u);
    ASSERT_TRUE(object->updateVBO(manager, handle, 2, vertices));
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(object->getVertexArray()->size(), 2u);
    shapefile.close();
    definition->Release();
  }
  // Runs once the shapefile is gone but while the context, declared outside the block, still
  // exists.
  RenderManager::destroyInstance();
}
