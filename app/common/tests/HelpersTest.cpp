// The shell's small helpers: versions, translator, XML reading, text
// conversions, enum names and QML registration.

#include "app/common/AppInfo.h"
#include "app/common/EnumHelpers.h"
#include "app/common/QmlRegistration.h"
#include "app/common/Translator.h"
#include "app/common/Version.h"
#include "app/common/XmlHelpers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QUrl>
#include <QXmlStreamReader>

TEST(Version, ComparesFromTheMostSignificantPart) {
  struct Case {
    Version a, b;
    int compare;
  };
  // The first case holds 2 against 10 in the last part, which a comparison as text would order the
  // other way round. The last one shows that parts are signed: -1 is below the default 0.
  const std::vector<Case> cases = {
      {Version(2, 5, 0, 2), Version(2, 5, 0, 10), -4}, {Version(3, 0, 0, 0), Version(2, 9, 9, 9), 1},
      {Version(2, 5, 0, 2), Version(2, 6, 0, 0), -2},  {Version(2, 5, 0, 2), Version(2, 5, 0, 2), 0},
      {Version(1, 2, 4, 0), Version(1, 2, 3, 9), 3},   {Version(-1, 0, 0, 0), Version(), -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.compare(c.b), c.compare);
    EXPECT_EQ(c.a < c.b, c.compare < 0);
  }
  Version v;
  v.set(1, 7);
  // Indexes 4 and -1 lie just outside the array on either side; both writes must be dropped, and
  // reading there gives 0.
  v.set(4, 9);
  v.set(-1, 9);
  EXPECT_EQ(v.get(1), 7);
  EXPECT_EQ(v.get(4), 0);
  EXPECT_EQ(v.get(-1), 0);
  // Ties the test to the program's own version, so raising that version means changing this line
  // too.
  EXPECT_EQ(applicationVersion().compare(Version(2, 5, 0, 2)), 0);
}

TEST(Translator, AutoTranslatePicksALanguage) {
  // The translator lives as long as the process. The counts below hold only if nothing earlier in
  // it left the current language at "en" or the default at "de".
  Translator* t = Translator::instance();
  int changes = 0, defaults = 0, languages = 0;
  QObject::connect(t, &Translator::translationChanged, [&] { ++changes; });
  QObject::connect(t, &Translator::currentLanguageChanged, [&] { ++languages; });
  QObject::connect(t, &Translator::defaultLanguageChanged, [&] { ++defaults; });

  const QString text = QString::fromUtf8("{de=Grüß Gott, en=Hello}");
  t->retranslate("en");
  EXPECT_EQ(t->autoTranslate(text), "Hello");
  // The text has no "it" entry, so from here on the result depends on the default language alone.
  t->retranslate("it");
  t->setDefaultLanguage("de");
  // Setting the same default again emits nothing, unlike retranslate() with the same language.
  t->setDefaultLanguage("de");
  EXPECT_EQ(t->autoTranslate(text), QString::fromUtf8("Grüß Gott"));
  t->setDefaultLanguage("fr");
  EXPECT_EQ(t->autoTranslate(text), "*untranslated text*");
  EXPECT_EQ(t->autoTranslate("{not an array"), "*untranslated text*");
  EXPECT_EQ(t->autoTranslate(""), "*untranslated text*");
  // Two calls of retranslate() and two real changes of the default language, to "de" and to "fr",
  // make four.
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(defaults, 2);
  t->retranslate("it");
  EXPECT_EQ(changes, 5); // pages refresh even for the same language
  EXPECT_EQ(languages, 2);
  EXPECT_EQ(t->currentLanguage(), "it");
  EXPECT_EQ(t->dynamic(), "");

  // Without installed translations the key comes back.
  EXPECT_EQ(t->translate("ShapeView", "Close"), "Close");
  // The context is cut from a URL with an escaped space and a second dot; with no translation
  // found, the key comes back whatever the context is.
  EXPECT_EQ(t->translateWithUrlContext(QUrl("qrc:/qml/Shape%20View.page.qml"), "Open"), "Open");
}

TEST(XmlHelpers, ChainedReadsPickTheirElementsAndSkipOthers) {
  // Five children, one for each outcome: a match, an unknown element with a nested "lat", a text
  // that does not convert, and two more matches that prove the reader is still in step.
  QXmlStreamReader reader(QString("<p><lat>47.5</lat><unknown><lat>1</lat><deep/></unknown>"
                                  "<lon>x</lon><name>Nord</name><when>2020-01-02T03:04:05</when></p>"));
  ASSERT_TRUE(reader.readNextStartElement());
  double lat = 0, lon = -1;
  QString name;
  QDateTime when;
  std::vector<bool> matched;
  // The chain must end with each round: its destructor skips an unmatched element before
  // readNextStartElement() moves on. Otherwise the loop would descend into "unknown" and read its
  // "lat" as 1.
  while (reader.readNextStartElement()) {
    xmlhelpers::ChainedRead chain(reader);
    chain.read("lat", lat).read("lon", lon).read("name", name).read("when", when);
    matched.push_back(chain.matched());
  }
  EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
  EXPECT_EQ(lat, 47.5); // the nested lat of "unknown" was skipped with it
  EXPECT_EQ(lon, -1);   // "x" is no number: unchanged
  EXPECT_EQ(name, "Nord");
  EXPECT_EQ(when, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
  // "lon" counts as unmatched although its text was consumed. The reader then stands on its end
  // tag, so the later reads of the chain fail and the destructor skips nothing, which leaves
  // "name" to be read next.
  EXPECT_EQ(matched, (std::vector<bool>{true, false, false, true, true}));
}

TEST(XmlHelpers, ElementTextAndConversions) {
  QXmlStreamReader reader(QString("<a><b>text</b></a>"));
  reader.readNextStartElement();
  QString out = "kept";
  // The reader stands on "a". The refused read does not move it, so the next
  // readNextStartElement() can still step down to "b".
  EXPECT_FALSE(xmlhelpers::readElementText(reader, "b", out));
  EXPECT_EQ(out, "kept");
  reader.readNextStartElement();
  EXPECT_TRUE(xmlhelpers::readElementText(reader, "b", out));
  EXPECT_EQ(out, "text");

  EXPECT_FALSE(convertQString<double>("abc"));
  EXPECT_EQ(convertQString<double>("1e3").value_or(0), 1000.0);
  // An empty text converts to an empty string, which is a value, so the fallback "x" is not used.
  EXPECT_EQ(convertQString<QString>("").value_or("x"), "");
  // A date that cannot be read still yields a value, only an invalid one, whereas a bad number
  // yields none. A chained read of a QDateTime therefore matches on any text and may store an
  // invalid date.
  const auto date = convertQString<QDateTime>("no date");
  ASSERT_TRUE(date);
  EXPECT_FALSE(date->isValid());
}

TEST(EnumHelpers, NamesAndValues) {
  const QMetaObject& meta = QEvent::staticMetaObject;
  EXPECT_EQ(enumToString(meta, "Type", QEvent::Timer, "none"), "Timer");
  EXPECT_EQ(enumToString(meta, "Type", -12345, "none"), "none");
  EXPECT_EQ(enumToString(meta, "NoSuchEnum", 1, "none"), "none");
  EXPECT_EQ(stringToEnum(meta, "Type", "FileOpen", -1), QEvent::FileOpen);
  // Names are matched with their case; a miss returns the caller's fallback, as an unknown enum
  // does below.
  EXPECT_EQ(stringToEnum(meta, "Type", "fileopen", -1), -1);
  EXPECT_EQ(stringToEnum(meta, "NoSuchEnum", "FileOpen", -2), -2);
}

TEST(QmlRegistration, ModulesAndTypes) {
  const QmlRegistration root = QmlRegistration::standard();
  EXPECT_EQ(root.getUri(), "de.altiplex");
  EXPECT_EQ(root.getMajorVersion(), 1);
  EXPECT_EQ(root.getMinorVersion(), 0);
  // The child's URI is the parent's with the name appended after a dot, while the version is its
  // own and not the parent's 1.0.
  const QmlRegistration partner(root, "pistora", 1, 2);
  EXPECT_EQ(partner.getUri(), "de.altiplex.pistora");
  EXPECT_EQ(partner.getMinorVersion(), 2);
  EXPECT_GE(partner.registerType<QObject>("Thing"), 0);
}
