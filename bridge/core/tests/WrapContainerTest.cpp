// A container of object pointers offered to QML as a list property, and the
// callbacks through which its owner hears of QML's changes.

#include "bridge/core/WrapContainer.h"
#include "tests/support/bridge/QmlTestSupport.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQmlListProperty>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ListOwner : public QObject {
  Q_OBJECT
  Q_PROPERTY(QQmlListProperty<QObject> items READ items)
  Q_PROPERTY(QQmlListProperty<QObject> fixed READ fixed)
public:
  // Both wrappers get this object as their owner. Callbacks are set on m_items alone, so the
  // journal records what happens to items and nothing that happens to fixed.
  explicit ListOwner(QObject* parent = nullptr) : QObject(parent), m_items(this), m_fixed(this) {
    m_items.append = [this](QObject* element) { journal.push_back("append " + element->objectName().toStdString()); };
    m_items.clear = [this] { journal.push_back("clear"); };
    m_items.changed = [this] { journal.push_back("changed"); };
  }

  QQmlListProperty<QObject> items() { return m_items.property(); }
  QQmlListProperty<QObject> fixed() { return m_fixed.readOnlyProperty(); }

  qmlbridge::WrapContainer<std::vector<QObject*>>& wrapper() { return m_items; }
  qmlbridge::WrapContainer<std::vector<QObject*>>& fixedWrapper() { return m_fixed; }

  std::vector<std::string> journal;

private:
  qmlbridge::WrapContainer<std::vector<QObject*>> m_items;
  qmlbridge::WrapContainer<std::vector<QObject*>> m_fixed;
};

void registerOwner() {
  // The static makes registration happen once per process, however many tests call this; it has to
  // come before QML that imports bridgetest is loaded.
  static const int id = qmlRegisterType<ListOwner>("bridgetest", 1, 0, "ListOwner");
  (void)id;
}

} // namespace

TEST(WrapContainer, QmlAppendsCallAppendThenChanged) {
  registerOwner();
  QQmlEngine engine;
  auto made = bridgetest::createQml(engine, "import bridgetest 1.0\n"
                                            "ListOwner { items: [QtObject { objectName: 'a' }, "
                                            "QtObject { objectName: 'b' }] }");
  ASSERT_TRUE(made.object) << made.errors.toStdString();
  auto* owner = qobject_cast<ListOwner*>(made.object.get());
  ASSERT_NE(owner, nullptr);
  // changed follows each single append, so a two-element literal gives two pairs rather than one
  // changed at the end.
  const std::vector<std::string> expected{"append a", "changed", "append b", "changed"};
  EXPECT_EQ(owner->journal, expected);
  ASSERT_EQ(owner->wrapper().items.size(), 2u);
  EXPECT_EQ(owner->wrapper().items[1]->objectName(), "b");
  EXPECT_EQ(owner->wrapper().owner, owner);
}

TEST(WrapContainer, QmlReadsCountAndElementsAndAssignsByClearingFirst) {
  registerOwner();
  QQmlEngine engine;
  auto made = bridgetest::createQml(engine, "import bridgetest 1.0\n"
                                            "ListOwner {\n"
                                            "  property QtObject extra: QtObject { objectName: 'x' }\n"
                                            "  function replace() { items = [extra] }\n"
                                            "}");
  ASSERT_TRUE(made.object) << made.errors.toStdString();
  auto* owner = qobject_cast<ListOwner*>(made.object.get());
  // The wrapper holds plain pointers to these locals, which go before made does; the replace()
  // below takes them out of the list first.
  QObject a, b;
  a.setObjectName("a");
  b.setObjectName("b");
  // Writes the vector directly, past the property's append and clear, yet QML reads the new
  // contents below.
  owner->wrapper().items = {&a, &b};
  EXPECT_TRUE(owner->journal.empty()) << "the owner's own changes call nothing";
  EXPECT_EQ(QQmlExpression(qmlContext(owner), owner, "items.length").evaluate().toInt(), 2);
  EXPECT_EQ(QQmlExpression(qmlContext(owner), owner, "items[1].objectName").evaluate().toString(), "b");

  QMetaObject::invokeMethod(owner, "replace");
  // Assigning a one-element array reports changed twice, so a listener also runs while the list is
  // empty.
  const std::vector<std::string> expected{"clear", "changed", "append x", "changed"};
  EXPECT_EQ(owner->journal, expected);
  ASSERT_EQ(owner->wrapper().items.size(), 1u);
  EXPECT_EQ(owner->wrapper().items[0]->objectName(), "x");
}

TEST(WrapContainer, ClearingAnEmptyListStillCallsClearThenChanged) {
  ListOwner owner;
  QQmlListProperty<QObject> list = owner.items();
  // Calls the property's function pointer directly, with the property as its own argument, so the
  // test needs no engine.
  list.clear(&list);
  EXPECT_EQ(owner.journal, (std::vector<std::string>{"clear", "changed"}));
  EXPECT_EQ(list.count(&list), 0);
}

TEST(WrapContainer, WithoutCallbacksOnlyTheContainerChanges) {
  ListOwner owner;
  QObject element;
  // property() gives the writable form even for the wrapper that QML gets read-only; neither
  // append nor clear has a callback set on it.
  QQmlListProperty<QObject> list = owner.fixedWrapper().property();
  list.append(&list, &element);
  list.append(&list, &element);
  EXPECT_EQ(owner.fixedWrapper().items, (std::vector<QObject*>{&element, &element}));
  list.clear(&list);
  EXPECT_TRUE(owner.fixedWrapper().items.empty());
  EXPECT_TRUE(owner.journal.empty());

  // The read-only form offers count and at, but no append or clear.
  QQmlListProperty<QObject> fixed = owner.fixed();
  EXPECT_EQ(fixed.append, nullptr);
  EXPECT_EQ(fixed.clear, nullptr);
  owner.fixedWrapper().items = {&element};
  // fixed was made while the vector was empty; a count of 1 shows that it reads the live
  // container, not a copy.
  EXPECT_EQ(fixed.count(&fixed), 1);
  EXPECT_EQ(fixed.at(&fixed, 0), &element);
}

#include "WrapContainerTest.moc"
