// The shape database's configuration tables and the answers built on them.

#include "engine/shapes/database/ShapeDatabaseConfiguration.h"
#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using namespace shapedbtest;

namespace {

// Builds the database while capturing the log; the lines stay readable.
struct CapturedFixture {
  // The capture lives only inside this constructor, so its lines are copied out before it is
  // destroyed. Anything logged by later calls on the database is not in these vectors; a test that
  // needs those messages has to open a capture of its own.
  explicit CapturedFixture(const std::string& settings) {
    testsupport::LogCapture log;
    fixture = std::make_unique<DatabaseFixture>(settings);
    errors = log.errLines();
    out = log.outLines();
  }
  // Searches each captured line for the text as a substring, errors first and then normal output.
  // A fragment is enough for a match, so a true result does not show that the whole line equals
  // the text, nor how often it was logged.
  bool logged(const std::string& line) const {
    for (const auto& l : errors)
      if (l.find(line) != std::string::npos)
        return true;
    for (const auto& l : out)
      if (l.find(line) != std::string::npos)
        return true;
    return false;
  }
  TestDatabase& db() { return *fixture->database; }

  // Held by pointer so that it can be created in the constructor body, once the capture is
  // running. A plain member would be built before the body starts, and its configuration messages
  // would be missed.
  std::unique_ptr<DatabaseFixture> fixture;
  std::vector<std::string> errors;
  std::vector<std::string> out;
};

} // namespace

TEST(ShapeDatabaseConfigurationTest, ValuePrefixesWithDefaultsPerClass) {
  // An entry reads class:attribute:prefix, and an empty class makes it the default. The prefix is
  // all that follows the second colon, so lift:phone:tel: yields the prefix tel: with its colon.
  // An empty prefix, as for fax, leaves the value as it is.
  DatabaseFixture f("SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_VALUE_PREFIX_0=:name:A\n"
                    "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_VALUE_PREFIX_1=lift:name:B\n"
                    "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_VALUE_PREFIX_2=lift:phone:tel:\n"
                    "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_VALUE_PREFIX_3=lift:fax:\n"
                    "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_VALUE_PREFIX_4=lift:web\n"
                    "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_VALUE_PREFIX_5=hut:info:i=\n"
                    "SHAPETREE/USE_CLASS_TO_SHAPETREE_MAPPING=1\n"
                    "SHAPETREE/CLASS_TO_SHAPETREE_0=LIFT:Lifts\n"
                    "SHAPETREE/CLASS_TO_SHAPETREE_1=hut:Huts\n");
  auto lift = f.database->addShape(1, "Lifts", "Chair", {{"NAME", "Chair"}, {"PHONE", "1"}, {"FAX", "2"}});
  auto hut = f.database->addShape(2, "Huts", "Alm", {{"NAME", "Alm"}, {"INFO", "open"}});
  auto other = f.database->addShape(3, "Trails", "Path", {{"NAME", "Path"}});
  // The class prefix replaces the default and is not added to it, hence BChair and not ABChair. It
  // is found although the tree mapping spells the class LIFT and the prefix entry spells it lift.
  EXPECT_EQ("BChair", lift->getName());
  EXPECT_EQ("tel:1", lift->getAttributeValue("phone"));
  EXPECT_EQ("2", lift->getAttributeValue("fax"));
  // The hut class has a prefix for info but none for name, so its name falls back to the default
  // A. The Trails shape below has no class at all and gets the same default.
  EXPECT_EQ("AAlm", hut->getName());
  EXPECT_EQ("i=open", hut->getAttributeValue("info"));
  EXPECT_EQ("APath", other->getName());
}

TEST(ShapeDatabaseConfigurationTest, ClassMappingsAndClasses) {
  // One class may list several path texts separated by commas, and the empty piece between two
  // commas does not spoil the rest. An entry lacking the class, the path text or the colon is
  // reported and gives no mapping.
  CapturedFixture f("SHAPETREE/USE_CLASS_TO_SHAPETREE_MAPPING=1\n"
                    "SHAPETREE/CLASS_TO_SHAPETREE_0=lift:Lifts,,Gondolas\n"
                    "SHAPETREE/CLASS_TO_SHAPETREE_1=:x\n"
                    "SHAPETREE/CLASS_TO_SHAPETREE_2=x:\n"
                    "SHAPETREE/CLASS_TO_SHAPETREE_3=nothing\n"
                    "SHAPETREE/CLASS_TO_SHAPETREE_4=chairlift:Chair\n");
  EXPECT_TRUE(f.logged("Invalid class to shapetree mapping: :x"));
  EXPECT_TRUE(f.logged("Invalid class to shapetree mapping: x:"));
  EXPECT_TRUE(f.logged("Invalid class to shapetree mapping: nothing"));
  EXPECT_TRUE(f.logged("Got mapping: lift to Gondolas"));
  EXPECT_FALSE(f.logged("Got mapping: lift to \n"));
  // This path contains Lifts and Chair, so it matches two classes at once. The second path matches
  // Gondolas despite its lower-case spelling, and the third matches nothing.
  f.db().addShape(1, "Area/Lifts/Chair", "Summit", {{"NAME", "Summit"}});
  f.db().addShape(2, "Area/gondolas", "Valley", {{"NAME", "Valley"}});
  f.db().addShape(3, "Slopes", "Blue", {{"NAME", "Blue"}});
  // Both match the first shape; the class first in byte order wins.
  EXPECT_EQ("chairlift", f.db().getClass(1));
  EXPECT_TRUE(f.db().belongsToClass(1, "lift"));
  EXPECT_TRUE(f.db().belongsToClass(1, "chairlift"));
  EXPECT_EQ("lift", f.db().getClass(2));
  // shapeobject is what getClass answers when no mapping matches. It is not a real membership, so
  // belongsToClass denies it for the same shape.
  EXPECT_EQ("shapeobject", f.db().getClass(3));
  EXPECT_FALSE(f.db().belongsToClass(3, "shapeobject"));
  EXPECT_FALSE(f.db().belongsToClass(3, "x"));
}

TEST(ShapeDatabaseConfigurationTest, SwitchOffLeavesClassMappingsUnread) {
  // The entry is well formed and would match the path, but USE_CLASS_TO_SHAPETREE_MAPPING is not
  // set, so the shape keeps the fallback class.
  DatabaseFixture f("SHAPETREE/CLASS_TO_SHAPETREE_0=lift:Lifts\n");
  f.database->addShape(1, "Lifts", "Chair", {{"NAME", "Chair"}});
  EXPECT_EQ("shapeobject", f.database->getClass(1));
}

TEST(ShapeDatabaseConfigurationTest, AttributeRemappingFirstEntryWins) {
  // An entry reads class:source:target, while the log line names the target before the source.
  // Empty pieces are dropped before counting: slope::LEN:len still has three parts and is
  // accepted, whereas slope:a:b:c has four and is rejected.
  CapturedFixture f("SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_REMAPPING_0=lift:SCHWIERIG:difficulty\n"
                    "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_REMAPPING_1=Lift:LEVEL:difficulty\n"
                    "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_REMAPPING_2=slope:length:length\n"
                    "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_REMAPPING_3=slope:a:b:c\n"
                    "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_REMAPPING_4=slope::LEN:len\n"
                    "SHAPETREE/USE_CLASS_TO_SHAPETREE_MAPPING=1\n"
                    "SHAPETREE/CLASS_TO_SHAPETREE_0=lift:Lifts\n"
                    "SHAPETREE/CLASS_TO_SHAPETREE_1=slope:Slopes\n");
  EXPECT_TRUE(f.logged("Malformed attribute declaration: wrong number of arguments in slope:a:b:c"));
  EXPECT_TRUE(f.logged("Got mapping for lift: difficulty => SCHWIERIG"));
  // The shape carries both possible sources for difficulty, which makes the choice visible:
  // SCHWIERIG from the earlier entry gives leicht, and the 3 from LEVEL must not replace it.
  auto lift = f.db().addShape(1, "Lifts", "Chair", {{"NAME", "Chair"}, {"SCHWIERIG", "leicht"}, {"LEVEL", "3"}});
  EXPECT_EQ("leicht", lift->getAttributeValue("difficulty"));
  auto slope = f.db().addShape(2, "Slopes", "Blue", {{"NAME", "Blue"}, {"LENGTH", "900"}, {"LEN", "5"}});
  // Mapping length to itself is harmless, and the value stays readable under its own name.
  EXPECT_EQ("900", slope->getAttributeValue("length"));
  EXPECT_EQ("5", slope->getAttributeValue("len")); // empty pieces do not count
}

TEST(ShapeDatabaseConfigurationTest, SearchableAttributesAndSearchCategories) {
  CapturedFixture f("SHAPE_DATABASE/SEARCHABLE_ATTRIBUTE_0=lift:type\n"
                    "SHAPE_DATABASE/SEARCHABLE_ATTRIBUTE_1=lift:capacity\n"
                    "SHAPE_DATABASE/SEARCHABLE_ATTRIBUTE_2=lift\n"
                    "SHAPE_DATABASE/CLASSES_IN_SEARCH_CATEGORY_0=Transport:lift,bus\n"
                    "SHAPE_DATABASE/CLASSES_IN_SEARCH_CATEGORY_1=Skiing:slope,lift\n"
                    "SHAPE_DATABASE/CLASSES_IN_SEARCH_CATEGORY_2=Broken\n");
  EXPECT_TRUE(f.logged("Malformed searchable attribute declaration: lift"));
  EXPECT_TRUE(f.logged("Marked lift::type as searchable attribute."));
  EXPECT_TRUE(f.logged("Invalid search category to class mapping: Broken"));
  // Attributes come back in the order of their entries, type before capacity, not alphabetically.
  // The entry without an attribute adds nothing.
  EXPECT_EQ((std::vector<std::string>{"type", "capacity"}), f.db().listSearchableClassAttributes("lift"));
  EXPECT_EQ(f.db().listSearchableClassAttributes("lift"), f.db().listClassAttributes("lift"));
  // Unlike the path matching, this lookup is case sensitive: Lift is a different key from lift and
  // gives an empty list.
  EXPECT_TRUE(f.db().listClassAttributes("Lift").empty());
  // The two category lists are ordered differently. All categories come sorted by name, so Skiing
  // leads, while the categories containing lift further down follow the configuration, so
  // Transport leads.
  EXPECT_EQ((std::vector<std::string>{"Skiing", "Transport"}), f.db().listSearchCategories());
  EXPECT_EQ((std::vector<std::string>{"lift", "bus"}), f.db().listClassesInCategory("Transport"));
  EXPECT_TRUE(f.db().listClassesInCategory("Unknown").empty());
  EXPECT_EQ((std::vector<std::string>{"Transport", "Skiing"}), f.db().listSearchCategoriesContainingClass("lift"));
  EXPECT_TRUE(f.db().listSearchCategoriesContainingClass("hut").empty());
}

TEST(ShapeDatabaseConfigurationTest, FieldTranslationsFollowTheLanguage) {
  // The translations may stand in braces or without them, and the language key may be upper case,
  // as in DE=Laenge. An opening brace without its closing one makes the entry malformed.
  CapturedFixture f("SHAPE_DATABASE/FIELD_NAME_TRANSLATION_0=NAME:{de=Bezeichnung,en=Title}\n"
                    "SHAPE_DATABASE/FIELD_NAME_TRANSLATION_1=LENGTH:DE=Laenge\n"
                    "SHAPE_DATABASE/FIELD_NAME_TRANSLATION_2=broken\n"
                    "SHAPE_DATABASE/FIELD_NAME_TRANSLATION_3=X:{de=a\n");
  EXPECT_TRUE(f.logged("Malformed attribute translation: broken"));
  EXPECT_TRUE(f.logged("Malformed associative array for translation: {de=a"));
  // Single bad entries are reported one by one and do not raise this general message as long as
  // others can be read. The empty configuration at the end of the test does raise it.
  EXPECT_FALSE(f.logged("Error parsing field translations."));
  // No language has been selected yet, so the German text shows that de is in effect at the start.
  // The attribute name is matched without regard to case.
  EXPECT_EQ("Bezeichnung", f.db().translateAttributeName("name"));
  EXPECT_EQ("Bezeichnung", f.db().translateAttributeName("NAME"));
  EXPECT_EQ("Laenge", f.db().translateAttributeName("length"));
  EXPECT_EQ("other", f.db().translateAttributeName("other"));
  ASSERT_TRUE(f.db().selectLanguage("en"));
  EXPECT_EQ("Title", f.db().translateAttributeName("Name"));
  ASSERT_TRUE(f.db().selectLanguage("it"));
  // NAME has texts for de and en only. With Italian selected there is no fallback to another
  // language; the attribute name itself comes back.
  EXPECT_EQ("name", f.db().translateAttributeName("name"));

  CapturedFixture empty("");
  EXPECT_TRUE(empty.logged("Error parsing field translations."));
}

TEST(ShapeDatabaseConfigurationTest, ClassNameTranslationsReadAtEveryCall) {
  CapturedFixture f("SHAPE_DATABASE/CLASS_NAME_TRANSLATION_0=lift:{en=Lift}\n"
                    "SHAPE_DATABASE/CLASS_NAME_TRANSLATION_1=lift:{de=Aufstieg,it=Impianto}\n"
                    "SHAPE_DATABASE/CLASS_NAME_TRANSLATION_2=:x\n"
                    "SHAPE_DATABASE/CLASS_NAME_TRANSLATION_3=slope:{de=a\n");
  std::string lift, slope, hut, laterHut;
  std::size_t invalid = 0, malformed = 0;
  {
    // The fixture's own capture ended with its constructor, so the messages of these calls need a
    // new one. The counts must be taken before this block closes; the variables outside carry the
    // results to the checks.
    testsupport::LogCapture log;
    // Each call walks the entries in order and stops at the first usable text. For lift, entry 0
    // has no German text and entry 1 answers, so the invalid entry 2 is never reached.
    lift = f.db().translateClassName("lift");
    slope = f.db().translateClassName("slope");
    hut = f.db().translateClassName("hut");
    // Changes the live configuration without rebuilding the database. The next call finds hut in
    // entry 0 and returns at once, so it adds no further report about entry 2.
    f.fixture->service.configuration->getConfiguration().setString("SHAPE_DATABASE/CLASS_NAME_TRANSLATION_0",
                                                                   "hut:{de=Huette}");
    laterHut = f.db().translateClassName("hut");
    invalid = log.count("Invalid class to translation mapping: :x");
    malformed = log.count("Malformed translation string for class slope: slope:{de=a");
  }
  EXPECT_EQ("Aufstieg", lift);
  EXPECT_EQ("slope", slope);
  EXPECT_EQ("hut", hut);
  EXPECT_EQ("Huette", laterHut);
  EXPECT_EQ(2u, invalid); // the calls that got past the first two entries
  // Both the slope call and the first hut call walk past the unclosed entry, but only the call for
  // its own class reports it.
  EXPECT_EQ(1u, malformed);
}

TEST(ShapeDatabaseConfigurationTest, PathPositionsParse) {
  const struct {
    const char* text;
    bool valid;
    int index;
    bool relative;
  } cases[] = {
      {"2", true, 2, false},   {"+1", true, 1, true},  {"-1", true, -1, true}, {"0", true, 0, false},
      {"+0", false, 0, true},  {"-0", false, 0, true}, {"", false, 0, false},  {"+", false, 0, false},
      {"-", false, 0, false},  {"-2x", true, -2, true}, {" 3", true, 3, false}, {"x", false, 0, false},
  };
  // A sign makes a position relative and a bare number makes it absolute. Relative zero is
  // refused, yet plain 0 is valid. Leading blanks and trailing text are tolerated: -2x reads as
  // -2.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ShapeTreePathPosition position;
    EXPECT_EQ(c.valid, position.parse(c.text));
    // A refused text is judged by the return value alone, so the index and relative columns of
    // those rows are not compared.
    if (c.valid) {
      EXPECT_EQ(c.index, position.index);
      EXPECT_EQ(c.relative, position.relative);
    }
  }
  ShapeTreePathPosition negative;
  // Fails only if the text is accepted while relative stays false: a negative index is meaningful
  // only when counted from the base path.
  EXPECT_FALSE(negative.parse("-5") && !negative.relative);
  ShapeTreePathPosition absoluteNegative;
  absoluteNegative.relative = false;
  EXPECT_TRUE(absoluteNegative.parse("+5"));
}

TEST(ShapeDatabaseConfigurationTest, PathPositionsPickComponents) {
  const std::string path = "/Area/Lifts/Chairlifts/Summit/Top";
  const std::string base = "/Area/Lifts/Chairlifts";
  const struct {
    const char* position;
    const char* value;
  } cases[] = {
      {"0", "Area"}, {"2", "Chairlifts"}, {"3", ""},  {"+1", "Summit"}, {"+2", "Top"},
      {"+3", ""},    {"-1", "Chairlifts"}, {"-2", "Lifts"}, {"-3", ""},
  };
  // Absolute positions count from zero and stay inside the base: 2 is Chairlifts, but 3 is empty
  // although the path goes on to Summit. Positive relative ones start just after the base, so +1
  // is Summit and +3 runs off the end. Negative ones start at the last base component, so -1 is
  // Chairlifts and -2 is Lifts, while -3 gives nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    ShapeTreePathPosition position;
    ASSERT_TRUE(position.parse(c.position));
    EXPECT_EQ(c.value, position.getAttributeValueFromPath(path, base));
  }
}

TEST(ShapeDatabaseConfigurationTest, AttributeMappingsSplit) {
  const struct {
    const char* entry;
    bool ok;
    const char* className;
    const char* attribute;
    const char* error;
  } cases[] = {
      {" lift : section :{de=Abschnitt}:+1", true, "lift", "section", nullptr},
      {"lift:section:{de=Abschnitt}:-1:ignored", true, "lift", "section", nullptr},
      {"lift:section:{de=Abschnitt}", false, "", "", "Invalid attribute to shapetree mapping: {de=Abschnitt}"},
      {":section:{de=A}:1", false, "", "", "Invalid attribute to shapetree mapping: :section:{de=A}:1"},
      {"lift:section:{de=A}:", false, "", "", "Invalid attribute to shapetree mapping: {de=A}:"},
      {"lift:section:nothing:1", false, "", "", "Could not parse attribute name translations: nothing"},
      {"lift:section:{de=A}:+0", false, "", "", "Invalid tree path position specified: +0"},
  };
  // An entry reads class:attribute:translations:position. Blanks around the names are trimmed and
  // a fifth piece is ignored. When the position is missing, the message quotes only what is left
  // after class and attribute; when the class is missing, it quotes the whole entry.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    std::string className, attribute;
    std::map<std::string, std::string> translations;
    ShapeTreePathPosition position;
    bool ok = false;
    std::size_t lines = 0;
    {
      testsupport::LogCapture log;
      ok = splitAttributeMapping(c.entry, className, attribute, translations, position);
      // The number has two meanings. For a row with an expected error it counts that message,
      // which must appear exactly once; for a good row it counts all error lines, which must be
      // none.
      lines = c.error ? log.count(c.error) : log.errLines().size();
    }
    EXPECT_EQ(c.ok, ok);
    if (c.ok) {
      EXPECT_EQ(c.className, className);
      EXPECT_EQ(c.attribute, attribute);
      // Indexing the map inserts an empty string for a missing key, so an absent translation shows
      // up as a failed comparison and not as an exception.
      EXPECT_EQ("Abschnitt", translations["de"]);
      EXPECT_EQ(0u, lines);
    } else {
      EXPECT_EQ(1u, lines);
    }
  }
}

TEST(ShapeDatabaseConfigurationTest, ClassDetectionFindsTheBasePath) {
  // A class matches when a path component contains its text, in any case. The area class comes
  // before lift in byte order, so it wins for the first path even though Lifts occurs there too.
  DatabaseFixture f("SHAPETREE/USE_CLASS_TO_SHAPETREE_MAPPING=1\n"
                    "SHAPETREE/CLASS_TO_SHAPETREE_0=lift:Lifts\n"
                    "SHAPETREE/CLASS_TO_SHAPETREE_1=area:Area\n");
  const struct {
    const char* path;
    bool found;
    const char* className;
    const char* base;
  } cases[] = {
      {"Area/Lifts/Chairlifts/Summit", true, "area", "Area"},
      {"Top/Lifts/Chairlifts/Summit", true, "lift", "Top/Lifts/Chairlifts"},
      {"Top/LIFTS", true, "lift", "Top/LIFTS"},
      {"Top/Slopes", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string className, base;
    // The base runs up to the last matching component: in Top/Lifts/Chairlifts/Summit both middle
    // parts contain lifts, so it ends at Chairlifts. The base keeps the spelling of the path, as
    // in Top/LIFTS.
    EXPECT_EQ(c.found, f.database->vocabulary().detectClassFromPath(c.path, className, base));
    if (c.found) {
      EXPECT_EQ(c.className, className);
      EXPECT_EQ(c.base, base);
    }
  }
}

TEST(ShapeDatabaseConfigurationTest, TreePathsGiveAttributeValues) {
  // Class and attribute mapping have separate switches, and both are on here: the class match
  // supplies the base path from which the attribute positions are counted.
  CapturedFixture f("SHAPETREE/USE_CLASS_TO_SHAPETREE_MAPPING=1\n"
                    "SHAPETREE/USE_ATTRIBUTE_TO_SHAPETREE_MAPPING=1\n"
                    "SHAPETREE/CLASS_TO_SHAPETREE_0=lift:Lifts\n"
                    "SHAPETREE/ATTRIBUTE_TO_SHAPETREE_0=lift:section:{de=Abschnitt,en=Section}:+1\n"
                    "SHAPETREE/ATTRIBUTE_TO_SHAPETREE_1=lift:kind:{de=Art}:-1\n"
                    "SHAPETREE/ATTRIBUTE_TO_SHAPETREE_2=lift:far:{de=Weit}:+5\n"
                    "SHAPETREE/ATTRIBUTE_TO_SHAPETREE_3=lift:bad:{de=x}:+0\n");
  EXPECT_TRUE(f.logged("Invalid attribute to shapetree mapping: lift:bad:{de=x}:+0"));
  EXPECT_TRUE(f.logged("Got mapping for : lift: section"));
  // Attributes mapped from the tree become searchable without a SEARCHABLE_ATTRIBUTE entry, in
  // configuration order. The rejected bad entry is absent.
  EXPECT_EQ((std::vector<std::string>{"section", "kind", "far"}), f.db().listSearchableClassAttributes("lift"));
  auto chair = f.db().addShape(1, "Area/Chairlifts/North", "Summit", {{"NAME", "Summit"}});
  auto drag = f.db().addShape(2, "Slopes/Blue", "Run", {{"NAME", "Run"}});
  // Run after both shapes are in the database. For the first, the base is Area/Chairlifts, so +1
  // gives North and -1 gives Chairlifts.
  ASSERT_TRUE(f.db().extractAttributeValuesFromShapetree());
  EXPECT_EQ("North", chair->getAttributeValue("section"));
  EXPECT_EQ("Chairlifts", chair->getAttributeValue("kind"));
  // Position +5 lies beyond the end of the path. The attribute is still set, with an empty value,
  // so presence alone does not tell that a component was found.
  EXPECT_TRUE(chair->hasAttribute("far"));
  EXPECT_EQ("", chair->getAttributeValue("far"));
  // This path matches no class, so there is no base to count from and the shape gains no
  // attribute.
  EXPECT_FALSE(drag->hasAttribute("section"));
}
