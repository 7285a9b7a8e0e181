// The shape database's vocabulary on its own: classes of tree paths,
// attribute tables, translations, search categories and enumeration values,
// read from configuration text.

#include "engine/foundation/ini/INIFile.h"
#include "engine/shapes/database/ShapeVocabulary.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

namespace {

// Checks the tables a shape vocabulary builds from configuration text, and the two free functions
// that order enumeration values and translate class names. Where the configuration readers are
// under test, the text is parsed, read under a log capture and only then queried, so each such
// case can look at both the answers and the error lines. Malformed entries stand next to good ones
// to show that a bad line is reported and the rest still counts. Enumeration values come in
// through a setter instead, and one case swaps them while another thread reads.
std::unique_ptr<INIFile> ini(const std::string& text) {
  auto file = std::make_unique<INIFile>();
  std::istringstream in(text);
  file->loadINI(in);
  return file;
}

// A vocabulary read the way the database reads one.
struct Read {
  // The capture lives only inside this constructor, so the error lines are copied out at the end,
  // after the last reader has run.
  explicit Read(const std::string& text) : configuration(ini(text)) {
    testsupport::LogCapture log;
    vocabulary.readValuePrefixes(*configuration);
    vocabulary.readClassPatterns(*configuration);
    translations = vocabulary.readAttributeMappings(*configuration);
    vocabulary.readSearchCategories(*configuration);
    errors = log.errLines();
  }
  // Matches part of a line, so a case can name the message alone, whatever else the log line
  // holds.
  bool logged(const std::string& line) const {
    for (const auto& l : errors)
      if (l.find(line) != std::string::npos)
        return true;
    return false;
  }

  // Declared before the vocabulary, so it is parsed before the readers run and is destroyed after
  // the vocabulary.
  std::unique_ptr<INIFile> configuration;
  ShapeVocabulary vocabulary;
  // What readAttributeMappings returned: true in the case with field name translations, false in
  // the one with only prefixes, remappings and searchable attributes.
  bool translations = false;
  std::vector<std::string> errors;
};

using Strings = std::vector<std::string>;

// A missing pair gives an empty list, so a comparison fails with readable output instead of
// reading past the map. Class and attribute are compared exactly, case included.
Strings valuesOf(const ShapeVocabulary::EnumerationValues& values, const char* className, const char* attribute) {
  const auto found = values.find(std::make_pair(std::string(className), std::string(attribute)));
  return found == values.end() ? Strings() : found->second;
}

} // namespace

TEST(ShapeVocabularyTest, ClassesOfPaths) {
  // The double comma leaves an empty pattern between Lifts and Gondolas. It may not count as a
  // match, or Slopes/Blue below would become a lift. The last entry has no colon and is refused.
  const std::string patterns = "SHAPETREE/CLASS_TO_SHAPETREE_0=lift:Lifts,,Gondolas\n"
                               "SHAPETREE/CLASS_TO_SHAPETREE_1=chairlift:Chair\n"
                               "SHAPETREE/CLASS_TO_SHAPETREE_2=broken\n";
  // Without the USE switch the patterns are ignored: even a path holding both Lifts and Chair gets
  // the general class.
  Read off(patterns);
  EXPECT_EQ("shapeobject", off.vocabulary.classOfPath("Area/Lifts/Chair"));
  // Starts as true, so the false afterwards shows that the call wrote to it.
  bool known = true;
  EXPECT_FALSE(off.vocabulary.pathBelongsToClass("Area/Lifts", "lift", known));
  EXPECT_FALSE(known);

  Read on("SHAPETREE/USE_CLASS_TO_SHAPETREE_MAPPING=1\n" + patterns);
  EXPECT_TRUE(on.logged("Invalid class to shapetree mapping: broken"));
  // GONDOLAS matches the pattern Gondolas, so case is ignored. A path without a match, the empty
  // one included, falls back to shapeobject.
  const struct {
    const char* path;
    const char* className;
  } cases[] = {
      // Both classes match; the first in byte order of the names wins.
      {"Area/Lifts/Chair", "chairlift"},
      {"Area/GONDOLAS/North", "lift"},
      {"Slopes/Blue", "shapeobject"},
      {"", "shapeobject"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.className, on.vocabulary.classOfPath(c.path));
  }
  // Asks about one class only, so this path belongs to lift although classOfPath gives it to
  // chairlift. The flag tells two kinds of false apart: Slopes is no lift but lift is a known
  // class, while hut has no patterns at all.
  EXPECT_TRUE(on.vocabulary.pathBelongsToClass("Area/lifts/Chair", "lift", known));
  EXPECT_TRUE(known);
  EXPECT_FALSE(on.vocabulary.pathBelongsToClass("Slopes", "lift", known));
  EXPECT_TRUE(known);
  EXPECT_FALSE(on.vocabulary.pathBelongsToClass("Lifts", "hut", known));
  EXPECT_FALSE(known);

  std::string className, base;
  // The base ends with the component that matched: Top/Chair/Row/Seat matches at Chair, so
  // Row/Seat is cut off.
  ASSERT_TRUE(on.vocabulary.detectClassFromPath("Top/Chair/Row/Seat", className, base));
  EXPECT_EQ("chairlift", className);
  EXPECT_EQ("Top/Chair", base);
  EXPECT_FALSE(on.vocabulary.detectClassFromPath("Top/Slopes", className, base));
}

TEST(ShapeVocabularyTest, AttributeTablesPerClass) {
  // A prefix entry is class, attribute and prefix. An empty class makes it the default for all
  // classes, and the prefix keeps its own colon, so lift:phone:tel: gives "tel:".
  Read read("SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_VALUE_PREFIX_0=:name:A\n"
            "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_VALUE_PREFIX_1=lift:name:B\n"
            "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_VALUE_PREFIX_2=lift:phone:tel:\n"
            "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_VALUE_PREFIX_3=lift:fax:\n"
            "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_REMAPPING_0=lift:F_NAME:name\n"
            "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_REMAPPING_1=lift:same:same\n"
            "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_REMAPPING_2=lift:two\n"
            "SHAPE_DATABASE/SEARCHABLE_ATTRIBUTE_0=lift:type\n"
            "SHAPE_DATABASE/SEARCHABLE_ATTRIBUTE_1=nonsense\n");
  EXPECT_TRUE(read.logged("Malformed attribute declaration: wrong number of arguments in lift:two"));
  EXPECT_TRUE(read.logged("Malformed searchable attribute declaration: nonsense"));
  EXPECT_FALSE(read.translations);

  // Asked for as LIFT but configured as lift: the class is found in any spelling.
  const auto lift = read.vocabulary.valuePrefixes("LIFT");
  ASSERT_TRUE(lift);
  // The class's own prefix wins over the default; a prefix-less entry is none.
  EXPECT_EQ((AttributeNameMap{{"name", "B"}, {"phone", "tel:"}}), *lift);
  // No entry names hut, so only the default prefix is left.
  const auto other = read.vocabulary.valuePrefixes("hut");
  ASSERT_TRUE(other);
  EXPECT_EQ((AttributeNameMap{{"name", "A"}}), *other);

  // The text puts the field before the attribute, while the table leads from the attribute to the
  // field: lift:F_NAME:name becomes name to F_NAME. The entry same:same changes nothing and is
  // left out.
  const auto mapping = read.vocabulary.attributeMapping("lift");
  ASSERT_TRUE(mapping);
  EXPECT_EQ((AttributeNameMap{{"name", "F_NAME"}}), *mapping);
  // Remappings have no default entry here, so a class without its own gets a null table, not an
  // empty one.
  EXPECT_FALSE(read.vocabulary.attributeMapping("hut"));
  EXPECT_EQ(Strings{"type"}, read.vocabulary.searchableAttributes("lift"));
  EXPECT_TRUE(read.vocabulary.searchableAttributes("hut").empty());
  EXPECT_FALSE(read.vocabulary.usesTreeAttributes());
}

// The pair a new shape object takes answers as the two single look-ups do,
// for any spelling of the class, also after the tables are read again.
TEST(ShapeVocabularyTest, ObjectTablesFollowTheTablesReadLast) {
  Read read("SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_VALUE_PREFIX_0=:name:A\n"
            "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_REMAPPING_0=lift:F_NAME:name\n");
  for (const char* className : {"lift", "LIFT", "hut", ""}) {
    SCOPED_TRACE(className);
    std::shared_ptr<AttributeNameMap> mapping, prefixes;
    // The comparisons below are between shared pointers, so both ways must hand out the very same
    // tables, not just equal ones.
    read.vocabulary.objectTables(className, mapping, prefixes);
    EXPECT_EQ(read.vocabulary.attributeMapping(className), mapping);
    EXPECT_EQ(read.vocabulary.valuePrefixes(className), prefixes);
  }

  // The loop above has already asked for hut, which then had no mapping and the default prefix A.
  // A pair remembered from that time would show here as a null mapping or as A instead of H.
  const auto again = ini("SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_VALUE_PREFIX_0=hut:name:H\n"
                         "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_REMAPPING_0=hut:H_NAME:name\n");
  read.vocabulary.readValuePrefixes(*again);
  read.vocabulary.readAttributeMappings(*again);
  std::shared_ptr<AttributeNameMap> mapping, prefixes;
  read.vocabulary.objectTables("hut", mapping, prefixes);
  ASSERT_TRUE(mapping);
  EXPECT_EQ((AttributeNameMap{{"name", "H_NAME"}}), *mapping);
  ASSERT_TRUE(prefixes);
  EXPECT_EQ((AttributeNameMap{{"name", "H"}}), *prefixes);
}

TEST(ShapeVocabularyTest, TreeAttributesAreSearchable) {
  // A tree attribute is class, attribute, translations and a signed position. Position +0 is
  // refused, so the entry named bad drops out.
  Read read("SHAPETREE/USE_ATTRIBUTE_TO_SHAPETREE_MAPPING=1\n"
            "SHAPE_DATABASE/SEARCHABLE_ATTRIBUTE_0=lift:type\n"
            "SHAPETREE/ATTRIBUTE_TO_SHAPETREE_0=lift:section:{de=Abschnitt}:+1\n"
            "SHAPETREE/ATTRIBUTE_TO_SHAPETREE_1=lift:bad:{de=x}:+0\n"
            "SHAPETREE/ATTRIBUTE_TO_SHAPETREE_2=lift:kind:{de=Art}:-1\n");
  EXPECT_TRUE(read.logged("Invalid attribute to shapetree mapping: lift:bad:{de=x}:+0"));
  EXPECT_TRUE(read.vocabulary.usesTreeAttributes());
  // The plainly searchable attributes come first, then the tree attributes in their configured
  // order.
  EXPECT_EQ((Strings{"type", "section", "kind"}), read.vocabulary.searchableAttributes("lift"));
  const std::vector<AttributeField> fields = read.vocabulary.treeAttributeFields("lift");
  ASSERT_EQ(2u, fields.size());
  EXPECT_EQ("section", fields[0].attribute);
  EXPECT_EQ("Abschnitt", fields[0].translations.at("de"));
  // The position of kind is -1, which here picks the last component of the base path: Chairlifts
  // out of Lifts/Chairlifts.
  EXPECT_EQ("Chairlifts", fields[1].position.getAttributeValueFromPath("Lifts/Chairlifts/North", "Lifts/Chairlifts"));
  EXPECT_TRUE(read.vocabulary.treeAttributeFields("hut").empty());
}

TEST(ShapeVocabularyTest, FieldNamesTranslatePerLanguage) {
  // Two entries fail in different ways: one has no translation part at all, the other opens a
  // brace and never closes it. Each has its own message.
  Read read("SHAPE_DATABASE/FIELD_NAME_TRANSLATION_0=Length:{de=Länge,en=Length}\n"
            "SHAPE_DATABASE/FIELD_NAME_TRANSLATION_1=type:{DE=Art}\n"
            "SHAPE_DATABASE/FIELD_NAME_TRANSLATION_2=broken\n"
            "SHAPE_DATABASE/FIELD_NAME_TRANSLATION_3=x:{de\n");
  EXPECT_TRUE(read.translations);
  EXPECT_TRUE(read.logged("Malformed attribute translation: broken"));
  EXPECT_TRUE(read.logged("Malformed associative array for translation: {de"));
  // Attribute and language are both found whatever their case, also when the configuration writes
  // DE. Without a translation the attribute's name comes back: length in Italian stays length, not
  // the configured spelling Length.
  const struct {
    const char* attribute;
    const char* language;
    const char* expected;
  } cases[] = {
      {"length", "de", "Länge"}, {"LENGTH", "DE", "Länge"}, {"length", "en", "Length"},
      {"type", "de", "Art"},     {"type", "en", "type"},    {"length", "it", "length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.attribute) + " " + c.language);
    EXPECT_EQ(c.expected, read.vocabulary.translateAttributeName(c.attribute, c.language));
  }
}

TEST(ShapeVocabularyTest, SearchCategoriesBothWays) {
  Read read("SHAPE_DATABASE/CLASSES_IN_SEARCH_CATEGORY_0=Winter:lift,slope\n"
            "SHAPE_DATABASE/CLASSES_IN_SEARCH_CATEGORY_1=Food:hut\n"
            "SHAPE_DATABASE/CLASSES_IN_SEARCH_CATEGORY_2=All:hut,lift\n"
            "SHAPE_DATABASE/CLASSES_IN_SEARCH_CATEGORY_3=Nothing\n");
  EXPECT_TRUE(read.logged("Invalid search category to class mapping: Nothing"));
  // Categories are sorted by name, not in the configured order Winter, Food, All.
  EXPECT_EQ((Strings{"All", "Food", "Winter"}), read.vocabulary.searchCategories());
  EXPECT_EQ((Strings{"lift", "slope"}), read.vocabulary.classesInCategory("Winter"));
  // Here the configured order counts: Winter is entry 0 and All is entry 2, where sorting would
  // put All first.
  EXPECT_EQ((Strings{"Winter", "All"}), read.vocabulary.categoriesOfClass("lift"));
  EXPECT_TRUE(read.vocabulary.classesInCategory("Nothing").empty());
  EXPECT_TRUE(read.vocabulary.categoriesOfClass("trail").empty());
}

TEST(ShapeVocabularyTest, EnumerationValuesInTheirConfiguredOrder) {
  const std::unique_ptr<INIFile> configuration = ini("LIFT_TYPE_ENUMERATION_VALUES/ENUMERATION_0=C\n"
                                                     "LIFT_TYPE_ENUMERATION_VALUES/ENUMERATION_1=X\n"
                                                     "LIFT_TYPE_ENUMERATION_VALUES/ENUMERATION_2=A\n"
                                                     "LIFT_KIND_ENUMERATION_VALUES/ENUMERATION_0=C\n"
                                                     "LIFT_KIND_ENUMERATION_VALUES/ENUMERATION_IT_0=A\n"
                                                     "LIFT_KIND_ENUMERATION_VALUES/INCLUDE_NON_OCCURING=1\n");
  // Values as found in the data. Ordering works in place, so each language below starts from its
  // own copy.
  const ShapeVocabulary::EnumerationValues found = {{{"lift", "type"}, {"B", "A", "C"}},
                                                    {{"lift", "kind"}, {"B", "C"}},
                                                    {{"hut", "type"}, {"Z", "Y"}}};
  ShapeVocabulary::EnumerationValues german = found;
  orderEnumerationValues(german, *configuration, "de");
  // The configured order is C, X, A. X does not occur and is skipped, and B is not configured, so
  // it follows at the end.
  EXPECT_EQ((Strings{"C", "A", "B"}), valuesOf(german, "lift", "type"));
  // There is no list for German, so the general one applies and puts C before B. The A belongs to
  // the Italian list only.
  EXPECT_EQ((Strings{"C", "B"}), valuesOf(german, "lift", "kind"));
  // Without a configured section the found order stays, even though Z, Y is not sorted.
  EXPECT_EQ((Strings{"Z", "Y"}), valuesOf(german, "hut", "type"));
  ShapeVocabulary::EnumerationValues italian = found;
  orderEnumerationValues(italian, *configuration, "it");
  // The language's own order, with a value that does not occur.
  EXPECT_EQ((Strings{"A", "B", "C"}), valuesOf(italian, "lift", "kind"));

  ShapeVocabulary vocabulary;
  vocabulary.setEnumerationValues(german);
  EXPECT_EQ((Strings{"C", "A", "B"}), vocabulary.enumerationValues("lift", "type"));
  // The attribute is compared with its case, unlike the look-ups in the attribute tables.
  EXPECT_TRUE(vocabulary.enumerationValues("lift", "TYPE").empty());
  // Setting replaces the whole table rather than merging into it, so an empty map clears it.
  vocabulary.setEnumerationValues({});
  EXPECT_TRUE(vocabulary.enumerationValues("lift", "type").empty());
}

TEST(ShapeVocabularyTest, ValuesReplacedWhileOthersRead) {
  // Reads on other threads see one whole list or the other, never a torn
  // one (the sanitizer suites watch the lock).
  ShapeVocabulary vocabulary;
  // The two lists differ in length and content, so a mixture such as A, C or a lone B equals
  // neither.
  const ShapeVocabulary::EnumerationValues one = {{{"lift", "type"}, {"A"}}};
  const ShapeVocabulary::EnumerationValues two = {{{"lift", "type"}, {"B", "C"}}};
  // Filled before the reader starts, because an empty list would be counted as torn.
  vocabulary.setEnumerationValues(one);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop) {
      const Strings values = vocabulary.enumerationValues("lift", "type");
      if (values != Strings{"A"} && values != (Strings{"B", "C"}))
        ++torn;
    }
  });
  for (int i = 0; i < 2000; ++i)
    vocabulary.setEnumerationValues(i % 2 ? one : two);
  // Must come before the join: the reader loops until it sees the flag, and the join would wait
  // forever.
  stop = true;
  reader.join();
  EXPECT_EQ(0, torn.load());
}

TEST(ShapeVocabularyTest, ClassNamesTranslateFromTheConfiguration) {
  const std::unique_ptr<INIFile> configuration = ini("SHAPE_DATABASE/CLASS_NAME_TRANSLATION_0=lift:{de=Lift,en=Skilift}\n"
                                                     "SHAPE_DATABASE/CLASS_NAME_TRANSLATION_1=broken\n"
                                                     "SHAPE_DATABASE/CLASS_NAME_TRANSLATION_2=hut:{de=Hütte}\n");
  testsupport::LogCapture log;
  EXPECT_EQ("Skilift", translateClassName(*configuration, "lift", "en"));
  EXPECT_EQ("Hütte", translateClassName(*configuration, "hut", "de"));
  // Two ways back to the plain class name: hut has an entry but no Italian in it, and slope has no
  // entry.
  EXPECT_EQ("hut", translateClassName(*configuration, "hut", "it"));
  EXPECT_EQ("slope", translateClassName(*configuration, "slope", "de"));
  // Four look-ups but three messages: lift is found in entry 0 before the broken entry is reached,
  // while the other three go past it.
  EXPECT_EQ(3u, log.count("Invalid class to translation mapping: broken"));
}
