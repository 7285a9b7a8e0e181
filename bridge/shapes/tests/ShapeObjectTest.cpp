// The shape object over the fake renderer: what each switch tells the
// renderer and which signals it emits, forced colours and super-bold in the
// style word, texts, attributes and geometry.

#include "bridge/shapes/tests/ShapeTestSupport.h"

#include "bridge/shapes/ShapeClass.h"
#include "tests/support/bridge/QmlTestSupport.h"

#include <QColor>
#include <QMetaProperty>
#include <QQmlEngine>
#include <QSignalSpy>

using Shape = qmlbridge::ShapeObject;

namespace {

// Renderables 1001 and 1002 are drawn and 1003 is not. Shape 2 has two vertices and shape 3 has
// one, which decides whether they count as paths; shape 1 carries the attributes that the text
// tests read.
class ShapeObjectTest : public shapetest::ShapeBridgeTest {
protected:
  void SetUp() override {
    shapes().add(1, "summit", "Zugspitze", "Gipfel", {{"qml", "card.qml"}, {"height", "2962"}});
    auto& line = shapes().add(2, "lift", "Gondel", "Lifte", {{"type", "Gondel"}});
    line.vertices = {{0, 0, 0}, {1, 1, 1}};
    shapes().add(3, "summit", "Alpspitze", "Gipfel").vertices = {{0, 0, 0}};
    bridgetest::FakeShapeRenderer::State drawn;
    drawn.enabled = true;
    renderer().setState(1001, drawn);
    renderer().setState(1002, drawn);
    attach();
    summit = shape(1);
    // A fatal failure in SetUp() keeps the test body from running, so the tests can use summit
    // without checking it.
    ASSERT_NE(summit, nullptr);
  }

  // Belongs to the tree that attach() made. Rebuilding the tree replaces the shape objects, so a
  // test that calls generateShapeTree() must fetch its shapes again instead of using this pointer.
  Shape* summit = nullptr;
};

TEST_F(ShapeObjectTest, TakesIdentifiersTextsAndRenderingFromTheEngine) {
  EXPECT_EQ(summit->id(), 1u);
  EXPECT_EQ(summit->renderableId(), 1001u);
  EXPECT_EQ(summit->name(), "Zugspitze");
  EXPECT_EQ(summit->category(), "Gipfel");
  EXPECT_EQ(summit->qmlInfo(), "card.qml");
  EXPECT_TRUE(summit->htmlInfo().isEmpty());
  EXPECT_TRUE(summit->rendering());
  EXPECT_TRUE(summit->renderingExt());
  // A shape is visible only while both rendering and renderingExt are on.
  EXPECT_TRUE(summit->visible());
  EXPECT_FALSE(shape(3)->rendering()); // the renderer does not draw 1003
  EXPECT_TRUE(summit->isShape());
  ASSERT_NE(summit->shapeClass(), nullptr);
  EXPECT_EQ(summit->shapeClass()->internalName(), "summit");
  EXPECT_EQ(summit->getAttributeValue("height"), "2962");
  // An attribute the shape does not have comes back as a null string, so callers can tell it from
  // one that is there. The "qml" attribute stays readable here although qmlInfo() also hands it
  // out.
  EXPECT_TRUE(summit->getAttributeValue("nope").isNull());
  EXPECT_FALSE(summit->getAttributeValue("qml").isNull());
}

// The engine's texts in the new language are read afresh; the switches
// stay as they were.
TEST_F(ShapeObjectTest, ALanguageChangeReadsTheNameAndCategoryAgain) {
  // Set before the language change so that the end of the test can show that rereading the texts
  // leaves the switch alone.
  summit->setHighlight(true);
  QSignalSpy strings(summit, &Shape::stringsChanged);
  // Changing the entry alone is not noticed, because the object keeps the text it has read until
  // languageChanged arrives.
  shapes().entries[0].name = "Zugspitze (en)";
  shapes().entries[0].category = "Summits";
  EXPECT_EQ(summit->name(), "Zugspitze") << "read once, not on every look";
  emit database->languageChanged();
  // Name and category changed together, yet one signal covers both.
  EXPECT_EQ(strings.count(), 1);
  EXPECT_EQ(summit->name(), "Zugspitze (en)");
  EXPECT_EQ(summit->category(), "Summits");
  EXPECT_EQ(shape(2)->name(), "Gondel");
  EXPECT_TRUE(summit->highlight());
  EXPECT_EQ(summit->getAttributeValue("height"), "2962");
}

TEST_F(ShapeObjectTest, RenderingExtNotifiesTheSignalItDeclares) {
  // The notify signal is looked up through the meta-object, since that is the one QML bindings
  // connect to. A wrong name there would still compile, but bindings would keep old values.
  const QMetaProperty property =
      summit->metaObject()->property(summit->metaObject()->indexOfProperty("renderingExt"));
  EXPECT_EQ(QByteArray(property.notifySignal().name()), "renderingExtChanged");

  // A QML binding on it follows the switch.
  QQmlEngine engine;
  engine.rootContext();
  // With no shape set, ext is true, so a later false can only have come from the shape's own
  // switch.
  auto made = bridgetest::createQml(engine, "QtObject { property QtObject shape; property bool ext: shape ? shape.renderingExt : true }");
  ASSERT_TRUE(made.object) << made.errors.toStdString();
  made.object->setProperty("shape", QVariant::fromValue<QObject*>(summit));
  summit->setRenderingExt(false);
  EXPECT_FALSE(made.object->property("ext").toBool());
  summit->setRenderingExt(true);
  EXPECT_TRUE(made.object->property("ext").toBool());
}

TEST_F(ShapeObjectTest, SwitchingOffAnAlreadyHiddenShapeKeepsTheRenderableOffWithoutRedraw) {
  // The shape is now hidden through renderingExt alone; its rendering switch is still on.
  summit->setRenderingExt(false);
  EXPECT_FALSE(renderer().state(1001).enabled);
  QSignalSpy rendering(summit, &Shape::renderingChanged);
  QSignalSpy visible(summit, &Shape::visibleChanged);
  QSignalSpy redraw(summit, &Shape::requiresRedraw);
  // Turns the renderable on without the shape knowing, so that the next call has something to
  // correct.
  renderer().change(1001, [](auto& s) { s.enabled = true; });

  // The switch really changes, hence renderingChanged. The shape was already hidden, so neither
  // visibility nor the picture changes for it, yet the renderer is still told to keep the
  // renderable off.
  summit->setRendering(false);
  EXPECT_EQ(rendering.count(), 1);
  EXPECT_EQ(visible.count(), 0);
  EXPECT_EQ(redraw.count(), 0);
  EXPECT_FALSE(renderer().state(1001).enabled);

  summit->setRendering(false); // unchanged: nothing
  EXPECT_EQ(rendering.count(), 1);

  // This alone shows nothing, as renderingExt is still off. Only the next call completes the pair,
  // so visibleChanged and requiresRedraw come once for the two calls.
  summit->setRendering(true);
  summit->setRenderingExt(true);
  EXPECT_EQ(visible.count(), 1);
  EXPECT_EQ(redraw.count(), 1);
  EXPECT_TRUE(renderer().state(1001).enabled);
}

TEST_F(ShapeObjectTest, EitherHighlightSwitchKeepsTheRenderableHighlighted) {
  QSignalSpy changed(summit, &Shape::highlightChanged);
  QSignalSpy redraw(summit, &Shape::requiresRedraw);
  summit->setHighlightExt(true);
  EXPECT_TRUE(renderer().state(1001).highlighted);
  summit->setHighlight(true);
  summit->setHighlight(false);
  // The renderer gets the two switches combined by "or": highlight is off again, but highlightExt
  // still holds the renderable highlighted.
  EXPECT_TRUE(renderer().state(1001).highlighted);
  summit->setHighlightExt(false);
  EXPECT_FALSE(renderer().state(1001).highlighted);
  // Both switches share one signal. Four calls each changed a switch, so four signals and four
  // redraws are counted, even for the steps that left the combined highlight as it was.
  EXPECT_EQ(changed.count(), 4);
  EXPECT_EQ(redraw.count(), 4);

  // Hidden shapes change the renderer but ask for no repaint.
  summit->setRendering(false);
  // Drops the requests counted above and any that came from hiding the shape.
  redraw.clear();
  summit->setHighlight(true);
  EXPECT_TRUE(renderer().state(1001).highlighted);
  EXPECT_EQ(redraw.count(), 0);
}

TEST_F(ShapeObjectTest, FadedAndBoldGoToTheRenderer) {
  QSignalSpy faded(summit, &Shape::fadedChanged);
  QSignalSpy bold(summit, &Shape::boldChanged);
  summit->setFaded(true);
  // The same value again has no effect, which is why fadedChanged is counted once below, while
  // bold, switched on and off, gives two.
  summit->setFaded(true);
  summit->setBold(true);
  EXPECT_TRUE(renderer().state(1001).faded);
  EXPECT_TRUE(renderer().state(1001).bold);
  summit->setBold(false);
  EXPECT_FALSE(renderer().state(1001).bold);
  EXPECT_EQ(faded.count(), 1);
  EXPECT_EQ(bold.count(), 2);
}

TEST_F(ShapeObjectTest, ForcedColourIsSetOnceAndLiftedOnce) {
  // The renderable starts with a flag and a scale of its own, so the test can see that forcing a
  // colour and lifting it leave both alone.
  ShapeStyle before;
  before.flags = ShapeStyle::Bold;
  before.scale = 1.5f;
  renderer().change(1001, [&](auto& s) { s.style = before; });
  QSignalSpy changed(summit, &Shape::forcedColorChanged);

  summit->setForcedColor(QVariant(QStringLiteral("#ff0000")));
  // The same red as the text "#ff0000" above. The value is compared as a colour, not by the type
  // it comes in, so this call changes nothing.
  summit->setForcedColor(QVariant::fromValue(QColor(Qt::red)));
  EXPECT_EQ(changed.count(), 1);
  ShapeStyle style = renderer().state(1001).style;
  EXPECT_EQ(style.flags, ShapeStyle::Bold | ShapeStyle::ForcedColor);
  // Channels are floats from 0 to 1 in the order red, green, blue, alpha, so opaque red becomes 1,
  // 0, 0, 1.
  EXPECT_EQ(style.color, (Vector4<float>{1.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(style.scale, 1.5f);
  EXPECT_EQ(summit->forcedColor().value<QColor>(), QColor(Qt::red));

  summit->setForcedColor(QVariant()); // undefined
  EXPECT_EQ(changed.count(), 2);
  // Lifting takes away the ForcedColor flag only; Bold stays.
  EXPECT_EQ(renderer().state(1001).style.flags, ShapeStyle::Bold);
  EXPECT_FALSE(summit->forcedColor().value<QColor>().isValid());
  summit->setForcedColor(QVariant());
  EXPECT_EQ(changed.count(), 2);

  summit->setForcedColor(QVariant::fromValue(QColor(0, 0, 255, 128)));
  EXPECT_EQ(changed.count(), 3);
  summit->resetForcedColor();
  // The second reset finds no forced colour left and emits nothing, so the count goes from 3 to 4
  // and not to 5.
  summit->resetForcedColor();
  EXPECT_EQ(changed.count(), 4);
  EXPECT_EQ(renderer().state(1001).style.flags, ShapeStyle::Bold);
}

TEST_F(ShapeObjectTest, SuperBoldTouchesOnlyItsFlag) {
  ShapeStyle before;
  // Starts with other flags, a scale and a colour in place, and without SuperBold. Switching it on
  // and off must therefore give back a style equal to this one in every part.
  before.flags = ShapeStyle::Fade | ShapeStyle::ForcedColor;
  before.scale = 2.5f;
  before.color = {0.25f, 0.5f, 0.75f, 1.0f};
  renderer().change(1001, [&](auto& s) { s.style = before; });
  QSignalSpy changed(summit, &Shape::superBoldChanged);
  summit->setSuperBold(true);
  EXPECT_EQ(renderer().state(1001).style.flags, before.flags | ShapeStyle::SuperBold);
  summit->setSuperBold(false);
  EXPECT_EQ(renderer().state(1001).style, before);
  EXPECT_EQ(changed.count(), 2);
}

// A streamed shape's record, and with it its renderable, can come after the
// tree was made. Its object then learns the renderable: drawn as the
// renderer draws it unless a switch set before decides, and every switch
// set before goes to it.
TEST_F(ShapeObjectTest, ARenderableThatCameAfterTheTreeTakesTheSwitchesSetBefore) {
  // The first three flags set up a case; the rest is what must hold once the renderable is known.
  // "enabled" is the state left in the renderer, which may differ from "drawn".
  struct Case {
    const char* what;
    bool drawn;            // the renderer draws the new renderable
    bool renderingOnFirst; // the rendering switch was set on before it came
    bool extOffFirst;      // a filter hid the shape before it came
    bool rendering, visible, enabled;
    // Counted from just before the renderable is taken up. In the case switched on beforehand the
    // shape was visible already, so the expected count is 0; the drawn one without a switch goes
    // from hidden to visible, so it is 1.
    int visibleChanges; // as it comes
  };
  const Case cases[] = {
      {"drawn, no switch", true, false, false, true, true, true, 1},
      {"not drawn, no switch", false, false, false, false, false, false, 0},
      {"not drawn, switched on", false, true, false, true, true, true, 0},
      {"drawn, hidden by a filter", true, false, true, true, false, false, 0},
  };
  ShapeDatabaseAPI::ShapeId id = 10;
  for (const Case& c : cases) {
    shapes().add(id, "summit", c.what, "Gipfel").renderable = 0;
    // Whatever the switches told the renderer for no renderable is forgotten.
    renderer().setState(0, {});
    // The tree is built while the entry has renderable 0, so the object starts out without one.
    // The rebuild also replaces the earlier shapes, which is why "late" is fetched afterwards in
    // each round.
    database->generateShapeTree();
    Shape* late = shape(id);
    ASSERT_NE(late, nullptr) << c.what;
    EXPECT_EQ(late->renderableId(), 0u) << c.what;
    EXPECT_FALSE(late->rendering()) << c.what;
    if (c.renderingOnFirst)
      late->setRendering(true);
    if (c.extOffFirst)
      late->setRenderingExt(false);
    late->setHighlight(true);
    late->setBold(true);

    // The record comes.
    const ShapeRenderableID renderable = 2000 + id;
    for (auto& entry : shapes().entries)
      if (entry.id == id)
        entry.renderable = renderable;
    bridgetest::FakeShapeRenderer::State state;
    state.enabled = c.drawn;
    renderer().setState(renderable, state);
    QSignalSpy visible(late, &Shape::visibleChanged);
    // No event is run after the entry changed, so the object has to take up the renderable within
    // these calls and not in a later turn. The visibility signals are therefore counted after the
    // getters were asked.
    EXPECT_EQ(late->renderableId(), renderable) << c.what;
    EXPECT_EQ(late->rendering(), c.rendering) << c.what;
    EXPECT_EQ(late->visible(), c.visible) << c.what;
    EXPECT_EQ(visible.count(), c.visibleChanges) << c.what;
    // For the shape hidden by a filter the renderer had the renderable on, and it must be off now:
    // renderingExt wins over what was drawn.
    EXPECT_EQ(renderer().state(renderable).enabled, c.enabled) << c.what;
    EXPECT_TRUE(renderer().state(renderable).highlighted) << c.what;
    EXPECT_TRUE(renderer().state(renderable).bold) << c.what;
    // Faded was not switched before, so it must not be turned on along with highlight and bold.
    EXPECT_FALSE(renderer().state(renderable).faded) << c.what;
    ++id;
  }
}

TEST_F(ShapeObjectTest, PointsAreNoPathsAndLinesAre) {
  // One vertex makes a point and two make a line, so shape 3 is no path and shape 2 is one.
  EXPECT_FALSE(shape(3)->isPath());
  EXPECT_TRUE(shape(2)->isPath());
  std::string srs;
  // The vertices are returned, while the name of their reference system is written into the
  // argument.
  EXPECT_EQ(shape(2)->getGeometry(srs).size(), 2u);
  EXPECT_FALSE(srs.empty());
}

TEST_F(ShapeObjectTest, FlyToAsksTheDatabaseAndFliesWithoutCallback) {
  summit->flyTo();
  // One query to the shape database supplies the target, one navigation call uses it, and one
  // update is requested from the viewer.
  EXPECT_EQ(shapes().flyToQueries, 1);
  ASSERT_EQ(services.navigation->calls.size(), 1u);
  EXPECT_EQ(services.navigation->calls[0], "flyTo 47.5 11.25 1500 800");
  EXPECT_EQ(viewer.updateRequests(), 1);
}

TEST_F(ShapeObjectTest, WithoutEngineSwitchesChangeButTheRendererIsNotTold) {
  // Takes the engine away while the shape object lives on, so every later call has to cope without
  // it.
  viewer.resetDataset();
  renderer().change(1001, [](auto& s) { s.highlighted = false; });
  QSignalSpy changed(summit, &Shape::highlightChanged);
  summit->setHighlight(true);
  // The object's own state and signal still work. Only the step to the renderer is left out, and
  // flyTo() and isPath() fall back to doing nothing and to false.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_FALSE(renderer().state(1001).highlighted);
  summit->flyTo();
  EXPECT_TRUE(services.navigation->calls.empty());
  EXPECT_FALSE(summit->isPath());
}

TEST(ShapeObjectQmlTest, CannotBeCreatedFromQml) {
  QQmlEngine engine;
  const auto made = bridgetest::createQml(engine, "ShapeObject {}");
  EXPECT_FALSE(made.object);
  // The message is checked as well, because a failed creation alone could also come from a name
  // that QML does not know.
  EXPECT_TRUE(made.errors.contains("type not available for QML instantiation")) << made.errors.toStdString();
}

} // namespace
