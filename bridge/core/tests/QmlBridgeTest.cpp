// The module as the pages see it: the singleton's facts and switches, the
// refusal of uncreatable types, locale numbers and page URLs.

#include "bridge/core/QmlBridge.h"
#include "tests/support/bridge/BridgeTestEnvironment.h"
#include "tests/support/bridge/QmlTestSupport.h"

#include <QLocale>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

using qmlbridge::QmlBridge;

namespace {

// Most tests build small QML snippets with createQml() in a fresh engine and read the results back
// as properties of the created object, so registration, property types and change signals are
// covered along with the C++ code. singletonOf() hands out the bridge an engine has made, for
// tests that also need its C++ side. The devUtils and showDbIds switches are static state behind
// all bridges, whereas each bridge has its own proxy settings. Locale and URL helpers need no
// engine and are called on a bridge made directly.
const QString kRefusal = "type not available for QML instantiation";

// Reads the singleton through a throwaway object's property. That object dies on return, but the
// engine owns the singleton, so the pointer holds for as long as the engine lives. EXPECT does not
// stop the test, so a failed snippet yields null and callers must assert on the result.
QmlBridge* singletonOf(QQmlEngine& engine) {
  auto made = bridgetest::createQml(engine, "QtObject { property QtObject bridge: QmlBridge }");
  EXPECT_TRUE(made.object) << made.errors.toStdString();
  return made.object ? qobject_cast<QmlBridge*>(made.object->property("bridge").value<QObject*>()) : nullptr;
}

} // namespace

TEST(QmlBridge, GivesThePagesTheVersionAndTheBuildFacts) {
  bridgetest::BridgeTestEnvironment env;
  QQmlEngine engine;
  // Each fact passes through a typed QML property, so a value QML could not convert would show
  // here. The port also needs proxySettings to be readable as a nested object.
  auto made = bridgetest::createQml(engine, "QtObject {\n"
                                            "  property string version: QmlBridge.appVersion.string\n"
                                            "  property string buildType: QmlBridge.buildType\n"
                                            "  property int platform: QmlBridge.platform\n"
                                            "  property bool mac: QmlBridge.platform === QmlBridge.MacOS\n"
                                            "  property bool publicBuild: QmlBridge.publicBuild\n"
                                            "  property bool testingBuild: QmlBridge.testingBuild\n"
                                            "  property bool internalBuild: QmlBridge.internalBuild\n"
                                            "  property string buildFlavor: QmlBridge.buildFlavor\n"
                                            "  property int proxyPort: QmlBridge.proxySettings.port\n"
                                            "}");
  ASSERT_TRUE(made.object) << made.errors.toStdString();
  QObject* page = made.object.get();
  EXPECT_EQ(page->property("version").toString(), "2.5.0.2");
  EXPECT_EQ(page->property("buildType").toString(), "public");
  // The number and the enum name are checked separately: 2 pins the value, and the mac property
  // shows that QmlBridge.MacOS is the same value.
  EXPECT_EQ(page->property("platform").toInt(), 2);
  EXPECT_TRUE(page->property("mac").toBool());
  EXPECT_TRUE(page->property("publicBuild").toBool());
  EXPECT_FALSE(page->property("testingBuild").toBool());
  EXPECT_FALSE(page->property("internalBuild").toBool());
  // Read by property name from a second bridge made in C++, not from the page.
  EXPECT_EQ(QmlBridge().property("buildColor").value<QColor>(), QColor(0, 0, 255));
  EXPECT_TRUE(page->property("buildFlavor").toString().isEmpty());
  EXPECT_EQ(page->property("proxyPort").toInt(), 80);
  EXPECT_EQ(QmlBridge::applicationVersion().compare(Version(2, 5, 0, 2)), 0);
}

TEST(QmlBridge, RefusesToCreateUncreatableTypesWithTheReason) {
  bridgetest::BridgeTestEnvironment env;
  QQmlEngine engine;
  // Creation has to fail for the registered reason; an unknown type would also give no object, but
  // not this message.
  for (const char* type : {"ProxySettings", "KorvaneEntity"}) {
    auto made = bridgetest::createQml(engine, QByteArray(type) + " {}");
    EXPECT_FALSE(made.object) << type;
    EXPECT_TRUE(made.errors.contains(kRefusal)) << type << ": " << made.errors.toStdString();
  }
  // Their enums are still reachable, and "Version" is creatable.
  auto made = bridgetest::createQml(engine, "Version { major: 3; property int track: KorvaneEntity.Track }");
  ASSERT_TRUE(made.object) << made.errors.toStdString();
  // Only major was set, and the other three components stay at zero.
  EXPECT_EQ(made.object->property("string").toString(), "3.0.0.0");
  EXPECT_EQ(made.object->property("track").toInt(), 1);
}

TEST(QmlBridge, DevUtilsSwitchIsReadThroughIsDevUtilsOnly) {
  bridgetest::BridgeTestEnvironment env;
  QQmlEngine engine;
  QmlBridge* bridge = singletonOf(engine);
  ASSERT_NE(bridge, nullptr);
  // The getter and the real switch differ on purpose in this test: isDevUtils() tells the state,
  // while the devUtils property reads false even after it was set to true.
  QSignalSpy changed(bridge, &QmlBridge::devUtilsChanged);
  EXPECT_FALSE(QmlBridge::isDevUtils());

  auto page = bridgetest::createQml(engine, "QtObject {\n"
                                            "  property bool seen: QmlBridge.devUtils\n"
                                            "  function enable() { QmlBridge.devUtils = true }\n"
                                            "}");
  ASSERT_TRUE(page.object) << page.errors.toStdString();
  QMetaObject::invokeMethod(page.object.get(), "enable");
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(QmlBridge::isDevUtils());
  QMetaObject::invokeMethod(page.object.get(), "enable");
  // The setter compares with the real switch. Had it compared with the getter, which still says
  // false, the second call would have emitted again.
  EXPECT_EQ(changed.count(), 1) << "already on";
  EXPECT_FALSE(page.object->property("seen").toBool());
  EXPECT_FALSE(bridge->property("devUtils").toBool()) << "the property keeps reading false";
}

TEST(QmlBridge, DevUtilsFromTheStartStillReadsFalse) {
  bridgetest::BridgeTestEnvironment env;
  // The switch is turned on before any bridge exists, as at program start, and the new bridge must
  // not reset it.
  QmlBridge::enableDevUtils();
  QmlBridge bridge;
  QSignalSpy changed(&bridge, &QmlBridge::devUtilsChanged);
  EXPECT_TRUE(QmlBridge::isDevUtils());
  EXPECT_FALSE(bridge.devUtils());
  bridge.setDevUtils(true);
  // Setting true is no change here, so there is no signal even though devUtils() reads false.
  EXPECT_EQ(changed.count(), 0);
}

TEST(QmlBridge, ShowDbIdsReadsWhatWasLastSetAndIsSharedByEveryInstance) {
  bridgetest::BridgeTestEnvironment env;
  // Each engine makes its own singleton, so a and b are two objects that can show what is shared
  // and what is not.
  QQmlEngine first, second;
  QmlBridge* a = singletonOf(first);
  QmlBridge* b = singletonOf(second);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_NE(a->proxySettings(), b->proxySettings()) << "each engine its own proxy settings";
  EXPECT_FALSE(a->showDbIds());
  QmlBridge::enableShowDbIds();
  EXPECT_TRUE(a->showDbIds());
  EXPECT_TRUE(b->showDbIds());
  // The spy is attached after enableShowDbIds(), so it counts only the setter: two calls with
  // false give one signal.
  QSignalSpy changed(a, &QmlBridge::showDbIdsChanged);
  a->setShowDbIds(false);
  a->setShowDbIds(false);
  EXPECT_EQ(changed.count(), 1);
  // Set through a and read through b: the value belongs to neither instance.
  EXPECT_FALSE(b->showDbIds());
}

TEST(QmlBridge, LoadsTheStoredProxyWhenMade) {
  bridgetest::BridgeTestEnvironment env;
  // The file has to exist before the bridge is made, because nothing here calls load() afterwards.
  env.dir().write("appdata/proxy.cfg", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                       "<active>true</active><hostName>h.local</hostName><port>3128</port>");
  QmlBridge bridge;
  EXPECT_TRUE(bridge.proxySettings()->active());
  EXPECT_EQ(bridge.proxySettings()->hostName(), "h.local");
  EXPECT_EQ(bridge.proxySettings()->port(), 3128);
}

TEST(QmlBridge, FormatsAndParsesNumbersInTheDefaultLocale) {
  bridgetest::BridgeTestEnvironment env;
  QmlBridge bridge;
  struct Case {
    const char* locale;
    double value;
    int precision;
    const char* text;
  };
  // A precision of -1 gives six decimals, so 0.5 becomes "0.500000", and 0 drops the decimal
  // separator as well. The values are exact in a float too, which lets one expected text serve
  // both functions; a value such as 0.1 could differ at high precision.
  const Case cases[] = {{"en_US", 1234.5, 1, "1,234.5"},       {"de_DE", 1234.5, 1, "1.234,5"},
                        {"en_US", 0.5, -1, "0.500000"},        {"de_DE", 0.5, -1, "0,500000"},
                        {"en_US", -1234567.25, 2, "-1,234,567.25"}, {"en_US", 2.0, 0, "2"}};
  for (const Case& c : cases) {
    // The bridge is older than this change of locale, so it must look up the default at each call
    // and not keep the one it was made with.
    QLocale::setDefault(QLocale(c.locale));
    EXPECT_EQ(bridge.doubleToStringLocale(c.value, c.precision).toStdString(), c.text) << c.locale;
    EXPECT_EQ(bridge.floatToStringLocale(static_cast<float>(c.value), c.precision).toStdString(), c.text)
        << c.locale;
  }

  QLocale::setDefault(QLocale("de_DE"));
  // In German the point groups thousands and the comma marks decimals, so "1.234,5" is 1234.5.
  EXPECT_DOUBLE_EQ(bridge.parseDoubleLocale("1.234,5"), 1234.5);
  EXPECT_FLOAT_EQ(bridge.parseFloatLocale("1.234,5"), 1234.5f);
  EXPECT_DOUBLE_EQ(bridge.parseDoubleLocale("0,25", true), 0.25);
  // A second decimal comma makes the whole text invalid; the readable start "1,2" is not returned.
  EXPECT_TRUE(std::isnan(bridge.parseDoubleLocale("1,2,3")));
  // Failure is reported as NaN in both modes, for empty text too, so it cannot be mistaken for a
  // typed zero. NaN is unequal even to itself, hence isnan().
  for (bool strict : {false, true}) {
    EXPECT_TRUE(std::isnan(bridge.parseDoubleLocale("abc", strict))) << strict;
    EXPECT_TRUE(std::isnan(bridge.parseFloatLocale("abc", strict))) << strict;
    EXPECT_TRUE(std::isnan(bridge.parseDoubleLocale("", strict))) << strict;
  }
  QLocale::setDefault(QLocale("en_US"));
  EXPECT_DOUBLE_EQ(bridge.parseDoubleLocale("1,234.5"), 1234.5);
}

TEST(QmlBridge, TellsPageUrlsByTheirFileName) {
  bridgetest::BridgeTestEnvironment env;
  QmlBridge bridge;
  struct Case {
    const char* url;
    bool expected;
  };
  // Only the last path segment counts: the query and fragment are ignored, and a folder named
  // x.qml does not make "page" a match. The suffix is case-sensitive and must come at the very
  // end, so B.QML and a.qml.bak fail.
  const Case cases[] = {{"qrc:/pages/InfoPage.qml", true}, {"file:///x/b.qml?q=1", true},
                        {"file:///x/b.qml#top", true},    {"file:///x/B.QML", false},
                        {"file:///x/", false},             {"file:///x/a.qml.bak", false},
                        {"file:///x.qml/page", false},     {"file:///x/with%20space.qml", true}};
  for (const Case& c : cases)
    EXPECT_EQ(bridge.isQmlUrl(QUrl(c.url)), c.expected) << c.url;
}
