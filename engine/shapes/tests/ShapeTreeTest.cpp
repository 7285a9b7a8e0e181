// The shape tree: paths, aggregation, rendering switches over handles,
// icons and listings.

#include "engine/shapes/database/ShapeTree.h"
#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <thread>

using shapedbtest::RecordingHandle;

namespace {

// Checks how a tree of named entries files places below group paths, merges the path components
// that its settings mark as aggregating, and hands rendering switches to the handles filed in its
// entries. A test loads a tree from a settings text, inserts entries by name and path, then looks
// them up again or attaches handles and compares their states. Handles that write to a journal
// show the order of the switches, while handles taken from a stage show that the same switches
// reach real nodes, also from two threads. Entry pointers are good until the tree is cleared, so
// the tests that clear fetch their entries anew.
INIFile iniOf(const std::string& text) {
  INIFile ini;
  std::istringstream in(text);
  ini.loadINI(in);
  return ini;
}

// Members are built in the order they are declared, so ini has to stay above tree: the tree's
// constructor is given settings that are already loaded. Tests that need aggregating components
// pass NO_ENTRY lines here.
struct TreeFixture {
  explicit TreeFixture(const std::string& settings = "") : ini(iniOf(settings)), tree(ini) {}
  INIFile ini;
  ShapeTree tree;
};

} // namespace

// Leading, trailing and doubled slashes yield no empty components, so "//a///b//" gives just a and
// b. Spaces are kept as part of a name: " a " and "a" are two different components.
TEST(ShapeTreeTest, SplitPathTable) {
  const struct {
    const char* text;
    ShapeTreePath components;
  } cases[] = {
      {"", {}},
      {"/", {}},
      {"//", {}},
      {"//a///b//", {"a", "b"}},
      {"/Lifts/Chair lifts", {"Lifts", "Chair lifts"}},
      {"Lifts/Chair lifts/", {"Lifts", "Chair lifts"}},
      {" a / b ", {" a ", " b "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.components, splitShapeTreePath(c.text));
  }
}

TEST(ShapeTreeTest, PathsLookupsAndLetterCase) {
  TreeFixture f;
  EXPECT_EQ("", f.tree.getRoot()->getPath());
  ShapeTreeEntry* tbar = f.tree.insertIntoHierarchy("T-bar", {"Lifts"});
  EXPECT_EQ("/Lifts/T-bar", tbar->getPath());
  EXPECT_EQ("/Lifts", tbar->getParent()->getPath());
  // An entry's path can be split and looked up again: "/Lifts/T-bar" becomes Lifts and T-bar. This
  // relies on names without a slash, since the split would cut such a name in two.
  EXPECT_EQ(tbar, f.tree.findEntry(splitShapeTreePath(tbar->getPath())));
  EXPECT_EQ(tbar, f.tree.findEntry({"Lifts", "T-bar"}));
  EXPECT_EQ(f.tree.getRoot(), f.tree.findEntry({}));
  EXPECT_EQ(nullptr, f.tree.findEntry({"lifts"}));
  // A path that runs on past a leaf gives null, not the deepest entry that matched.
  EXPECT_EQ(nullptr, f.tree.findEntry({"Lifts", "T-bar", "below"}));
  EXPECT_EQ(nullptr, f.tree.findEntry({"Slopes"}));
}

// The components of the group path are found or made, but the name itself makes a new entry on
// every call. Food therefore exists once, with two children called Alm.
TEST(ShapeTreeTest, SameNameTwiceGivesTwoSiblings) {
  TreeFixture f;
  ShapeTreeEntry* first = f.tree.insertIntoHierarchy("Alm", {"Food"});
  ShapeTreeEntry* second = f.tree.insertIntoHierarchy("Alm", {"Food"});
  EXPECT_NE(first, second);
  EXPECT_EQ(2u, f.tree.findEntry({"Food"})->getChildren().size());
  // A lookup by path stops at the first of two equal names, so the second Alm is reached only
  // through its pointer or its parent's children.
  EXPECT_EQ(first, f.tree.findEntry({"Food", "Alm"}));
}

// Past a few dozen siblings the lookup goes by name, with the result a scan
// gives: the first sibling made with the name, whichever count of siblings
// the name was filed at.
TEST(ShapeTreeTest, ManySiblingsAreFoundByNameAsAScanFindsThem) {
  TreeFixture f;
  // "Alm" twice among many: a place filed under "Food" made the first.
  ShapeTreeEntry* firstAlm = f.tree.insertIntoHierarchy("Alm", {"Food"});
  f.tree.insertIntoHierarchy("Alm", {"Food"});
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    // The component Alm resolves to the first of the two twins, which is why the new groups are
    // counted below firstAlm.
    ShapeTreeEntry* place = f.tree.insertIntoHierarchy("Place", {"Food", "Alm", "Group " + std::to_string(i)});
    EXPECT_EQ(place->getPath(), "/Food/Alm/Group " + std::to_string(i) + "/Place");
    EXPECT_EQ(firstAlm->getChildren().size(), static_cast<std::size_t>(i + 1));
    // Every group filed before is found again, not made twice.
    ShapeTreeEntry* again = f.tree.insertIntoHierarchy("Again", {"Food", "Alm", "Group " + std::to_string(i / 2)});
    // Halving i goes back to an older group: rounds 8 and 9 both file an Again in Group 4. The
    // group count checked next must still be i + 1, or the lookup would have made a second group
    // of that name.
    EXPECT_EQ(again->getPath(), "/Food/Alm/Group " + std::to_string(i / 2) + "/Again");
    EXPECT_EQ(firstAlm->getChildren().size(), static_cast<std::size_t>(i + 1));
  }
  // Groups made past the index's start are found by name too.
  bool aggregated = false;
  // Children stand in the order they were made, so the last one is the group of the final round, i
  // = 99.
  EXPECT_EQ(f.tree.getShapeTreeEntry({"Food", "Alm", "Group 99"}, aggregated), firstAlm->getChildren().back());
  // A clear forgets the names with the entries.
  f.tree.clear();
  // Group 1 existed before the clear. A name lookup that outlived it would lead to an entry that
  // is gone, and no new Food would appear below the root.
  EXPECT_EQ(f.tree.insertIntoHierarchy("Place", {"Food", "Alm", "Group 1"})->getPath(), "/Food/Alm/Group 1/Place");
  EXPECT_EQ(f.tree.getRoot()->getChildren().size(), 1u);
}

// A component named by a NO_ENTRY setting ends the walk: what follows it in the path makes no
// entry, and neither does the name of the place. Food, Huts, Alm therefore stops at /Food/Huts,
// and inserting Hut one or Hut two returns that same childless entry.
TEST(ShapeTreeTest, AggregatingComponentsShareOneEntry) {
  TreeFixture f("NO_ENTRY_0=Huts\nNO_ENTRY_1=Parking\n");
  bool aggregated = false;
  ShapeTreeEntry* huts = f.tree.getShapeTreeEntry({"Food", "Huts", "Alm"}, aggregated);
  EXPECT_TRUE(aggregated);
  EXPECT_EQ("/Food/Huts", huts->getPath());
  EXPECT_TRUE(huts->getChildren().empty());
  EXPECT_EQ(huts, f.tree.insertIntoHierarchy("Hut one", {"Food", "Huts", "Alm"}));
  EXPECT_EQ(huts, f.tree.insertIntoHierarchy("Hut two", {"Food", "Huts"}));
  EXPECT_TRUE(f.tree.isAggregatedEntry({"Food", "Huts", "Alm"}));
  // Aggregating names are compared with their letter case, so huts is an ordinary component.
  EXPECT_FALSE(f.tree.isAggregatedEntry({"Food", "huts"}));

  // The flag still holds true from the first call, so the check below also proves that the call
  // writes false and does not merely leave the flag alone.
  ShapeTreeEntry* chair = f.tree.getShapeTreeEntry({"Lifts", "Chair"}, aggregated);
  EXPECT_FALSE(aggregated);
  EXPECT_EQ(chair, f.tree.findEntry({"Lifts", "Chair"}));
}

TEST(ShapeTreeTest, APathFiledInARowFindsTheSameEntriesBeforeAndAfterAClear) {
  TreeFixture f("NO_ENTRY_0=Huts\n");
  const struct {
    ShapeTreePath path;
    bool aggregated;
    const char* parentPath;
  } cases[] = {
      {{"Food", "Alm"}, false, "/Food/Alm"},
      {{"Food", "Huts", "Alm"}, true, "/Food/Huts"},
      {{}, false, ""},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.parentPath);
      // The flag starts as the opposite of the expected value, here and in the inner loop, so a
      // call that forgets to set it fails.
      bool aggregated = !c.aggregated;
      ShapeTreeEntry* group = f.tree.getShapeTreeEntry(c.path, aggregated);
      EXPECT_EQ(aggregated, c.aggregated);
      EXPECT_EQ(group->getPath(), c.parentPath);
      for (int i = 0; i < 3; ++i) {
        ShapeTreeEntry* place = f.tree.insertIntoHierarchy("Place " + std::to_string(i), c.path);
        // For an aggregating path the insert returns the shared entry itself; otherwise it returns
        // a new child of the group. With the empty path the group is the root.
        EXPECT_EQ(c.aggregated ? place : place->getParent(), group);
        aggregated = !c.aggregated;
        EXPECT_EQ(f.tree.getShapeTreeEntry(c.path, aggregated), group);
        EXPECT_EQ(aggregated, c.aggregated);
      }
    }
    // The entries found before are gone with the clear: the same path
    // makes its entries anew.
    f.tree.clear();
    EXPECT_TRUE(f.tree.getRoot()->getChildren().empty());
  }
}

// A handle takes the state of its entry at the moment it is filed. A new entry is off, so filing
// the first handle writes "disable 1"; the second is filed after the entry was switched on and
// gets "enable 2" at once.
TEST(ShapeTreeTest, HandlesTakeTheEntryState) {
  TreeFixture f;
  std::vector<std::string> journal;
  RecordingHandle early(1, &journal), late(2, &journal);
  ShapeTreeEntry* lifts = f.tree.insertIntoHierarchy("Chair", {"Lifts"});
  lifts->addShapeRenderableHandle(&early);
  EXPECT_FALSE(early.isRenderingEnabled());
  lifts->enableRendering(false);
  lifts->addShapeRenderableHandle(&late);
  EXPECT_TRUE(late.isRenderingEnabled());
  EXPECT_EQ((std::vector<std::string>{"disable 1", "enable 1", "enable 2"}), journal);
}

TEST(ShapeTreeTest, SwitchesReachTheWholeSubtree) {
  TreeFixture f;
  std::vector<std::string> journal;
  RecordingHandle a(1, &journal), b(2, &journal), c(3, &journal);
  ShapeTreeEntry* chair = f.tree.insertIntoHierarchy("Chair", {"Lifts", "Chairlifts"});
  ShapeTreeEntry* drag = f.tree.insertIntoHierarchy("Drag", {"Lifts"});
  ShapeTreeEntry* lifts = f.tree.findEntry({"Lifts"});
  lifts->addShapeRenderableHandle(&a);
  chair->addShapeRenderableHandle(&b);
  drag->addShapeRenderableHandle(&c);
  // Filing the three handles in entries that are off has already written to the journal. It is
  // emptied so that only the switches below are compared.
  journal.clear();

  lifts->enableRendering(true);
  EXPECT_TRUE(a.isRenderingEnabled() && b.isRenderingEnabled() && c.isRenderingEnabled());
  b.enableHighlighting();
  // Switching off removes the highlight of a handle before disabling it, whether or not it was
  // highlighted: handles 1 and 3 get an "unhighlight" line too. The order is the entry's own
  // handles first, then Chairlifts with Chair, then Drag, as they were inserted.
  lifts->disableRendering(true);
  EXPECT_FALSE(a.isRenderingEnabled() || b.isRenderingEnabled() || c.isRenderingEnabled());
  EXPECT_FALSE(b.isHighlighted());
  EXPECT_EQ((std::vector<std::string>{"enable 1", "enable 2", "enable 3", "unhighlight 1", "disable 1",
                                      "unhighlight 2", "disable 2", "unhighlight 3", "disable 3"}),
            journal);

  // Without recursion only the entry's own handles change.
  lifts->enableRendering(false);
  // Handle 2 is still off from the recursive switch before, which shows that this one stopped at
  // the entry itself.
  EXPECT_TRUE(a.isRenderingEnabled());
  EXPECT_FALSE(b.isRenderingEnabled());
}

TEST(ShapeTreeTest, EnabledWhenAnyRenderableBelowIsOn) {
  TreeFixture f;
  RecordingHandle deep(7, nullptr);
  ShapeTreeEntry* leaf = f.tree.insertIntoHierarchy("Summit", {"Area", "Lifts", "Chairlifts"});
  ShapeTreeEntry* area = f.tree.findEntry({"Area"});
  EXPECT_FALSE(area->isRenderingEnabled()); // no handles anywhere
  leaf->addShapeRenderableHandle(&deep);
  EXPECT_FALSE(area->isRenderingEnabled());
  // The handle is switched directly, not through the tree. Its ancestors still report it, so their
  // answer has to come from the handles below and not from the last switch made on the entry.
  deep.enableRendering();
  EXPECT_TRUE(area->isRenderingEnabled());
  EXPECT_TRUE(f.tree.getRoot()->isRenderingEnabled());
  // Area has no handle of its own; one further down is enough to make it switchable.
  EXPECT_TRUE(area->isRenderingSwitchable());
}

TEST(ShapeTreeTest, CountsAndIdentifiersInPreOrder) {
  TreeFixture f;
  RecordingHandle h1(11, nullptr), h2(12, nullptr), h3(13, nullptr), h4(14, nullptr);
  ShapeTreeEntry* a = f.tree.insertIntoHierarchy("A", {"Top"});
  ShapeTreeEntry* b = f.tree.insertIntoHierarchy("B", {"Top"});
  ShapeTreeEntry* top = f.tree.findEntry({"Top"});
  // The handles are filed in the order 13, 11, 12, 14, unlike the expected result. The listing
  // follows the tree: Top's own 11, then A's 12 and 14 in the order they were filed, then B's 13.
  b->addShapeRenderableHandle(&h3);
  top->addShapeRenderableHandle(&h1);
  a->addShapeRenderableHandle(&h2);
  a->addShapeRenderableHandle(&h4);
  // Without recursion only the handles filed in the entry itself count, one here; with it the
  // three of A and B are added.
  EXPECT_EQ(1u, top->getRenderableCount(false));
  EXPECT_EQ(4u, top->getRenderableCount(true));
  EXPECT_EQ((std::vector<ShapeRenderableID>{11}), top->getRenderableIDs(false));
  EXPECT_EQ((std::vector<ShapeRenderableID>{11, 12, 14, 13}), top->getRenderableIDs(true));
}

// An entry without an icon takes that of the closest ancestor that has one, and gets an empty name
// if there is none. Setting one on Chairlifts hides that of Lifts for the entries below it, while
// Lifts keeps its own.
TEST(ShapeTreeTest, IconsComeFromTheNearestAncestor) {
  TreeFixture f;
  ShapeTreeEntry* leaf = f.tree.insertIntoHierarchy("Summit", {"Lifts", "Chairlifts"});
  EXPECT_EQ("", leaf->getIconFilename());
  f.tree.findEntry({"Lifts"})->setIconFilename("lifts.png");
  EXPECT_EQ("lifts.png", leaf->getIconFilename());
  f.tree.findEntry({"Lifts", "Chairlifts"})->setIconFilename("chair.png");
  EXPECT_EQ("chair.png", leaf->getIconFilename());
  EXPECT_EQ("lifts.png", f.tree.findEntry({"Lifts"})->getIconFilename());
}

// Names are kept packed by the tree: every length, short ones filling
// pages and long ones beside them, reads back byte for byte, across a
// clear too.
TEST(ShapeTreeTest, NamesOfEveryLengthReadBackAsFiled) {
  TreeFixture f;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::pair<ShapeTreeEntry*, std::string>> filed;
    const std::size_t lengths[] = {0, 1, 15, 16, 1000, 1024, 1025, 5000, 16384, 20000, 3};
    for (int i = 0; i < 3000; ++i) {
      // The eleven lengths repeat in turn, so names of very different sizes are filed next to each
      // other.
      const std::size_t length = lengths[i % (sizeof lengths / sizeof lengths[0])];
      std::string name(length, char('a' + i % 26));
      // A zero byte in the middle shows that names are kept by length and not ended at the first
      // zero. The empty name has no middle, hence the test.
      if (!name.empty())
        name[length / 2] = '\0';
      // The number makes the longer names differ from one another: the length 15 at i = 2 becomes
      // 16 characters, ending in 2. Names of length 0 and 1 get none and so repeat.
      if (length > 2)
        name += std::to_string(i);
      // The same name is filed twice, as a group and as the place inside it, so the entry and its
      // parent must both read back equal to it.
      filed.emplace_back(f.tree.insertIntoHierarchy(name, {"Group " + std::to_string(i % 7), name}), name);
    }
    for (const auto& entry : filed) {
      ASSERT_EQ(std::string(entry.first->getName()), entry.second);
      ASSERT_EQ(std::string(entry.first->getParent()->getName()), entry.second);
      // Names filed once are found by path.
      if (entry.second.size() > 2) {
        // The parent's parent is the "Group n" entry, so its name and the filed name together form
        // the path of the parent.
        EXPECT_EQ(f.tree.findEntry({std::string(entry.first->getParent()->getParent()->getName()), entry.second}),
                  entry.first->getParent());
      }
    }
    f.tree.clear();
  }
}

TEST(ShapeTreeTest, IconsGoWithAnEmptyNameAndWithAClear) {
  TreeFixture f;
  ShapeTreeEntry* leaf = f.tree.insertIntoHierarchy("Summit", {"Lifts", "Chairlifts"});
  ShapeTreeEntry* lifts = f.tree.findEntry({"Lifts"});
  lifts->setIconFilename("lifts.png");
  leaf->setIconFilename("summit.png");
  leaf->setIconFilename("peak.png");
  EXPECT_EQ("peak.png", leaf->getIconFilename());
  // An empty file name takes the entry's own icon away, and the lookup goes on to the ancestors
  // again.
  leaf->setIconFilename("");
  EXPECT_EQ("lifts.png", leaf->getIconFilename());
  lifts->setIconFilename("");
  EXPECT_EQ("", leaf->getIconFilename());
  lifts->setIconFilename("lifts.png");
  f.tree.clear();
  // The names are the same as before the clear, but the entries are new and must not inherit an
  // icon from the old ones. The old leaf pointer may not be used from here on.
  leaf = f.tree.insertIntoHierarchy("Summit", {"Lifts", "Chairlifts"});
  EXPECT_EQ("", leaf->getIconFilename());
  EXPECT_EQ("", f.tree.findEntry({"Lifts"})->getIconFilename());
}

// Listed names are relative to the entry asked and have no leading slash: from the root it is
// Slopes/Easy/Blue, from Slopes it is Easy/Blue. Each entry comes before those below it, and
// without recursion only direct children are named.
TEST(ShapeTreeTest, ListingsAndClear) {
  TreeFixture f;
  f.tree.insertIntoHierarchy("Chair", {"Lifts"});
  f.tree.insertIntoHierarchy("Blue", {"Slopes", "Easy"});
  ShapeTreeEntry* root = f.tree.getRoot();
  EXPECT_EQ((std::vector<std::string>{"Lifts", "Slopes"}), root->listEntries(false));
  EXPECT_EQ((std::vector<std::string>{"Lifts", "Lifts/Chair", "Slopes", "Slopes/Easy", "Slopes/Easy/Blue"}),
            root->listEntries(true));
  EXPECT_EQ((std::vector<std::string>{"Easy", "Easy/Blue"}), f.tree.findEntry({"Slopes"})->listEntries(true));
  EXPECT_TRUE(f.tree.findEntry({"Lifts", "Chair"})->listEntries(false).empty());

  f.tree.clear();
  EXPECT_TRUE(f.tree.getRoot()->getChildren().empty());
  EXPECT_EQ(nullptr, f.tree.findEntry({"Lifts"}));
  // The root remains after a clear, so the empty path still finds an entry.
  EXPECT_NE(nullptr, f.tree.findEntry({}));
}

TEST(ShapeTreeTest, HandlesFiledWhileTheCategorySwitches) {
  // Ingestion files handles on its thread while the interface switches the
  // category; every handle ends in the state of the last switch.
  auto stage = shapestage::makeStage();
  TreeFixture f;
  std::vector<ShapeTreeEntry*> entries;
  for (int i = 0; i < 50; ++i)
    entries.push_back(f.tree.insertIntoHierarchy("Lift " + std::to_string(i), {"Lifts"}));
  ShapeTreeEntry* lifts = f.tree.findEntry({"Lifts"});
  std::vector<ShapeRenderableID> ids;
  for (int i = 0; i < 200; ++i)
    ids.push_back(stage->addGroupNode());
  std::thread filing([&] {
    // Handle i goes to entry i modulo 50, which gives each entry four: entry 0 gets 0, 50, 100 and
    // 150.
    for (std::size_t i = 0; i < ids.size(); ++i)
      entries[i % entries.size()]->addShapeRenderableHandle(stage->getShapeRenderableHandle(ids[i]));
  });
  for (int i = 0; i < 100; ++i) {
    if (i % 2)
      lifts->disableRendering(true);
    else
      lifts->enableRendering(true);
    (void)lifts->isRenderingEnabled();
  }
  // Nothing is checked while both threads run. After the join all 200 handles are filed, so the
  // next switch has to reach each of them; the loop's last one, at i = 99, was off.
  filing.join();
  lifts->enableRendering(true);
  for (ShapeRenderableID id : ids)
    EXPECT_TRUE(stage->isRenderingEnabled(id));
  lifts->disableRendering(true);
  for (ShapeRenderableID id : ids)
    EXPECT_FALSE(stage->isRenderingEnabled(id));
  // 50 entries with four handles each: none was lost or filed twice while the switches ran.
  EXPECT_EQ(200u, lifts->getRenderableCount(true));
}

TEST(ShapeTreeTest, ACategorySwitchOverNestedHandlesLeavesEachInItsState) {
  // A group with a child in the stage, filed in one entry; every start
  // state of highlight and rendering. Off takes highlights away too; on
  // leaves them off.
  const struct {
    bool highlighted, enabled;
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.highlighted) + std::to_string(c.enabled));
    auto stage = shapestage::makeStage();
    TreeFixture f;
    ShapeTreeEntry* entry = f.tree.insertIntoHierarchy("Chair", {"Lifts"});
    const ShapeRenderableID group = stage->addGroupNode();
    const ShapeRenderableID child = stage->addGroupNode();
    // Only the group gets filed in the tree. The child can follow a category switch only by way of
    // its parent in the stage.
    stage->addToParent(group, child);
    entry->addShapeRenderableHandle(stage->getShapeRenderableHandle(group));
    // The start state is set after filing, because filing gives the handle the state of its entry
    // and would overwrite it.
    for (ShapeRenderableID id : {group, child}) {
      if (c.enabled)
        stage->enableRendering(id);
      else
        stage->disableRendering(id);
      if (c.highlighted)
        stage->enableHighlight(id);
    }
    ShapeTreeEntry* lifts = f.tree.findEntry({"Lifts"});
    // The category has never been switched on, yet its handles may be on or highlighted. The
    // switch must still go down to them; skipping it because the entry is already off would fail
    // the cases that start enabled.
    lifts->disableRendering(true);
    for (ShapeRenderableID id : {group, child}) {
      EXPECT_FALSE(stage->isRenderingEnabled(id)) << id;
      EXPECT_FALSE(stage->getShapeRenderableHandle(id)->isHighlighted()) << id;
    }
    // The stage's own list has to agree with what the handles report.
    EXPECT_TRUE(stage->listHighlightedShapes().empty());
    EXPECT_FALSE(lifts->isRenderingEnabled());
    lifts->enableRendering(true);
    for (ShapeRenderableID id : {group, child}) {
      EXPECT_TRUE(stage->isRenderingEnabled(id)) << id;
      EXPECT_FALSE(stage->getShapeRenderableHandle(id)->isHighlighted()) << id;
    }
    EXPECT_TRUE(lifts->isRenderingEnabled());
    lifts->disableRendering(true);
    EXPECT_FALSE(stage->isRenderingEnabled(child));
  }
}

TEST(ShapeTreeTest, ACategoryOfLeavesOfTheStageAndOfNoneSwitchesEveryOne) {
  // Leaves with one handle each, of the stage whose lock the switch takes
  // and of none; one entry with two handles; and a leaf nested one level
  // deeper. Every one of them follows the switch, and a highlight goes with
  // off.
  auto stage = shapestage::makeStage();
  TreeFixture f;
  std::vector<std::string> journal;
  RecordingHandle plain(90, &journal), twinPlain(91, &journal);
  const ShapeRenderableID first = stage->addGroupNode(), second = stage->addGroupNode(),
                          twin = stage->addGroupNode(), deep = stage->addGroupNode();
  // Siblings alternate between handles of the stage and plain ones: A is of the stage, B is not, C
  // is again, and D holds one of each. The switch thus has to change between the two kinds within
  // one pass.
  f.tree.insertIntoHierarchy("A", {"Lifts"})->addShapeRenderableHandle(stage->getShapeRenderableHandle(first));
  f.tree.insertIntoHierarchy("B", {"Lifts"})->addShapeRenderableHandle(&plain);
  f.tree.insertIntoHierarchy("C", {"Lifts"})->addShapeRenderableHandle(stage->getShapeRenderableHandle(second));
  ShapeTreeEntry* twins = f.tree.insertIntoHierarchy("D", {"Lifts"});
  twins->addShapeRenderableHandle(stage->getShapeRenderableHandle(twin));
  twins->addShapeRenderableHandle(&twinPlain);
  f.tree.insertIntoHierarchy("E", {"Lifts", "Chairlifts"})
      ->addShapeRenderableHandle(stage->getShapeRenderableHandle(deep));
  ShapeTreeEntry* lifts = f.tree.findEntry({"Lifts"});
  for (bool on : {true, false, true}) {
    SCOPED_TRACE(on);
    if (on) {
      lifts->enableRendering(true);
    } else {
      // Highlights are set just before switching off, so there is something to take away on a
      // direct child, on the deeper leaf and on a handle outside the stage.
      stage->enableHighlight(first);
      stage->enableHighlight(deep);
      plain.enableHighlighting();
      lifts->disableRendering(true);
    }
    for (ShapeRenderableID id : {first, second, twin, deep}) {
      EXPECT_EQ(stage->isRenderingEnabled(id), on) << id;
      EXPECT_FALSE(stage->getShapeRenderableHandle(id)->isHighlighted()) << id;
    }
    for (const RecordingHandle* handle : {&plain, &twinPlain}) {
      EXPECT_EQ(handle->isRenderingEnabled(), on);
      EXPECT_FALSE(handle->isHighlighted());
    }
    EXPECT_EQ(lifts->isRenderingEnabled(), on);
    // E is missing here because it lies below Chairlifts; its state was checked through the deep
    // handle above.
    for (const char* name : {"A", "B", "C", "D"})
      EXPECT_EQ(f.tree.findEntry({"Lifts", name})->isRenderingEnabled(), on) << name;
  }
}

TEST(ShapeTreeTest, ManyEntriesKeepTheirPlacesAcrossClears) {
  // Enough entries for the tree's storage to grow several times, each with
  // two handles, filled twice with a clear between.
  TreeFixture f;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::unique_ptr<RecordingHandle>> handles;
    std::vector<ShapeTreeEntry*> entries;
    for (int i = 0; i < 700; ++i) {
      // Taking i modulo 7 spreads the 700 entries evenly over seven groups, 100 in each.
      ShapeTreeEntry* entry =
          f.tree.insertIntoHierarchy("Lift " + std::to_string(i), {"Lifts", "Group " + std::to_string(i % 7)});
      for (int k = 0; k < 2; ++k) {
        // The ids run without repeats from 1 and 2 for i = 0 to 1399 and 1400 for i = 699. The
        // entries keep plain pointers, so each handle is allocated on its own and stays in place
        // when the vector grows.
        handles.push_back(std::make_unique<RecordingHandle>(ShapeRenderableID(2 * i + k + 1), nullptr));
        entry->addShapeRenderableHandle(handles.back().get());
      }
      entries.push_back(entry);
    }
    ShapeTreeEntry* lifts = f.tree.findEntry({"Lifts"});
    ASSERT_NE(nullptr, lifts);
    EXPECT_EQ(7u, lifts->getChildren().size());
    EXPECT_EQ(1400u, lifts->getRenderableCount(true));
    // As 99 leaves 1 when divided by 7, the steps 0, 99, 198 and so on to 693 visit each group.
    // The pointers were taken at insertion, so this also shows that entries do not move as the
    // storage grows.
    for (int i = 0; i < 700; i += 99) {
      EXPECT_EQ("/Lifts/Group " + std::to_string(i % 7) + "/Lift " + std::to_string(i), entries[i]->getPath());
      EXPECT_EQ(entries[i]->getParent(), f.tree.findEntry({"Lifts", "Group " + std::to_string(i % 7)}));
    }
    lifts->enableRendering(true);
    EXPECT_TRUE(std::all_of(handles.begin(), handles.end(), [](const auto& h) { return h->isRenderingEnabled(); }));
    f.tree.findEntry({"Lifts", "Group 3"})->disableRendering(true);
    // Index 2 * i + 1 is the second handle of entry i. Only the entries of Group 3, such as 3, 10
    // and 17, may be off.
    for (int i = 0; i < 700; ++i)
      EXPECT_EQ(i % 7 != 3, handles[2 * i + 1]->isRenderingEnabled()) << i;
    // The handles are destroyed at the end of each round, so the entries pointing to them have to
    // be cleared before that.
    f.tree.clear();
    EXPECT_EQ(nullptr, f.tree.findEntry({"Lifts"}));
  }
}
