// The languages service: the table read from the store it is given, the
// selection and its signal, names, localized file variants and the provider.

#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemProvider.h"
#include "engine/foundation/framework/SubsystemProviderRegistry.h"
#include "engine/foundation/i18n/DummyInternationalizationProvider.h"
#include "engine/foundation/i18n/InternationalizationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

using Ids = std::vector<std::string>;

namespace {

// A store with exactly these language settings.
INIFile languageSettings(const char* defaultLanguage, const char* supported) {
  // A null argument leaves the key out of the store, which is not the same as an empty string:
  // without the key the service uses its built-in list, while an empty list of supported languages
  // gives an empty table.
  INIFile store;
  if (defaultLanguage)
    store.setString("DEFAULT_LANGUAGE", defaultLanguage);
  if (supported)
    store.setString("SUPPORTED_LANGUAGES", supported);
  return store;
}

} // namespace

TEST(Languages, TableFromTheStoreGiven) {
  // Pieces are trimmed and lower-cased, unknown ones are dropped, and duplicates and order are
  // kept: "de,de  ,EN" becomes de, de, en. The default language is taken as written and is not
  // checked against the table, so "FR" stays "FR" and "en" remains current even when the table
  // holds only "it".
  const struct {
    const char* defaultLanguage;
    const char* supported;
    Ids table;
    std::string current;
  } cases[] = {
      {nullptr, nullptr, {"de", "en", "it"}, "en"},
      {nullptr, "IT,fr", {"it"}, "en"},
      {"FR", "en", {"en"}, "FR"},
      {"de", "de,de  ,EN", {"de", "de", "en"}, "de"},
      {"en", "", {}, "en"},
  };
  for (const auto& c : cases) {
    const INIFile settings = languageSettings(c.defaultLanguage, c.supported);
    // Must exist before the service is constructed, or messages written during construction would
    // be missed.
    testsupport::LogCapture capture;
    DummyInternationalization service(settings);
    EXPECT_EQ(service.listAvailableLanguages(), c.table) << (c.supported ? c.supported : "(none)");
    EXPECT_EQ(service.getDefaultLanguageID(), c.current);
    EXPECT_EQ(service.getCurrentLanguageID(), c.current);
    EXPECT_TRUE(capture.errLines().empty()); // unknown pieces go silently
  }
}

TEST(Languages, DefaultOutsideTheTableIsNotSupported) {
  DummyInternationalization service(languageSettings("FR", nullptr));
  EXPECT_EQ(service.getCurrentLanguageID(), "FR");
  // Support is decided by the table alone, even for the language that is current. The lookup
  // ignores case, as "De" shows.
  EXPECT_FALSE(service.supportsLanguage("FR"));
  EXPECT_TRUE(service.supportsLanguage("De"));
  // Two entries are equal when their IDs match apart from case; the names do not matter. A shared
  // beginning, as with "de" and "d", is not enough.
  EXPECT_EQ(InternationalizationAPI::LanguageInfo({"DE", "x"}), InternationalizationAPI::LanguageInfo({"de", "y"}));
  EXPECT_FALSE(InternationalizationAPI::LanguageInfo({"de", "x"}) == InternationalizationAPI::LanguageInfo({"d", "x"}));
}

TEST(Languages, SelectionFiresOnEverySuccess) {
  DummyInternationalization service(languageSettings(nullptr, nullptr));
  std::vector<std::string> first, second;
  // The connection is kept so that this slot can be removed further down. The result of the second
  // connect is dropped, which does not disconnect the slot, because a plain boost connection does
  // not own it.
  boost::signals2::connection a = service.connectLanguageChangeSlot([&](const std::string& id) {
    first.push_back(id);
    second.push_back("first saw " + id); // order of connection
  });
  service.connectLanguageChangeSlot([&](const std::string& id) { second.push_back(id); });

  EXPECT_TRUE(service.selectLanguage("DE"));
  // The ID takes the lower-case form, not the spelling of the request.
  EXPECT_EQ(service.getCurrentLanguageID(), "de");
  // Choosing the language that is already current succeeds and fires again, hence two entries per
  // slot below.
  EXPECT_TRUE(service.selectLanguage("de"));
  EXPECT_EQ(first, (Ids{"de", "de"}));
  EXPECT_EQ(second, (Ids{"first saw de", "de", "first saw de", "de"}));

  testsupport::LogCapture capture;
  EXPECT_FALSE(service.selectLanguage("FR"));
  // The message shows the lower-cased ID, although "FR" was asked for.
  EXPECT_EQ(capture.count(" [e] Language prefix fr not found."), 1u);
  EXPECT_EQ(service.getCurrentLanguageID(), "de");
  // A refused selection changes nothing and sends no signal.
  EXPECT_EQ(first.size(), 2u);

  a.disconnect();
  EXPECT_TRUE(service.selectLanguage("it"));
  // The disconnected slot stays at two calls while the other one still receives the change.
  EXPECT_EQ(first.size(), 2u);
  EXPECT_EQ(second.back(), "it");
}

TEST(Languages, DisplayNames) {
  DummyInternationalization service(languageSettings(nullptr, nullptr));
  EXPECT_EQ(service.translateLanguageID("EN"), "English");
  EXPECT_EQ(service.translateLanguageID("de"), "Deutsch");
  EXPECT_EQ(service.translateLanguageID("it"), "Italiano");
  testsupport::LogCapture capture;
  EXPECT_EQ(service.translateLanguageID("Xx"), "unknown");
  // Unlike selectLanguage, this message keeps the spelling of the caller.
  EXPECT_EQ(capture.count(" [e] Language prefix Xx not supported."), 1u);
}

TEST(Languages, BestFittingLocalizedFile) {
  DummyInternationalization service(languageSettings(nullptr, nullptr));
  testsupport::TempDir dir;
  const auto at = [&](const std::string& name) { return (dir / name).string(); };
  // Candidates are tried in this order: the asked language, the default "en", the name without a
  // tag, and at last the file as given. A tag already in the name is replaced, so help_de.html
  // leads to help_en.html and then help.html. With an empty language the tag is a bare underscore:
  // in a_b.txt it becomes "_en", giving a_enb.txt, or vanishes, giving ab.txt.
  const struct {
    std::vector<std::string> present;
    std::string file;
    std::string language;
    std::string expected;
  } cases[] = {
      {{"help_de.html", "help_en.html", "help.html"}, "help.html", "de", "help_de.html"},
      {{"help_en.html", "help.html"}, "help.html", "de", "help_en.html"},
      {{"help.html"}, "help.html", "de", "help.html"},
      {{"help_en.html", "help.html"}, "help_de.html", "de", "help_en.html"},
      {{"help.html"}, "help_de.html", "de", "help.html"},
      {{"menu_en_small.png", "menu_small.png"}, "menu_de_small.png", "de", "menu_en_small.png"},
      {{"menu_small.png"}, "menu_de_small.png", "de", "menu_small.png"},
      // Asked for the default itself: no second try with the same tag.
      {{"help.html"}, "help.html", "en", "help.html"},
      // Empty language: the last underscore of the stem is the tag.
      {{"a_b.txt"}, "a_b.txt", "", "a_b.txt"},
      {{"a_enb.txt"}, "a_b.txt", "", "a_enb.txt"},
      {{"ab.txt"}, "a_b.txt", "", "ab.txt"},
      // Nothing at all: the file unchanged, even when missing itself.
      {{}, "none.txt", "de", "none.txt"},
      // Folders are not files.
      {{"dir_de.html/"}, "dir.html", "de", "dir.html"},
  };
  int index = 0;
  for (const auto& c : cases) {
    // Each case gets its own folder, so files of an earlier case can't satisfy a later one.
    const std::string folder = "case" + std::to_string(index++) + "/";
    for (const std::string& name : c.present) {
      // A trailing slash in the table marks a folder instead of a file.
      if (name.back() == '/')
        boost::filesystem::create_directories(dir / (folder + name));
      else
        dir.write(folder + name, "x");
    }
    EXPECT_EQ(service.findBestFittingFileLocalization(at(folder + c.file), c.language), at(folder + c.expected))
        << c.file << " " << c.language;
  }
}

TEST(LanguagesProvider, RegistersOnceAndMakesTheService) {
  INIFile settings = languageSettings("it", "it, de");
  registerInternationalizationAPIProviders();
  // The second call must leave the registry as it is; the count below would otherwise be 2.
  registerInternationalizationAPIProviders();
  int count = 0;
  // The registry is shared by the whole process and may hold other providers, so only those with
  // this name are counted.
  for (SubsystemProvider* provider : SubsystemProvider::globalRegistry().listProviders())
    if (provider->getSubsystemName() == "InternationalizationAPI") {
      ++count;
      EXPECT_EQ(provider->getSubsystemFlavor(), "vanilla");
      EXPECT_TRUE(provider->getDependencies().empty());
      EXPECT_TRUE(provider->getOptionalDependencies().empty());
    }
  EXPECT_EQ(count, 1);

  auto manager = SubsystemProvider::createSubsystemManager();
  // The settings have to be in place before the start-up, which creates the service from them.
  manager->setSettings(settings);
  ASSERT_TRUE(manager->startupSubsystem("InternationalizationAPI"));
  std::shared_ptr<InternationalizationAPI> service = manager->leaseAPI<InternationalizationAPI>();
  EXPECT_NE(dynamic_cast<DummyInternationalization*>(service.get()), nullptr);
  // The table follows the order of the setting, and the blank after the comma is gone.
  EXPECT_EQ(service->listAvailableLanguages(), (Ids{"it", "de"}));
  EXPECT_EQ(service->getCurrentLanguageID(), "it");
}
