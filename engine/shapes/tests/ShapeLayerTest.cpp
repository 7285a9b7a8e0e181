/*
 * Builds shape layers from configuration text over a fake category tree and checks what they
 * contain and switch. Calls for categories end up in the journal of the fake database, calls for
 * single renderables in that of the recording renderer, so a test compares effects together with
 * their order. Constructing the layers already reads the mappings and applies the initial states.
 * Categories and settings therefore have to be in place before make(), and tests about later calls
 * empty the database journal first. Language changes come in through the shared language object or
 * by a direct call.
 */
#include "engine/shapes/layers/ShapeTreeShapeLayer.h"
#include "engine/shapes/layers/ShapeTreeShapeLayerProvider.h"

#include "engine/foundation/framework/SubsystemProviderRegistry.h"
#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"
#include "tests/support/FakeShapeDatabase.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using fakeshapes::FakeShapeDatabase;
using Strings = std::vector<std::string>;
using RenderableIds = std::vector<ShapeRenderableID>;

// Records "enable <id>" and "disable <id>" of renderables.
class RecordingRenderer : public shapedbtest::PlainRenderer {
public:
  bool enableShapeRenderable(ShapeRenderableID id) override {
    journal.push_back("enable " + std::to_string(id));
    return true;
  }
  void disableShapeRenderable(ShapeRenderableID id) override { journal.push_back("disable " + std::to_string(id)); }
  Strings journal;
};

struct Fixture {
  // Ski is not a category of its own in the default tree, just Ski/Blue, so the pattern "Ski" used
  // by several tests selects that one. No layers exist until make() is called, which leaves a test
  // time to fill the database.
  explicit Fixture(const std::string& settings, Strings categories = {"Lifts", "Lifts/Chair", "Huts", "Ski/Blue"},
                   const std::string& language = "de")
      : service(settings), languages(shapedbtest::languages(language)) {
    database->categories = std::move(categories);
    database->currentLanguage = language;
  }

  // A further call replaces the layers, so the reference is good until the next make() or a reset.
  ShapeTreeShapeLayer& make() {
    layers = std::make_unique<ShapeTreeShapeLayer>(service.configuration, database, languages, renderer);
    return *layers;
  }
  // The database journal from now on.
  Strings takeJournal() {
    Strings journal;
    // Swapping with an empty list hands out the entries and clears the journal in one step, so two
    // calls never return the same entry.
    journal.swap(database->journal);
    return journal;
  }

  shapedbtest::ConfiguredService service;
  std::shared_ptr<InternationalizationAPI> languages;
  std::shared_ptr<FakeShapeDatabase> database = std::make_shared<FakeShapeDatabase>();
  std::shared_ptr<RecordingRenderer> renderer = std::make_shared<RecordingRenderer>();
  // Declared last and therefore destroyed first, while the service, languages, database and
  // renderer it was built on are still held.
  std::unique_ptr<ShapeTreeShapeLayer> layers;
};

// mapping({"Lifts:L"}) gives SHAPETREE_SHAPELAYER/SHAPETREE_TO_LAYER_DE_0=Lifts:L. Numbering
// starts at 0 in every call, so two calls joined in one configuration need different languages or
// their keys collide.
std::string mapping(const Strings& items, const std::string& language = "DE") {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i)
    text += "SHAPETREE_SHAPELAYER/SHAPETREE_TO_LAYER_" + language + "_" + std::to_string(i) + "=" + items[i] + "\n";
  return text;
}

// The same numbering for any other key of the section: "LAYER_DEPENDENCIES" with "C:A" becomes
// LAYER_DEPENDENCIES_DE_0=C:A.
std::string list(const std::string& key, const Strings& items, const std::string& language = "DE") {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i)
    text += "SHAPETREE_SHAPELAYER/" + key + "_" + language + "_" + std::to_string(i) + "=" + items[i] + "\n";
  return text;
}

} // namespace

TEST(ShapeLayerTest, PatternsSelectCategoryPaths) {
  struct Case {
    const char* name;
    Strings categories;
    std::string item;
    Strings paths;
  };
  // A pattern may match anywhere in a name: "ts" finds both Huts and Lifts, and Huts is not taken
  // twice. "B,A" first collects A/xB and B and then adds A, without removing A/xB below it.
  // Ski/Blue2/Night is compared with Ski/Blue first, which begins the same text but is no parent,
  // and so it is taken although Ski/Blue2 is already there.
  const Case cases[] = {
      {"deeper categories lie below", {"Lifts", "Lifts/Chair", "Lifts/Chair/Fast", "Huts"}, "Lifts:L", {"Lifts"}},
      {"only the first prefix decides",
       {"Ski/Blue", "Ski/Blue2", "Ski/Blue2/Night"},
       "Blue:L",
       {"Ski/Blue", "Ski/Blue2", "Ski/Blue2/Night"}},
      {"two patterns, one category", {"Lifts", "Huts"}, "Huts,ts:L", {"Huts", "Lifts"}},
      {"each pattern over the whole tree in turn", {"A", "A/xB", "B"}, "B,A:L", {"A/xB", "B", "A"}},
      {"case-sensitive", {"Lifts"}, "lifts:L", {}},
      {"doubled colon counts as one", {"Huts"}, "Huts::L", {"Huts"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fixture(mapping({c.item}), c.categories);
    ShapeTreeShapeLayer::Layers layers;
    // Fills the list passed in, so the paths can be compared directly without going through the
    // layers set up at construction.
    ASSERT_TRUE(fixture.make().createLayerToShapetreeMappings("de", layers));
    ASSERT_EQ(1u, layers.size());
    EXPECT_EQ("L", layers[0].name);
    EXPECT_EQ(c.paths, layers[0].paths);
    EXPECT_TRUE(layers[0].switchable);
  }
}

// A pattern that occurs in the names of many places of a group it does not
// name takes each place: in the tree's order, once each, the places below
// one of them left out.
TEST(ShapeLayerTest, APatternInManyPlaceNamesTakesEachPlace) {
  Strings categories{"Shelters"};
  Strings expected;
  for (int i = 0; i < 20000; ++i) {
    // Of one width: no name is the start of another's.
    const std::string number = std::to_string(100000 + i);
    categories.push_back("Shelters/Hut " + number);
    expected.push_back(categories.back());
    // The room also contains the pattern, but its parent was taken just before, so it is not
    // expected. Of the 40001 categories 20000 remain.
    categories.push_back("Shelters/Hut " + number + "/Hut room");
  }
  Fixture fixture(mapping({"Hut:L"}), categories);
  ShapeTreeShapeLayer::Layers layers;
  ASSERT_TRUE(fixture.make().createLayerToShapetreeMappings("de", layers));
  ASSERT_EQ(1u, layers.size());
  EXPECT_EQ(expected, layers[0].paths);
}

TEST(ShapeLayerTest, MalformedMappingItemsAreSkipped) {
  Fixture fixture(mapping({"Huts", "Lifts:Lifts", "a:b:c", "Huts:Huts"}));
  // The capture has to start before make(), because the mappings are read during construction.
  testsupport::LogCapture log;
  ShapeTreeShapeLayer& layers = fixture.make();
  // An item needs a single colon between patterns and layer name. "Huts" has none and "a:b:c" has
  // two: both are logged and skipped, and the items around them keep their order.
  EXPECT_EQ((Strings{"Lifts", "Huts"}), layers.listShapeLayers());
  EXPECT_EQ(2u, log.count("Invalid syntax for shapetree to layer mapping: "));
}

TEST(ShapeLayerTest, ConstructionAppliesTheInitialStates) {
  Fixture fixture(mapping({"Lifts:Lifts", "Huts,Ski:Other", "Lifts:Lifts"}) +
                  "SHAPETREE_SHAPELAYER/ENABLE_LAYERS_DE=Lifts,Nothing\n" +
                  list("LAYER_TO_BUTTON_ICON", {"Lifts:lift.png", "Other:other.png", "Lifts:chair.png", "Lift:x"}));
  ShapeTreeShapeLayer& layers = fixture.make();
  // The layers are applied in the order of their items, path by path. Lifts is defined twice and
  // so enabled twice, while Other is not in ENABLE_LAYERS and has both its paths disabled. The
  // unknown name Nothing leaves no trace.
  EXPECT_EQ((Strings{"enable Lifts", "disable Huts", "disable Ski/Blue", "enable Lifts"}), fixture.takeJournal());
  EXPECT_TRUE(layers.isRenderingEnabled("Lifts"));
  EXPECT_FALSE(layers.isRenderingEnabled("Other"));
  EXPECT_FALSE(layers.isRenderingEnabled("Unknown"));
  EXPECT_TRUE(layers.isRenderingSwitchable("Other"));
  EXPECT_FALSE(layers.isRenderingSwitchable("Unknown"));
  // Of two icons for one layer the later wins. Button icon and layer icon are separate: setting
  // the first leaves the second empty.
  EXPECT_EQ("chair.png", layers.getShapeLayerButtonIcon("Lifts"));
  EXPECT_EQ("other.png", layers.getShapeLayerButtonIcon("Other"));
  EXPECT_EQ("", layers.getShapeLayerIcon("Lifts"));
  // A name defined twice is also listed twice. Callers must not take the list for a set.
  EXPECT_EQ((Strings{"Lifts", "Other", "Lifts"}), layers.listShapeLayers());
}

TEST(ShapeLayerTest, EnablingSwitchesExclusionsThenDependenciesThenTheLayer) {
  Fixture fixture(mapping({"Lifts:A", "Huts:B", "Ski:C", "Chair:D"}) +
                  list("LAYER_DEPENDENCIES", {" A : B, +C ,-D", "B:", "C:A", "noColon"}));
  ShapeTreeShapeLayer& layers = fixture.make();
  fixture.takeJournal();
  layers.enableShapeRendering("A");
  // C depends on A again: the chain stops there.
  EXPECT_EQ((Strings{"disable Lifts/Chair", "enable Huts", "enable Ski/Blue", "enable Lifts"}), fixture.takeJournal());
  EXPECT_TRUE(layers.isRenderingEnabled("A"));
  EXPECT_TRUE(layers.isRenderingEnabled("C"));
  EXPECT_FALSE(layers.isRenderingEnabled("D"));

  // Disabling does not follow the dependencies: B stays enabled, and D, which enabling A had
  // switched off, is not brought back.
  layers.disableShapeRendering("A");
  EXPECT_EQ((Strings{"disable Lifts"}), fixture.takeJournal());
  EXPECT_TRUE(layers.isRenderingEnabled("B"));

  // Unknown names are ignored without a call to the database.
  layers.enableShapeRendering("Unknown");
  layers.disableShapeRendering("Unknown");
  EXPECT_EQ(Strings(), fixture.takeJournal());
}

TEST(ShapeLayerTest, LanguageChangesReturnToTheInitialStates) {
  Fixture fixture(mapping({"Lifts:Lifts"}) + mapping({"Huts:Hütten"}, "EN") +
                  "SHAPETREE_SHAPELAYER/ENABLE_LAYERS_DE=Lifts\n" +
                  list("KEY_TO_LAYER", {" l : Lifts ", "l:Other", "broken"}) + list("KEY_TO_LAYER", {"h:Hütten"}, "EN"));
  ShapeTreeShapeLayer& layers = fixture.make();
  // The later of two entries for a key wins, even though no layer called Other exists here. The
  // answer is thus not checked against the layers.
  EXPECT_EQ("Other", layers.mapKeyToShapeLayer("l"));
  // A change made by hand. It must not survive the way to English and back, which ends with Lifts
  // enabled again as configured.
  layers.disableShapeRendering("Lifts");
  fixture.takeJournal();

  fixture.languages->selectLanguage("en");
  // The database reads its categories in the new language, then returns to
  // the one it had.
  EXPECT_EQ((Strings{"select en", "select de", "disable Huts"}), fixture.takeJournal());
  EXPECT_EQ((Strings{"Hütten"}), layers.listShapeLayers());
  EXPECT_EQ("Hütten", layers.mapKeyToShapeLayer("h"));
  EXPECT_EQ("", layers.mapKeyToShapeLayer("l"));

  fixture.languages->selectLanguage("de");
  // The database was put back to "de" after the English layers were read, so there is no language
  // to select this time and the journal holds the layer state alone.
  EXPECT_EQ((Strings{"enable Lifts"}), fixture.takeJournal());
  EXPECT_TRUE(layers.isRenderingEnabled("Lifts"));

  // Already applied: nothing, even after the configuration changed.
  fixture.service.configuration->getConfiguration().setString("SHAPETREE_SHAPELAYER/SHAPETREE_TO_LAYER_DE_0",
                                                              "Huts:Huts");
  layers.onLanguageChange("de");
  EXPECT_EQ(Strings(), fixture.takeJournal());
  // Reads the configuration again whatever language is applied, which is the way to pick up
  // changed settings without a language change.
  layers.recreateLayerToShapetreeMappings();
  EXPECT_EQ((Strings{"Huts"}), layers.listShapeLayers());
}

TEST(ShapeLayerTest, UnsupportedLanguagesKeepTheOldLayers) {
  struct Case {
    const char* language;
    Strings journal;
    Strings messages;
  };
  // For "it" the database follows, but the configuration defines no layers, so the database is
  // sent back to "de" and two messages appear. For "fr" it ends with the database's own selection:
  // nothing has to be undone and one message is enough.
  const Case cases[] = {
      {"it", {"select it", "select de"},
       {"No layer definitions for language it", "Language it not supported by ShapeTreeShapeLayer."}},
      {"fr", {"select fr"}, {"Language fr not supported by ShapeTreeShapeLayer."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    Fixture fixture(mapping({"Lifts:Lifts"}));
    ShapeTreeShapeLayer& layers = fixture.make();
    fixture.takeJournal();
    testsupport::LogCapture log;
    layers.onLanguageChange(c.language);
    EXPECT_EQ(c.journal, fixture.takeJournal());
    for (const std::string& message : c.messages)
      EXPECT_EQ(1u, log.count(message)) << log.err();
    EXPECT_EQ("de", fixture.database->getCurrentLanguageID());
    EXPECT_EQ((Strings{"Lifts"}), layers.listShapeLayers());
  }
}

TEST(ShapeLayerTest, RunTimeLayersHoldRenderables) {
  Fixture fixture(mapping({"Lifts:Lifts"}));
  ShapeTreeShapeLayer& layers = fixture.make();
  // Run-time layers share their names with the configured ones, so a name already in use is
  // refused and the existing layer stays.
  EXPECT_FALSE(layers.createShapeLayer("Lifts", "x.png", true));
  EXPECT_TRUE(layers.createShapeLayer("Marks", "mark.png", false));
  EXPECT_FALSE(layers.createShapeLayer("Marks", "mark.png", true));
  EXPECT_TRUE(layers.addShapeRenderableToLayer(7, "Marks"));
  EXPECT_FALSE(layers.addShapeRenderableToLayer(7, "Marks"));
  EXPECT_TRUE(layers.addShapeRenderableToLayer(3, "Marks"));
  EXPECT_FALSE(layers.addShapeRenderableToLayer(3, "Nothing"));
  // The identifiers come back in ascending order, although 7 was added before 3.
  EXPECT_EQ((RenderableIds{3, 7}), layers.listShapeRenderablesInLayer("Marks"));
  EXPECT_EQ(2u, layers.getShapeCount("Marks"));
  EXPECT_EQ("mark.png", layers.getShapeLayerIcon("Marks"));
  EXPECT_EQ("", layers.getShapeLayerButtonIcon("Marks"));
  EXPECT_FALSE(layers.isRenderingSwitchable("Marks"));
  EXPECT_TRUE(layers.isRenderingEnabled("Marks"));
  EXPECT_EQ((Strings{"Lifts", "Marks"}), layers.listShapeLayers());
  // Creating an enabled layer and adding renderables to it does not touch the renderer. Only
  // switching does.
  EXPECT_TRUE(fixture.renderer->journal.empty());

  // Not switchable does not block these calls: the layer still passes them on for each of its
  // renderables.
  layers.disableShapeRendering("Marks");
  layers.enableShapeRendering("Marks");
  EXPECT_EQ((Strings{"disable 3", "disable 7", "enable 3", "enable 7"}), fixture.renderer->journal);

  EXPECT_FALSE(layers.removeShapeRenderableFromLayer(9, "Marks"));
  EXPECT_TRUE(layers.removeShapeRenderableFromLayer(7, "Marks"));
  // Layers from the configuration cannot be deleted at run time, and a run-time layer can be
  // deleted once.
  EXPECT_FALSE(layers.deleteShapeLayer("Lifts"));
  EXPECT_TRUE(layers.deleteShapeLayer("Marks"));
  EXPECT_FALSE(layers.deleteShapeLayer("Marks"));
  EXPECT_EQ((Strings{"Lifts"}), layers.listShapeLayers());
}

TEST(ShapeLayerTest, ContentsAndCategorySwitchingGoThroughTheDatabase) {
  Fixture fixture(mapping({"Lifts:Lifts", "Huts:Huts", "Ski:Lifts"}));
  // Contents are found in steps: the layer's paths give renderables, a renderable its shape, and
  // the shape its class. Renderable 21, for example, belongs to shape 3, a hut.
  fixture.database->renderablesOfPath = {{"Lifts", {11, 12}}, {"Huts", {21}}, {"Ski/Blue", {31}}};
  fixture.database->shapeOfRenderable = {{11, 1}, {12, 2}, {21, 3}, {31, 4}};
  fixture.database->addShape(1, "lift", {});
  fixture.database->addShape(2, "lift", {});
  fixture.database->addShape(3, "hut", {});
  fixture.database->addShape(4, "slope", {});
  fixture.database->classesOfCategory = {{"Food", {"hut", "restaurant"}}, {"Winter", {"slope", "hut"}}};
  ShapeTreeShapeLayer& layers = fixture.make();
  layers.createShapeLayer("Marks", "", true);
  // 21 now lies in two layers, once through the path Huts and once directly.
  layers.addShapeRenderableToLayer(21, "Marks");

  // Both definitions of Lifts count as one layer here: 11 and 12 come from the path Lifts, 31 from
  // Ski/Blue.
  EXPECT_EQ((RenderableIds{11, 12, 31}), layers.listShapeRenderablesInLayer("Lifts"));
  EXPECT_EQ(3u, layers.getShapeCount("Lifts"));
  EXPECT_EQ(0u, layers.getShapeCount("Unknown"));
  EXPECT_EQ((Strings{"Huts", "Marks"}), layers.listShapeLayersContainingShapeFromCategory("Food"));
  // The order is that of the layers, not of the classes asked for. Lifts is named twice because it
  // is defined twice, and it qualifies through slope 31.
  EXPECT_EQ((Strings{"Lifts", "Huts", "Lifts", "Marks"}),
            layers.listShapeLayersContainingShapeFromClassList({"slope", "hut"}));

  fixture.takeJournal();
  // Food stands for huts and restaurants and so reaches Huts and Marks. The first is switched by
  // path in the database, the second by renderable in the renderer.
  layers.enableShapeCategoryRendering("Food");
  EXPECT_EQ((Strings{"enable Huts"}), fixture.takeJournal());
  EXPECT_EQ((Strings{"enable 21"}), fixture.renderer->journal);
  layers.disableShapeCategoryRendering("Food");
  EXPECT_EQ((Strings{"disable Huts"}), fixture.takeJournal());
}

TEST(ShapeLayerTest, LanguageChangesAfterTheServiceIsGoneReachNothing) {
  Fixture fixture(mapping({"Lifts:Lifts"}) + mapping({"Huts:Huts"}, "EN"));
  fixture.make();
  fixture.layers.reset();
  // Clears what construction recorded, so that any entry found below could only come from a
  // reaction to the language change.
  fixture.takeJournal();
  fixture.languages->selectLanguage("en");
  EXPECT_EQ(Strings(), fixture.takeJournal());
}

TEST(ShapeLayerTest, ProviderRegistersOnceWithItsDependencies) {
  // The registry is shared by the whole process, so registering has to tolerate repetition: two
  // calls must leave one provider of this name.
  registerShapeLayerAPIProviders();
  registerShapeLayerAPIProviders();
  std::vector<SubsystemProvider*> found;
  for (SubsystemProvider* p : SubsystemProvider::globalRegistry().listProviders())
    if (p->getSubsystemName() == "ShapeLayerAPI")
      found.push_back(p);
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ("vanilla", found[0]->getSubsystemFlavor());
  EXPECT_EQ((Strings{"ConfigurationAPI", "ShapeDatabaseAPI", "InternationalizationAPI", "KorvaneRendererAPI"}),
            found[0]->getDependencies());
}
