/*
 * Gives QML one property for the wanted kinds of event and one signal for each single kind. An
 * event enters through inject, interestsOf gives the bits it can match, and the interests mask is
 * what those bits are held against. The last press of either button is kept between events, so
 * that a release can be compared with it. Viewer and picked entity are held weakly, since the
 * dispatcher owns neither.
 */
#pragma once
// One layer of the viewer's input handling, declared in QML: it turns the
// viewer's events that match its interests into signals carrying the event
// and the terrain coordinate under it. The viewer's input keeps the active
// dispatchers on a stack (as InputLayers) and offers each event top first
// until one accepts.
//
// Threads: the GUI thread only.

#include "app/ViewerInput.h"
#include "bridge/core/KorvaneEntity.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

class KorvaneViewer;
class StoredEvent;

namespace qmlbridge {
class GeoCoordinate;
}

class KorvaneInputDispatcher : public QObject, public InputLayer {
  Q_OBJECT
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  Q_PROPERTY(bool hidden READ hidden NOTIFY hiddenChanged)
  Q_PROPERTY(KorvaneViewer* viewer READ viewer WRITE setViewer NOTIFY viewerChanged)
  Q_PROPERTY(Interests interests READ interests WRITE setInterests NOTIFY interestsChanged)
  Q_PROPERTY(qmlbridge::KorvaneEntity* pickedEntity READ pickedEntity NOTIFY pickedEntityChanged)
  Q_PROPERTY(bool blockPicking READ blockPicking WRITE setBlockPicking NOTIFY blockPickingChanged)
  Q_PROPERTY(int clickRadius READ clickRadius WRITE setClickRadius NOTIFY clickRadiusChanged)
  Q_PROPERTY(bool autoAccept READ autoAccept WRITE setAutoAccept NOTIFY autoAcceptChanged)
  Q_PROPERTY(QPoint lastPosition READ lastPosition NOTIFY lastPositionChanged)

public:
  // Each single kind is its own power of two, so a mask can join them; 8 and 32768 are free. A new
  // kind needs a free bit and, where it belongs to a group, a place in the sums at the end.
  enum Interest {
    None = 0,
    TerrainHoverMove = 1,
    TerrainHoverEnter = 2,
    TerrainHoverExit = 4,
    TerrainLeftMove = 16,
    TerrainLeftClick = 32,
    TerrainLeftPress = 64,
    TerrainLeftRelease = 128,
    TerrainRightMove = 256,
    TerrainRightClick = 512,
    TerrainRightPress = 1024,
    TerrainRightRelease = 2048,
    TerrainLeftDoubleClick = 4096,
    TerrainRightDoubleClick = 8192,
    MouseWheel = 16384,
    KeyPress = 65536,
    KeyRelease = 131072,
    TerrainHover = 7,
    // 16 + 64 + 128: press, move and release without the click's 32, so asking for drags does not
    // ask for clicks.
    TerrainLeftDrag = 208,
    TerrainRightDrag = 3328,
    // 7 for hovering, 240 for left, 3840 for right, 12288 for the double clicks and 16384 for the
    // wheel add up to 32759.
    TerrainAllMouse = 32759,
    Keys = 196608
  };
  Q_DECLARE_FLAGS(Interests, Interest)
  Q_FLAG(Interests)

  explicit KorvaneInputDispatcher(QObject* parent = nullptr);

  // Still gives the old value right after setActive, since the change is deferred.
  bool active() const { return m_active; }
  // Takes effect in a later turn of the event loop, in the order of calls.
  void setActive(bool active);
  bool hidden() const { return m_hidden; }
  // Null before a viewer is set and again once that viewer is destroyed, as the QPointer clears
  // itself.
  KorvaneViewer* viewer() const { return m_viewer.data(); }
  void setViewer(KorvaneViewer* viewer);
  Interests interests() const { return m_interests; }
  void setInterests(Interests interests);
  qmlbridge::KorvaneEntity* pickedEntity() const { return m_pickedEntity.data(); }
  bool blockPicking() const override { return m_blockPicking; }
  void setBlockPicking(bool block);
  int clickRadius() const { return m_clickRadius; }
  void setClickRadius(int radius);
  bool autoAccept() const { return m_autoAccept; }
  void setAutoAccept(bool autoAccept);
  QPoint lastPosition() const { return m_lastPosition; }

  // For the viewer.
  void inject(StoredEvent* event, qmlbridge::GeoCoordinate* coordinate) override;
  void updatePickedEntity(qmlbridge::KorvaneEntity* entity) override;

  // The interest bits an event can match; none for events no signal carries.
  static Interests interestsOf(const StoredEvent& event);

signals:
  void activeChanged();
  void hiddenChanged();
  void viewerChanged();
  void interestsChanged();
  void pickedEntityChanged();
  void blockPickingChanged();
  void clickRadiusChanged();
  void autoAcceptChanged();
  void lastPositionChanged();

  void terrainHoverMove(StoredEvent* event, qmlbridge::GeoCoordinate* coordinate);
  void terrainHoverEnter(StoredEvent* event, qmlbridge::GeoCoordinate* coordinate);
  void terrainHoverExit(StoredEvent* event, qmlbridge::GeoCoordinate* coordinate);
  void terrainLeftMoved(StoredEvent* event, qmlbridge::GeoCoordinate* coordinate);
  void terrainLeftClicked(StoredEvent* event, qmlbridge::GeoCoordinate* coordinate);
  void terrainLeftPressed(StoredEvent* event, qmlbridge::GeoCoordinate* coordinate);
  void terrainLeftReleased(StoredEvent* event, qmlbridge::GeoCoordinate* coordinate);
  void terrainRightMoved(StoredEvent* event, qmlbridge::GeoCoordinate* coordinate);
  void terrainRightClicked(StoredEvent* event, qmlbridge::GeoCoordinate* coordinate);
  void terrainRightPressed(StoredEvent* event, qmlbridge::GeoCoordinate* coordinate);
  void terrainRightReleased(StoredEvent* event, qmlbridge::GeoCoordinate* coordinate);
  void terrainLeftDoubleClicked(StoredEvent* event, qmlbridge::GeoCoordinate* coordinate);
  void terrainRightDoubleClicked(StoredEvent* event, qmlbridge::GeoCoordinate* coordinate);
  void mouseWheelMoved(StoredEvent* event, qmlbridge::GeoCoordinate* coordinate);
  void keyPressed(StoredEvent* event, qmlbridge::GeoCoordinate* coordinate);
  void keyReleased(StoredEvent* event, qmlbridge::GeoCoordinate* coordinate);

private slots:
  void updateState();
  void setActiveImpl(bool active);

private:
  // Needs both positions, since a release alone cannot tell a click from the end of a drag.
  bool isClick(const QPoint& release, const QPoint& press) const;

  bool m_active = false;
  bool m_hidden = false;
  QPointer<KorvaneViewer> m_viewer;
  // None has no bit in common with an event, so a dispatcher declared without interests matches
  // nothing.
  Interests m_interests = None;
  QPointer<qmlbridge::KorvaneEntity> m_pickedEntity;
  int m_clickRadius = 10;
  // One position per button, so that pressing the right one while the left is held does not
  // overwrite the left press.
  QPoint m_leftPressPosition{0, 0};
  QPoint m_rightPressPosition{0, 0};
  bool m_autoAccept = false;
  bool m_blockPicking = false;
  QPoint m_lastPosition{0, 0};
};

// Without these operators, joining two values such as TerrainHover and Keys in C++ would give a
// plain int, which does not convert to Interests.
Q_DECLARE_OPERATORS_FOR_FLAGS(KorvaneInputDispatcher::Interests)
