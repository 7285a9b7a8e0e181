// The conversion of a dataset's interface configuration into JavaScript
// values, the words of a leaf text, tool states and the refused files.

#include "bridge/core/UiConfig.h"
#include "tests/support/bridge/BridgeTestEnvironment.h"
#include "tests/support/bridge/QmlTestSupport.h"

#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

using qmlbridge::UiConfig;

namespace {

// Loads small XML files into a configuration object and reads the resulting JavaScript values back
// property by property. The object is created in a QML engine, which each test declares first so
// that it outlives the object. Further tests check single leaf texts without a file, then a series
// of sources that are refused or break off, where the order matters because each expectation
// depends on the settings left by the previous source. Tool state names need no engine and are
// parsed on a directly built object.
std::unique_ptr<QObject> makeConfig(QQmlEngine& engine) {
  auto made = bridgetest::createQml(engine, "UiConfig {}");
  EXPECT_TRUE(made.object) << made.errors.toStdString();
  return std::move(made.object);
}

} // namespace

TEST(UiConfig, ConvertsTheWorkedExample) {
  bridgetest::BridgeTestEnvironment env;
  QQmlEngine engine;
  auto object = makeConfig(engine);
  auto* config = qobject_cast<UiConfig*>(object.get());
  ASSERT_NE(config, nullptr);
  // The first settings element lies inside another element. The expectations below concern the one
  // directly under the root.
  const auto file = env.dir().write("ui.xml", "<?xml version=\"1.0\"?>\n<ui><other><settings a=\"1\"/></other>"
                                              "<settings>\n"
                                              "  <analytics trackingId=\"UA-x\" appName=\"Viewer\"/>\n"
                                              "  <heightProfile style=\"blue\"/>\n"
                                              "  <center_icon><image>pin.png</image></center_icon>\n"
                                              "  <compass>  </compass>\n"
                                              "  <regions array=\"\" x=\"1\"><region>12</region><other>yes</other>"
                                              "<!-- c --></regions>\n"
                                              "  <second x=\"1\" array=\"1\"/>\n"
                                              "  <mixed>text<child>on</child>more</mixed>\n"
                                              "</settings></ui>");
  QSignalSpy changed(config, &UiConfig::changed);
  config->setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
  EXPECT_EQ(changed.count(), 1);
  // The file has been loaded by the time setSource returns, so the settings can be read at once.
  const QJSValue s = config->settings();
  ASSERT_TRUE(s.isObject());
  EXPECT_EQ(s.property("analytics").property("trackingId").toString(), "UA-x");
  EXPECT_EQ(s.property("analytics").property("appName").toString(), "Viewer");
  EXPECT_EQ(s.property("heightProfile").property("style").toString(), "blue");
  EXPECT_EQ(s.property("center_icon").property("image").toString(), "pin.png");
  // An element with only white space and no attributes becomes true, so its mere presence works as
  // a switch.
  EXPECT_TRUE(s.property("compass").isBool());
  EXPECT_TRUE(s.property("compass").toBool());
  const QJSValue regions = s.property("regions");
  // With array as the first attribute, the element becomes an array of its children in document
  // order: 12, then true for "yes". The children's names, the attribute x and the XML comment
  // leave no trace.
  ASSERT_TRUE(regions.isArray());
  EXPECT_EQ(regions.property("length").toInt(), 2);
  EXPECT_EQ(regions.property(0).toInt(), 12);
  EXPECT_TRUE(regions.property(1).toBool());
  EXPECT_TRUE(regions.property("x").isUndefined());
  // Here array follows x and holds 1. The element stays an object, and array is an ordinary
  // property with the number 1.
  EXPECT_FALSE(s.property("second").isArray());
  EXPECT_EQ(s.property("second").property("array").toInt(), 1);
  EXPECT_TRUE(s.property("mixed").property("child").toBool());
  // A child makes the element an object, whatever text stands around it.
  EXPECT_FALSE(s.property("mixed").isString());

  // The same URL again does nothing.
  config->setSource(config->source());
  EXPECT_EQ(changed.count(), 1);
}

TEST(UiConfig, MapsLeafTexts) {
  QQmlEngine engine;
  struct Case {
    const char* text;
    QJSValue expected;
  };
  // Numbers are tried in decimal, so leading zeros vanish from "007" while "0x10" stays text.
  // Fractions have float precision: "0.1" gives 0.1f widened to double, which is not equal to the
  // double 0.1. The switch words ignore case.
  const Case cases[] = {
      {"007", QJSValue(7)},
      {"1e3", QJSValue(1000.0)},
      {"0.1", QJSValue(static_cast<double>(0.1f))},
      {"On", QJSValue(true)},
      {"NO", QJSValue(false)},
      {"yes", QJSValue(true)},
      {"off", QJSValue(false)},
      {"0x10", QJSValue(QStringLiteral("0x10"))},
      {"Tahoma", QJSValue(QStringLiteral("Tahoma"))},
  };
  for (const Case& c : cases) {
    const QJSValue value = UiConfig::mapString(c.text);
    // Strict comparison also checks the type, so the number 1 would not pass for true, nor the
    // text "7" for the number 7.
    EXPECT_TRUE(value.strictlyEquals(c.expected)) << c.text << " gave " << value.toString().toStdString();
  }
}

TEST(UiConfig, KeepsTheSettingsWhenAFileIsRefused) {
  bridgetest::BridgeTestEnvironment env;
  QQmlEngine engine;
  auto object = makeConfig(engine);
  auto* config = qobject_cast<UiConfig*>(object.get());
  const auto good = env.dir().write("good.xml", "<ui><settings><a>1</a></settings><settings><a>2</a></settings></ui>");
  config->setSource(QUrl::fromLocalFile(QString::fromStdString(good.string())));
  // Of two settings elements the later one wins, so a is 2 and not 1. This value is the one the
  // refused sources must leave untouched.
  EXPECT_EQ(config->settings().property("a").toInt(), 2);

  const auto other = env.dir().write("other.xml", "<config><settings><a>3</a></settings></config>");
  const auto broken = env.dir().write("broken.xml", "<ui><settings><a>4</a></settings><x>");
  // Three different reasons for refusal: a root element that is not ui, a URL that is not a local
  // file, and a file that does not exist.
  const QUrl refused[] = {QUrl::fromLocalFile(QString::fromStdString(other.string())),
                          QUrl("http://example.org/ui.xml"),
                          QUrl::fromLocalFile(QString::fromStdString((env.dir() / "missing.xml").string()))};
  QSignalSpy changed(config, &UiConfig::changed);
  for (const QUrl& url : refused) {
    config->setSource(url);
    EXPECT_EQ(config->settings().property("a").toInt(), 2) << url.toString().toStdString();
  }
  // Each refused source still raises the signal once, so a receiver cannot take it as proof of new
  // settings.
  EXPECT_EQ(changed.count(), 3);
  // An error after the last settings element leaves its conversion.
  config->setSource(QUrl::fromLocalFile(QString::fromStdString(broken.string())));
  // The settings element was closed before the unfinished x, so its value 4 is already in place
  // when the error comes.
  EXPECT_EQ(config->settings().property("a").toInt(), 4);
  const auto inside = env.dir().write("inside.xml", "<ui><settings><a>5</a><b>");
  config->setSource(QUrl::fromLocalFile(QString::fromStdString(inside.string())));
  // This file breaks off inside the settings element. The earlier value 4 is not kept here, and
  // the settings end up undefined.
  EXPECT_TRUE(config->settings().isUndefined());
}

TEST(UiConfig, ParsesToolStatesByExactName) {
  UiConfig config;
  EXPECT_EQ(config.parseToolState("Permanent"), UiConfig::Permanent);
  EXPECT_EQ(config.parseToolState("Expandable"), UiConfig::Expandable);
  // Case matters for these names, unlike for the switch words, and a name that does not match
  // falls back to Inactive.
  EXPECT_EQ(config.parseToolState("permanent"), UiConfig::Inactive);
  EXPECT_EQ(config.parseToolState(""), UiConfig::Inactive);
  // Returns an empty optional for an unknown name, so a caller can tell it from a real state,
  // which the Inactive fallback above hides.
  EXPECT_FALSE(UiConfig::resolveToolState("x").has_value());
}
