/*
 * Checks what QML code can do with the module's registered types. Each test registers the types if
 * that has not happened yet, then compiles a small snippet with its own engine through make and
 * inspects the object or the error text. One test separates creatable types from refused ones, the
 * other drives the identifier setters from QML.
 */
#include "partner/DeepsearchId.h"
#include "partner/PistoraModule.h"
#include "partner/UserProfile.h"

#include "app/common/QmlRegistration.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace {

// Registration holds for the whole process, so it runs once, whichever test comes first or runs
// alone.
void registerOnce() {
  static std::once_flag once;
  std::call_once(once, [] { pistora::registerTypes(QmlRegistration::standard()); });
}

struct Made {
  std::unique_ptr<QObject> object;
  QString errors;
};

// The engine must outlive the returned object. Errors are gathered before and after create(), so
// the same text may appear twice; look for it with contains.
Made make(QQmlEngine& engine, const QByteArray& body) {
  QQmlComponent component(&engine);
  component.setData("import QtQml 2.15\nimport de.altiplex.pistora 1.0\n" + body, QUrl("qrc:/test/Snippet.qml"));
  Made made;
  if (component.isError())
    for (const QQmlError& error : component.errors())
      made.errors += error.toString() + '\n';
  // create() hands the object to its caller, and gives null for a component with errors.
  made.object.reset(component.create());
  for (const QQmlError& error : component.errors())
    made.errors += error.toString() + '\n';
  return made;
}

} // namespace

TEST(PistoraRegistrationTest, CreatableAndRefusedTypes) {
  registerOnce();
  QQmlEngine engine;
  Made id = make(engine, R"(DeepsearchId { Component.onCompleted: set("r", "a", "o") })");
  ASSERT_TRUE(id.object) << id.errors.toStdString();
  auto* deepsearchId = qobject_cast<pistora::DeepsearchId*>(id.object.get());
  ASSERT_NE(deepsearchId, nullptr);
  EXPECT_EQ(deepsearchId->complete(), "r/a/o");

  Made profile = make(engine, "UserProfile {}");
  ASSERT_TRUE(profile.object) << profile.errors.toStdString();
  EXPECT_NE(qobject_cast<pistora::UserProfile*>(profile.object.get()), nullptr);

  for (const char* type : {"DeepsearchManager", "Diary", "DiaryEntry", "DiaryTrackItem", "Favorite", "Favorites",
                           "FavoritesFolder", "OverlayPointChooser", "RoutingData", "RouteItems", "TopicRoute",
                           "TopicRouteList"}) {
    // An unknown type name would give no object either, so the message is checked to show that the
    // name is registered and creation refused.
    Made refused = make(engine, QByteArray(type) + " {}");
    EXPECT_FALSE(refused.object) << type;
    EXPECT_TRUE(refused.errors.contains("type not available for QML instantiation")) << refused.errors.toStdString();
  }
}

TEST(PistoraRegistrationTest, IdentifierSettersFromQml) {
  registerOnce();
  QQmlEngine engine;
  Made made = make(engine, R"(QtObject {
    property var changes: 0
    property DeepsearchId a: DeepsearchId { onChanged: changes++ }
    property DeepsearchId b: DeepsearchId {}
    Component.onCompleted: {
      b.set("x", "y", "z"); a.set(b); a.set(b, "k"); a.set(b, "q", "w"); a.set(b, "q", "w")
    }
  })");
  ASSERT_TRUE(made.object) << made.errors.toStdString();
  auto* a = qvariant_cast<pistora::DeepsearchId*>(made.object->property("a"));
  ASSERT_NE(a, nullptr);
  // The three-argument form keeps the region "x" of b and replaces area and object.
  EXPECT_EQ(a->complete(), "x/q/w");
  // Four calls on a but three signals: the last repeats "x/q/w" and changes nothing. Setting b is
  // not counted, as only a has a handler.
  EXPECT_EQ(made.object->property("changes").toInt(), 3);
}
