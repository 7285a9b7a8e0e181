// Picked state and position of pickable entities, and the viewer's one
// picked entity.

#include "bridge/core/KorvaneEntity.h"
#include "tests/support/bridge/TestViewer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using qmlbridge::KorvaneEntity;

namespace {

// Checks that pickable entities, and the viewer that tracks the picked one, signal only real
// changes. An entity keeps its picked state and its position apart, each with its own signal, so
// marking it can raise either, or neither. The viewer unmarks the old entity and marks the new one
// when the pick moves, and announces that move once.
struct Signals {
  explicit Signals(KorvaneEntity& entity)
      : picked(&entity, &KorvaneEntity::pickedChanged), position(&entity, &KorvaneEntity::pickPositionChanged) {}
  // Clears both spies after reading, so each expectation covers only the calls since the previous
  // take(). The pair is picked first, position second: (0, 1) means that only the position
  // changed.
  std::pair<int, int> take() {
    std::pair<int, int> counts(picked.count(), position.count());
    picked.clear();
    position.clear();
    return counts;
  }
  QSignalSpy picked;
  QSignalSpy position;
};

} // namespace

TEST(KorvaneEntity, MarksAndUnmarksWithOnlyTheSignalsOfWhatChanged) {
  KorvaneEntity entity(KorvaneEntity::Shape, nullptr);
  Signals spy(entity);
  EXPECT_FALSE(entity.picked());
  EXPECT_EQ(entity.pickPosition(), QPoint(0, 0));

  // The position was (0, 0) already, so only the picked state changes.
  entity.markPicked(QPoint(0, 0));
  EXPECT_EQ(spy.take(), std::make_pair(1, 0)) << "new entity at its current position";
  entity.markPicked(QPoint(12, 7));
  EXPECT_EQ(spy.take(), std::make_pair(0, 1)) << "picked entity at a new position";
  entity.markPicked(QPoint(12, 7));
  EXPECT_EQ(spy.take(), std::make_pair(0, 0)) << "same position again";
  entity.markPicked(QPoint(12, 8));
  EXPECT_EQ(spy.take(), std::make_pair(0, 1)) << "one coordinate differs";

  entity.unmarkPicked();
  EXPECT_EQ(spy.take(), std::make_pair(1, 0));
  EXPECT_FALSE(entity.picked());
  EXPECT_EQ(entity.pickPosition(), QPoint(12, 8)) << "the position stays";
  entity.unmarkPicked();
  EXPECT_EQ(spy.take(), std::make_pair(0, 0));
}

TEST(KorvaneEntity, IsExactlyOneKind) {
  for (KorvaneEntity::Type type : {KorvaneEntity::Shape, KorvaneEntity::Track, KorvaneEntity::Other}) {
    KorvaneEntity entity(type, nullptr);
    EXPECT_EQ(entity.type(), type);
    // The three answers add up as 0 or 1, so a sum of 1 rules out both no kind and two kinds at
    // once.
    EXPECT_EQ(entity.isShape() + entity.isTrack() + entity.isOther(), 1) << type;
    EXPECT_EQ(entity.isShape(), type == KorvaneEntity::Shape);
    EXPECT_EQ(entity.isTrack(), type == KorvaneEntity::Track);
    // Read by name through the meta-object, the way QML sees them.
    EXPECT_EQ(entity.property("type").toInt(), static_cast<int>(type));
    EXPECT_EQ(entity.property("isOther").toBool(), type == KorvaneEntity::Other);
  }
}

TEST(PickedEntity, FollowsTheEntityUnderTheCursor) {
  bridgetest::TestViewer viewer;
  QSignalSpy changed(&viewer, &bridgetest::TestViewer::pickedEntityChanged);
  KorvaneEntity first(KorvaneEntity::Shape, nullptr);
  // Held by pointer so that it can be destroyed while the viewer still has it as the picked
  // entity.
  auto second = std::make_unique<KorvaneEntity>(KorvaneEntity::Track, nullptr);

  viewer.updatePickedEntity(3, 4, &first);
  EXPECT_EQ(viewer.pickedEntity(), &first);
  EXPECT_TRUE(first.picked());
  EXPECT_EQ(first.pickPosition(), QPoint(3, 4));
  EXPECT_EQ(changed.count(), 1);

  // The same entity again: nothing, so it keeps its first position.
  viewer.updatePickedEntity(9, 9, &first);
  EXPECT_EQ(first.pickPosition(), QPoint(3, 4));
  EXPECT_EQ(changed.count(), 1);

  viewer.updatePickedEntity(5, 6, second.get());
  EXPECT_FALSE(first.picked());
  EXPECT_TRUE(second->picked());
  // One signal for the whole move, though two entities changed.
  EXPECT_EQ(changed.count(), 2);

  // A destroyed entity counts as none.
  second.reset();
  EXPECT_EQ(viewer.pickedEntity(), nullptr);
  viewer.updatePickedEntity(1, 1, nullptr);
  // Neither the destruction nor the update from none to none is announced.
  EXPECT_EQ(changed.count(), 2);

  viewer.updatePickedEntity(1, 1, &first);
  viewer.updatePickedEntity(1, 1, nullptr);
  EXPECT_FALSE(first.picked());
  EXPECT_EQ(viewer.pickedEntity(), nullptr);
  // Picking the first entity again and then clearing it add one signal each to the two before.
  EXPECT_EQ(changed.count(), 4);
}
