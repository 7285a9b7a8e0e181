// Dynamic QML items made from component files written by the test:
// properties and connections recorded before the item exists, the
// anchoring task, release and re-instantiation, a broken component; and
// the tri-state check box.

#include "bridge/core/CheckBox.h"
#include "bridge/core/DynamicQuickItem.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/bridge/EventLoop.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using qmlbridge::CheckBox;
using qmlbridge::DynamicQuickItem;

namespace {

// Notes the value its property had when the item was announced.
class Observer : public QObject {
  Q_OBJECT
public slots:
  // Reads the property during the signal, so a value applied only after itemCreated would be noted
  // as the component's initial 0.
  void created(QQuickItem* item) { seen.push_back(item->property("progress").toInt()); }
  void ping() { ++pings; }

public:
  std::vector<int> seen;
  int pings = 0;
};

// Members are destroyed in reverse order: the parent item first, then the engine, and the
// environment with the directory of the component files last. Each test's own DynamicQuickItem is
// a local and is gone before them.
class DynamicQuickItemTest : public ::testing::Test {
protected:
  QUrl write(const std::string& name, const std::string& text) {
    const auto path = env.dir().path() / name;
    // The stream is a temporary that closes at the end of this statement, so the text is in the
    // file before the engine is given its URL.
    std::ofstream(path.string()) << text;
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
  }

  testsupport::TestEnvironment env;
  QQmlEngine engine;
  QQuickItem parentItem;
};

// "settings" counts the changes of "progress", which lets a test tell one write from two. The two
// signals are there to be emitted by the test, to exercise the recorded connections.
const char* const kSplash = "import QtQuick 2.15\n"
                            "Item {\n"
                            "  property int progress: 0\n"
                            "  property string progressText\n"
                            "  property int settings: 0\n"
                            "  signal hidden()\n"
                            "  signal poke()\n"
                            "  onProgressChanged: settings++\n"
                            "}\n";

} // namespace

TEST_F(DynamicQuickItemTest, AppliesRecordedPropertiesAndConnectionsToEachNewItem) {
  const QUrl url = write("Splash.qml", kSplash);
  // The later width check needs a parent with a size of its own, since the component sets none.
  parentItem.setSize(QSizeF(300, 200));
  DynamicQuickItem dynamic;
  Observer observer;
  QObject::connect(&dynamic, &DynamicQuickItem::itemCreated, &observer, &Observer::created);
  dynamic.setProperty("progress", 10);
  dynamic.setProperty("progress", 40); // set twice: arrives once, last value
  dynamic.setProperty("progressText", QString("loading"));
  // The signal belongs to a type that exists only in QML, so it can be named only by its text
  // signature and not by a member pointer.
  dynamic.itemConnect(DynamicQuickItem::ItemObject, SIGNAL(hidden()), &dynamic, SLOT(release()));
  dynamic.itemConnect(DynamicQuickItem::ItemObject, SIGNAL(poke()), &observer, SLOT(ping()));

  dynamic.instantiate(&engine, url, &parentItem, nullptr, DynamicQuickItem::AnchorsFillParent);
  // Loading may need several passes, so this waits for the item itself. It asserts because the
  // lines below dereference the item.
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return dynamic.item() != nullptr; }));
  // The QPointer turns null when the item is destroyed, so the test can check for the deletion
  // later without touching a dead object.
  QPointer<QQuickItem> item = dynamic.item();
  EXPECT_EQ(observer.seen, std::vector<int>{40}) << "set before itemCreated";
  // Passing on both recorded writes, 10 and then 40, would have made this 2.
  EXPECT_EQ(item->property("settings").toInt(), 1) << "one write of progress";
  EXPECT_EQ(item->property("progressText").toString(), "loading");
  // The two parents differ: the DynamicQuickItem is the QObject parent and so owns the item, while
  // parentItem is only the visual parent it is shown in.
  EXPECT_EQ(item->parent(), &dynamic);
  EXPECT_EQ(item->parentItem(), &parentItem);
  EXPECT_EQ(item->width(), 300.0) << "anchored to fill the parent";

  // Later properties apply at once and are recorded.
  dynamic.setProperty("progress", 70);
  EXPECT_EQ(item->property("progress").toInt(), 70);
  QMetaObject::invokeMethod(item, "poke");
  EXPECT_EQ(observer.pings, 1);

  // The item's hidden() releases it.
  QMetaObject::invokeMethod(item, "hidden");
  // item() is null at once, but the item's destruction is checked only after events have run. The
  // item is the sender of hidden(), so deleting it inside that signal would pull it away under its
  // own emission.
  EXPECT_EQ(dynamic.item(), nullptr);
  bridgetest::processEvents();
  EXPECT_TRUE(item.isNull());

  // A second instantiation gets the recorded properties and connections.
  dynamic.instantiate(&engine, url, &parentItem, nullptr, DynamicQuickItem::NoTask);
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return dynamic.item() != nullptr; }));
  // The value 70 was set while the first item lived, so it was recorded as well as applied.
  EXPECT_EQ(dynamic.item()->property("progress").toInt(), 70);
  EXPECT_EQ(observer.seen, (std::vector<int>{40, 70}));
  QMetaObject::invokeMethod(dynamic.item(), "poke");
  // One ping from each item. A connection recorded or made twice would give more.
  EXPECT_EQ(observer.pings, 2);
}

TEST_F(DynamicQuickItemTest, ABrokenComponentReportsOnceAndCreatesNothing) {
  const QUrl url = write("Broken.qml", "import QtQuick 2.15\nItem { this is not qml }\n");
  DynamicQuickItem dynamic;
  QSignalSpy error(&dynamic, &DynamicQuickItem::componentError);
  QSignalSpy created(&dynamic, &DynamicQuickItem::itemCreated);
  dynamic.setProperty("progress", 5);
  dynamic.instantiate(&engine, url, &parentItem, nullptr, DynamicQuickItem::NoTask);
  // No item will arrive to wait for, so the test runs a fixed number of passes, which also gives a
  // repeated error or a late item the chance to show.
  for (int i = 0; i < 10; ++i)
    bridgetest::processEvents();
  EXPECT_EQ(error.count(), 1);
  EXPECT_EQ(created.count(), 0);
  EXPECT_EQ(dynamic.item(), nullptr);

  // A missing file fails the same way.
  DynamicQuickItem missing;
  QSignalSpy missingError(&missing, &DynamicQuickItem::componentError);
  missing.instantiate(&engine, QUrl::fromLocalFile("/nonexistent/X.qml"), &parentItem, nullptr,
                      DynamicQuickItem::NoTask);
  for (int i = 0; i < 10; ++i)
    bridgetest::processEvents();
  EXPECT_EQ(missingError.count(), 1);
  EXPECT_EQ(missing.item(), nullptr);
}

TEST(CheckBox, ThreeStatesAndTheirBooleanViews) {
  CheckBox box;
  QSignalSpy changed(&box, &CheckBox::stateChanged);
  EXPECT_EQ(box.state(), CheckBox::Unchecked);
  EXPECT_TRUE(box.unchecked());
  box.toggle();
  EXPECT_TRUE(box.checked());
  box.toggle();
  EXPECT_TRUE(box.unchecked());
  // Unchecked to Checked and back: one signal for each toggle.
  EXPECT_EQ(changed.count(), 2);

  box.setState(CheckBox::Mixed);
  EXPECT_TRUE(box.mixed());
  box.toggle(); // its owner decides
  EXPECT_TRUE(box.mixed());
  // Only setState(Mixed) added to the 2 from before. Toggling a mixed box changes nothing and
  // emits nothing.
  EXPECT_EQ(changed.count(), 3);
  box.setChecked(false);
  EXPECT_EQ(box.state(), CheckBox::Unchecked);
  box.setState(CheckBox::Mixed);
  // Denying one of the two plain states selects the other, even from Mixed: setChecked(false) gave
  // Unchecked, and this gives Checked.
  box.setUnchecked(false);
  EXPECT_EQ(box.state(), CheckBox::Checked);
  box.setState(CheckBox::Checked); // no change: no signal
  // From 3: Unchecked makes 4, Mixed 5 and Checked 6. Setting Checked again adds none.
  EXPECT_EQ(changed.count(), 6);
  // The box is Checked here, so this fixes the number that readers of the property get for that
  // state.
  EXPECT_EQ(box.property("state").toInt(), 2);
}

#include "DynamicQuickItemTest.moc"
