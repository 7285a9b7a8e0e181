// The interface's translations as the program carries them: every text of
// the program's sources, as lupdate finds it now (so a text added without
// bringing the translation sources up to date counts too), has a finished
// translation in every language, with each plural form.

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTranslator>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Text {
  QString context;
  QString source;
  bool plural = false;
};

// Every text of the program's QML and C++ sources; tests are left out.
std::vector<Text> textsOfTheSources(const QTemporaryDir& dir) {
  const QString root = QStringLiteral(KORVANE_SOURCE_DIR);
  const QString list = dir.filePath(QStringLiteral("files.lst"));
  QFile out(list);
  EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Text));
  QTextStream files(&out);
  for (const char* folder : {"resources/qml", "app", "bridge", "partner"}) {
    QDirIterator it(root + QLatin1Char('/') + QLatin1String(folder),
                    {QStringLiteral("*.qml"), QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString file = it.next();
      if (!file.contains(QLatin1String("/tests/")))
        files << file << '\n';
    }
  }
  out.close();

  const QString ts = dir.filePath(QStringLiteral("texts.ts"));
  QProcess lupdate;
  lupdate.start(QStringLiteral(KORVANE_LUPDATE),
                {QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"),
                 QStringLiteral("-I"), root, QLatin1Char('@') + list, QStringLiteral("-ts"), ts});
  EXPECT_TRUE(lupdate.waitForFinished(120000));
  EXPECT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();

  std::vector<Text> texts;
  QFile in(ts);
  EXPECT_TRUE(in.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&in);
  QString context;
  bool plural = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement())
      continue;
    if (xml.name() == QLatin1String("name"))
      context = xml.readElementText();
    else if (xml.name() == QLatin1String("message"))
      plural = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
    else if (xml.name() == QLatin1String("source"))
      texts.push_back({context, xml.readElementText(), plural});
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return texts;
}

} // namespace

TEST(Translations, EveryTextOfTheInterfaceIsTranslatedIntoEveryLanguage) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::vector<Text> texts = textsOfTheSources(dir);
  // The pages, the panels and the bridge's texts are all there.
  ASSERT_GT(texts.size(), 150u);

  // German shows nowhere in the other languages.
  const QRegularExpression german(QStringLiteral("[äöüßÄÖÜ]"));
  for (const char* language : {"de", "en", "it"}) {
    SCOPED_TRACE(language);
    QTranslator translation;
    ASSERT_TRUE(translation.load(QStringLiteral(":/translation_%1.qm").arg(QLatin1String(language))));
    std::vector<std::string> missing;
    for (const Text& text : texts) {
      const QByteArray context = text.context.toUtf8();
      const QByteArray source = text.source.toUtf8();
      for (int n : text.plural ? std::vector<int>{1, 2, 7} : std::vector<int>{-1}) {
        const QString shown = translation.translate(context.constData(), source.constData(), nullptr, n);
        if (shown.isEmpty() || (std::string(language) != "de" && shown.contains(german)))
          missing.push_back(text.context.toStdString() + ": " + text.source.toStdString() + " -> \"" +
                            shown.toStdString() + "\"");
      }
    }
    EXPECT_EQ(missing, std::vector<std::string>{});
  }
}
