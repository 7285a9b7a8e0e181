// Attribute enumeration values, the configured tree order and the tree icons.

#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using namespace shapedbtest;

namespace {

// The lift attribute is configured as "Type" and the slope attribute as "type", while the shapes
// carry "TYPE". liftTypes() asks for the lift values in both spellings, so the difference in case
// matters. No class is mapped to Trails.
const std::string kLifts = "SHAPETREE/USE_CLASS_TO_SHAPETREE_MAPPING=1\n"
                           "SHAPETREE/CLASS_TO_SHAPETREE_0=lift:Lifts\n"
                           "SHAPETREE/CLASS_TO_SHAPETREE_1=slope:Slopes\n"
                           "SHAPE_DATABASE/SEARCHABLE_ATTRIBUTE_0=lift:Type\n"
                           "SHAPE_DATABASE/SEARCHABLE_ATTRIBUTE_1=slope:type\n";

// Four lifts of the types B, A, B, C and one slope of type A.
std::vector<std::string> liftTypes(const std::string& settings, const std::string& language = "de") {
  // The language decides which ENUMERATION_<language> group of the settings counts, so a case
  // about another language has to pass it here.
  DatabaseFixture f(kLifts + settings, language);
  const char* types[] = {"B", "A", "B", "C"};
  for (int i = 0; i < 4; ++i)
    f.database->addShape(i + 1, "Lifts", "L" + std::to_string(i), {{"NAME", "x"}, {"TYPE", types[i]}});
  f.database->addShape(9, "Slopes", "S", {{"NAME", "x"}, {"TYPE", "A"}});
  // A lift without a type must not add an empty string: the expected lists hold the types of the
  // other four lifts and nothing for this one.
  f.database->addShape(10, "Lifts", "untyped", {{"NAME", "x"}});
  // Trails belongs to no class, so its type Z must turn up neither in the slope list below nor in
  // the lift lists the tests compare.
  f.database->addShape(11, "Trails", "unclassed", {{"NAME", "x"}, {"TYPE", "Z"}});
  // Extraction comes after the last addShape, so that the lists cover all seven shapes.
  f.database->extractAttributeEnumerationValues();
  EXPECT_EQ((std::vector<std::string>{"A"}), f.database->listAttributeEnumerationValues("slope", "type"));
  // Values are found under the lower-case attribute name, even though the configuration says
  // "Type". Asking in the configured spelling gives an empty list, not an error.
  EXPECT_TRUE(f.database->listAttributeEnumerationValues("lift", "Type").empty());
  return f.database->listAttributeEnumerationValues("lift", "type");
}

} // namespace

// The group name is made of the class and the attribute in upper case. Configured values come
// first in their configured order, then the remaining ones in order of first occurrence. With C,
// X, A configured and B, A, B, C occurring, X is dropped and B is appended: C, A, B. A value
// configured twice is also listed twice.
TEST(ShapeEnumerationValuesTest, ConfiguredOrderTable) {
  const struct {
    const char* name;
    std::string settings;
    std::vector<std::string> values;
  } cases[] = {
      {"first occurrence without configuration", "", {"B", "A", "C"}},
      {"configured order, occurring values only",
       "LIFT_TYPE_ENUMERATION_VALUES/ENUMERATION_0=C\nLIFT_TYPE_ENUMERATION_VALUES/ENUMERATION_1=X\n"
       "LIFT_TYPE_ENUMERATION_VALUES/ENUMERATION_2=A\n",
       {"C", "A", "B"}},
      {"configured order with values that do not occur",
       "LIFT_TYPE_ENUMERATION_VALUES/ENUMERATION_0=C\nLIFT_TYPE_ENUMERATION_VALUES/ENUMERATION_1=X\n"
       "LIFT_TYPE_ENUMERATION_VALUES/ENUMERATION_2=A\nLIFT_TYPE_ENUMERATION_VALUES/INCLUDE_NON_OCCURING=1\n",
       {"C", "X", "A", "B"}},
      {"the word true is not a number",
       "LIFT_TYPE_ENUMERATION_VALUES/ENUMERATION_0=C\nLIFT_TYPE_ENUMERATION_VALUES/ENUMERATION_1=X\n"
       "LIFT_TYPE_ENUMERATION_VALUES/ENUMERATION_2=A\nLIFT_TYPE_ENUMERATION_VALUES/INCLUDE_NON_OCCURING=true\n",
       {"C", "A", "B"}},
      {"the language group wins",
       "LIFT_TYPE_ENUMERATION_VALUES/ENUMERATION_0=C\nLIFT_TYPE_ENUMERATION_VALUES/ENUMERATION_DE_0=A\n",
       {"A", "B", "C"}},
      {"a value listed twice", "LIFT_TYPE_ENUMERATION_VALUES/ENUMERATION_0=C\nLIFT_TYPE_ENUMERATION_VALUES/ENUMERATION_1=C\n",
       {"C", "C", "B", "A"}},
      {"a plain single key is no group", "LIFT_TYPE_ENUMERATION_VALUES/ENUMERATION=C\n", {"B", "A", "C"}},
  };
  // The settings run in the default language "de", which is why ENUMERATION_DE_0=A replaces the
  // plain group instead of adding to it: C then falls among the remaining values, after B.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.values, liftTypes(c.settings));
  }
}

TEST(ShapeEnumerationValuesTest, LanguageGroupOfAnotherLanguageDoesNotCount) {
  // In English the DE group is passed over and the plain group puts C first. B and A follow as
  // they occur, so A gains nothing from the DE entry.
  EXPECT_EQ((std::vector<std::string>{"C", "B", "A"}),
            liftTypes("LIFT_TYPE_ENUMERATION_VALUES/ENUMERATION_0=C\nLIFT_TYPE_ENUMERATION_VALUES/ENUMERATION_DE_0=A\n",
                      "en"));
}

TEST(ShapeEnumerationValuesTest, SharedValuesOfSeveralClasses) {
  DatabaseFixture f(kLifts);
  f.database->addShape(1, "Lifts", "a", {{"NAME", "x"}, {"TYPE", "b"}});
  f.database->addShape(2, "Lifts", "b", {{"NAME", "x"}, {"TYPE", "a"}});
  f.database->addShape(3, "Slopes", "c", {{"NAME", "x"}, {"TYPE", "c"}});
  f.database->addShape(4, "Slopes", "d", {{"NAME", "x"}, {"TYPE", "a"}});
  f.database->extractAttributeEnumerationValues();
  EXPECT_EQ((std::vector<std::string>{"b", "a"}), f.database->listAttributeEnumerationValues("lift", "type"));
  // Shared means the union of the classes, not what they have in common: b occurs on lifts alone
  // and c on slopes alone. The result is sorted and free of duplicates, unlike the list of a
  // single class above, which keeps b before a.
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}),
            f.database->listSharedAttributeEnumerationValues({"lift", "slope"}, "type"));
  // No classes give no values.
  EXPECT_TRUE(f.database->listSharedAttributeEnumerationValues({}, "type").empty());
}

// Slashes at either end of an entry are ignored, so "/Slopes" and "Slopes/" name the same
// category. The first mention decides: Slopes keeps 0 and does not move to 3. The EN entry would
// put Lifts at 0 and must have no effect here.
TEST(ShapeEnumerationValuesTest, UserDefinedTreeOrder) {
  DatabaseFixture f("SHAPE_TREE_ORDER_DE_0=/Slopes\nSHAPE_TREE_ORDER_DE_1=Lifts\nSHAPE_TREE_ORDER_DE_2=Nowhere\n"
                    "SHAPE_TREE_ORDER_DE_3=Slopes/\nSHAPE_TREE_ORDER_EN_0=Lifts\n");
  f.database->addShape(1, "Lifts", "Chair", {{"NAME", "x"}});
  f.database->addShape(2, "Slopes", "Blue", {{"NAME", "x"}});
  std::size_t warnings = 0;
  {
    testsupport::LogCapture log;
    f.database->applyUserDefinedOrder(f.service.configuration->getConfiguration());
    // The count is taken while the capture is still alive and kept in a variable outside the
    // block.
    warnings = log.count("Shape Tree Order entry not found: Nowhere");
  }
  EXPECT_EQ(1u, warnings);
  EXPECT_EQ(0, f.database->getShapeTree().findEntry({"Slopes"})->getSortOrder());
  EXPECT_EQ(1, f.database->getShapeTree().findEntry({"Lifts"})->getSortOrder());
  // Chair is named by no entry and stays at 0, whatever position its category gets.
  EXPECT_EQ(0, f.database->getShapeTree().findEntry({"Lifts", "Chair"})->getSortOrder());
}

// Names and files are paired by index. Three names and two files leave index 2 without a partner,
// so Huts gets no icon while the first two pairs still apply.
TEST(ShapeEnumerationValuesTest, TreeIconsAndTheirWarnings) {
  const struct {
    const char* name;
    std::string settings;
    const char* warning;
    std::vector<std::string> icons; // of /Lifts, /Slopes, /Huts
  } cases[] = {
      {"three names, two files",
       "SHAPETREE_ICONS/SHAPE_ITEM_ICON_NAME_0=Lifts\nSHAPETREE_ICONS/SHAPE_ITEM_ICON_NAME_1=/Slopes\n"
       "SHAPETREE_ICONS/SHAPE_ITEM_ICON_NAME_2=Huts\nSHAPETREE_ICONS/SHAPE_ITEM_ICON_FILE_0=lift.png\n"
       "SHAPETREE_ICONS/SHAPE_ITEM_ICON_FILE_1=slope.png\n",
       "Found 3SHAPE_ITEM_ICON_NAME entries and 2 SHAPE_ITEM_ICON_FILE entries.I will ignore the entries from "
       "index: 2",
       {"lift.png", "slope.png", ""}},
      {"the older place", "SHAPE_ITEM_ICON_NAME_0=Huts\nSHAPE_ITEM_ICON_NAME_1=Nowhere\nSHAPE_ITEM_ICON_FILE_0=hut.png\n"
                          "SHAPE_ITEM_ICON_FILE_1=x.png\n",
       "Found SHAPE_ITEM_ICON_NAME and SHAPE_ITEM_ICON_FILE settings in the legacy [GLOBAL] section. Please "
       "consider moving them to [SHAPETREE_ICONS] section.",
       {"", "", "hut.png"}},
      {"the newer place hides the older",
       "SHAPETREE_ICONS/SHAPE_ITEM_ICON_NAME_0=Lifts\nSHAPETREE_ICONS/SHAPE_ITEM_ICON_FILE_0=lift.png\n"
       "SHAPE_ITEM_ICON_NAME_0=Huts\nSHAPE_ITEM_ICON_FILE_0=hut.png\n",
       nullptr,
       {"lift.png", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a database of its own, so no icon is left over from the case before.
    DatabaseFixture f(c.settings);
    f.database->addShape(1, "Lifts", "Chair", {{"NAME", "x"}});
    f.database->addShape(2, "Slopes", "Blue", {{"NAME", "x"}});
    f.database->addShape(3, "Huts", "Alm", {{"NAME", "x"}});
    std::size_t warnings = 0, lines = 0;
    {
      testsupport::LogCapture log;
      f.database->setupShapeTreeIconNames(f.service.configuration->getConfiguration());
      warnings = c.warning ? log.count(c.warning) : 0;
      lines = log.errLines().size();
    }
    EXPECT_EQ(c.warning ? 1u : 0u, warnings);
    // Counting the error lines as well shows that nothing else is logged. In the second case the
    // name Nowhere matches no category and still brings no line of its own.
    EXPECT_EQ(c.warning ? 1u : 0u, lines);
    EXPECT_EQ(c.icons[0], f.database->getShapeCategoryIcon("Lifts"));
    EXPECT_EQ(c.icons[1], f.database->getShapeCategoryIcon("/Slopes"));
    // Alm is a shape, not a category: its path answers with the icon of the category Huts above
    // it. The two look-ups before show that a leading slash makes no difference.
    EXPECT_EQ(c.icons[2], f.database->getShapeCategoryIcon("Huts/Alm"));
  }
}
