/*
 * Checks how partner identifiers and map shapes find each other once a manager is attached to a
 * shape database. The fixture fills the shapes and attaches the viewer, but leaves attachTo to the
 * test, so that the state before it can be seen. The test then goes through attaching, lookups in
 * both directions and detaching, in that order.
 */
#include "partner/DeepsearchManager.h"

#include "bridge/shapes/tests/ShapeTestSupport.h"

#include <QSignalSpy>

using namespace pistora;
using qmlbridge::ShapeCollection;

namespace {

class ShapeLinkTest : public shapetest::ShapeBridgeTest {
protected:
  void SetUp() override {
    shapes().add(1, "c", "Lift A", "Lifte", {{"xmlregion", "tirol"}, {"xmlarea", "stubai"}, {"xmlid", "L1"}});
    shapes().add(2, "c", "Slope B", "Pisten", {{"xmlregion", "tirol"}, {"xmlarea", "stubai"}, {"xmlid", "S1"}});
    shapes().add(3, "c", "Hut", "Skihütte", {{"xmlregion", "tirol"}, {"xmlarea", "oetz"}, {"xmlid", "H1"}});
    // Has no region, so its identifier is incomplete; the lookup without a region and fromShape
    // below depend on it.
    shapes().add(4, "c", "Plain", "Pisten", {{"xmlarea", "stubai"}, {"xmlid", "X"}});
    attach();
    DeepsearchAccount account;
    account.serviceUrl = QUrl("https://service.example.org");
    account.siteUrl = QUrl("https://www.example.org");
    manager = std::make_unique<DeepsearchManager>(&viewer, account);
  }
  std::unique_ptr<DeepsearchManager> manager;
};

// A null collection gives an empty list, just like a collection without shapes. Where the
// difference matters, the test checks the pointer itself.
QStringList names(ShapeCollection* collection) {
  QStringList list;
  for (int i = 0; collection && i < collection->shapeCount(); ++i)
    list << collection->shape(i)->getAttributeValue("xmlid");
  return list;
}

} // namespace

TEST_F(ShapeLinkTest, IdentifiersFindTheirShapes) {
  // Nothing attached yet: no index, no collections, no failure.
  EXPECT_EQ(manager->areaShapeIndex(), nullptr);
  // Null means that no database is attached. Once one is, an unknown identifier gives an empty
  // collection instead.
  EXPECT_EQ(manager->resolveShapes(QString("tirol/stubai/L1")), nullptr);

  QSignalSpy changed(manager.get(), &DeepsearchManager::shapeDatabaseChanged);
  manager->attachTo(database);
  EXPECT_EQ(changed.count(), 1);
  // Attaching the same database again is not a change, so the count stays at 1.
  manager->attachTo(database);
  EXPECT_EQ(changed.count(), 1);
  ASSERT_NE(manager->shapeDatabaseIndex(), nullptr);
  EXPECT_EQ(manager->shapeDatabaseIndex(), database->getIndex("deepsearchID"));
  EXPECT_EQ(manager->areaShapeIndex(), database->getIndex("deepsearchArea"));

  EXPECT_EQ(names(manager->resolveShapes(QString("tirol/stubai/L1"))), QStringList{"L1"});
  // The object part plays no role in the area lookup: "whatever" still finds L1 and S1.
  DeepsearchId area(BasicDeepsearchId("tirol", "stubai", "whatever"));
  EXPECT_EQ(names(manager->areaShapes(&area)), (QStringList{"L1", "S1"}));
  DeepsearchId hut(BasicDeepsearchId("tirol", "oetz", "H1"));
  EXPECT_EQ(names(manager->resolveShapes(&hut)), QStringList{"H1"});
  ShapeCollection* none = manager->resolveShapes(QString("tirol/stubai/nothing"));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->shapeCount(), 0);
  // An identifier without region finds no shape, not the one keyed without it.
  EXPECT_EQ(manager->resolveShapes(BasicDeepsearchId("", "stubai", "X"))->shapeCount(), 0);

  EXPECT_EQ(BasicDeepsearchId::fromShape(shape(2)), BasicDeepsearchId("tirol", "stubai", "S1"));
  EXPECT_EQ(BasicDeepsearchId::fromShape(shape(4)), BasicDeepsearchId("", "stubai", "X"));
  // Several shapes give the identifier of the first, here L1; an empty or null collection gives an
  // empty identifier.
  EXPECT_EQ(BasicDeepsearchId::fromShapes(manager->areaShapes(&area)), BasicDeepsearchId("tirol", "stubai", "L1"));
  EXPECT_TRUE(BasicDeepsearchId::fromShapes(none).isEmpty());
  EXPECT_TRUE(BasicDeepsearchId::fromShapes(nullptr).isEmpty());

  // Detaching drops the object index and keeps the area index.
  manager->attachTo(nullptr);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(database->getIndex("deepsearchID"), nullptr);
  EXPECT_NE(database->getIndex("deepsearchArea"), nullptr);
  EXPECT_EQ(manager->shapeDatabase(), nullptr);
  // The area index is still in the database, but the detached manager no longer answers from it.
  EXPECT_EQ(manager->areaShapes(&area), nullptr);
}
