#pragma once
// The visual item of a name below an item, for code that reaches into a
// loaded interface by object name (the program tests' hooks, the bridge's
// tests). It walks the visual children, not the object children: the
// delegates of a repeater are visual children of the repeater's parent.
//
// Threads: the GUI thread only.

class QQuickItem;
class QString;

namespace qmlbridge {

// The item named `name` at or below `item`, depth first; null when there is
// none or `item` is null.
QQuickItem* findItem(QQuickItem* item, const QString& name);

} // namespace qmlbridge
