// Custom geodata over the recording renderer: what each type hands the
// renderer, which look changes redraw, the drawing replaced as a whole,
// and inputs too small to draw.

#include "bridge/core/GeoCoordinate.h"
#include "bridge/tools/CustomGeoData.h"
#include "bridge/tools/tests/ToolsTestSupport.h"
#include "engine/stages/MarkerGizmos.h"
#include "engine/stages/ShapeGizmo.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/QmlTestSupport.h"

#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

using qmlbridge::CustomGeoData;
using qmlbridge::GeoCoordinate;
using toolstest::ToolsWorld;

namespace {

// Each test drives one CustomGeoData through its setters, lets the event loop run, and then
// compares what the recording renderer was given. Drawing is deferred, so the renderer's gizmos,
// icons and journal are read only after settle(); show() already includes that wait. The three
// points share longitude 11 and lie 0.01 degrees of latitude apart, with heights of 1000, 1100 and
// 1200, so a swapped or skipped point shows up in the numbers.
class Geodata : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a world that
    // did not attach.
    ASSERT_TRUE(world.attach());
    a.setLatLonHeight(47.0, 11.0, 1000);
    b.setLatLonHeight(47.01, 11.0, 1100);
    c.setLatLonHeight(47.02, 11.0, 1200);
    data.setViewer(world.viewer.get());
    data.componentComplete();
  }
  // Work posted while one pass runs may only be delivered in the next, hence several passes
  // instead of one.
  void settle() {
    for (int i = 0; i < 3; ++i)
      bridgetest::processEvents();
  }
  void show(const std::vector<GeoCoordinate*>& coordinates) {
    QVariantList list;
    // The list holds bare QObject pointers and owns nothing, so the coordinates must outlive their
    // use by the geodata.
    for (GeoCoordinate* coordinate : coordinates)
      list.append(QVariant::fromValue<QObject*>(coordinate));
    data.setGeoData(list);
    settle();
  }
  toolstest::RecordingRenderer& renderer() { return *world.renderer; }

  // Members are destroyed in reverse order: the geodata goes first, while the coordinates it was
  // given and the world with its viewer still exist.
  ToolsWorld world;
  GeoCoordinate a, b, c;
  CustomGeoData data;
};

} // namespace

TEST_F(Geodata, PointMarkersCarryTheLookAndRedrawOnlyForWhatTheyUse) {
  data.setPointSize(12);
  data.setPointColor(QColor(0, 255, 0));
  show({&a, &b});
  auto markers = renderer().gizmosOf<PointMarkerGizmo>();
  ASSERT_EQ(markers.size(), 2u);
  // The expected latitude is a float literal on purpose: 47.01f widened to double is not equal to
  // 47.01, and the comparison is exact.
  EXPECT_EQ(markers[1]->position, GeodCoordT<double>(47.01f, 11.0f));
  EXPECT_EQ(markers[1]->height, 1100);
  EXPECT_EQ(markers[0]->settings.markerSize, 12);
  EXPECT_EQ(markers[0]->settings.markerHeight, 50);
  EXPECT_EQ(markers[0]->settings.markerColour, Vector4<float>(0, 1, 0, 1));
  EXPECT_NEAR(markers[0]->settings.lineColour.w, 127 / 255.0, 1e-6);
  EXPECT_EQ(markers[0]->settings.secondWidth, 2.0f);
  EXPECT_EQ(data.updateFlags(), 0x3Cu);

  // From here the journal holds only what the following changes cause, so an empty journal proves
  // that nothing was redrawn.
  renderer().journal.clear();
  data.setLineColor(Qt::blue); // unused by point markers
  settle();
  EXPECT_TRUE(renderer().journal.empty());
  data.setHeight(80);
  settle();
  markers = renderer().gizmosOf<PointMarkerGizmo>();
  ASSERT_EQ(markers.size(), 2u);
  EXPECT_EQ(markers[0]->settings.markerHeight, 80);
  // The old ones left before the new ones came.
  EXPECT_EQ(renderer().journal, (std::vector<std::string>{"remove", "remove", "add", "add"}));
}

TEST_F(Geodata, TextMarkersRepeatTheLastTextAndDeleteTheirLabels) {
  data.setType(CustomGeoData::TextMarker);
  data.setText({"A", "B"});
  data.setTextSize(20);
  show({&a, &b, &c});
  ASSERT_EQ(renderer().icons.size(), 3u);
  EXPECT_EQ(renderer().icons[0].label, "A");
  EXPECT_EQ(renderer().icons[1].label, "B");
  // Three points but two texts: index 2 is past the end of the list and takes the last entry, "B".
  EXPECT_EQ(renderer().icons[2].label, "B");
  const toolstest::IconCall& icon = renderer().icons[0];
  EXPECT_EQ(icon.icon, "");
  EXPECT_EQ(icon.longitude, 11.0f);
  EXPECT_EQ(icon.latitude, 47.0f);
  EXPECT_EQ(icon.extent, 8);
  EXPECT_EQ(icon.elevation, 50);
  EXPECT_EQ(icon.nearCull, 0);
  EXPECT_EQ(icon.farCull, 100000);
  EXPECT_EQ(icon.fontSize, 20);
  EXPECT_TRUE(icon.hasLine);
  EXPECT_FALSE(icon.elevationIsAbsolute);
  for (const toolstest::IconCall& made : renderer().icons)
    EXPECT_TRUE(renderer().getShapeStyle(made.id).hasFlags(2));
  EXPECT_EQ(renderer().gizmosOf<ShapeGizmo>().size(), 3u);
  EXPECT_EQ(data.updateFlags(), 0x304u);

  renderer().journal.clear();
  data.setTextColor(Qt::red);
  // Neither change redraws the labels by itself. The new size is still kept and appears with the
  // next redraw, which the text change below causes: the extent goes from 8 to 30.
  data.setPointSize(30);
  settle();
  EXPECT_TRUE(renderer().journal.empty());
  data.setText({"C"});
  settle();
  // Every old label deleted before the first new one.
  ASSERT_GE(renderer().journal.size(), 4u);
  EXPECT_EQ(renderer().deleted.size(), 3u);
  // rfind with position 0 can match only at the start of the string, so this is a prefix test. The
  // deletions are counted up to the first "icon" entry; one that came later would leave the count
  // below 3.
  const auto firstNew = std::find_if(renderer().journal.begin(), renderer().journal.end(),
                                     [](const std::string& line) { return line.rfind("icon", 0) == 0; });
  EXPECT_EQ(std::count_if(renderer().journal.begin(), firstNew,
                          [](const std::string& line) { return line.rfind("delete", 0) == 0; }),
            3);
  EXPECT_EQ(renderer().icons.back().label, "C");
  EXPECT_EQ(renderer().icons.back().extent, 30);
}

TEST_F(Geodata, ALineMarkerTakesTheFirstTwoPointsAndTwoOwnHeights) {
  data.setType(CustomGeoData::LineMarker);
  data.setLineColor(Qt::yellow);
  // One point is too few for a line, so no gizmo appears and the flags stay at their initial 0.
  show({&a});
  EXPECT_TRUE(renderer().gizmos.empty());
  EXPECT_EQ(data.updateFlags(), 0u); // nothing drawn, flags kept

  data.setHeights({30});
  show({&a, &b, &c});
  auto lines = renderer().gizmosOf<LineMarkerGizmo>();
  ASSERT_EQ(lines.size(), 1u);
  // The ends take their heights from the first two coordinates, while the marker heights come from
  // the separate height settings; the third point is ignored.
  EXPECT_EQ(lines[0]->fromHeight, 1000);
  EXPECT_EQ(lines[0]->toHeight, 1100);
  EXPECT_EQ(lines[0]->fromSettings.markerHeight, 50); // one value: `height` for both
  EXPECT_EQ(lines[0]->toSettings.markerHeight, 50);
  EXPECT_EQ(lines[0]->lineColour, Vector4<float>(1, 1, 0, 1));
  EXPECT_EQ(data.updateFlags(), 0x7Cu);

  // With at least two values each end gets its own, 10 and 20, and the 30 is unused. The change
  // redraws without the points being set again.
  data.setHeights({10, 20, 30});
  settle();
  lines = renderer().gizmosOf<LineMarkerGizmo>();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->fromSettings.markerHeight, 10);
  EXPECT_EQ(lines[0]->toSettings.markerHeight, 20);

  // The spy is attached after the list was first set, so it counts only the repeated assignment;
  // an equal list emits no signal.
  QSignalSpy heights(&data, &CustomGeoData::heightsChanged);
  data.setHeights({10, 20, 30});
  EXPECT_EQ(heights.count(), 0);
}

TEST_F(Geodata, ALineShapeLiesOnTheTerrainScaledByTheRenderersFactor) {
  // Only the third point, at latitude 47.02, lies beyond the 47.015 limit and has no terrain. The
  // first two get 700, which the factor 0.5 turns into 350; the third falls back to its own 1200
  // and ends at 600.
  world.terrain->height = [](double lat, double) { return lat > 47.015 ? toolstest::FakeTerrain::NoData : 700.0f; };
  data.setType(CustomGeoData::LineShape);
  data.setWidth(6);
  data.setHeight(3);
  show({&a});
  EXPECT_TRUE(renderer().lines.empty());
  show({&a, &b, &c});
  ASSERT_EQ(renderer().lines.size(), 1u);
  const toolstest::LineCall& line = renderer().lines[0];
  EXPECT_EQ(line.srs, "+proj=latlong +datum=wgs84 +ellps=wgs84");
  ASSERT_EQ(line.vertices.size(), 3u);
  // Vertices are in longitude, latitude order: x is 11 and y is 47.01.
  EXPECT_EQ(line.vertices[1].x, 11.0f);
  EXPECT_EQ(line.vertices[1].y, 47.01f);
  EXPECT_FLOAT_EQ(line.vertices[0].z, 700 * 0.5f);
  // No terrain there: the point keeps its own height.
  EXPECT_FLOAT_EQ(line.vertices[2].z, 1200 * 0.5f);
  EXPECT_EQ(world.terrain->lastFactor, 0.5f);
  const LineStringRenderSettings& settings = *line.settings;
  EXPECT_EQ(settings.getExtrusionWidth(), 6);
  EXPECT_EQ(settings.getExtrusionHeight(), 3);
  EXPECT_EQ(settings.getExtrusionOpacity(), 0.5f);
  EXPECT_EQ(settings.getHighlightColor(), Vector4<float>(1.0f, 0.95f, 0.25f, 1.0f));
  EXPECT_EQ(settings.getCullDistance(), 50000);
  EXPECT_EQ(settings.getFadeDistance(), 60000);
  EXPECT_FALSE(settings.enableSimplification());
  EXPECT_FALSE(settings.isDisconnected());
  EXPECT_EQ(data.updateFlags(), 0x46u);
}

TEST_F(Geodata, IconsAndDiscs) {
  data.setType(CustomGeoData::IconShape);
  show({&a, &b});
  EXPECT_TRUE(renderer().icons.empty()); // no icon names
  data.setIconName({"skier", "flag"});
  data.setIconLine(false);
  show({&a, &b, &c});
  ASSERT_EQ(renderer().icons.size(), 3u);
  // As with texts, the last name serves the points beyond the end of the list.
  EXPECT_EQ(renderer().icons[2].icon, "flag");
  EXPECT_EQ(renderer().icons[0].label, "");
  EXPECT_EQ(renderer().icons[0].fontSize, 10);
  EXPECT_FALSE(renderer().icons[0].hasLine);
  EXPECT_EQ(data.updateFlags(), 0x0Du);

  data.setType(CustomGeoData::Disc);
  data.setWidth(20);
  data.setHeight(50);
  show({&a});
  auto discs = renderer().gizmosOf<DiscGizmo>();
  ASSERT_EQ(discs.size(), 1u);
  // The radius is half the width, 20 / 2 = 10, and the disc's height adds the setting to the
  // coordinate's own: 1000 + 50 = 1050.
  EXPECT_EQ(discs[0]->radius, 10);
  EXPECT_EQ(discs[0]->height, 1050);
  EXPECT_TRUE(renderer().gizmosOf<ShapeGizmo>().empty());
  EXPECT_EQ(data.updateFlags(), 0x06u);

  // A type value that draws nothing must still take the previous disc away.
  data.setType(static_cast<CustomGeoData::Type>(7));
  settle();
  EXPECT_TRUE(renderer().gizmos.empty());
}

TEST_F(Geodata, FollowsTheDatasetAndLeavesWithTheObject) {
  const int repaints = world.viewer->updateRequests();
  show({&a, &b});
  EXPECT_GT(world.viewer->updateRequests(), repaints);
  ASSERT_EQ(renderer().gizmos.size(), 2u);
  data.setEnabled(false);
  settle();
  EXPECT_TRUE(renderer().gizmos.empty());
  // Switching off removes the gizmos but keeps the flags of the last drawing.
  EXPECT_EQ(data.updateFlags(), 0x3Cu);
  // The points were kept while disabled, so enabling alone brings both markers back.
  data.setEnabled(true);
  settle();
  EXPECT_EQ(renderer().gizmos.size(), 2u);

  world.viewer->resetDataset();
  // Taken after the reset, so the difference counts only the repaint requested while settling.
  const int before = world.viewer->updateRequests();
  settle();
  EXPECT_TRUE(renderer().gizmos.empty());
  // Nothing drawn, but the view repainted without the drawing.
  EXPECT_EQ(world.viewer->updateRequests(), before + 1);
  {
    CustomGeoData other;
    other.setType(CustomGeoData::TextMarker);
    QVariantList list{QVariant::fromValue<QObject*>(&a)};
    other.setGeoData(list);
    other.setViewer(world.viewer.get());
    settle();
    EXPECT_TRUE(renderer().icons.empty()); // not complete
  }
  data.setViewer(nullptr);
  settle();
  EXPECT_TRUE(renderer().gizmos.empty());
}

TEST(CustomGeoDataType, MakesItsDrawingFromQml) {
  QQmlEngine engine;
  bridgetest::QmlObject made = bridgetest::createQml(engine, "CustomGeoData { type: CustomGeoData.Disc; width: 4 }");
  ASSERT_NE(made.object, nullptr) << made.errors.toStdString();
  auto* data = qobject_cast<CustomGeoData*>(made.object.get());
  EXPECT_EQ(data->type(), CustomGeoData::Disc);
  EXPECT_EQ(data->width(), 4);
  EXPECT_EQ(data->pointColor(), QColor("#ff0000"));
  // Qt reads eight hex digits as alpha first, so this is white with alpha 0x7f, or 127 of 255.
  EXPECT_EQ(data->footingColor(), QColor("#7fffffff"));
  EXPECT_EQ(data->textSize(), 16);
}
