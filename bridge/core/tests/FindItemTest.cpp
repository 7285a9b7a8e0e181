// The search for a named item of a loaded interface: the item itself, a
// nested item, a repeater's delegates (visual children of the repeater's
// parent), and what is not below the item searched.

#include "bridge/core/FindItem.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>

using qmlbridge::findItem;

namespace {

const char* const kPanel = R"(import QtQuick 2.15
Item {
    objectName: "panel"
    Column {
        Item { objectName: "first"; Item { objectName: "nested" } }
        Repeater {
            model: 3
            delegate: Item { objectName: "row_" + index }
        }
        Item { objectName: "twin" }
    }
    Item { objectName: "twin"; property bool second: true }
    property Item adopted: Item { objectName: "adopted" }
})";

} // namespace

TEST(FindItemTest, FindsNamedItemsDepthFirstAmongTheVisualChildren) {
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(kPanel, QUrl());
  std::unique_ptr<QObject> object(component.create());
  ASSERT_TRUE(object) << component.errorString().toStdString();
  auto* panel = qobject_cast<QQuickItem*>(object.get());
  ASSERT_TRUE(panel);

  EXPECT_EQ(findItem(panel, "panel"), panel);
  QQuickItem* nested = findItem(panel, "nested");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->parentItem(), findItem(panel, "first"));
  for (const char* row : {"row_0", "row_1", "row_2"}) {
    QQuickItem* delegate = findItem(panel, row);
    ASSERT_TRUE(delegate) << row;
    EXPECT_EQ(delegate->objectName(), row);
  }
  // Depth first: the twin inside the column comes before its sibling's.
  QQuickItem* twin = findItem(panel, "twin");
  ASSERT_TRUE(twin);
  EXPECT_FALSE(twin->property("second").isValid());
  // An item held by a property, with no visual parent, is not below.
  EXPECT_EQ(findItem(panel, "adopted"), nullptr);
  EXPECT_EQ(findItem(panel, "missing"), nullptr);
  EXPECT_EQ(findItem(nullptr, "panel"), nullptr);
  // A search starts at the item given, not at its root.
  EXPECT_EQ(findItem(nested, "first"), nullptr);
}
