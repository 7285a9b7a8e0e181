// The position text: the three degree forms and UTM in the user's locale,
// the height and tile suffixes, invalid and destroyed coordinates, and when
// the text is rebuilt.

#include "bridge/core/GeoCoordinate.h"
#include "bridge/core/GeoCoordinateString.h"
#include "bridge/core/QmlBridge.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using qmlbridge::GeoCoordinate;
using qmlbridge::GeoCoordinateString;

namespace {

// Pins the default locale for each test and puts the old one back afterwards. The default is
// shared by the whole process, so without the restore a test that switches to German would change
// the number formats of the tests after it.
class GeoCoordinateStringTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_locale = QLocale();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  void TearDown() override { QLocale::setDefault(m_locale); }

  // Builds the text with a new object on each call, so it reflects the default locale and the
  // developer setting of that moment. The position comes last, when the other settings are in
  // place. The height digits keep their default of 2.
  QString text(GeoCoordinate& c, GeoCoordinateString::Format format, int digits, bool height) {
    GeoCoordinateString s;
    s.setFormat(format);
    s.setPositionDigits(digits);
    s.setShowHeight(height);
    s.setPosition(&c);
    return s.string();
  }

  QLocale m_locale;
};

} // namespace

TEST_F(GeoCoordinateStringTest, WritesTheDegreeFormsLatitudeFirst) {
  GeoCoordinate c;
  // Worked from the default 50.733992, 7.099814: 0.733992 * 60 = 44.04 gives 44', and the
  // remaining 0.0395 * 60 = 2.37 gives 2". Degrees and minutes are cut off and only the last part
  // is rounded. East is written "O".
  EXPECT_EQ(text(c, GeoCoordinateString::LatLon_DMS, 0, false), QString::fromUtf8("50° 44' 2\" N 7° 5' 59\" O"));
  EXPECT_EQ(text(c, GeoCoordinateString::LatLon_D, 4, false), QString::fromUtf8("50.7340° N 7.0998° O"));
  EXPECT_EQ(text(c, GeoCoordinateString::LatLon_DM, 2, false), QString::fromUtf8("50° 44.04' N 7° 5.99' O"));
  c.setLatLon(-33.5, -70.25);
  // The sign becomes the letter S or W and the number is written without it. With one digit 70.25
  // becomes 70.3.
  EXPECT_EQ(text(c, GeoCoordinateString::LatLon_D, 1, false), QString::fromUtf8("33.5° S 70.3° W"));
  EXPECT_EQ(text(c, GeoCoordinateString::LatLon_DMS, 1, false), QString::fromUtf8("33° 30' 0.0\" S 70° 15' 0.0\" W"));
}

TEST_F(GeoCoordinateStringTest, RoundsEachPartOnItsOwn) {
  GeoCoordinate c;
  c.setLatLon(10.0 + 59.0 / 60.0 + 59.9999 / 3600.0, 0.0);
  // The seconds, 59.9999, round to 60 and are not carried into the minutes. Longitude zero takes
  // the eastern letter.
  EXPECT_EQ(text(c, GeoCoordinateString::LatLon_DMS, 0, false), QString::fromUtf8("10° 59' 60\" N 0° 0' 0\" O"));
}

TEST_F(GeoCoordinateStringTest, WritesUtmWithTheLocalesGroupingAndTheHeight) {
  GeoCoordinate c;
  c.setHeight(1234.567);
  const QString english = text(c, GeoCoordinateString::UTM, 1, true);
  EXPECT_TRUE(english.startsWith("UTM 32N: ")) << english.toStdString();
  // The expected text is built with the same locale, so it checks the layout and the digits. The
  // pattern below checks the grouping independently of QLocale.
  EXPECT_EQ(english, QStringLiteral("UTM 32N: %1m %2m, height: 1,234.57m")
                         .arg(QLocale().toString(c.utmX(), 'f', 1), QLocale().toString(c.utmY(), 'f', 1)));
  EXPECT_TRUE(english.contains(QRegularExpression("^UTM 32N: \\d{3},\\d{3}\\.\\dm \\d,\\d{3},\\d{3}\\.\\dm")))
      << english.toStdString();

  // The same coordinate under a locale that swaps the two separators. text() makes a new object,
  // so it picks up the new default.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const QString german = text(c, GeoCoordinateString::UTM, 1, true);
  EXPECT_TRUE(german.contains(QRegularExpression("^UTM 32N: \\d{3}\\.\\d{3},\\dm \\d\\.\\d{3}\\.\\d{3},\\dm")))
      << german.toStdString();
  EXPECT_TRUE(german.endsWith(", height: 1.234,57m")) << german.toStdString();

  c.setLatLon(-20.0, 30.0);
  // Longitude 30 lies in zone (30 + 180) / 6 + 1 = 36, and the negative latitude gives the S.
  EXPECT_TRUE(text(c, GeoCoordinateString::UTM, 0, false).startsWith("UTM 36S: "));
}

TEST_F(GeoCoordinateStringTest, InvalidAndMissingPositions) {
  GeoCoordinateString s;
  EXPECT_EQ(s.string(), QString());
  auto c = std::make_unique<GeoCoordinate>();
  // Marks the coordinate invalid, but it still exists. That gives "unbekannt", whereas having no
  // coordinate at all gives an empty text.
  c->reset();
  s.setPosition(c.get());
  EXPECT_EQ(s.string(), QStringLiteral("unbekannt"));
  c->setLatLon(1.0, 2.0);
  EXPECT_TRUE(s.string().startsWith(QString::fromUtf8("1.0000° N 2.0000° O"))) << "follows the coordinate";
  // This reset is the pointer's, which destroys the coordinate. The text object must drop its own
  // pointer to it, as the next check shows.
  c.reset();
  EXPECT_EQ(s.position(), nullptr);
  s.update();
  EXPECT_EQ(s.string(), QString()) << "a destroyed coordinate shows nothing";
}

TEST_F(GeoCoordinateStringTest, SettersNotifyRealChangesAndRebuild) {
  GeoCoordinate c, other;
  GeoCoordinateString s;
  QSignalSpy format(&s, &GeoCoordinateString::formatChanged), position(&s, &GeoCoordinateString::positionChanged),
      digits(&s, &GeoCoordinateString::positionDigitsChanged), heightDigits(&s, &GeoCoordinateString::heightDigitsChanged),
      showHeight(&s, &GeoCoordinateString::showHeightChanged), string(&s, &GeoCoordinateString::stringChanged);
  s.setFormat(GeoCoordinateString::LatLon_D);
  s.setPositionDigits(4);
  s.setHeightDigits(2);
  s.setShowHeight(true);
  s.setPosition(nullptr);
  // Each value just set was the default already, so this also fixes the defaults: LatLon_D, 4
  // position digits, 2 height digits, height shown and no position.
  EXPECT_EQ(format.count() + position.count() + digits.count() + heightDigits.count() + showHeight.count(), 0);

  s.setPosition(&c);
  EXPECT_EQ(position.count(), 1);
  EXPECT_EQ(string.count(), 1);
  EXPECT_EQ(s.string(), QString::fromUtf8("50.7340° N 7.0998° O, height: 0.00m"));
  s.setHeightDigits(0);
  EXPECT_EQ(s.string(), QString::fromUtf8("50.7340° N 7.0998° O, height: 0m"));
  // The new coordinate has the same default position and height, so the text stays equal and no
  // stringChanged is sent.
  s.setPosition(&other);
  c.setLatLon(1, 1);
  // The 2 are the first setPosition() and the change of the height digits.
  EXPECT_EQ(string.count(), 2) << "the previous coordinate no longer reaches the text";
  s.setShowHeight(false);
  s.setPositionDigits(1);
  s.setFormat(GeoCoordinateString::UTM);
  EXPECT_EQ(format.count(), 1);
  EXPECT_EQ(digits.count(), 1);
  EXPECT_EQ(showHeight.count(), 1);
  EXPECT_TRUE(s.string().startsWith("UTM 32N"));
  s.update();
  // Hiding the height, cutting the digits and switching to UTM each changed the text, 2 + 3 = 5.
  // The update() adds none.
  EXPECT_EQ(string.count(), 5) << "an unchanged text is not announced again";
  s.setFormat(static_cast<GeoCoordinateString::Format>(9));
  EXPECT_EQ(s.string(), QString()) << "an unknown format has no coordinate part";
  // No read-out of a double has more decimals; a precision of a billion took
  // the GUI past 4 GB.
  for (const int wrong : {16, -1, 1000000000, 2147483647}) {
    s.setPositionDigits(wrong);
    s.setHeightDigits(wrong);
  }
  // Values out of range are refused and not clamped: both settings keep their last good value, and
  // no signal is sent.
  EXPECT_EQ(s.positionDigits(), 1);
  EXPECT_EQ(s.heightDigits(), 0);
  EXPECT_EQ(digits.count(), 1);
  s.setPositionDigits(GeoCoordinateString::kMaxDigits);
  // The limit itself is accepted; 16 is the first value refused.
  EXPECT_EQ(s.positionDigits(), 15);
}

TEST_F(GeoCoordinateStringTest, DeveloperUtilitiesAddTheTile) {
  GeoCoordinate c;
  qmlbridge::QmlBridge bridge;
  bridge.setDevUtils(true);
  const QString withTile = text(c, GeoCoordinateString::LatLon_D, 1, false);
  // Switched off as soon as the text is taken, since the setting reached a text object that was
  // never connected to this bridge.
  bridge.setDevUtils(false);
  EXPECT_EQ(withTile, QString::fromUtf8("50.7° N 7.1° O | Tile %1 %2").arg(c.tileX()).arg(c.tileY()));
}
