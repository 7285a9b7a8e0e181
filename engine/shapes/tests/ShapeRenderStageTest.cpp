// The shape render stage without a GL context: ids, the registry, handles
// and hierarchy, styles, coordinate transforms and icon textures.

#include "engine/geodata/geo/LineString.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/shapes/render/LineStringRenderSettings.h"
#include "engine/shapes/render/ShapeRenderableHandle.h"
#include "engine/shapes/tests/ShapeStageSupport.h"
#include "engine/terrain/texture/TextureMap.h"
#include "tests/support/LogCapture.h"

#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

using namespace shapestage;

// Ids pass between the stage and its callers as plain numbers, so the build stops if the type ever
// differs from unsigned long long.
static_assert(std::is_same<ShapeRenderableID, unsigned long long>::value,
              "renderer and stage name renderables alike");

TEST(ShapeGeometryRecords, CopyLinesAndPointsWithTheirReference) {
  ResidentLineString3<float> empty("+proj=longlat");
  // A line without vertices still hands on its spatial reference, so a copy can be interpreted
  // even when it is empty.
  const LineStringData3<float> none = empty.toLineStringData();
  EXPECT_TRUE(none.vertices.empty());
  EXPECT_EQ(none.srs, "+proj=longlat");

  ResidentLineString3<float> line({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, "srs");
  const LineStringData3<float> copy = line.toLineStringData();
  // Changing the source after the copy was taken shows that the copy has vertices of its own:
  // vertex 0 must still read (1, 2, 3) below.
  line.getVertices()[0] = {0, 0, 0};
  ASSERT_EQ(copy.vertices.size(), 3u);
  EXPECT_EQ(copy.vertices[0], Vector3<float>(1, 2, 3));
  EXPECT_EQ(copy.vertices[2], Vector3<float>(7, 8, 9));

  ResidentPoint3<float> point({1, 2, 3}, "+proj=utm +zone=32");
  const PointData3<float> p = point.toPointData();
  EXPECT_EQ(p.point, Vector3<float>(1, 2, 3));
  EXPECT_EQ(p.srs, "+proj=utm +zone=32");
}

TEST(ShapeStyleTest, DefaultsAndFlagTests) {
  const ShapeStyle style;
  EXPECT_EQ(style.flags, 0u);
  EXPECT_EQ(style.scale, 1.0f);
  EXPECT_EQ(style.color, Vector4<float>(1, 1, 1, 1));
  ShapeStyle bold;
  bold.flags = ShapeStyle::Bold;
  EXPECT_TRUE(bold.hasFlags(ShapeStyle::Bold));
  // hasFlags asks for all the given bits, not for one of them: with only Bold set, Bold together
  // with Fade is false.
  EXPECT_FALSE(bold.hasFlags(ShapeStyle::Bold | ShapeStyle::Fade));
}

TEST(LineStringRenderSettingsTest, ResidentSettingsKeepTheirOrder) {
  // Nearly every argument has a value of its own, and the two switches differ, so two neighbours
  // swapped in the constructor would make one of the getters below fail.
  const ResidentLineStringRenderSettings s({0.4f, 0.42f, 1, 1}, {1, 1, 0, 1}, 0.5f, 8, 10, 1e6f,
                                           4e5f, true, false);
  const LineStringRenderSettings& settings = s;
  EXPECT_EQ(settings.getColor(), Vector4<float>(0.4f, 0.42f, 1, 1));
  EXPECT_EQ(settings.getHighlightColor(), Vector4<float>(1, 1, 0, 1));
  EXPECT_EQ(settings.getExtrusionOpacity(), 0.5f);
  EXPECT_EQ(settings.getExtrusionHeight(), 8.0f);
  EXPECT_EQ(settings.getExtrusionWidth(), 10.0f);
  EXPECT_EQ(settings.getCullDistance(), 1e6f);
  EXPECT_EQ(settings.getFadeDistance(), 4e5f);
  EXPECT_TRUE(settings.enableSimplification());
  EXPECT_FALSE(settings.isDisconnected());
}

// The sequence is one for the whole process; these cases start it at 0, as
// a new process does, and leave it as they found it.
class ShapeRenderStageIds : public ::testing::Test {
protected:
  // Runs after the fixture object has been built, so m_before already holds the old value when the
  // counter is set to 0.
  void SetUp() override { ShapeRenderStage::s_CurrentRenderableID = 0; }
  void TearDown() override { ShapeRenderStage::s_CurrentRenderableID = m_before; }

private:
  // Read while the fixture is constructed, before SetUp resets the counter. Reading it in SetUp
  // after the reset would make TearDown restore 0, and ids already given out in this process could
  // come up again.
  const ShapeRenderableID m_before = ShapeRenderStage::s_CurrentRenderableID;
};

TEST_F(ShapeRenderStageIds, OneSequenceForAllKindsAcrossStages) {
  auto stage = makeStage();
  EXPECT_EQ(addLine(*stage), 1u);
  EXPECT_EQ(addIcon(*stage), 2u);
  EXPECT_EQ(stage->addGroupNode(), 3u);
  auto other = makeStage();
  // A second stage goes on at 4 instead of starting again at 1, so an id names one renderable
  // across both stages.
  EXPECT_EQ(other->addGroupNode(), 4u);
  EXPECT_EQ(ShapeRenderStage::s_CurrentRenderableID, 4u);
}

TEST_F(ShapeRenderStageIds, NullGeometryCreatesNothing) {
  auto stage = makeStage();
  testsupport::LogCapture log;
  EXPECT_EQ(
      stage->addLinestring(nullptr, {1, 1, 1, 1}, {1, 1, 1, 1}, 0.5f, 1, 1, 1, 1, false, false),
      0u);
  // Counted before the icon is tried, so the single message belongs to the line.
  EXPECT_EQ(log.count("[e] Failed condition: lineStringGeometry != 0"), 1u);
  EXPECT_EQ(stage->addShapeIcon(nullptr, "a.png", "", iconSettings()), 0u);
  // A refused geometry must not use up an id: the counter stays at 0, and the next renderable
  // would still get 1.
  EXPECT_EQ(ShapeRenderStage::s_CurrentRenderableID, 0u);
  EXPECT_EQ(stage->getShapeRenderableHandle(0), nullptr);
  EXPECT_EQ(stage->getShapeRenderableHandle(1), nullptr);
}

TEST(ShapeRenderStageRegistry, NewRenderablesAreEnabledAndRequestARedraw) {
  auto stage = makeStage();
  // Setting up the render space asks for a frame already.
  EXPECT_TRUE(stage->redrawRequested());
  // A braced list is evaluated from left to right, so ids[0] is the line. The last check relies on
  // that, as neither the icon nor the group may appear among the active line strings.
  const ShapeRenderableID ids[] = {addLine(*stage), addIcon(*stage), stage->addGroupNode()};
  for (ShapeRenderableID id : ids) {
    ShapeRenderableHandle* handle = stage->getShapeRenderableHandle(id);
    ASSERT_NE(handle, nullptr) << id;
    EXPECT_EQ(handle->getID(), id);
    EXPECT_TRUE(handle->isRenderingEnabled()) << id;
    EXPECT_FALSE(handle->isHighlighted()) << id;
    EXPECT_TRUE(stage->isRenderingEnabled(id)) << id;
    // Parent 0 marks a root; each renderable starts as one until it is added to a group.
    EXPECT_EQ(handle->getParent(), 0u);
  }
  EXPECT_EQ(stage->getActiveLineStrings(), std::vector<ShapeRenderableID>{ids[0]});
}

TEST(ShapeRenderStageRegistry, UnknownIdsAnswerNeutrally) {
  auto stage = makeStage();
  const ShapeRenderableID unknown = 99;
  EXPECT_FALSE(stage->isRenderingEnabled(unknown));
  EXPECT_FALSE(stage->isVisible(unknown));
  EXPECT_EQ(stage->getEstimatedDistance(unknown, centre()), -1.0f);
  // The style comes back by reference even for an unknown id, so there has to be a default style
  // behind it that equals a fresh ShapeStyle.
  const ShapeStyle& style = stage->getShapeStyle(unknown);
  EXPECT_EQ(style, ShapeStyle());
  EXPECT_TRUE(stage->listHighlightedShapes().empty());
  EXPECT_FALSE(stage->deleteShapeRenderable(unknown));
  EXPECT_FALSE(stage->setBlendingIconNamesForShapeIcon(unknown, {"x.png"}));
  // These calls return nothing, so the only thing to check is that they neither crash nor create
  // an entry for the id; the handle lookup after them does the latter.
  stage->enableRendering(unknown);
  stage->enableHighlight(unknown);
  stage->setShapeStyleFlags(unknown, ShapeStyle::Bold, true);
  stage->addToParent(unknown, unknown);
  stage->updateLinestring(unknown, someLine());
  EXPECT_EQ(stage->getShapeRenderableHandle(unknown), nullptr);
  // Preset to a value no marker would be given by chance, so that an output written in spite of
  // the failure would show.
  Vector2<float> position(-7, -7);
  EXPECT_FALSE(stage->suggestMarkerPosition(Camera(), unknown, position));
  EXPECT_EQ(position, Vector2<float>(-7, -7));
}

TEST(ShapeRenderStageSettings, ConstantsAndModes) {
  auto stage = makeStage();
  EXPECT_EQ(stage->getZScale(), 0.1f);
  float support = 0, exponent = 0;
  stage->getLineStringSmoothingParameters(support, exponent);
  EXPECT_EQ(support, 1.0f);
  EXPECT_EQ(exponent, 2.0f);
  EXPECT_EQ(stage->getLineStringSimplificationError(), 5.0f);
  EXPECT_EQ(stage->getPixelScale(), 1.0f);
  // Setting 2 does not change what the getter answers, which stays 0.
  stage->setDisplayOrientation(2);
  EXPECT_EQ(stage->getDisplayOrientation(), 0);
  float nearDistance = 1, farDistance = 2;
  EXPECT_FALSE(stage->getNearFarPlaneDistances(nearDistance, farDistance));
  std::pair<float, float> progress;
  EXPECT_FALSE(stage->onReportProgress(progress));
  EXPECT_TRUE(stage->enabled);
  EXPECT_FALSE(stage->isGLContextInitialized());
}

namespace {

// Searches the list of active line strings, so it answers for lines only: icons and groups are not
// kept there, whatever their state.
bool isActive(const ShapeRenderStage& stage, ShapeRenderableID id) {
  const std::vector<ShapeRenderableID> active = stage.getActiveLineStrings();
  return std::find(active.begin(), active.end(), id) != active.end();
}

} // namespace

// The steps run on one handle and build on each other, so each row gives the state after all rows
// up to it and the rows cannot be reordered. The last column is enabled or highlighted: after
// "disable" the line is off but highlighted and stays active, and "unhighlight" then takes it out.
TEST(ShapeRenderableHandles, ListPlacementFollowsEnabledOrHighlighted) {
  auto stage = makeStage();
  const ShapeRenderableID line = addLine(*stage);
  ShapeRenderableHandle* handle = stage->getShapeRenderableHandle(line);
  struct Step {
    const char* what;
    void (ShapeRenderableHandle::*operation)();
    bool enabled, highlighted, active;
  };
  const Step steps[] = {
      {"highlight", &ShapeRenderableHandle::enableHighlighting, true, true, true},
      // Still drawn while highlighted.
      {"disable", &ShapeRenderableHandle::disableRendering, false, true, true},
      {"unhighlight", &ShapeRenderableHandle::disableHighlighting, false, false, false},
      {"highlight again", &ShapeRenderableHandle::enableHighlighting, false, true, true},
      {"enable", &ShapeRenderableHandle::enableRendering, true, true, true},
      {"unhighlight again", &ShapeRenderableHandle::disableHighlighting, true, false, true},
      {"disable again", &ShapeRenderableHandle::disableRendering, false, false, false},
      {"disable twice", &ShapeRenderableHandle::disableRendering, false, false, false},
      {"enable again", &ShapeRenderableHandle::enableRendering, true, false, true},
  };
  for (const Step& step : steps) {
    (handle->*step.operation)();
    EXPECT_EQ(handle->isRenderingEnabled(), step.enabled) << step.what;
    EXPECT_EQ(handle->isHighlighted(), step.highlighted) << step.what;
    EXPECT_EQ(isActive(*stage, line), step.active) << step.what;
  }
  // The line has entered and left the list several times by now. A size of 1 shows that no second
  // entry was left behind, which isActive would not notice.
  EXPECT_EQ(stage->getActiveLineStrings().size(), 1u);
}

TEST(ShapeRenderableHandles, SubtreeSwitchesReachEveryDescendant) {
  auto stage = makeStage();
  const ShapeRenderableID group = stage->addGroupNode();
  const ShapeRenderableID inner = stage->addGroupNode();
  const ShapeRenderableID a = addLine(*stage), b = addLine(*stage), c = addIcon(*stage);
  // Builds group over inner and a, and inner over b and c, so b and c lie two levels below the
  // group and are reached only if the switches recurse.
  stage->addToParent(group, inner);
  stage->addToParent(group, a);
  stage->addToParent(inner, b);
  stage->addToParent(inner, c);
  EXPECT_EQ(stage->getShapeRenderableHandle(group)->getChildren(),
            (std::vector<ShapeRenderableID>{inner, a}));
  EXPECT_EQ(stage->getShapeRenderableHandle(b)->getParent(), inner);

  // Two descendants are switched off first, so enabling the group meets a mixed subtree. It has to
  // set the state and not toggle it, or a would end up disabled.
  stage->disableRendering(b);
  stage->disableRendering(c);
  ASSERT_FALSE(isActive(*stage, b));
  stage->enableRendering(group);
  for (ShapeRenderableID id : {group, inner, a, b, c})
    EXPECT_TRUE(stage->isRenderingEnabled(id)) << id;
  EXPECT_TRUE(isActive(*stage, b));

  stage->disableRendering(group);
  for (ShapeRenderableID id : {group, inner, a, b, c})
    EXPECT_FALSE(stage->isRenderingEnabled(id)) << id;
  EXPECT_TRUE(stage->getActiveLineStrings().empty());

  stage->enableHighlight(inner);
  // The highlighted ids are expected as inner, b, c, which is the order in which they were
  // created; a and the group lie outside the subtree and must be missing.
  EXPECT_EQ(stage->listHighlightedShapes(), (std::vector<ShapeRenderableID>{inner, b, c}));
  EXPECT_TRUE(isActive(*stage, b));
  // The group was not highlighted itself. The call must go down all the same, or inner and its
  // children would stay highlighted.
  stage->disableHighlight(group);
  EXPECT_TRUE(stage->listHighlightedShapes().empty());
  EXPECT_FALSE(isActive(*stage, b));
}

TEST(ShapeRenderableHandles, StyleGoesDownTheTreeWithoutARedraw) {
  auto stage = makeStage();
  const ShapeRenderableID group = stage->addGroupNode();
  const ShapeRenderableID line = addLine(*stage), icon = addIcon(*stage), loose = addLine(*stage);
  stage->addToParent(group, line);
  stage->addToParent(group, icon);
  ShapeStyle style;
  style.scale = 2.5f;
  style.color = {0.5f, 0.25f, 0, 1};
  stage->setShapeStyle(group, style);
  stage->setShapeStyleFlags(group, ShapeStyle::Bold | ShapeStyle::Fade, true);
  // Clearing Fade must leave the other bit alone: Bold and Fade are set, Fade is removed, Bold
  // remains. The scale and colour set before must survive both flag calls, so expected starts as a
  // copy of style.
  stage->setShapeStyleFlags(group, ShapeStyle::Fade, false);
  ShapeStyle expected = style;
  expected.flags = ShapeStyle::Bold;
  for (ShapeRenderableID id : {group, line, icon}) {
    EXPECT_EQ(stage->getShapeStyle(id), expected) << id;
    EXPECT_EQ(stage->getShapeRenderableHandle(id)->getShapeStyle(), expected) << id;
  }
  EXPECT_EQ(stage->getShapeStyle(loose), ShapeStyle());
}

TEST(ShapeRenderableHandles, ChildrenAreKeptInOrderAndRemovedById) {
  auto stage = makeStage();
  const ShapeRenderableID group = stage->addGroupNode();
  const ShapeRenderableID a = addLine(*stage), b = addLine(*stage);
  ShapeRenderableHandle* parent = stage->getShapeRenderableHandle(group);
  ShapeRenderableHandle* first = stage->getShapeRenderableHandle(a);
  ShapeRenderableHandle* second = stage->getShapeRenderableHandle(b);
  parent->addChild(first);
  parent->addChild(second);
  // Adding the same child twice is allowed and gives two entries. removeChild then takes out every
  // entry with that id, so a, b, a becomes b and not b, a.
  parent->addChild(first);
  EXPECT_EQ(parent->getChildren(), (std::vector<ShapeRenderableID>{a, b, a}));
  parent->removeChild(a);
  EXPECT_EQ(parent->getChildren(), std::vector<ShapeRenderableID>{b});

  // setParent enters the child in the new parent's list without looking whether it is there
  // already, so b is listed twice. Setting no parent removes both entries again.
  second->setParent(parent);
  EXPECT_EQ(second->getParent(), group);
  EXPECT_EQ(parent->getChildren(), (std::vector<ShapeRenderableID>{b, b}));
  second->setParent(nullptr);
  EXPECT_EQ(second->getParent(), 0u);
  EXPECT_TRUE(parent->getChildren().empty());
}

TEST(ShapeRenderableHandles, CyclesAreRefused) {
  auto stage = makeStage();
  const ShapeRenderableID outer = stage->addGroupNode(), inner = stage->addGroupNode();
  const ShapeRenderableID line = addLine(*stage);
  stage->addToParent(outer, inner);
  stage->addToParent(inner, line);
  testsupport::LogCapture log;
  // The parent comes first in addToParent, so this would hang outer below its own grandchild and
  // close the ring outer, inner, line, outer. The next two calls try to make inner its own parent,
  // once through the stage and once through the handle.
  stage->addToParent(line, outer);
  stage->addToParent(inner, inner);
  stage->getShapeRenderableHandle(inner)->setParent(stage->getShapeRenderableHandle(inner));
  // Three attempts are refused, but only two messages with this wording are expected.
  EXPECT_EQ(log.count("a descendant of itself"), 2u);
  EXPECT_EQ(stage->getShapeRenderableHandle(outer)->getParent(), 0u);
  // A refused move leaves the old place in the tree untouched: inner stays below outer instead of
  // becoming a root.
  EXPECT_EQ(stage->getShapeRenderableHandle(inner)->getParent(), outer);
  // Subtree operations end.
  stage->disableRendering(outer);
  EXPECT_FALSE(stage->isRenderingEnabled(line));
  EXPECT_TRUE(stage->deleteShapeRenderable(outer));
}

TEST(ShapeRenderableHandles, GroupsReportTheirNearestDescendant) {
  auto stage = makeStage();
  const ShapeRenderableID group = stage->addGroupNode();
  // Heights are scaled by 0.1: these icons stand 30 and 10 m above the
  // centre.
  const ShapeRenderableID far = addIcon(*stage, 300.0f), near = addIcon(*stage, 100.0f);
  stage->addToParent(group, far);
  stage->addToParent(group, near);
  EXPECT_NEAR(stage->getEstimatedDistance(far, centre()), 30.0f, 1e-3f);
  EXPECT_NEAR(stage->getEstimatedDistance(group, centre()), 10.0f, 1e-3f);

  // A group whose descendants have no distance yet answers 0, while an id the stage does not know
  // answers -1; callers can tell the two apart.
  const ShapeRenderableID empty = stage->addGroupNode();
  const ShapeRenderableID unbuilt = addLine(*stage);
  stage->addToParent(empty, unbuilt);
  // An unbuilt line has no distance yet, so neither has its group.
  EXPECT_EQ(stage->getEstimatedDistance(empty, centre()), 0.0f);
}

TEST(ShapeRenderStageDeletion, AGroupTakesItsSubtreeAlong) {
  auto stage = makeStage();
  const ShapeRenderableID root = stage->addGroupNode(), group = stage->addGroupNode();
  const ShapeRenderableID a = addLine(*stage), b = addIcon(*stage), other = addLine(*stage);
  stage->addToParent(root, group);
  stage->addToParent(group, a);
  stage->addToParent(group, b);
  EXPECT_TRUE(stage->deleteShapeRenderable(group));
  for (ShapeRenderableID id : {group, a, b})
    EXPECT_EQ(stage->getShapeRenderableHandle(id), nullptr) << id;
  // The surviving parent must drop the deleted group from its child list, as the id left there
  // would lead to no handle.
  EXPECT_TRUE(stage->getShapeRenderableHandle(root)->getChildren().empty());
  EXPECT_EQ(stage->getActiveLineStrings(), std::vector<ShapeRenderableID>{other});
  // Once deleted, an id is unknown, so a second attempt answers false, for the group as well as
  // for a child that went with it.
  EXPECT_FALSE(stage->deleteShapeRenderable(group));
  EXPECT_FALSE(stage->deleteShapeRenderable(a));

  // A child removed from its parent is a root and outlives it.
  const ShapeRenderableID parent = stage->addGroupNode(), child = addLine(*stage);
  stage->addToParent(parent, child);
  stage->getShapeRenderableHandle(parent)->removeChild(child);
  EXPECT_EQ(stage->getShapeRenderableHandle(child)->getParent(), 0u);
  EXPECT_TRUE(stage->deleteShapeRenderable(parent));
  ASSERT_NE(stage->getShapeRenderableHandle(child), nullptr);
  EXPECT_TRUE(stage->isRenderingEnabled(child));
}

// A caller keeps the last renderable it heard of and learns of each newer
// one once, while it is still there, also across many deletions.
TEST(ShapeRenderStageDeletion, TheRenderablesMadeAfterOneAreListedWhileTheyAreThere) {
  auto stage = makeStage();
  auto other = makeStage();
  const ShapeRenderableID first = addLine(*stage);
  // Taken from the other stage, this id falls between first and icon in the shared sequence.
  // Asking the first stage for what came after it must therefore work by comparing numbers, not by
  // finding the id in its registry.
  const ShapeRenderableID between = other->addGroupNode();
  const ShapeRenderableID icon = addIcon(*stage), group = stage->addGroupNode();
  EXPECT_EQ(stage->listMadeAfter(0), (std::vector<ShapeRenderableID>{first, icon, group}));
  EXPECT_EQ(stage->listMadeAfter(first), (std::vector<ShapeRenderableID>{icon, group}));
  EXPECT_EQ(stage->listMadeAfter(between), (std::vector<ShapeRenderableID>{icon, group}));
  EXPECT_TRUE(stage->listMadeAfter(group).empty());
  EXPECT_EQ(other->listMadeAfter(0), std::vector<ShapeRenderableID>{between});
  EXPECT_TRUE(stage->deleteShapeRenderable(icon));
  EXPECT_EQ(stage->listMadeAfter(first), std::vector<ShapeRenderableID>{group});

  std::vector<ShapeRenderableID> kept;
  // Of 3000 groups those with i = 0, 100, up to 2900 are kept, which makes 30. The 2970 deleted
  // ones leave gaps in the ids, and the list must still come out complete and in order of
  // creation.
  for (int i = 0; i < 3000; ++i) {
    const ShapeRenderableID made = stage->addGroupNode();
    if (i % 100 == 0)
      kept.push_back(made);
    else
      stage->deleteShapeRenderable(made);
  }
  EXPECT_EQ(stage->listMadeAfter(group), kept);
  // From the start of the sequence the first line and the group come before the kept ones; the
  // icon is missing because it was deleted above.
  kept.insert(kept.begin(), {first, group});
  EXPECT_EQ(stage->listMadeAfter(0), kept);
}

TEST(ShapeRenderStageTransforms, UtmPointsLandOnTheRenderDatum) {
  auto stage = makeStage();
  // Some metres away from the centre, in UTM zone 32.
  OGRSpatialReference utm, wgs84;
  // GDAL may otherwise follow the axis order of the reference's authority, latitude before
  // longitude for WGS84. With the traditional order x is the easting or longitude and y the
  // northing or latitude on both sides.
  utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  ASSERT_EQ(utm.importFromProj4(utm32SRS()), OGRERR_NONE);
  wgs84.SetWellKnownGeogCS("WGS84");
  std::unique_ptr<OGRCoordinateTransformation> toGeodetic(
      OGRCreateCoordinateTransformation(&utm, &wgs84));
  ASSERT_TRUE(toGeodetic);
  const std::vector<Vector3<double>> points = {
      {652000, 5207000, 0}, {653500, 5206000, 1200}, {650000, 5210000, -30}};
  std::vector<Vector3<float>> in;
  for (const auto& p : points)
    in.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
  std::vector<Vector3<float>> out;
  ASSERT_TRUE(stage->transformProjectedToLocalRenderSpace(in, out, utm32SRS()));
  ASSERT_EQ(out.size(), points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Starts from the same float values the stage was given, not from the doubles in points, so
    // both computations have equal input. Transform overwrites x, y and z in place, hence the
    // copies.
    double x = in[i].x, y = in[i].y, z = in[i].z;
    ASSERT_TRUE(toGeodetic->Transform(1, &x, &y, &z));
    // The geodetic coordinate takes latitude first, so y and x change places. Subtracting the
    // centre moves the result from the earth's centre to the origin of the local render space.
    const Vector3<double> expected =
        renderDatum().toCartesian(GeodCoordT<double>(y, x), z) - centre();
    EXPECT_NEAR(out[i].x, expected.x, 1e-3) << i;
    EXPECT_NEAR(out[i].y, expected.y, 1e-3) << i;
    EXPECT_NEAR(out[i].z, expected.z, 1e-3) << i;
  }
  Vector3<float> single;
  // The overload for a single point must agree exactly with the one for a list, not just within a
  // tolerance.
  ASSERT_TRUE(stage->transformProjectedToLocalRenderSpace(in[1], single, utm32SRS()));
  EXPECT_EQ(single, out[1]);
  // Two requests for one reference must yield the same transformation, so it is kept after the
  // first and not built again.
  EXPECT_EQ(stage->retrieveTransformationToGeodeticWGS84(utm32SRS()),
            stage->retrieveTransformationToGeodeticWGS84(utm32SRS()));
}

// An icon's point and its ground point, one above the other, land where
// each lands alone, with and without a datum shift or a vertical unit.
TEST(ShapeRenderStageTransforms, PointsAboveEachOtherLandWhereEachLandsAlone) {
  auto stage = makeStage();
  const char* const references[] = {
      utm32SRS(),
      "+proj=utm +zone=32 +ellps=bessel +towgs84=674.4,15.1,405.3,0,0,0,0 +units=m +no_defs",
      "+proj=utm +zone=32 +datum=WGS84 +units=m +vunits=ft +no_defs",
      "+proj=tmerc +lat_0=0 +lon_0=9 +k=0.9996 +x_0=500000 +y_0=0 +ellps=GRS80 +units=m +no_defs",
  };
  for (const char* srs : references) {
    // Same easting and northing, heights 2400 and 1650, so the points should end up 750 m apart.
    // With the vertical unit in feet that is 750 * 0.3048 = 228.6 m, which the last check of the
    // loop allows for.
    const std::vector<Vector3<float>> pair = {{652000, 5207000, 2400}, {652000, 5207000, 1650}};
    std::vector<Vector3<float>> together;
    ASSERT_TRUE(stage->transformProjectedToLocalRenderSpace(pair, together, srs)) << srs;
    ASSERT_EQ(together.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      Vector3<float> alone;
      ASSERT_TRUE(stage->transformProjectedToLocalRenderSpace(pair[i], alone, srs)) << srs;
      // Compared exactly: whatever the stage shares between points with equal x and y must not
      // change the result by even a rounding step.
      EXPECT_EQ(together[i], alone) << srs << " point " << i;
    }
    // The heights still tell the two apart.
    EXPECT_NEAR((together[0] - together[1]).length(), 750.0 * (std::strstr(srs, "vunits=ft") ? 0.3048 : 1.0), 0.5)
        << srs;
  }
}

TEST(ShapeRenderStageTransforms, UnknownReferencesFailAndAreNotCached) {
  auto stage = makeStage();
  const Vector3<float> before(7, 8, 9);
  Vector3<float> out = before;
  testsupport::LogCapture log;
  EXPECT_FALSE(stage->transformProjectedToLocalRenderSpace({1, 2, 3}, out, "+proj=foo"));
  // The same request again. A second message in the log shows that the definition was tried anew
  // and the failure not remembered, unlike a failed icon image.
  EXPECT_FALSE(stage->transformProjectedToLocalRenderSpace({1, 2, 3}, out, "+proj=foo"));
  EXPECT_EQ(out, before);
  EXPECT_EQ(log.count("[e] Failed to create spatial reference from SRS definition +proj=foo"), 2u);
}

TEST(ShapeRenderStageTransforms, LowerCaseDatumNamesAreUnderstood) {
  auto stage = makeStage();
  Vector3<float> out(1, 1, 1);
  // Longitude comes first and the height is 0, so the render centre itself goes in and must land
  // on the local origin.
  ASSERT_TRUE(stage->transformProjectedToLocalRenderSpace(
      {static_cast<float>(CentreLongitude), static_cast<float>(CentreLatitude), 0}, out,
      "+proj=latlong +datum=wgs84 +ellps=wgs84"));
  EXPECT_NEAR(out.length(), 0.0f, 1e-2f);
}

TEST(ShapeRenderStageTransforms, NormalsPointAwayFromTheEarthsCentre) {
  auto stage = makeStage();
  const Vector3<float> up = stage->getLocalRenderSpaceNormal({0, 0, 0});
  // At the local origin up is the direction of the centre's own position vector, scaled to length
  // 1.
  const Vector3<double> expected = centre() / centre().length();
  EXPECT_NEAR(up.x, expected.x, 1e-6);
  EXPECT_NEAR(up.y, expected.y, 1e-6);
  EXPECT_NEAR(up.z, expected.z, 1e-6);
  const Matrix3x3T<float> o = stage->getLocalRenderSpaceOrientation();
  EXPECT_NEAR(o.at(2, 0), expected.x, 1e-6);
}

class ShapeRenderStageTextures : public ::testing::Test {
protected:
  void SetUp() override {
    stage = makeStage();
    loader = new FakeImageLoader;
    // The journal is fetched before the loader is handed to the stage and is held by a shared
    // pointer, so the tests can read the load calls without asking the loader for them.
    journal = loader->journal();
    stage->setImageLoader(loader);
  }
  std::unique_ptr<ShapeRenderStage> stage;
  FakeImageLoader* loader = nullptr;
  std::shared_ptr<FakeImageLoader::Journal> journal;
};

TEST_F(ShapeRenderStageTextures, LayersAreBlendedOverTheFirstImageAndCachedUnderAllNames) {
  const FakeImageLoader::Pixel red{255, 0, 0, 255}, blue{0, 0, 255, 255}, clear{0, 255, 0, 0};
  loader->add("a.png", red);
  // Four pixels, opaque at two opposite corners and fully transparent between them. The clear ones
  // are green, so a blend that ignored alpha would bring green into the result, where the red
  // below has to stay.
  loader->add("b.png", {blue, clear, clear, blue});
  // Preset to 9 so that the full texture rectangle, 0 to 1 on both axes, is seen to be written by
  // the call.
  Vector4<float> rect(9, 9, 9, 9);
  testsupport::LogCapture log;
  TextureMapImage* texture = stage->loadIconTexture({"a.png", "b.png"}, rect);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(rect, Vector4<float>(0, 0, 1, 1));
  const unsigned char* p = texture->image()->pixels();
  const unsigned char expected[16] = {0,   0, 255, 255, 255, 0, 0,   255,
                                      255, 0, 0,   255, 0,   0, 255, 255};
  EXPECT_TRUE(std::equal(expected, expected + 16, p));
  EXPECT_EQ(log.count("[w 10] Blending icon a.png with icon b.png..."), 1u);

  EXPECT_EQ(stage->loadIconTexture({"a.png", "b.png"}, rect), texture);
  // The second request for the same list added no load: each image was read once, in the order of
  // the list.
  EXPECT_EQ(calls(*journal), (std::vector<std::string>{"a.png", "b.png"}));
  // The layer was kept under its own name.
  TextureMapImage* layer = stage->loadIconTexture({"b.png"}, rect);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(calls(*journal).size(), 2u);
  EXPECT_NE(layer, texture);
}

TEST_F(ShapeRenderStageTextures, FailuresAreRememberedAndBadListsRefused) {
  loader->add("a.png", FakeImageLoader::Pixel{1, 2, 3, 4});
  loader->addEmpty("empty.png");
  Vector4<float> rect;
  EXPECT_EQ(stage->loadIconTexture({"missing.png"}, rect), nullptr);
  EXPECT_EQ(stage->loadIconTexture({"missing.png"}, rect), nullptr);
  EXPECT_EQ(stage->loadIconTexture({}, rect), nullptr);
  // An empty name spoils the whole list before anything is loaded. The journal at the end shows
  // it, where a.png comes after empty.png and so was first read by the later request.
  EXPECT_EQ(stage->loadIconTexture({"a.png", ""}, rect), nullptr);
  {
    testsupport::LogCapture log;
    EXPECT_EQ(stage->loadIconTexture({"empty.png"}, rect), nullptr);
    EXPECT_EQ(log.count("[e] Failed condition: imageBuffer"), 1u);
  }
  // A missing layer is skipped, and its failure is remembered too.
  TextureMapImage* texture = stage->loadIconTexture({"a.png", "missing.png"}, rect);
  ASSERT_NE(texture, nullptr);
  // The alpha of a.png, 4, comes through unchanged because the only other layer was skipped.
  EXPECT_EQ(texture->image()->pixels()[3], 4);
  // missing.png was asked for three times in all but appears once, as its first failure is
  // remembered.
  EXPECT_EQ(calls(*journal), (std::vector<std::string>{"missing.png", "empty.png", "a.png"}));
}

TEST_F(ShapeRenderStageTextures, WithoutALoaderNothingIsRecorded) {
  stage->setImageLoader(nullptr);
  Vector4<float> rect;
  // Without a loader the request fails, but the name must not be marked as failed, or the loader
  // set afterwards would not be asked for a.png.
  EXPECT_EQ(stage->loadIconTexture({"a.png"}, rect), nullptr);
  auto* second = new FakeImageLoader;
  second->add("a.png", FakeImageLoader::Pixel{1, 2, 3, 4});
  stage->setImageLoader(second);
  EXPECT_NE(stage->loadIconTexture({"a.png"}, rect), nullptr);
}

TEST_F(ShapeRenderStageTextures, BlendingNamesOnlyForIcons) {
  loader->add("lift.png", FakeImageLoader::Pixel{255, 255, 255, 255});
  loader->add("lift_status_1.png", FakeImageLoader::Pixel{0, 0, 0, 255});
  const ShapeRenderableID icon = addIcon(*stage);
  const ShapeRenderableID line = addLine(*stage);
  EXPECT_TRUE(stage->setBlendingIconNamesForShapeIcon(icon, {"lift_status_1.png"}));
  // Refused because of the kind of renderable and not because of the image, which the icon has
  // just accepted.
  EXPECT_FALSE(stage->setBlendingIconNamesForShapeIcon(line, {"lift_status_1.png"}));
  // Layers that fail are skipped; an icon whose own image fails has none.
  EXPECT_TRUE(stage->setBlendingIconNamesForShapeIcon(icon, {"nothing.png"}));
  const ShapeRenderableID broken = addIcon(*stage, 0.0f, "broken.png");
  EXPECT_FALSE(stage->setBlendingIconNamesForShapeIcon(broken, {"lift_status_1.png"}));
  // The highlight image is asked for and falls back to the icon image.
  const std::vector<std::string> asked = calls(*journal);
  // Only the request is checked. No such image was added to the loader, and the icon works without
  // it.
  EXPECT_NE(std::find(asked.begin(), asked.end(), "lift_highlight.png"), asked.end());
}
