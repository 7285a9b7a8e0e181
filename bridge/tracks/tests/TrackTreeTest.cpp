/*
 * Checks how tracks are grouped for the interface: a flat TrackGroup that is also a list model, a
 * tree of TrackTreeNode objects, and the display name of a TrackType. The tree and group tests
 * work on three tracks taken from the attached manager and switch them on, rename or move them.
 * Track flags are expected to change at once, while the group and node states summarising them are
 * awaited with BRIDGE_TRY_EQ.
 */
#include "bridge/tracks/TrackGroup.h"
#include "bridge/tracks/TrackTreeNode.h"
#include "bridge/tracks/tests/TrackTestSupport.h"

#include <QSignalSpy>

using namespace trackbridgetest;
using qmlbridge::CheckBox;
using qmlbridge::Track;
using qmlbridge::TrackGroup;
using qmlbridge::TrackTreeNode;

namespace {

// The tracks are put into the service before attach(), so the manager's container already has them
// when the pointers are taken. The pointers are borrowed; no test deletes them.
class TrackTreeTest : public TrackBridgeTest {
protected:
  void SetUp() override {
    TrackBridgeTest::SetUp();
    serviceTrack("Alpha", TrackManagerAPI::OriginGPXImport);
    serviceTrack("Bravo", TrackManagerAPI::OriginGPXImport);
    serviceTrack("Charlie", TrackManagerAPI::OriginGPXImport);
    attach();
    // A wrong count ends the set-up here, before the container is indexed past its end.
    ASSERT_EQ(manager->tracksContainer().size(), 3u);
    a = manager->tracksContainer()[0];
    b = manager->tracksContainer()[1];
    c = manager->tracksContainer()[2];
  }
  Track* a = nullptr;
  Track* b = nullptr;
  Track* c = nullptr;
};

// Gives the names in child order, so one comparison checks both which children there are and where
// they stand.
std::vector<std::string> childNames(const TrackTreeNode& node) {
  std::vector<std::string> names;
  for (const TrackTreeNode* child : node.children())
    names.push_back(child->internalName());
  return names;
}

TEST_F(TrackTreeTest, GroupStateFollowsItsTracksOnePassLater) {
  TrackGroup group(nullptr);
  EXPECT_EQ(group.state(), CheckBox::Unchecked);
  a->setEnabled(true);
  b->setEnabled(false);
  group.addTrack(a);
  group.addTrack(b);
  BRIDGE_TRY_EQ(group.state(), CheckBox::Mixed);

  // Writing Mixed has the same effect as writing Checked: a group cannot be made partly enabled,
  // so both values switch every track on.
  for (CheckBox::State written : {CheckBox::Checked, CheckBox::Mixed}) {
    // The first pass leaves both tracks on. Switching b off and letting the events run gives the
    // second write something to change.
    b->setEnabled(false);
    bridgetest::processEvents();
    group.setState(written);
    EXPECT_TRUE(a->enabled());
    EXPECT_TRUE(b->enabled());
    BRIDGE_TRY_EQ(group.state(), CheckBox::Checked);
  }

  // The spy starts after the state has settled. The toggle switches two tracks off, yet only one
  // signal may follow.
  QSignalSpy changed(&group, &TrackGroup::enabledChanged);
  group.toggle();
  EXPECT_FALSE(a->enabled());
  EXPECT_FALSE(b->enabled());
  BRIDGE_TRY_EQ(group.state(), CheckBox::Unchecked);
  EXPECT_EQ(changed.count(), 1);

  a->setEnabled(true);
  BRIDGE_TRY_EQ(group.state(), CheckBox::Mixed);
  group.toggle(); // Mixed: all on
  EXPECT_TRUE(b->enabled());
}

TEST_F(TrackTreeTest, GroupModelOrdersBySortFunctorAndAnswersOnlyItsRole) {
  TrackGroup group(nullptr);
  group.addTrack(c);
  group.addTrack(a);
  QSignalSpy reset(&group, &TrackGroup::modelReset);
  // Setting the functor sorts the tracks already present, c and a, into a and c, with a single
  // model reset.
  group.setSortFunctor([](Track* x, Track* y) { return QString::localeAwareCompare(x->name(), y->name()) < 0; });
  EXPECT_EQ(reset.count(), 1);
  ASSERT_EQ(group.count(), 2);
  EXPECT_EQ(group.tracks()[0], a);
  EXPECT_EQ(group.tracks()[1], c);

  // A tie goes before the track it ties with.
  b->setName(QStringLiteral("Alpha"));
  // Both b and a are now called Alpha, so the functor puts neither first. The rows become b, a, c.
  group.addTrack(b);
  EXPECT_EQ(group.tracks()[0], b);

  const int role = Qt::UserRole + 1;
  EXPECT_EQ(group.roleNames().value(role), QByteArray("track"));
  EXPECT_EQ(group.data(group.index(1), role).value<Track*>(), a);
  EXPECT_FALSE(group.data(group.index(1), Qt::DisplayRole).isValid());
  // The valid rows are 0 to 2, so row 3 must give an invalid value.
  EXPECT_FALSE(group.data(group.index(3), role).isValid());

  QSignalSpy count(&group, &TrackGroup::countChanged);
  group.removeTrack(c);
  group.removeTrack(c); // no longer there
  EXPECT_EQ(count.count(), 1);
  EXPECT_FALSE(group.containsTrack(c));
}

TEST_F(TrackTreeTest, NodeStateSummarisesGroupAndChildren) {
  TrackTreeNode root("root", nullptr);
  EXPECT_EQ(root.state(), CheckBox::Unchecked);
  auto* child = new TrackTreeNode("Hike", &root);
  root.addChild(child);
  a->setEnabled(true);
  b->setEnabled(false);
  root.addTrack(a);
  child->addTrack(b);
  // The root's own track is on and the child's is off, so Mixed shows that the root counts its
  // descendants. The child reports only its own branch and stays Unchecked.
  BRIDGE_TRY_EQ(root.state(), CheckBox::Mixed);
  EXPECT_EQ(child->state(), CheckBox::Unchecked);
  EXPECT_EQ(root.trackCount(), 2);

  root.toggleEnabled(); // Mixed: everything on
  BRIDGE_TRY_EQ(root.state(), CheckBox::Checked);
  EXPECT_TRUE(b->enabled());
  root.toggleEnabled();
  BRIDGE_TRY_EQ(root.state(), CheckBox::Unchecked);
  EXPECT_FALSE(a->enabled());
  EXPECT_TRUE(root.containsTrack(b));
  EXPECT_FALSE(root.containsTrack(nullptr));

  root.removeTrack(b); // from the descendants too
  EXPECT_FALSE(root.containsTrack(b));
  EXPECT_EQ(root.trackCount(), 1);
}

TEST_F(TrackTreeTest, ChildrenKeepListOrderAndPruneBottomUp) {
  const std::vector<std::string> order{"UserTracking", "Planned", "GPXImport"};
  TrackTreeNode root("root", nullptr);
  for (const char* name : {"GPXImport", "UserTracking", "Shared", "Other"}) {
    auto* node = new TrackTreeNode(name, &root);
    // The index is worked out against the children inserted so far. GPXImport goes in first and
    // UserTracking before it; Shared and Other are not in the list and follow the listed names.
    // Other arrives last but must stand before Shared.
    root.insertChild(node, root.getChildInsertionIndex(name, order));
  }
  EXPECT_EQ(childNames(root), (std::vector<std::string>{"UserTracking", "GPXImport", "Other", "Shared"}));
  EXPECT_EQ(TrackTreeNode::getSortIndex("Shared", order), std::numeric_limits<int>::max());

  auto* appended = new TrackTreeNode("Late", &root);
  // An index beyond the end appends.
  root.insertChild(appended, 99);
  EXPECT_EQ(root.children().back(), appended);
  EXPECT_EQ(root.findChild("Late"), appended);
  EXPECT_EQ(root.findChild("late"), nullptr);

  TrackTreeNode top("root", nullptr);
  auto* child = new TrackTreeNode("child", &top);
  auto* grandchild = new TrackTreeNode("grandchild", child);
  auto* kept = new TrackTreeNode("kept", &top);
  top.addChild(child);
  child->addChild(grandchild);
  top.addChild(kept);
  kept->addTrack(a);
  // One call must remove both levels: child becomes empty only once grandchild has gone. The check
  // below still reads child, so pruning must not delete a node on the spot.
  top.pruneEmptyChildren();
  EXPECT_TRUE(child->children().empty());
  EXPECT_EQ(childNames(top), std::vector<std::string>{"kept"});
}

TEST_F(TrackTreeTest, NodeRemovalVisitsEveryDescendantWhilePruning) {
  TrackTreeNode root("root", nullptr);
  auto* first = new TrackTreeNode("first", &root);
  auto* second = new TrackTreeNode("second", &root);
  root.addChild(first);
  root.addChild(second);
  first->addTrack(a);
  second->addTrack(a);
  // As the manager's origin nodes do: an emptied child is pruned at once.
  QObject::connect(&root, &TrackTreeNode::trackCountChanged, &root, &TrackTreeNode::pruneEmptyChildren);
  // Emptying first prunes it from the root while the removal is still under way. A walk over the
  // live child list could then miss second, which holds the same track.
  root.removeTrack(a);
  EXPECT_FALSE(root.containsTrack(a));
  EXPECT_TRUE(root.children().empty());
}

TEST_F(TrackTreeTest, TypeNamesAreTranslatedAtEachRead) {
  qmlbridge::TrackType type("Hike", nullptr);
  EXPECT_EQ(type.name(), QStringLiteral("Hike"));
  EXPECT_EQ(type.typeString(), "Hike");
  QSignalSpy name(&type, &qmlbridge::TrackType::nameChanged);
  // The signal is expected without any change of the type string, so that readers fetch the
  // translated name again.
  type.languageUpdate();
  EXPECT_EQ(name.count(), 1);
}

} // namespace
