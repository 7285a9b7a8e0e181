// The interface's profile chart drawn in a window through its point
// sampler: one bar per sampled point, at most the bars the plot has room
// for; the axis spans the rows the bars come from, so a row above the
// filtered statistics still fits and its bar ends at the top instead of
// being cut flat.

#include "bridge/geo/TrackLine.h"
#include "bridge/tools/HeightProfile.h"
#include "bridge/tools/PointSampler.h"
#include "tests/support/bridge/EventLoop.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using qmlbridge::HeightProfile;

namespace {

class ViewTrack : public QObject, public qmlbridge::TrackLine {
public:
  std::vector<std::array<float, 3>> line;
  void appendLineEntries(std::vector<std::array<float, 3>>& entries) const override {
    entries.insert(entries.end(), line.begin(), line.end());
  }
};

const char* const kWindow = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    width: 400; height: 200; visible: true
    property alias view: view
    HeightProfileView { id: view; width: parent.width; viewer: null }
}
)";

} // namespace

TEST(HeightProfileView, TheHighestRowsBarEndsAtTheTopAndNoBarIsCut) {
  QQmlEngine engine;
  QQmlPropertyMap translator;
  translator.insert(QStringLiteral("dynamic"), QString());
  engine.rootContext()->setContextProperty(QStringLiteral("translator"), &translator);
  // The window's palette, as the program's pages have it around the view.
  QQmlPropertyMap palette;
  palette.insert(QStringLiteral("mid"), QStringLiteral("#a0a0a0"));
  engine.rootContext()->setContextProperty(QStringLiteral("palette"), &palette);
  QQmlComponent component(&engine);
  // Beside the view's file, so that its name is found.
  component.setData(kWindow, QUrl::fromLocalFile(QStringLiteral(KORVANE_QML_DIR "/default/ChartTest.qml")));
  std::unique_ptr<QObject> window(component.create());
  ASSERT_TRUE(window) << component.errorString().toStdString();

  // Seven heights of 100 m, then one of 200 m: the filtered figures say
  // 100 m is the highest.
  ViewTrack track;
  for (int i = 0; i < 8; ++i)
    track.line.push_back({0, 10.0f + 0.001f * i, i < 7 ? 100.0f : 200.0f});
  QObject* view = window->property("view").value<QObject*>();
  ASSERT_NE(view, nullptr);
  view->setProperty("input", QVariant::fromValue<QObject*>(&track));
  auto* profile = view->property("profile").value<HeightProfile*>();
  ASSERT_NE(profile, nullptr);
  auto* chart = view->findChild<QQuickItem*>(QStringLiteral("heightProfileChart"));
  QObject* bars = view->findChild<QObject*>(QStringLiteral("heightProfileBars"));
  auto* sampler = view->findChild<qmlbridge::PointSampler*>(QStringLiteral("heightProfileSampler"));
  ASSERT_TRUE(chart && bars && sampler);
  EXPECT_EQ(sampler->model().value<QObject*>(), profile);
  EXPECT_EQ(sampler->xProperty(), "length");
  EXPECT_EQ(sampler->yProperty(), "height");
  ASSERT_TRUE(bridgetest::processEventsUntil(
      [&] { return profile->rowCount() == 8 && chart->height() > 10 && bars->property("count").toInt() == 8; }));
  EXPECT_FLOAT_EQ(profile->elevationMax(), 100);

  const qreal top = chart->height() - 4;
  qreal tallest = 0;
  int tallestIndex = -1;
  for (int i = 0; i < 8; ++i) {
    QQuickItem* bar = nullptr;
    ASSERT_TRUE(QMetaObject::invokeMethod(bars, "itemAt", Q_RETURN_ARG(QQuickItem*, bar), Q_ARG(int, i)));
    ASSERT_NE(bar, nullptr);
    EXPECT_LE(bar->height(), top + 1e-6) << i;
    if (bar->height() > tallest) {
      tallest = bar->height();
      tallestIndex = i;
    }
  }
  EXPECT_EQ(tallestIndex, 7);
  EXPECT_NEAR(tallest, top, 1e-6);

  // The axis names the rows' highest and lowest heights.
  QStringList labels;
  for (QQuickItem* item : chart->childItems())
    if (item->property("text").isValid())
      labels << item->property("text").toString();
  EXPECT_TRUE(labels.contains(QStringLiteral("200 m"))) << labels.join('|').toStdString();
  EXPECT_TRUE(labels.contains(QStringLiteral("100 m"))) << labels.join('|').toStdString();

  // A long line: the bars the plot has room for (one per two pixels of a
  // 400 px window at most) bound the points, and each point is one bar.
  ViewTrack longTrack;
  for (int i = 0; i < 2000; ++i)
    longTrack.line.push_back({0, 10.0f + 0.0001f * i, 100.0f + float(i % 50)});
  view->setProperty("input", QVariant::fromValue<QObject*>(&longTrack));
  EXPECT_TRUE(bridgetest::processEventsUntil([&] {
    return profile->rowCount() == 2000 && sampler->points().size() > 8 &&
           bars->property("count").toInt() == sampler->points().size();
  })) << sampler->points().size() << " points, " << bars->property("count").toInt() << " bars";
  EXPECT_GE(sampler->maxPoints(), 2);
  EXPECT_LE(sampler->maxPoints(), 200);
  EXPECT_LE(sampler->points().size(), 200);
}
