// The library's QML types as pages see them: the creatable ones are made
// from QML, the navigation bridge only through its viewer.

#include "bridge/geo/tests/GeoTestSupport.h"
#include "tests/support/bridge/QmlTestSupport.h"

#include <QQmlEngine>

#include <gtest/gtest.h>

// Creates one object of each listed type from a bare QML snippet, so a missing or misspelt
// registration shows up under the type's own name.
TEST(GeoRegistration, CreatableTypesComeFromQmlAndNavigationDoesNot) {
  geotest::registerGeoTypesOnce();
  QQmlEngine engine;
  for (const char* type : {"GeoCoordinateSource", "SamplingGeoCoordinateSource", "GeoCoordinateSessionData",
                           "PathEditor", "CameraSource", "CameraInterpolator", "CameraPath", "FollowPath",
                           "KorvaneAnimation", "KorvaneAnimationSequence", "FlyTo", "ShapeTraversalAnimation",
                           "ShapeAnimationSequence"}) {
    bridgetest::QmlObject made = bridgetest::createQml(engine, QByteArray(type) + " {}");
    EXPECT_TRUE(made.object) << type << ": " << made.errors.toStdString();
  }
  // The type name must be known but refuse creation. The message is checked because an
  // unregistered name would fail too, with a different error.
  bridgetest::QmlObject navigation = bridgetest::createQml(engine, "Navigation {}");
  EXPECT_FALSE(navigation.object);
  EXPECT_TRUE(navigation.errors.contains("type not available for QML instantiation")) << navigation.errors.toStdString();

  // Reads the flags as a number and tests one by its enum name, which works only if the enum of
  // CameraSource is visible to QML.
  bridgetest::QmlObject flags = bridgetest::createQml(engine, R"(
    CameraInterpolator { property int flags: supplyFlags; property bool heading: supplyFlags & CameraSource.Heading })");
  ASSERT_TRUE(flags.object) << flags.errors.toStdString();
  EXPECT_EQ(flags.object->property("flags").toInt(), 7);
  EXPECT_TRUE(flags.object->property("heading").toBool());
}
