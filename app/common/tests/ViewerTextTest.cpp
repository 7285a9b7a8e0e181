// The viewer's small text and geometry pieces: the clipboard lines, which
// names a dataset folder look-up takes, and the clipping of a screenshot.

#include "app/common/ViewerText.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <clocale>
#include <cmath>
#include <locale>
#include <vector>

using namespace viewertext;

TEST(ViewerTextTest, ClipboardHoldsThreeLinesWithFifteenDigitsForThePosition) {
  const std::string text = positionClipboardText(47.123456789012345, 11.25, 2000.5f, 180.123456789, -30.5);
  EXPECT_EQ(text, "CAMERA_POS     = (47.1234567890123, 11.25, 2000.5)\n"
                  "CAMERA_HEADING = 180.123\n"
                  "CAMERA_PITCH   = -30.5\n");
  // The height went through a float: the clipboard shows a float's value.
  EXPECT_NE(positionClipboardText(0, 0, float(1234.56789), 0, 0).find("(0, 0, 1234.56787109375)"),
            std::string::npos);
}

TEST(ViewerTextTest, ClipboardKeepsThePointUnderACommaLocale) {
  // A German-style global locale: comma for the decimals, points grouping.
  struct Comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
  const std::string text = positionClipboardText(47.5, 11.25, 2000, 1234.5, 2.5);
  std::locale::global(previous);
  EXPECT_EQ(text, "CAMERA_POS     = (47.5, 11.25, 2000)\nCAMERA_HEADING = 1234.5\nCAMERA_PITCH   = 2.5\n");
}

TEST(ViewerTextTest, OnlyPlainNamesMayBeLookedUpInTheDatasetFolder) {
  for (const QString& name : {QString("track.gpx"), QString("a b.png"), QString("..hidden"), QString("x..y")})
    EXPECT_TRUE(isPlainFileName(name)) << name.toStdString();
  const QStringList refused = {"", ".", "..", "../config.ini", "..\\config.ini", "sub/file", "/etc/passwd",
                               "C:file", "sub\\file", "a/../b", QString("a") + QChar(0) + "b"};
  for (const QString& name : refused)
    EXPECT_FALSE(isPlainFileName(name)) << name.toStdString();
}

TEST(ViewerTextTest, ScreenshotRectangleIsRoundedOutwardAndCutToTheItem) {
  struct Case {
    double x, y, w, h;
    QRect expected;
  };
  const std::vector<Case> cases = {
      {10, 20, 100, 50, QRect(10, 20, 100, 50)},
      {10.5, 20.2, 99.6, 49.9, QRect(10, 20, 101, 51)},
      // Larger than the 800 x 600 item: only the part inside.
      {-50, -50, 2000, 2000, QRect(0, 0, 800, 600)},
      {700, 500, 300, 300, QRect(700, 500, 100, 100)},
      // Outside or empty.
      {900, 10, 50, 50, QRect()},
      {10, 10, 0, 50, QRect()},
      {10, 10, -5, 50, QRect()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(screenshotRect(c.x, c.y, c.w, c.h, 800.9, 600.2), c.expected) << c.x << " " << c.y;
  EXPECT_TRUE(screenshotRect(std::nan(""), 0, 10, 10, 800, 600).isEmpty());
  EXPECT_TRUE(screenshotRect(0, 0, 1e300, 10, 800, 600).isEmpty());
}

// Screenshots go to the pictures folder xdg-user-dir names, else home.
TEST(ViewerTextTest, PicturesFolderFollowsTheUserDirsFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString home = dir.path() + "/home";
  const QString config = home + "/.config";
  ASSERT_TRUE(QDir().mkpath(config));
  ASSERT_TRUE(QDir().mkpath(home + "/Bilder"));
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/shots"));
  const auto write = [&](const QString& folder, const QByteArray& text) {
    QFile file(folder + "/user-dirs.dirs");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
  };
  // No file: home.
  EXPECT_EQ(picturesFolder(home, QString()), home);
  write(config, "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  EXPECT_EQ(picturesFolder(home, QString()), home + "/Bilder");
  write(config, ("XDG_PICTURES_DIR=\"" + dir.path() + "/shots\"\n").toUtf8());
  EXPECT_EQ(picturesFolder(home, QString()), dir.path() + "/shots");
  // A folder that is not there, or the home folder itself: home.
  write(config, "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n");
  EXPECT_EQ(picturesFolder(home, QString()), home);
  write(config, "XDG_PICTURES_DIR=\"$HOME/\"\n");
  EXPECT_EQ(picturesFolder(home, QString()), home);
  // XDG_CONFIG_HOME wins over ~/.config.
  write(dir.path(), "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  EXPECT_EQ(picturesFolder(home, dir.path()), home + "/Bilder");
}
