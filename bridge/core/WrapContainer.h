#pragma once
// Offers a container of object pointers to QML as a list property. The
// wrapper owns neither the objects nor the property: the owning type holds it
// as a member, builds its QQmlListProperty from it and may install callbacks
// that run when QML changes the list. The owner's own changes to `items` run
// no callback; it emits its own notify signal then.
//
// Threads: the owner's (GUI) thread only, like every QML list property.

#include <QQmlListProperty>

#include <functional>
#include <type_traits>
#include <utility>

namespace qmlbridge {

template <class Container>
class WrapContainer {
public:
  using Element = typename Container::value_type;
  // Element is a pointer to a QObject type; QML sees lists of its pointee.
  using Object = std::remove_pointer_t<Element>;

  explicit WrapContainer(QObject* owner) : owner(owner) {}

  // Count and at only: QML may read the list but not change it.
  QQmlListProperty<Object> readOnlyProperty() {
    return QQmlListProperty<Object>(owner, this, &WrapContainer::countElements, &WrapContainer::elementAt);
  }
  // Append and clear too.
  QQmlListProperty<Object> property() {
    return QQmlListProperty<Object>(owner, this, &WrapContainer::appendElement, &WrapContainer::countElements,
                                    &WrapContainer::elementAt, &WrapContainer::clearElements);
  }

  QObject* owner;
  Container items;
  // After every change made through the list functions.
  std::function<void()> changed;
  // Before the clear function empties the container.
  std::function<void()> clear;
  // After an element was appended, with that element.
  std::function<void(Element)> append;

private:
  static WrapContainer* self(QQmlListProperty<Object>* property) {
    return static_cast<WrapContainer*>(property->data);
  }

  static void appendElement(QQmlListProperty<Object>* property, Object* element) {
    WrapContainer* wrapper = self(property);
    wrapper->items.push_back(element);
    if (wrapper->append)
      wrapper->append(element);
    if (wrapper->changed)
      wrapper->changed();
  }

  static int countElements(QQmlListProperty<Object>* property) { return static_cast<int>(self(property)->items.size()); }

  // Qt asks only for indices below count.
  static Object* elementAt(QQmlListProperty<Object>* property, int index) { return self(property)->items[index]; }

  static void clearElements(QQmlListProperty<Object>* property) {
    WrapContainer* wrapper = self(property);
    if (wrapper->clear)
      wrapper->clear();
    wrapper->items.clear();
    if (wrapper->changed)
      wrapper->changed();
  }
};

} // namespace qmlbridge
