#pragma once
// The base of what the user can pick in the 3D view (shape objects and
// tracks): its kind, and whether and where the viewer has picked it, which
// the pages read to place hover cards and tool tips.
//
// Threads: the GUI thread only.

#include <QObject>
#include <QPoint>
#include <QPointer>

namespace qmlbridge {

class KorvaneEntity : public QObject {
  Q_OBJECT
  Q_PROPERTY(Type type READ type CONSTANT)
  Q_PROPERTY(bool isShape READ isShape CONSTANT)
  Q_PROPERTY(bool isTrack READ isTrack CONSTANT)
  Q_PROPERTY(bool isOther READ isOther CONSTANT)
  Q_PROPERTY(bool picked READ picked NOTIFY pickedChanged)
  Q_PROPERTY(QPoint pickPosition READ pickPosition NOTIFY pickPositionChanged)
public:
  enum Type { Shape = 0, Track = 1, Other = 2 };
  Q_ENUM(Type)

  KorvaneEntity(Type type, QObject* parent);

  Type type() const { return m_type; }
  bool isShape() const { return m_type == Shape; }
  bool isTrack() const { return m_type == Track; }
  bool isOther() const { return m_type == Other; }
  bool picked() const { return m_picked; }
  QPoint pickPosition() const { return m_pickPosition; }

  // For the viewer; QML only reads. The position is the cursor's in the
  // viewer item, in pixels.
  void markPicked(const QPoint& position);
  // Keeps the last position.
  void unmarkPicked();

signals:
  void pickedChanged();
  void pickPositionChanged();

private:
  const Type m_type;
  bool m_picked = false;
  QPoint m_pickPosition{0, 0};
};

// The viewer's one picked entity, held so that it may be destroyed at any
// time. A viewer reports the entity under the cursor with update() and
// emits its pickedEntityChanged() when that returns true.
class PickedEntitySlot {
public:
  KorvaneEntity* get() const { return m_entity.data(); }

  // Nothing happens when `entity` is the one held (a destroyed one counts as
  // none). Otherwise the held one, if it still exists, is unmarked, `entity`
  // is held and, unless null, marked at `position`; returns true then.
  bool update(const QPoint& position, KorvaneEntity* entity);

private:
  QPointer<KorvaneEntity> m_entity;
};

} // namespace qmlbridge
