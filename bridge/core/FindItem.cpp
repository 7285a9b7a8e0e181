/*
 * Searches recursively, testing an item before its children, so a match higher up hides those
 * below it.
 */
#include "bridge/core/FindItem.h"

#include <QQuickItem>
#include <QString>

namespace qmlbridge {

QQuickItem* findItem(QQuickItem* item, const QString& name) {
  if (!item)
    return nullptr;
  if (item->objectName() == name)
    return item;
  for (QQuickItem* child : item->childItems())
    if (QQuickItem* found = findItem(child, name))
      return found;
  return nullptr;
}

} // namespace qmlbridge
