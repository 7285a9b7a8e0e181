// The lines the tracks panel shows for what a GPX import could not take.
// Built on its own: the engine's GPX text helpers share a name with the
// track tests' document helper.

#include "bridge/tracks/TrackFileImport.h"
#include "engine/tracks/gpx/GpxImportLimits.h"
#include "engine/tracks/gpx/TrackGpx.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each value an import could not read says what it was read as: a time
// that is no date as the epoch, the point kept in its place; a height that
// is no number as 0 m; a place that is no number as 0 degrees.
TEST(TrackFileImportReport, SaysWhatEachRefusedValueWasReadAs) {
  GpxImportReport report;
  report.refuse({1, 4, "time", "yesterday"});
  report.refuse({1, 5, "ele", "high"});
  report.refuse({2, 1, "lat", "north"});
  const QStringList lines =
      qmlbridge::TrackFileImport::describe(QStringLiteral("walk.gpx"), report, true, [](int) { return QString(); })
          .split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(lines[0], QStringLiteral("Tour 1, Punkt 4: Zeit „yesterday“ ist kein Datum; gelesen als 1.1.1970, der "
                                     "Punkt bleibt an seiner Stelle und zählt nicht zu Dauer und Geschwindigkeit"));
  EXPECT_EQ(lines[1], QStringLiteral("Tour 1, Punkt 5: Höhe „high“ ist keine Zahl; gelesen als 0 m"));
  EXPECT_EQ(lines[2], QStringLiteral("Tour 2, Punkt 1: Breite „north“ ist keine Zahl; gelesen als 0°"));

  // A file past a limit says how many it holds and what the limit is; of
  // too many tracks the first are imported and the rest counted.
  GpxImportReport tracks;
  tracks.tracksOverLimit = 1001;
  EXPECT_EQ(qmlbridge::TrackFileImport::describe(QStringLiteral("many.gpx"), tracks, true, [](int) { return QString(); }),
            QStringLiteral("many.gpx enthält 1001 Touren; importiert wurden die ersten 1000, 1 ausgelassen"));
  // A name shortened at the import is said with its length.
  GpxImportReport names;
  names.shortenedNames.push_back({3, 60000});
  names.shortenedNameCount = 1;
  EXPECT_EQ(qmlbridge::TrackFileImport::describe(QStringLiteral("long.gpx"), names, true, [](int) { return QString(); }),
            QStringLiteral("Tour 3: Name von 60000 Zeichen auf die ersten 1000 gekürzt"));
  GpxImportReport points;
  points.pointsOverLimit = 1350000;
  EXPECT_EQ(qmlbridge::TrackFileImport::describe(QStringLiteral("wide.gpx"), points, false, [](int) { return QString(); }),
            QStringLiteral("wide.gpx enthält 1350000 Punkte; importiert werden Dateien mit bis zu 1000000 Punkten"));
}

// A GPX file in UTF-16 or UTF-32 with its byte order mark is read whole:
// its zero bytes are halves of characters, not the end of its text. In
// UTF-8 the text still ends at a NUL.
TEST(TrackFileImportRead, ReadsUtf16AndUtf32FilesWhole) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString document = QStringLiteral("<?xml version=\"1.0\"?><gpx><trk><name>Fluss</name></trk></gpx>");
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"utf16le", QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(document.utf16()), 2 * document.size())},
      {"utf32le", [&] {
         QByteArray bytes("\xFF\xFE\0\0", 4);
         for (uint code : document.toUcs4()) bytes += QByteArray(reinterpret_cast<const char*>(&code), 4);
         return bytes;
       }()},
      {"utf8", document.toUtf8() + QByteArray("\0junk", 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = folder.filePath(QString::fromLatin1(c.name) + QStringLiteral(".gpx"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.bytes);
    file.close();
    std::string text;
    QString message;
    ASSERT_TRUE(qmlbridge::TrackFileImport::readFile(path, text, message)) << message.toStdString();
    const std::size_t expected = std::string(c.name) == "utf8" ? static_cast<std::size_t>(document.toUtf8().size())
                                                               : static_cast<std::size_t>(c.bytes.size());
    EXPECT_EQ(text.size(), expected);
    GpxTrackReader reader;
    ASSERT_TRUE(reader.open(text, boost::posix_time::ptime(boost::gregorian::date(2024, 1, 1))));
    ASSERT_TRUE(reader.next());
    EXPECT_EQ(reader.read().name, "Fluss");
  }
}

} // namespace
