// Inheritance of style values up the parent chain, the change signals, the
// built-in styles and their map, and the refusal of a parent cycle.

#include "bridge/core/Style.h"
#include "tests/support/bridge/BridgeTestEnvironment.h"
#include "tests/support/bridge/QmlTestSupport.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QSignalSpy>

#include <gtest/gtest.h>

using qmlbridge::Style;
using qmlbridge::Styles;

// Checks how a style finds its values: one set on the style itself wins, an unset one is looked up
// along the parent chain, and a fallback answers when the chain has none. Signal spies count the
// change signals, and their counts run on through a test, so a statement moved or added shifts the
// expectations after it. The later tests turn to the built-in styles, which are found by name, can
// be initialised again in place, and reach QML through a map filled at one moment.
TEST(Style, AStyleWithoutValuesReadsTheFallbacks) {
  Style style;
  EXPECT_FALSE(style.color0().isValid());
  EXPECT_FALSE(style.hoverFrameColor().isValid());
  EXPECT_FALSE(style.textOutlineColor().isValid());
  EXPECT_FALSE(style.textOutline());
  EXPECT_TRUE(style.ext().isNull());
  EXPECT_EQ(style.font(), QFont());
  EXPECT_EQ(style.styleParent(), nullptr);
}

TEST(Style, InheritsUnsetValuesAndForwardsTheParentsChanges) {
  Styles styles;
  Style* overlay = styles.namedStyle("overlay");
  Style child;
  QSignalSpy changed(&child, &Style::changed);
  child.setStyleParent(overlay);
  // Taking a parent counts as one change, although no value was written on the child itself.
  EXPECT_EQ(changed.count(), 1);
  child.set_textColor(QColor("#123456"));
  EXPECT_EQ(changed.count(), 2);
  child.set_textColor(QColor("#123456"));
  // Writing the value the child already holds raises no signal, so the count stays at 2.
  EXPECT_EQ(changed.count(), 2);
  EXPECT_TRUE(child.textOutline());
  EXPECT_EQ(child.textOutlineColor(), QColor("#000000"));
  EXPECT_EQ(child.textColor(), QColor("#123456"));
  EXPECT_EQ(child.color0(), QColor("#80ffffff"));

  // The child has no color0 of its own, so the parent's change shows through it and arrives as one
  // signal, 2 to 3.
  overlay->set_color0(QColor("#ff0000"));
  EXPECT_EQ(changed.count(), 3);
  EXPECT_EQ(child.color0(), QColor("#ff0000"));

  // A value equal to the inherited one still marks the property set.
  child.set_color1(overlay->color1());
  EXPECT_EQ(changed.count(), 4);
  // The parent's signal is forwarded even though the child now has its own color1: the count rises
  // to 5 while the child goes on reading #80ffffff.
  overlay->set_color1(QColor("#00ff00"));
  EXPECT_EQ(child.color1(), QColor("#80ffffff"));

  // Resetting brings the parent's value back, silently.
  child.reset_color1();
  EXPECT_EQ(changed.count(), 5); // only the parent's change above
  EXPECT_EQ(child.color1(), QColor("#00ff00"));

  // A parent left behind no longer reaches the child.
  child.setStyleParent(nullptr);
  // Taken after the parent was removed, so a signal from the removal itself cannot blur the
  // comparison.
  const int before = changed.count();
  overlay->set_color0(QColor("#0000ff"));
  EXPECT_EQ(changed.count(), before);
  EXPECT_FALSE(child.color0().isValid());
}

TEST(Style, ResolvesTheFontAgainstTheParents) {
  Styles styles;
  Style child;
  child.setStyleParent(styles.namedStyle("text_darkBlue_bold"));
  QFont font;
  font.setPointSize(15);
  // Only the point size was set on this font. Family and weight therefore still come from the
  // parent, and the child reads Tahoma, 75 and 15 from two sources.
  child.set_font(font);
  EXPECT_EQ(child.font().family(), "Tahoma");
  EXPECT_EQ(child.font().weight(), 75);
  EXPECT_EQ(child.font().pointSize(), 15);
  QSignalSpy changed(&child, &Style::changed);
  // Dropping a font that was set raises the signal, unlike the silent colour reset in the test
  // above. The second reset finds nothing to drop and raises none.
  child.reset_font();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(child.font().pointSize(), 10);
  child.reset_font();
  EXPECT_EQ(changed.count(), 1);
}

TEST(Style, RefusesAParentThatWouldMakeItsOwnAncestor) {
  Style a, b, c;
  b.setStyleParent(&a);
  c.setStyleParent(&b);
  QSignalSpy changed(&a, &Style::changed);
  // The chain is c under b under a, so putting a under c would close a ring. Putting a under
  // itself is the shortest ring. Both calls must leave the parent null and raise no signal.
  a.setStyleParent(&c);
  a.setStyleParent(&a);
  EXPECT_EQ(a.styleParent(), nullptr);
  EXPECT_EQ(changed.count(), 0);
  // An unset value is searched for up the parents, so in a ring this call would never return.
  EXPECT_FALSE(c.color0().isValid()); // the getters still end
  c.set_color0(QColor("#010203"));
  // With b cut off from a, the chain above c ends at b, and the parent refused before is now
  // accepted.
  b.setStyleParent(nullptr);
  a.setStyleParent(&c); // no longer a cycle
  EXPECT_EQ(a.styleParent(), &c);
  EXPECT_EQ(a.color0(), QColor("#010203"));
}

TEST(Style, DerivesHoverColorsFromTheEffectiveBaseColours) {
  Style parent;
  parent.set_color0(QColor("#3b7cca"));
  Style child;
  child.setStyleParent(&parent);
  // The child has no color0, so the base is the inherited #3b7cca, and the result of lighter(120)
  // is stored on the child.
  child.deriveHoverColors(120);
  EXPECT_EQ(child.hoverColor0(), QColor("#3b7cca").lighter(120));
  // No base colour in the chain: the hover colour becomes set but invalid.
  parent.set_hoverColor1(QColor("#ffffff"));
  // The parent received white only after the derivation. If the child's hoverColor1 were merely
  // unset, that white would show through here, so an invalid colour proves the child holds its own
  // value.
  EXPECT_FALSE(child.hoverColor1().isValid());
  EXPECT_FALSE(child.hoverFrameColor().isValid());
}

TEST(Styles, CreatesTheTwentyThreeBuiltInStylesOnce) {
  Styles styles;
  EXPECT_EQ(styles.count(), 23);
  Style* blue = styles.namedStyle("blue");
  ASSERT_NE(blue, nullptr);
  EXPECT_EQ(styles.defaultStyle(), blue);
  // An unknown name gives the default style, not null, so a caller cannot detect a misspelt name
  // by a null check.
  EXPECT_EQ(styles.namedStyle("no such style"), blue);
  EXPECT_EQ(blue->color0(), QColor("#005994"));
  EXPECT_EQ(blue->font().family(), "Tahoma");
  EXPECT_EQ(blue->font().pointSize(), 10);
  EXPECT_FALSE(blue->textOutline());

  struct Row {
    const char* name;
    QColor hover0;
    QColor hoverFrame;
    const char* family;
    int weight;
    int size;
  };
  const Row rows[] = {
      {"lightBlue", QColor("#0082c8").lighter(150), QColor("#003d66").lighter(150), "Tahoma", 75, 10},
      {"text_darkBlue_narrow", QColor("#ffffff"), QColor("#ffffff"), "Tahoma", 50, 10},
      {"category_green", QColor("#afc83a").lighter(120), QColor("#000000").lighter(120), "PT Sans", 75, 11},
      {"trailwise_gray", QColor("#50C8DC"), QColor(), "PT Sans", 75, 11},
      {"altiplex", QColor("#3b7cca").lighter(120), QColor("#000000").lighter(120), "PT Sans", 75, 11},
  };
  for (const Row& row : rows) {
    Style* style = styles.namedStyle(row.name);
    // A missing row name would silently yield blue, so this is checked before the values are
    // compared.
    EXPECT_NE(style, blue) << row.name;
    EXPECT_EQ(style->hoverColor0(), row.hover0) << row.name;
    EXPECT_EQ(style->hoverFrameColor(), row.hoverFrame) << row.name;
    EXPECT_EQ(style->font().family(), row.family) << row.name;
    EXPECT_EQ(style->font().weight(), row.weight) << row.name;
    EXPECT_EQ(style->font().pointSize(), row.size) << row.name;
  }

  // A second initialisation writes the values back into the same objects.
  blue->set_color0(QColor("#000001"));
  Style* red = styles.namedStyle("red");
  // Red was not altered, so writing the same values into it again must stay silent, while the
  // collection reports the whole pass with a single signal.
  QSignalSpy redChanged(red, &Style::changed);
  QSignalSpy stylesChanged(&styles, &Styles::stylesChanged);
  styles.initDefaultStyles();
  EXPECT_EQ(styles.count(), 23);
  // The same address as before: pointers to built-in styles taken earlier stay valid across a
  // second initialisation.
  EXPECT_EQ(styles.namedStyle("blue"), blue);
  EXPECT_EQ(blue->color0(), QColor("#005994"));
  EXPECT_EQ(redChanged.count(), 0);
  EXPECT_EQ(stylesChanged.count(), 1);
}

TEST(Styles, PublishesASnapshotMapToQml) {
  bridgetest::BridgeTestEnvironment env;
  QQmlEngine engine;
  Styles styles;
  styles.addToContext(engine.rootContext(), "styles");
  // Created after the map was published, so the map lacks it and styles.later reads as undefined
  // in QML.
  styles.createOrGet("later");
  auto made = bridgetest::createQml(engine, "QtObject {\n"
                                            "  property QtObject blue: styles.blue\n"
                                            "  property bool same: styles.defaultStyle === styles.blue\n"
                                            "  property bool later: styles.later === undefined\n"
                                            "  property Style mine: Style { parent: styles.overlay; textOutline: false }\n"
                                            "}");
  ASSERT_TRUE(made.object) << made.errors.toStdString();
  EXPECT_EQ(made.object->property("blue").value<QObject*>(), styles.namedStyle("blue"));
  EXPECT_TRUE(made.object->property("same").toBool());
  EXPECT_TRUE(made.object->property("later").toBool());
  auto* mine = made.object->property("mine").value<Style*>();
  ASSERT_NE(mine, nullptr);
  // An explicit false counts as a set value and hides the overlay's true, while the outline
  // colour, left unset, is still inherited.
  EXPECT_FALSE(mine->textOutline());
  EXPECT_EQ(mine->textOutlineColor(), QColor("#000000"));
  EXPECT_EQ(mine->styleParent(), styles.namedStyle("overlay"));
}
