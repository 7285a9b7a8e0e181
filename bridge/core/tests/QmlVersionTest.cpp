// The QML version type: text parsing, comparison and its one changed()
// signal per change of value, whichever setter made it.

#include "bridge/core/QmlVersion.h"
#include "tests/support/bridge/QmlTestSupport.h"

#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using qmlbridge::QmlVersion;

namespace {

// QmlVersion wraps a four-part Version, and the tests read it back mostly through string(), which
// text() shortens for fixed numbers. The setters share one rule, that changed() is emitted once
// when the value differs and not at all otherwise, and the table of lambdas puts each of them
// through the same check. Comparison returns a signed position from which the newer, older and
// equal tests follow. The last test repeats the signal rule from QML, where bindings update only
// if it holds.
QString text(int a, int b, int c, int d) { return QmlVersion(Version(a, b, c, d)).string(); }

} // namespace

TEST(QmlVersion, ReadsTextPartByPart) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {{"2.5.0.2", "2.5.0.2"}, {"2.5", "2.5.0.0"},     {"2..1", "2.0.1.0"},
                        {"1.2.3.4.5", "1.2.3.4"}, {"abc", "0.0.0.0"},   {"", "0.0.0.0"},
                        {"7.x.3", "7.0.3.0"},   {"-1.2", "-1.2.0.0"}};
  for (const Case& c : cases) {
    QmlVersion version(Version(9, 9, 9, 9));
    version.set(QString(c.input));
    EXPECT_EQ(version.string().toStdString(), c.expected) << '"' << c.input << '"';
  }
}

TEST(QmlVersion, EveryChangeOfValueEmitsChangedOnce) {
  // change is a function so that overloads with different arguments fit one table; emitted is the
  // exact number of changed() signals it may cause.
  struct Case {
    const char* what;
    Version before;
    std::function<void(QmlVersion&)> change;
    int emitted;
    const char* after;
  };
  // Four components changed in one call still give one signal, so a listener does not see a
  // half-updated version. An index outside 0 to 3 and a null pointer are ignored without a signal.
  // The cast in the null row selects the pointer overload.
  const Case cases[] = {
      {"text on a new object", Version(), [](QmlVersion& v) { v.set(QString("2.5.0.2")); }, 1, "2.5.0.2"},
      {"text on 1.0.0.0", Version(1, 0, 0, 0), [](QmlVersion& v) { v.set(QString("2.5.0.2")); }, 1, "2.5.0.2"},
      {"same text", Version(2, 5, 0, 2), [](QmlVersion& v) { v.set(QString("2.5.0.2")); }, 0, "2.5.0.2"},
      {"text to zero", Version(1, 0, 0, 0), [](QmlVersion& v) { v.set(QString("abc")); }, 1, "0.0.0.0"},
      {"one component", Version(2, 5, 0, 2), [](QmlVersion& v) { v.set(1, 7); }, 1, "2.7.0.2"},
      {"same component", Version(2, 5, 0, 2), [](QmlVersion& v) { v.set(1, 5); }, 0, "2.5.0.2"},
      {"index 4", Version(2, 5, 0, 2), [](QmlVersion& v) { v.set(4, 7); }, 0, "2.5.0.2"},
      {"index -1", Version(2, 5, 0, 2), [](QmlVersion& v) { v.set(-1, 7); }, 0, "2.5.0.2"},
      {"four equal", Version(2, 5, 0, 2), [](QmlVersion& v) { v.set(2, 5, 0, 2); }, 0, "2.5.0.2"},
      {"four, one differs", Version(2, 5, 0, 1), [](QmlVersion& v) { v.set(2, 5, 0, 2); }, 1, "2.5.0.2"},
      {"four, all differ", Version(1, 1, 1, 1), [](QmlVersion& v) { v.set(2, 2, 2, 2); }, 1, "2.2.2.2"},
      {"engine version", Version(), [](QmlVersion& v) { v.set(Version(1, 2, 3, 4)); }, 1, "1.2.3.4"},
      {"null other", Version(1, 2, 3, 4), [](QmlVersion& v) { v.set(static_cast<QmlVersion*>(nullptr)); }, 0,
       "1.2.3.4"},
      {"clear", Version(1, 2, 3, 4), [](QmlVersion& v) { v.clear(); }, 1, "0.0.0.0"},
      {"clear at zero", Version(), [](QmlVersion& v) { v.clear(); }, 0, "0.0.0.0"},
      {"major", Version(), [](QmlVersion& v) { v.setMajor(3); }, 1, "3.0.0.0"},
      {"minor", Version(), [](QmlVersion& v) { v.setMinor(3); }, 1, "0.3.0.0"},
      {"patch", Version(), [](QmlVersion& v) { v.setPatch(3); }, 1, "0.0.3.0"},
      {"build", Version(), [](QmlVersion& v) { v.setBuild(3); }, 1, "0.0.0.3"},
      {"build unchanged", Version(0, 0, 0, 3), [](QmlVersion& v) { v.setBuild(3); }, 0, "0.0.0.3"},
  };
  for (const Case& c : cases) {
    QmlVersion version(c.before);
    // Attached after construction, so the starting value is not counted as a change.
    QSignalSpy changed(&version, &QmlVersion::changed);
    c.change(version);
    EXPECT_EQ(changed.count(), c.emitted) << c.what;
    EXPECT_EQ(version.string().toStdString(), c.after) << c.what;
  }
  QmlVersion other(Version(4, 3, 2, 1));
  QmlVersion version;
  version.set(&other);
  EXPECT_EQ(version.string(), "4.3.2.1");
}

TEST(QmlVersion, ComparesFromTheMostSignificantComponent) {
  QmlVersion app(Version(2, 5, 0, 2));
  // The sign of expected says whether app is newer or older, and its size is the position, from 1,
  // of the first component that differs.
  struct Case {
    Version other;
    int expected;
  };
  for (const Case& c : {Case{Version(2, 4, 9, 9), 2}, Case{Version(2, 5, 0, 3), -4}, Case{Version(3, 0, 0, 0), -1},
                        Case{Version(2, 5, 0, 2), 0}, Case{Version(1, 9, 9, 9), 1}, Case{Version(2, 5, 1, 0), -3}}) {
    QmlVersion other(c.other);
    EXPECT_EQ(app.compareWith(&other), c.expected) << other.string().toStdString();
    EXPECT_EQ(app.isNewerThan(&other), c.expected > 0);
    EXPECT_EQ(app.isOlderThan(&other), c.expected < 0);
    EXPECT_EQ(app.isEqualWith(&other), c.expected == 0);
  }
  // Null compares as 0, so it counts as equal and neither newer nor older. A caller that must tell
  // "no version" from "same version" has to check the pointer itself.
  EXPECT_EQ(app.compareWith(nullptr), 0);
  EXPECT_TRUE(app.isEqualWith(nullptr));
  EXPECT_FALSE(app.isNewerThan(nullptr));
  EXPECT_FALSE(app.isOlderThan(nullptr));
}

TEST(QmlVersion, WritesItsTextWithSignsToStreams) {
  // The sign belongs to its component, so the text holds "-1" between two dots.
  EXPECT_EQ(text(1, -1, 0, 0), "1.-1.0.0");
  EXPECT_EQ(text(10, 200, 3000, 4), "10.200.3000.4");
  std::ostringstream out;
  out << QmlVersion(Version(2, 5, 0, 2));
  EXPECT_EQ(out.str(), "2.5.0.2");
}

TEST(QmlVersion, QmlBindingsFollowEverySetter) {
  QQmlEngine engine;
  auto made = bridgetest::createQml(engine, "QtObject {\n"
                                            "  property Version v: Version { major: 1 }\n"
                                            "  property string text: v.string\n"
                                            "  property int minorSeen: v.minor\n"
                                            "  function parse(s) { v.set(s) }\n"
                                            "  function component(i, x) { v.set(i, x) }\n"
                                            "}");
  ASSERT_TRUE(made.object) << made.errors.toStdString();
  QObject* root = made.object.get();
  EXPECT_EQ(root->property("text").toString(), "1.0.0.0");
  // Parameters of an untyped QML function are QVariants, so the argument must be passed as one or
  // invokeMethod() would not find the function.
  QMetaObject::invokeMethod(root, "parse", Q_ARG(QVariant, "2.5.0.2"));
  EXPECT_EQ(root->property("text").toString(), "2.5.0.2");
  // minor has its own binding, and the single signal from the text setter has to refresh it along
  // with string.
  EXPECT_EQ(root->property("minorSeen").toInt(), 5);
  QMetaObject::invokeMethod(root, "component", Q_ARG(QVariant, 1), Q_ARG(QVariant, 7));
  EXPECT_EQ(root->property("text").toString(), "2.7.0.2");
}
