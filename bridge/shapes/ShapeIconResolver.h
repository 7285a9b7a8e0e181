#pragma once
// The interface icon of a ski-area shape (a slope by difficulty, a lift by
// type, a hut) in the diary set or in the configuration set, which the
// favourites and the overlays use.
//
// Threads: the GUI thread only.

#include <QObject>
#include <QString>

namespace qmlbridge {

class ShapeCollection;
class ShapeObject;

class ShapeIconResolver : public QObject {
  Q_OBJECT
public:
  enum IconType { Diary = 0, Favorites = 1, Overlay = 2 };
  Q_ENUM(IconType)

  explicit ShapeIconResolver(QObject* parent = nullptr);

  // Empty when the shape is none of the known kinds.
  Q_INVOKABLE QString resolve(qmlbridge::ShapeObject* shapeObject, IconType iconType = Diary) const;
  // Of the second member when there are several, of the only one, or empty.
  Q_INVOKABLE QString resolve(qmlbridge::ShapeCollection* collection, IconType iconType = Diary) const;
};

} // namespace qmlbridge
