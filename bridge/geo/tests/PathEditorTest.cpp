// The path editor: owned copies, insertion and removal bounds, picking the
// nearest point and the nearest point on the path, and bad arguments.

#include "bridge/core/GeoCoordinate.h"
#include "bridge/geo/PathEditor.h"
#include "bridge/geo/tests/GeoTestSupport.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/QmlTestSupport.h"

#include <QPointer>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QVariantList>

#include <gtest/gtest.h>

using bridgetest::processEvents;
using qmlbridge::GeoCoordinate;
using qmlbridge::PathEditor;

namespace {

using geotest::object;

// Reads through the list property, as QML does. The index is not checked here, so callers pass one
// that exists.
GeoCoordinate* pointAt(PathEditor& editor, int i) {
  QQmlListProperty<GeoCoordinate> points = editor.points();
  return points.at(&points, i);
}

struct Point {
  double lat, lon, height;
};

// One coordinate per round is enough, and it may go out of scope at once because append() stores a
// copy.
void fill(PathEditor& editor, std::initializer_list<Point> points) {
  for (const Point& p : points) {
    GeoCoordinate c;
    c.setLatLonHeight(p.lat, p.lon, p.height);
    editor.append(&c);
  }
}

} // namespace

TEST(PathEditor, AppendsAndInsertsOwnedCopies) {
  PathEditor editor;
  QSignalSpy changed(&editor, &PathEditor::pointsChanged);
  GeoCoordinate c, invalid;
  invalid.reset();
  c.setLatLonHeight(47.0, 11.0, 500.0);
  // insert() puts a point before an existing one, so the index must lie between 0 and count - 1,
  // and an empty editor has no such index.
  EXPECT_EQ(editor.insert(0, &c), nullptr) << "an empty editor has no position 0";
  EXPECT_EQ(editor.append(nullptr), nullptr);
  EXPECT_EQ(editor.append(&invalid), nullptr);
  // Refused calls must not signal a change.
  EXPECT_EQ(changed.count(), 0);

  GeoCoordinate* first = editor.append(&c);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, &c) << "a copy";
  EXPECT_EQ(first->parent(), &editor);
  // Together with the parent this keeps the copy in the editor's hands; the QML engine will not
  // collect it when a script drops its reference.
  EXPECT_EQ(QQmlEngine::objectOwnership(first), QQmlEngine::CppOwnership);
  EXPECT_EQ(first->height(), 500.0);
  EXPECT_EQ(changed.count(), 1);

  c.setLatLon(47.1, 11.1);
  // With one point, count() is 1 and already out of range.
  EXPECT_EQ(editor.insert(editor.count(), &c), nullptr) << "use append for the end";
  EXPECT_EQ(editor.insert(-1, &c), nullptr);
  GeoCoordinate* second = editor.insert(0, &c);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(editor.front(), second);
  EXPECT_EQ(editor.back(), first);
  EXPECT_EQ(editor.findIndex(first), 1);
  // The search goes by object and not by value: c has the same coordinates as the second point,
  // but it is not in the list.
  EXPECT_EQ(editor.findIndex(&c), -1);
  EXPECT_EQ(editor.findIndex(nullptr), -1);
  EXPECT_EQ(changed.count(), 2);

  editor.reverse();
  EXPECT_EQ(editor.front(), first);
  EXPECT_EQ(changed.count(), 3);
}

TEST(PathEditor, RemovesByObjectOrIndexAndReleasesLater) {
  PathEditor editor;
  fill(editor, {{47, 11, 0}, {47.1, 11.1, 0}, {47.2, 11.2, 0}});
  QSignalSpy changed(&editor, &PathEditor::pointsChanged);
  // A QPointer turns null when its object is deleted, which shows the moment of release.
  QPointer<GeoCoordinate> middle = pointAt(editor, 1);
  GeoCoordinate stranger;
  editor.remove(object(&stranger));
  // With three points the valid indexes are 0 to 2, so 3 is just past the end.
  editor.remove(QVariant(3));
  editor.remove(QVariant(-1));
  // Text that is no number converts to 0 in a QVariant. It must be refused, or the first point
  // would disappear.
  editor.remove(QVariant(QStringLiteral("x")));
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(editor.count(), 3);

  editor.remove(object(middle));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(editor.count(), 2);
  // The object outlives its removal until events are processed, so code that still holds it while
  // handling the change can use it.
  EXPECT_TRUE(middle) << "still there for this pass";
  processEvents();
  EXPECT_FALSE(middle) << "released";

  QPointer<GeoCoordinate> first = editor.front();
  editor.remove(QVariant(0));
  EXPECT_EQ(editor.count(), 1);
  EXPECT_EQ(changed.count(), 2);
  editor.reset();
  EXPECT_EQ(editor.count(), 0);
  EXPECT_EQ(editor.back(), nullptr);
  processEvents();
  // Covers the point removed by index; it too is released only after events are processed.
  EXPECT_FALSE(first);
}

TEST(PathEditor, UpdateLastChangesOnlyThePoint) {
  PathEditor editor;
  GeoCoordinate c;
  // An empty editor has no last point, so this call has nothing to update.
  editor.updateLast(&c);
  fill(editor, {{47, 11, 0}, {47.1, 11.1, 0}});
  QSignalSpy list(&editor, &PathEditor::pointsChanged);
  QSignalSpy point(editor.back(), &GeoCoordinate::changed);
  c.setLatLonHeight(46.0, 10.0, 99.0);
  editor.updateLast(&c);
  // Latitude, longitude and height change together with one signal from the point. The list stays
  // silent because it still holds the same objects.
  EXPECT_EQ(point.count(), 1);
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(editor.back()->lat(), 46.0);
  EXPECT_EQ(editor.back()->height(), 99.0);
  c.reset();
  editor.updateLast(&c);
  EXPECT_EQ(editor.back()->lat(), 46.0) << "an invalid coordinate is ignored";
}

TEST(PathEditor, SetPointsReplacesEverythingWithOneSignal) {
  PathEditor editor;
  fill(editor, {{47, 11, 0}});
  QPointer<GeoCoordinate> old = editor.front();
  GeoCoordinate a, b;
  a.setLatLonHeight(45.0, 7.0, 0.0);
  b.setLatLonHeight(45.5, 7.5, 250.0);
  QSignalSpy changed(&editor, &PathEditor::pointsChanged);
  // The list has the form in which QML passes an array of objects. Two new points and the dropped
  // old one add up to a single signal.
  editor.setPoints(QVariantList{object(&a), object(&b)});
  EXPECT_EQ(changed.count(), 1);
  ASSERT_EQ(editor.count(), 2);
  EXPECT_EQ(editor.front()->lat(), 45.0);
  EXPECT_EQ(editor.back()->height(), 250.0);
  EXPECT_EQ(editor.back()->parent(), &editor);
  processEvents();
  // The replaced point is released later as well, in the same way as a removed one.
  EXPECT_FALSE(old);
}

TEST(PathEditor, PicksTheNearestPointWithinTheDistance) {
  PathEditor editor;
  GeoCoordinate probe;
  probe.setLatLon(47.0, 11.0);
  EXPECT_EQ(editor.pickPoint(&probe), nullptr) << "empty editor";
  // Seen from the probe the points lie about 1.1 km, 111 m and 152 m away, so the middle one is
  // nearest.
  fill(editor, {{47.01, 11.0, 0}, {47.001, 11.0, 0}, {47.0, 11.002, 0}});
  GeoCoordinate* near = pointAt(editor, 1);
  EXPECT_EQ(editor.pickPoint(&probe), near);
  EXPECT_EQ(editor.pickPoint(&probe, false, 200.0), near) << "about 111 m away";
  // The third argument is a limit in metres: 111 m is within 200 but not within 100, and then
  // nothing is picked.
  EXPECT_EQ(editor.pickPoint(&probe, false, 100.0), nullptr);
  EXPECT_EQ(editor.pickPoint(nullptr), nullptr);
  probe.reset();
  EXPECT_EQ(editor.pickPoint(&probe), nullptr);

  PathEditor one;
  fill(one, {{47, 11, 0}});
  probe.setLatLon(47.0, 11.0);
  // The flag leaves out the last point, which here is the only one.
  EXPECT_EQ(one.pickPoint(&probe, true), nullptr);
  EXPECT_EQ(one.pickPoint(&probe), one.front());

  GeoCoordinate* last = editor.back();
  probe.setLatLon(47.0, 11.002);
  EXPECT_EQ(editor.pickPoint(&probe), last);
  // The probe lies exactly on the last point. Without it the middle point wins at about 190 m,
  // ahead of the first at more than 1 km.
  EXPECT_EQ(editor.pickPoint(&probe, true), near) << "the last point left out";
}

TEST(PathEditor, PicksTheNearestPointOnThePath) {
  PathEditor editor;
  GeoCoordinate base;
  base.setLatLon(47.0, 11.0);
  const double x = base.utmX(), y = base.utmY();
  GeoCoordinate c;
  // An L-shaped path in UTM metres: 1000 m along x, then 1000 m along y, which makes the expected
  // feet easy to work out.
  for (const auto& p : {std::pair<double, double>{0, 0}, {1000, 0}, {1000, 1000}}) {
    c.setUtm(x + p.first, y + p.second, 32, false);
    editor.append(&c);
  }
  GeoCoordinate probe, result;
  probe.setUtm(x + 400, y + 50, 32, false);
  // The perpendicular from (400, 50) meets the first segment at (400, 0). The returned index is
  // that of the segment's end point.
  EXPECT_EQ(editor.pickLinePoint(&probe, &result), 1) << "on the first segment: insert before point 1";
  EXPECT_NEAR(result.utmX(), x + 400, 0.01);
  EXPECT_NEAR(result.utmY(), y, 0.01);

  probe.setUtm(x + 1200, y + 700, 32, false);
  // The second segment is 200 m away at (1000, 700), while the first comes no closer than about
  // 728 m, at its end.
  EXPECT_EQ(editor.pickLinePoint(&probe, &result), 2);
  EXPECT_NEAR(result.utmX(), x + 1000, 0.01);
  EXPECT_NEAR(result.utmY(), y + 700, 0.01);

  probe.setUtm(x - 300, y - 300, 32, false);
  // The foot is limited to the segment, so a probe beyond the start gives the start itself and not
  // a point on the extended line.
  EXPECT_EQ(editor.pickLinePoint(&probe, &result), 1) << "before the start: the first point";
  EXPECT_NEAR(result.utmX(), x, 0.01);

  EXPECT_EQ(editor.pickLinePoint(nullptr, &result), -1);
  EXPECT_EQ(editor.pickLinePoint(&probe, nullptr), -1);
}

TEST(PathEditor, CoincidentOrTooFewPointsGiveNoLinePoint) {
  PathEditor editor;
  GeoCoordinate c, probe, result;
  c.setLatLon(47.0, 11.0);
  probe.setLatLon(47.001, 11.0);
  editor.append(&c);
  EXPECT_EQ(editor.pickLinePoint(&probe, &result), -1);
  EXPECT_TRUE(result.valid()) << "one point: result untouched";
  editor.append(&c);
  editor.append(&c);
  // Three equal points form two segments of length zero, which have no direction to project on.
  // Unlike the case of one point, the result is reset here.
  EXPECT_EQ(editor.pickLinePoint(&probe, &result), -1);
  EXPECT_FALSE(result.valid()) << "reset, and left so";
}

TEST(PathEditor, WorksFromQml) {
  // The types must be registered before the engine compiles QML that names them.
  geotest::registerGeoTypesOnce();
  QQmlEngine engine;
  bridgetest::QmlObject made = bridgetest::createQml(engine, R"(
    QtObject {
      property GeoCoordinate c: GeoCoordinate {}
      property PathEditor editor: PathEditor {}
      function build() { editor.append(c); editor.append(c); editor.remove(0); return editor.points.length }
      property bool hasLast: editor.lastPoint !== null
    })");
  ASSERT_TRUE(made.object) << made.errors.toStdString();
  QVariant length;
  ASSERT_TRUE(QMetaObject::invokeMethod(made.object.get(), "build", Q_RETURN_ARG(QVariant, length)));
  // Appending the same object twice makes two separate copies, and removing index 0 leaves one.
  EXPECT_EQ(length.toInt(), 1);
  // The binding was first evaluated on an empty editor, so it becomes true only if the change of
  // the last point is signalled.
  EXPECT_TRUE(made.object->property("hasLast").toBool());
  // The points have been handed to JavaScript as return values of append(). Collecting garbage and
  // then processing events would delete them if the engine owned them.
  engine.collectGarbage();
  processEvents();
  auto* editor = made.object->property("editor").value<PathEditor*>();
  ASSERT_TRUE(editor);
  EXPECT_NE(editor->front(), nullptr) << "the QML engine never takes the editor's points";
}
