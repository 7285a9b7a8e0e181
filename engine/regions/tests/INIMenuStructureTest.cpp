// The menus read from the MENU_STRUCTURE sections: list fitting and
// consistency, translations, landscape, submenus and quick links, and the
// language switch.

#include "engine/regions/INIMenuStructure.h"
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemProvider.h"
#include "engine/regions/tests/RegionsTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Providers.h"

#include <gtest/gtest.h>

#include <stdexcept>

using regionstest::ConfiguredFolders;

namespace {

// Keeps the configuration folders and the language service together with the structures built from
// them. The language service handed to each structure is the one the test holds, so selecting a
// language through `languages` after make() also reaches a structure that already exists.
struct Menus {
  explicit Menus(const std::string& settings) : folders(settings), languages(regionstest::germanEnglishItalian()) {}
  // The menus are read in the constructor, so a bad definition throws out of this call. The
  // failure tests rely on that, and the tests that check messages from reading must capture the
  // log before calling it.
  std::unique_ptr<INIMenuStructure> make() {
    return std::make_unique<INIMenuStructure>(folders.configuration, languages);
  }
  ConfiguredFolders folders;
  std::shared_ptr<InternationalizationAPI> languages;
};

// Flattens a listing to its labels in entry order, so one comparison checks the number, the order
// and the language of the entries.
std::vector<std::string> labels(const MenuListing& listing) {
  std::vector<std::string> out;
  for (const MenuEntry& entry : listing.getMenuEntries())
    out.push_back(entry.getLabel());
  return out;
}

// Three labels, three link types and three link targets, the lists that have to agree in length.
// Icons, images and types are left out so that a test can append its own. Appended keys still
// belong to MENU_STRUCTURE until the added text opens another section.
const std::string kThreeEntries = "[MENU_STRUCTURE]\n"
                                  "MENU_ENTRY_LABEL_0=One\nMENU_ENTRY_LABEL_1=Two\nMENU_ENTRY_LABEL_2=Three\n"
                                  "MENU_ENTRY_LINK_TYPE_0=page\nMENU_ENTRY_LINK_TYPE_1=page\n"
                                  "MENU_ENTRY_LINK_TYPE_2=url\n"
                                  "MENU_ENTRY_LINK_DATA_0=a.qml\nMENU_ENTRY_LINK_DATA_1=b.qml\n"
                                  "MENU_ENTRY_LINK_DATA_2=http://x\n";

} // namespace

// Empty settings are a valid configuration: construction succeeds and both orientations give empty
// listings, whichever language is selected.
TEST(INIMenuStructure, NoDefinitionsGiveEmptyMenusInEveryLanguage) {
  Menus menus("");
  auto structure = menus.make();
  for (const char* language : {"de", "en", "it"}) {
    menus.languages->selectLanguage(language);
    EXPECT_EQ(structure->getMainMenu(false).getMenuEntryCount(), 0u) << language;
    EXPECT_EQ(structure->getMainMenu(true).getMenuEntryCount(), 0u) << language;
  }
  EXPECT_FALSE(structure->hasQuickLinkMenu("any"));
  // Capturing starts only now, so the counts below belong to the two lookups that follow. Both
  // return an empty listing and log a message instead of throwing.
  testsupport::LogCapture log;
  EXPECT_EQ(structure->getSubMenu("none").getMenuEntryCount(), 0u);
  EXPECT_EQ(structure->getQuickLinkMenu("key").getMenuEntryCount(), 0u);
  EXPECT_EQ(log.count("No submenu definition for none"), 1u);
  EXPECT_EQ(log.count("No quicklink menu definition for key ()"), 1u);
}

TEST(INIMenuStructure, MissingIconsAndTypesAreFilled) {
  // The lists appended here deliberately miss the length of three. The single image, sublabel and
  // maximum column go to entry 0 and leave the other two at their empty values, while the five
  // minimum rows lose their last two, 4 and 5, because the labels fix the number of entries.
  Menus menus(kThreeEntries + "MENU_ENTRY_IMAGE=pic.png\nMENU_ENTRY_MIN_ROW_0=1\nMENU_ENTRY_MIN_ROW_1=2\n"
                              "MENU_ENTRY_MIN_ROW_2=3\nMENU_ENTRY_MIN_ROW_3=4\nMENU_ENTRY_MIN_ROW_4=5\n"
                              "MENU_ENTRY_MAX_COL_0=9\nMENU_ENTRY_SUBLABEL_0=sub\n");
  auto structure = menus.make();
  const MenuListing& main = structure->getMainMenu(false);
  ASSERT_EQ(main.getMenuEntryCount(), 3u);
  const struct {
    const char* label;
    const char* sublabel;
    const char* image;
    const char* linkType;
    const char* linkData;
    unsigned minRow;
    unsigned maxColumn;
  } expected[] = {
      {"One", "sub", "pic.png", "page", "a.qml", 1, 9},
      {"Two", "", "", "page", "b.qml", 2, 0},
      {"Three", "", "", "url", "http://x", 3, 0},
  };
  for (unsigned i = 0; i < 3; ++i) {
    const MenuEntry& entry = main.getMenuEntry(i);
    EXPECT_EQ(entry.getLabel(), expected[i].label);
    EXPECT_EQ(entry.getSublabel(), expected[i].sublabel);
    // No icon, maximum row or type is configured at all. Icon and row stay empty and 0, but the
    // type becomes AX_Button, so a wholly missing type list is accepted.
    EXPECT_EQ(entry.getIcon(), "");
    EXPECT_EQ(entry.getImage(), expected[i].image);
    EXPECT_EQ(entry.getLinkType(), expected[i].linkType);
    EXPECT_EQ(entry.getLinkData(), expected[i].linkData);
    EXPECT_EQ(entry.getMinRow(), expected[i].minRow);
    EXPECT_EQ(entry.getMaxRow(), 0u);
    EXPECT_EQ(entry.getMaxColumn(), expected[i].maxColumn);
    EXPECT_EQ(entry.getType(), "AX_Button");
  }
}

TEST(INIMenuStructure, InconsistentMainDefinitionFailsConstruction) {
  // Each addition breaks one length against the three labels: two types, one icon, or a fourth
  // link type. Types and icons may be missing altogether, as the previous test shows, but a partly
  // filled list is rejected.
  const char* extras[] = {
      "MENU_ENTRY_TYPE_0=AX_Button\nMENU_ENTRY_TYPE_1=AX_Button\n",
      "MENU_ENTRY_ICON_0=a.png\n",
      "MENU_ENTRY_LINK_TYPE_3=page\n",
  };
  for (const char* extra : extras) {
    Menus menus(kThreeEntries + extra);
    // A new capture for each case keeps the count of one from including the messages of earlier
    // cases.
    testsupport::LogCapture log;
    try {
      menus.make();
      // Reached only when construction succeeds. The text of the case is printed so that the
      // accepted definition can be identified.
      ADD_FAILURE() << extra;
    } catch (const std::runtime_error& e) {
      // The exception carries only a general text; the reason, differing array sizes, is found in
      // the log.
      EXPECT_EQ(std::string(e.what()), "Failed to initialize MenuStructure from INI.");
    }
    EXPECT_EQ(log.count("Inconsistent INI file specification - array sizes of MENU_STRUCTURE arrays differ."), 1u);
  }
}

TEST(INIMenuStructure, TextsFollowTheLanguage) {
  // Three ways to write a text: a braced list of translations, a plain text, and a single
  // translation without braces. Link data can be translated as well, and entry 1 has no English
  // target.
  Menus menus("[MENU_STRUCTURE]\nMENU_ENTRY_LABEL_0={de=Hallo,en=Hello}\nMENU_ENTRY_LABEL_1=Plain\n"
              "MENU_ENTRY_LABEL_2=en=Only English\n"
              "MENU_ENTRY_LINK_TYPE_0=t\nMENU_ENTRY_LINK_TYPE_1=t\nMENU_ENTRY_LINK_TYPE_2=t\n"
              "MENU_ENTRY_LINK_DATA_0=d\nMENU_ENTRY_LINK_DATA_1={de=x.de,it=x.it}\nMENU_ENTRY_LINK_DATA_2=d\n");
  auto structure = menus.make();
  using Texts = std::vector<std::string>;
  const struct {
    const char* language;
    Texts labels;
    const char* link;
  } cases[] = {
      {"de", {"Hallo", "Plain", "Only English"}, "x.de"},
      {"en", {"Hello", "Plain", "Only English"}, "x.de"},
      {"it", {"Hallo", "Plain", "Only English"}, "x.it"},
  };
  // One structure serves all cases, and their order matters. Italian follows English, yet label 0
  // becomes Hallo, so a missing translation falls back to the German text and not to the one shown
  // before. The link target falls back the same way: English gets x.de. Label 2 has nothing but
  // English and shows it everywhere.
  for (const auto& c : cases) {
    // The structure is not told directly; the next getMainMenu already has to return the texts of
    // the new language.
    menus.languages->selectLanguage(c.language);
    EXPECT_EQ(labels(structure->getMainMenu(false)), c.labels) << c.language;
    EXPECT_EQ(structure->getMainMenu(false).getMenuEntry(1).getLinkData(), c.link) << c.language;
  }
}

TEST(INIMenuStructure, UnsupportedLanguageKeepsTheCurrentOne) {
  Menus menus("[MENU_STRUCTURE]\nMENU_ENTRY_LABEL={de=Hallo,en=Hello}\nMENU_ENTRY_LINK_TYPE=t\n"
              "MENU_ENTRY_LINK_DATA=d\n");
  auto structure = menus.make();
  // English is chosen first because German is the fallback. If the rejected switch reset the
  // language, the label would read Hallo instead of Hello.
  menus.languages->selectLanguage("en");
  testsupport::LogCapture log;
  // Calls the handler directly, without going through the language service, so the structure
  // itself has to turn down the unknown language.
  structure->onLanguageChange("fr");
  EXPECT_EQ(log.count("Language fr not supported by MenuStructureAPI."), 1u);
  EXPECT_EQ(labels(structure->getMainMenu(false)), std::vector<std::string>{"Hello"});
}

TEST(INIMenuStructure, LandscapeMenuFallsBackToTheMainMenu) {
  Menus plain(kThreeEntries);
  auto structure = plain.make();
  // Without a landscape section, the landscape request returns the entries of the main menu.
  EXPECT_EQ(labels(structure->getMainMenu(true)), (std::vector<std::string>{"One", "Two", "Three"}));

  // The added text opens a section of its own, so its single label does not lengthen the main
  // lists. The landscape menu replaces the main one as a whole: one entry instead of three, with
  // nothing merged.
  Menus own(kThreeEntries + "[MENU_STRUCTURE_LANDSCAPE]\nMENU_ENTRY_LABEL=Wide\nMENU_ENTRY_LINK_TYPE=t\n"
                            "MENU_ENTRY_LINK_DATA=d\n");
  auto wide = own.make();
  EXPECT_EQ(labels(wide->getMainMenu(true)), std::vector<std::string>{"Wide"});
  EXPECT_EQ(wide->getMainMenu(false).getMenuEntryCount(), 3u);
}

TEST(INIMenuStructure, SubmenusAndQuickLinks) {
  // A quick link mapping has its keys, separated by commas, left of the colon and the section
  // suffix right of it. The entry broken has no colon and a:b:c has two, so both are ignored. The
  // mapping for hut is well formed, but its section has one label against two types and cannot be
  // loaded.
  Menus menus("[MENU_STRUCTURE]\nSUBMENU_0=INFO\nQUICKLINK_MENU_DEFAULT=DEF\n"
              "QUICKLINK_MENU_0=lift,slope:LINKS\nQUICKLINK_MENU_1=broken\nQUICKLINK_MENU_2=hut:BAD\n"
              "QUICKLINK_MENU_3=a:b:c\n"
              "[MENU_STRUCTURE_INFO]\nMENU_ENTRY_LABEL=About\nMENU_ENTRY_LINK_TYPE=t\nMENU_ENTRY_LINK_DATA=d\n"
              "[MENU_STRUCTURE_DEF]\nMENU_ENTRY_LABEL=Default\nMENU_ENTRY_LINK_TYPE=t\nMENU_ENTRY_LINK_DATA=d\n"
              "[MENU_STRUCTURE_LINKS]\nMENU_ENTRY_LABEL=Lifts\nMENU_ENTRY_LINK_TYPE=t\nMENU_ENTRY_LINK_DATA=d\n"
              "[MENU_STRUCTURE_BAD]\nMENU_ENTRY_LABEL=Bad\nMENU_ENTRY_TYPE_0=a\nMENU_ENTRY_TYPE_1=b\n");
  // The messages come from construction, so the capture has to exist before make().
  testsupport::LogCapture log;
  auto structure = menus.make();
  EXPECT_EQ(log.count("Ignoring invalid quicklink menu mapping: broken"), 1u);
  EXPECT_EQ(log.count("Ignoring invalid quicklink menu mapping: a:b:c"), 1u);
  EXPECT_EQ(log.count("Failed to load Quicklink menu definition from [MENU_STRUCTURE_BAD]"), 1u);

  EXPECT_EQ(labels(structure->getSubMenu("INFO")), std::vector<std::string>{"About"});
  // Both lift and slope share one mapping. The key hut gets the default menu because its own
  // failed to load, and other gets it because nothing maps it.
  const struct {
    const char* key;
    const char* label;
  } cases[] = {{"lift", "Lifts"}, {"slope", "Lifts"}, {"hut", "Default"}, {"other", "Default"}};
  for (const auto& c : cases) {
    // True even for the unmapped key, since a default menu exists. Without one, as in the first
    // test, the answer is false.
    EXPECT_TRUE(structure->hasQuickLinkMenu(c.key)) << c.key;
    EXPECT_EQ(labels(structure->getQuickLinkMenu(c.key)), std::vector<std::string>{c.label}) << c.key;
  }
}

// A mapped quick link menu that fails to load is only logged, but a broken submenu or default menu
// stops construction. Both sections named X hold a label without link type or link data.
TEST(INIMenuStructure, FailingSubmenuOrDefaultQuickLinkFailsConstruction) {
  const struct {
    const char* settings;
    const char* message;
  } cases[] = {
      {"[MENU_STRUCTURE]\nSUBMENU=X\n[MENU_STRUCTURE_X]\nMENU_ENTRY_LABEL=x\n", "Error setting up submenu named X"},
      {"[MENU_STRUCTURE]\nQUICKLINK_MENU_DEFAULT=X\n[MENU_STRUCTURE_X]\nMENU_ENTRY_LABEL=x\n",
       "Error setting up default quicklink menu."},
  };
  for (const auto& c : cases) {
    Menus menus(c.settings);
    testsupport::LogCapture log;
    EXPECT_THROW(menus.make(), std::runtime_error) << c.settings;
    EXPECT_EQ(log.count(c.message), 1u) << c.settings;
  }
}

TEST(INIMenuStructure, ProviderLeasesConfigurationAndLanguages) {
  ConfiguredFolders folders(kThreeEntries);
  // Hands out the configuration the test has prepared, so the subsystem reads the same three
  // entries as a structure built directly.
  struct ConfigurationProvider : SubsystemAPIProvider<ConfigurationAPI> {
    explicit ConfigurationProvider(std::shared_ptr<ConfigurationAPI> service)
        : SubsystemAPIProvider<ConfigurationAPI>("ConfigurationAPI", "test"), m_service(std::move(service)) {}
    bool createAPIInstance(std::shared_ptr<Subsystem>, std::shared_ptr<ConfigurationAPI>& out) override {
      out = m_service;
      return true;
    }
    std::shared_ptr<ConfigurationAPI> m_service;
  };
  struct LanguageProvider : SubsystemAPIProvider<InternationalizationAPI> {
    LanguageProvider() : SubsystemAPIProvider<InternationalizationAPI>("InternationalizationAPI", "test") {}
    bool createAPIInstance(std::shared_ptr<Subsystem>, std::shared_ptr<InternationalizationAPI>& out) override {
      out = regionstest::germanEnglishItalian();
      return true;
    }
  };
  // The start from providers of the test's own: one made earlier in the
  // process keeps its service.
  testsupport::Providers providers;
  providers.add<ConfigurationProvider>(folders.configuration);
  providers.add<LanguageProvider>();
  providers.add<INIMenuStructureProvider>();
  std::unique_ptr<SubsystemManager> manager = providers.createSubsystemManager();
  // Only the menu subsystem is started by name; it has to obtain the configuration and the
  // languages through the other two providers. The check is an assertion because the leased
  // pointer is dereferenced next.
  ASSERT_TRUE(manager->startupSubsystem("MenuStructureAPI"));
  EXPECT_EQ(manager->leaseAPI<MenuStructureAPI>()->getMainMenu(false).getMenuEntryCount(), 3u);
}
