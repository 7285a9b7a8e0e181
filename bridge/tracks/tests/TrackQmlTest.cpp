/*
 * Checks what QML can do with the track types: which of them a page may create, and which values
 * it reaches through the manager. Both tests build small objects from QML text and look at the
 * result or at the error messages. The manager is handed to the engine as a context property, and
 * from there bindings follow its track list and tree nodes.
 */
#include "bridge/tracks/TrackGroup.h"
#include "bridge/tracks/TrackSessionData.h"
#include "bridge/tracks/TrackTreeNode.h"
#include "bridge/tracks/tests/TrackTestSupport.h"

#include "tests/support/bridge/QmlTestSupport.h"

#include <QQmlContext>
#include <QQmlEngine>

using namespace trackbridgetest;

namespace {

class TrackQmlTest : public TrackBridgeTest {};

TEST_F(TrackQmlTest, OnlyTheSessionPartIsCreatable) {
  QQmlEngine engine;
  for (const char* type : {"Track", "TrackOrigin", "TrackType", "TrackGroup", "TrackTreeNode", "TrackManager"}) {
    // Each type is tried as an empty object. The error text is checked too, so that a type unknown
    // to QML does not pass for one that is known but may not be created.
    const bridgetest::QmlObject made = bridgetest::createQml(engine, QByteArray(type) + " {}");
    EXPECT_FALSE(made.object) << type;
    EXPECT_TRUE(made.errors.contains(QStringLiteral("type not available for QML instantiation"))) << type;
  }
  const bridgetest::QmlObject part = bridgetest::createQml(engine, "TrackSessionData {}");
  ASSERT_TRUE(part.object) << part.errors.toStdString();
  EXPECT_EQ(part.object->property("internalName").toString(), QStringLiteral("tracks"));
}

TEST_F(TrackQmlTest, PagesReachTracksThroughTheManagerAndTheTree) {
  serviceTrack("Gipfel", TrackManagerAPI::OriginGPXImport, TrackManagerAPI::TypeHike, true);
  attach();
  QQmlEngine engine;
  // Must be set before the object is made, since its bindings look up "tracks" as they are first
  // evaluated.
  engine.rootContext()->setContextProperty(QStringLiteral("tracks"), manager);
  const bridgetest::QmlObject reader = bridgetest::createQml(
      engine, "QtObject {\n"
              "  property int count: tracks.tracks.length\n"
              "  property string name: tracks.tracks[0].name\n"
              "  property bool isTrack: tracks.tracks[0].isTrack\n"
              "  property string type: tracks.tracks[0].type.name\n"
              "  property string origin: tracks.tracks[0].origin.name\n"
              "  property int stats: tracks.tracks[0].statisticsStrings.length\n"
              "  property int imports: tracks.gpxImportsNode.trackCount\n"
              "  property int state: tracks.gpxImportsNode.enabled\n"
              "  property string unique: tracks.makeUniqueName('Gipfel')\n"
              "}");
  ASSERT_TRUE(reader.object) << reader.errors.toStdString();
  // Each property of the reader holds the result of one binding, converted by QML. A wrong name in
  // the path would leave a default value here, such as 0 or an empty text.
  QObject* o = reader.object.get();
  EXPECT_EQ(o->property("count").toInt(), 1);
  EXPECT_EQ(o->property("name").toString(), QStringLiteral("Gipfel"));
  EXPECT_TRUE(o->property("isTrack").toBool());
  EXPECT_EQ(o->property("type").toString(), QStringLiteral("Hike"));
  EXPECT_EQ(o->property("origin").toString(), QStringLiteral("GPXImport"));
  EXPECT_EQ(o->property("stats").toInt(), 20);
  EXPECT_EQ(o->property("imports").toInt(), 1);
  // The node's state is waited for, unlike the values above. It is read as a number because it is
  // a check state and not a plain bool.
  BRIDGE_TRY_EQ(o->property("state").toInt(), int(qmlbridge::CheckBox::Checked));
  // "Gipfel" is in use by the track itself, so the first number is added.
  EXPECT_EQ(o->property("unique").toString(), QStringLiteral("Gipfel (1)"));
}

} // namespace
