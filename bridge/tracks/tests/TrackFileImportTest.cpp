// The lines the tracks panel shows for what a GPX import could not take.
// Built on its own: the engine's GPX text helpers share a name with the
// track tests' document helper.

#include "bridge/tracks/TrackFileImport.h"
#include "engine/tracks/gpx/GpxImportLimits.h"
#include "engine/tracks/gpx/TrackGpx.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Each value an import could not read says what it was read as: a time
// that is no date as the epoch, the point kept in its place; a height that
// is no number as 0 m; a place that is no number leaves the point out.
TEST(TrackFileImportReport, SaysWhatEachRefusedValueWasReadAs) {
  GpxImportReport report;
  report.refuse({1, 4, "time", "yesterday", false});
  report.refuse({1, 5, "ele", "high", false});
  report.refuse({2, 1, "lat", "north", true});
  const QStringList lines =
      qmlbridge::TrackFileImport::describe(QStringLiteral("walk.gpx"), report, true, [](int) { return QString(); })
          .split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(lines[0], QStringLiteral("Tour 1, Punkt 4: Zeit „yesterday“ ist kein Datum; gelesen als 1.1.1970, der "
                                     "Punkt bleibt an seiner Stelle und zählt nicht zu Dauer und Geschwindigkeit"));
  EXPECT_EQ(lines[1], QStringLiteral("Tour 1, Punkt 5: Höhe „high“ ist keine Zahl; gelesen als 0 m"));
  EXPECT_EQ(lines[2], QStringLiteral("Tour 2, Punkt 1 ausgelassen: Breite „north“ ist keine Zahl"));

  // A file past a limit says how many it holds and what the limit is.
  GpxImportReport tracks;
  tracks.tracksOverLimit = 10000;
  EXPECT_EQ(qmlbridge::TrackFileImport::describe(QStringLiteral("many.gpx"), tracks, false, [](int) { return QString(); }),
            QStringLiteral("many.gpx enthält 10000 Touren; importiert werden Dateien mit bis zu 1000 Touren"));
  GpxImportReport points;
  points.pointsOverLimit = 1350000;
  EXPECT_EQ(qmlbridge::TrackFileImport::describe(QStringLiteral("wide.gpx"), points, false, [](int) { return QString(); }),
            QStringLiteral("wide.gpx enthält 1350000 Punkte; importiert werden Dateien mit bis zu 1000000 Punkten"));
}

} // namespace
