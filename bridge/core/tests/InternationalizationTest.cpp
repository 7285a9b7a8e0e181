// The languages type over the engine's language service offering de, en
// and it: attach and detach, switching, refused languages and the
// translation installed for the current language.

#include "bridge/core/Internationalization.h"

#include "app/common/Translator.h"
#include "engine/foundation/i18n/InternationalizationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/FakeEngine.h"
#include "tests/support/bridge/TestViewer.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTranslator>

#include <gtest/gtest.h>

#include <memory>

using bridgetest::FakeEngine;
using bridgetest::TestViewer;
using qmlbridge::Internationalization;

namespace {

// The engine's own service with the three languages of the interface and
// "en" as the default; it records what it was asked to select.
class ThreeLanguages : public InternationalizationAPI {
public:
  ThreeLanguages() : InternationalizationAPI(settings()) {}
  static INIFile settings() {
    INIFile store;
    store.setString("DEFAULT_LANGUAGE", "en");
    store.setString("SUPPORTED_LANGUAGES", "de,en,it");
    return store;
  }
  bool selectLanguage(const std::string& id) override {
    ++selects;
    return InternationalizationAPI::selectLanguage(id);
  }
  int selects = 0;
};

class InternationalizationTest : public ::testing::Test {
protected:
  void SetUp() override {
    service = std::make_shared<ThreeLanguages>();
    engine = std::make_unique<FakeEngine>(env.dir().path());
    engine->provide<InternationalizationAPI>("InternationalizationAPI", service);
    i18n = qmlbridge::createSubsystemInterface<Internationalization>(viewer);
  }
  // The newest translator of i18n (a replaced one goes with deleteLater).
  QTranslator* installed() const {
    const auto all = i18n->findChildren<QTranslator*>();
    return all.isEmpty() ? nullptr : all.last();
  }

  testsupport::TestEnvironment env;
  std::shared_ptr<ThreeLanguages> service;
  std::unique_ptr<FakeEngine> engine;
  TestViewer viewer;
  Internationalization* i18n = nullptr;
};

} // namespace

TEST_F(InternationalizationTest, AttachListsTheLanguagesAndInstallsTheCurrentTranslation) {
  QSignalSpy languages(i18n, &Internationalization::languagesChanged);
  QSignalSpy language(i18n, &Internationalization::languageChanged);
  QSignalSpy retranslate(i18n, &Internationalization::retranslateRequired);
  ASSERT_TRUE(viewer.attach(*engine));
  EXPECT_EQ(i18n->languages(), (QStringList{"de", "en", "it"}));
  EXPECT_EQ(i18n->language(), "en");
  EXPECT_EQ(languages.count(), 1);
  ASSERT_EQ(language.count(), 1);
  EXPECT_EQ(language.at(0).at(0).toString(), "en");
  ASSERT_EQ(retranslate.count(), 1);
  EXPECT_EQ(Translator::instance()->defaultLanguage(), "en");
  // The translator follows queued.
  BRIDGE_TRY_EQ(Translator::instance()->currentLanguage(), QString("en"));
  ASSERT_NE(installed(), nullptr);
  EXPECT_EQ(installed()->filePath(), ":/translation_en.qm");

  // Switching, in another case: stored in the engine's lower case.
  language.clear();
  retranslate.clear();
  i18n->setLanguage("DE");
  EXPECT_EQ(i18n->language(), "de");
  ASSERT_EQ(language.count(), 1);
  EXPECT_EQ(language.at(0).at(0).toString(), "de");
  ASSERT_EQ(retranslate.count(), 1);
  EXPECT_EQ(retranslate.at(0).at(0).toString(), "de");
  ASSERT_NE(installed(), nullptr);
  EXPECT_EQ(installed()->filePath(), ":/translation_de.qm");
  bridgetest::processEvents();
  EXPECT_EQ(i18n->findChildren<QTranslator*>().size(), 2) << "the previous ones are deleted: Qt's and ours";
  // Qt's own texts (the file dialogs') follow the language.
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Suchen in:");

  // The same language: no engine call, no signal. An unknown one: nothing.
  const int selects = service->selects;
  i18n->setLanguage("de");
  EXPECT_EQ(service->selects, selects);
  i18n->setLanguage("fr");
  EXPECT_EQ(i18n->language(), "de");
  EXPECT_EQ(language.count(), 1);
  // An empty name is asked like any other; the engine refuses it.
  i18n->setLanguage(QString());
  EXPECT_EQ(service->selects, selects + 2);
  EXPECT_EQ(i18n->language(), "de");

  // A language without a translation file: none installed, still retranslated.
  i18n->setLanguage("it");
  EXPECT_EQ(i18n->language(), "it");
  EXPECT_EQ(retranslate.count(), 2);
  bridgetest::processEvents();
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Cerca in:");

  // Detach: everything empty, nothing installed, no retranslation.
  viewer.resetDataset();
  EXPECT_TRUE(i18n->language().isEmpty());
  EXPECT_TRUE(i18n->languages().isEmpty());
  EXPECT_EQ(retranslate.count(), 2);
  bridgetest::processEvents();
  EXPECT_EQ(installed(), nullptr);
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
}

TEST_F(InternationalizationTest, AttachingTwiceListsTheLanguagesTwice) {
  ASSERT_TRUE(viewer.attach(*engine));
  // A second ready signal without a detach in between.
  QMetaObject::invokeMethod(i18n, "updateAttachmentState");
  EXPECT_EQ(i18n->languages(), (QStringList{"de", "en", "it", "de", "en", "it"}));
}

TEST(InternationalizationLocale, TheViewerPassesTheLanguagePartOfTheLocaleName) {
  EXPECT_EQ(Internationalization::languageOfLocaleName("it_IT"), "it");
  EXPECT_EQ(Internationalization::languageOfLocaleName("de"), "de");
  EXPECT_EQ(Internationalization::languageOfLocaleName("_x"), "_x");
  // A C or POSIX system locale is a name like any other.
  EXPECT_EQ(Internationalization::languageOfLocaleName("C"), "C");
  EXPECT_EQ(Internationalization::languageOfLocaleName("POSIX"), "POSIX");
}

// The start language as the viewer picks it: the system's when the dataset
// offers it (in any letter case), else the dataset's default stays.
TEST_F(InternationalizationTest, TheStartLanguageIsTheSystemsWhenOfferedElseTheDefault) {
  const struct {
    const char* locale;
    const char* expected;
  } cases[] = {{"it_IT", "it"}, {"de_AT", "de"}, {"DE", "de"}, {"en_GB", "en"},
               {"fr_FR", "en"}, {"C", "en"},     {"POSIX", "en"}};
  ASSERT_TRUE(viewer.attach(*engine));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // Each as a fresh start in the dataset's default.
    i18n->setLanguage("en");
    ASSERT_EQ(i18n->language(), "en");
    i18n->setLanguage(Internationalization::languageOfLocaleName(c.locale));
    EXPECT_EQ(i18n->language(), c.expected);
  }
}
