// The operations-centre reader over KML files written by the test: the
// position and report time, malformed files, polling by modification time,
// and the log file of received positions.

#include "bridge/core/GeoCoordinate.h"
#include "bridge/core/MtOperationsCenterReader.h"
#include "tests/support/bridge/BridgeTestEnvironment.h"
#include "tests/support/bridge/EventLoop.h"

#include <QFile>
#include <QSignalSpy>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace fs = boost::filesystem;
using qmlbridge::MtOperationsCenterReader;
using qmlbridge::OperationsCenterReport;

namespace {

// Feeds small KML files to the parser and to the polling reader, and checks the position, the
// report time, the signals and the log. The reader looks at a file again only when its
// modification time differs, so each test step writes the file with a later time and then calls
// the reader's update slot instead of waiting for its timer. The counts of signals and log lines
// build up through the long test, so a step added in the middle shifts the later numbers.
std::string kml(const std::string& coordinates, const std::string& description) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
         "<Placemark><name>unit</name><description>" +
         description + "</description><Point><coordinates>" + coordinates +
         "</coordinates></Point></Placemark></Document></kml>\n";
}

std::vector<std::string> lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

class ReaderTest : public ::testing::Test {
protected:
  void write(const std::string& text, int secondsAhead) {
    // The temporary stream closes at the end of this statement. The time must be set after that,
    // or the closing write would replace it with the current one.
    std::ofstream(file.string(), std::ios::trunc) << text;
    // A distinct modification time per write, whatever the clock's grain.
    fs::last_write_time(file, std::time(nullptr) + secondsAhead);
  }
  QString path() const { return QString::fromStdString(file.string()); }

  bridgetest::BridgeTestEnvironment env;
  // Built from `env`, which therefore has to be declared first.
  fs::path file = env.dir() / "position.kml";
};

} // namespace

TEST(OperationsCenterKml, ReadsPositionAndReportTimeAndRefusesBadCoordinates) {
  OperationsCenterReport report;
  // KML gives longitude, latitude and height in that order. Blanks around the numbers are
  // accepted, and the report time is found inside a CDATA section too.
  ASSERT_TRUE(qmlbridge::parseOperationsCenterKml(
      kml(" 11.262, 47.490 ,2000 ", "Unit 4<![CDATA[ Last report: 2016-03-14T09:26:53 ]]>"), report));
  EXPECT_DOUBLE_EQ(report.latitude, 47.49);
  EXPECT_DOUBLE_EQ(report.longitude, 11.262);
  EXPECT_DOUBLE_EQ(report.height, 2000);
  EXPECT_TRUE(report.hasReportText);
  EXPECT_EQ(report.reportTime, QDateTime(QDate(2016, 3, 14), QTime(9, 26, 53)));

  ASSERT_TRUE(qmlbridge::parseOperationsCenterKml(kml("1,2,3", "no time here"), report));
  // `report` is reused on purpose: the flag set by the first text has to be cleared by one without
  // a report.
  EXPECT_FALSE(report.hasReportText);
  ASSERT_TRUE(qmlbridge::parseOperationsCenterKml(kml("1,2,3", "Last report: 2016-03-14T09:26:53 late"), report));
  EXPECT_TRUE(report.hasReportText);
  // Text after the time makes it unreadable, but the report text still counts as present.
  EXPECT_FALSE(report.reportTime.isValid());

  // Too few and too many numbers, a word for a number, nothing at all, no point, a cut-off
  // document, empty text and binary bytes. The last one needs its length given, as the string
  // would otherwise end at the leading zero byte.
  const std::string bad[] = {
      kml("11.262,47.490", ""),         kml("11.262,47.490,2000,5", ""), kml("east,47.490,2000", ""),
      kml("", ""),                      "<kml><Document><Placemark/></Document></kml>",
      "<kml><Document><Placemark>",     "",
      std::string("\0\xff\xfe<", 4),
  };
  for (const std::string& text : bad)
    EXPECT_FALSE(qmlbridge::parseOperationsCenterKml(text, report)) << text;
}

TEST_F(ReaderTest, FollowsTheFileByItsModificationTimeAndLogsEachPosition) {
  // Held by pointer so that the reader can be destroyed before its log is read.
  auto owned = std::make_unique<MtOperationsCenterReader>();
  MtOperationsCenterReader& reader = *owned;
  ASSERT_FALSE(reader.logPath().empty());
  EXPECT_EQ(fs::path(reader.logPath()).parent_path(), env.dataPath() / "mt-ops-logs");
  EXPECT_EQ(reader.updateInterval(), 2500);
  EXPECT_FALSE(reader.position()->valid());
  QSignalSpy input(&reader, &MtOperationsCenterReader::inputChanged);

  write(kml("11.262,47.490,2000", "Last report: 2016-03-14T09:26:53"), 10);
  reader.setInputPath(path());
  // setInputPath() reads the file at once; no update was called yet.
  EXPECT_EQ(input.count(), 1);
  EXPECT_TRUE(reader.exists());
  EXPECT_TRUE(reader.position()->valid());
  EXPECT_DOUBLE_EQ(reader.position()->lat(), 47.49);
  EXPECT_DOUBLE_EQ(reader.position()->lon(), 11.262);
  EXPECT_DOUBLE_EQ(reader.position()->height(), 2000);
  EXPECT_EQ(reader.timeStamp(), QDateTime(QDate(2016, 3, 14), QTime(9, 26, 53)));

  // Same path again: no comment, no poll. Unchanged time: nothing.
  reader.setInputPath(path());
  // Called by name through the meta-object, which spares the test the interval of 2500 ms.
  QMetaObject::invokeMethod(&reader, "update");
  EXPECT_EQ(input.count(), 1);

  // Same content, new time: a new position line; no report text keeps the time.
  write(kml("11.262,47.490,2000", "Last report: 2016-03-14T09:26:53"), 20);
  QMetaObject::invokeMethod(&reader, "update");
  EXPECT_EQ(input.count(), 2);
  write(kml("11.3,47.5,2100", "nothing"), 30);
  QMetaObject::invokeMethod(&reader, "update");
  EXPECT_EQ(reader.timeStamp(), QDateTime(QDate(2016, 3, 14), QTime(9, 26, 53)));

  // Bad coordinates: invalid position and time, the comment, no crash.
  write(kml("11.262,47.490", "Last report: 2016-03-14T09:26:53"), 40);
  QMetaObject::invokeMethod(&reader, "update");
  // One signal each for the files with the times 10, 20, 30 and 40, the malformed one included.
  EXPECT_EQ(input.count(), 4);
  EXPECT_TRUE(reader.exists());
  EXPECT_FALSE(reader.position()->valid());
  // Invalid although the text holds a proper time: bad coordinates discard the whole report.
  EXPECT_FALSE(reader.timeStamp().isValid());

  // Deleted: one inputChanged, everything invalid.
  fs::remove(file);
  QMetaObject::invokeMethod(&reader, "update");
  QMetaObject::invokeMethod(&reader, "update");
  // Two updates after the removal but one signal, since the second finds nothing new.
  EXPECT_EQ(input.count(), 5);
  EXPECT_FALSE(reader.exists());
  EXPECT_FALSE(reader.modified().isValid());

  reader.logComment("done");
  reader.setUpdateInterval(2500); // unchanged
  QSignalSpy interval(&reader, &MtOperationsCenterReader::updateIntervalChanged);
  reader.setUpdateInterval(1000);
  EXPECT_EQ(interval.count(), 1);

  // Copied now, because the reader that knows the path is gone when the log is read.
  const std::string logPath = reader.logPath();
  owned.reset(); // comment lines are not flushed one by one
  const auto log = lines(logPath);
  std::vector<std::string> positions, comments;
  // Comment lines start with "# "; everything else is taken as a position.
  for (const std::string& line : log)
    (line.rfind("# ", 0) == 0 ? comments : positions).push_back(line);
  // The files with the times 10, 20 and 30 gave a position; the malformed and the removed one gave
  // only comments.
  ASSERT_EQ(positions.size(), 3u);
  // The log puts latitude before longitude, the reverse of the KML text.
  EXPECT_EQ(positions[0].rfind("47.49 11.262 2000 ", 0), 0u) << positions[0];
  EXPECT_NE(positions[0].find(" 2016-03-14T09:26:53"), std::string::npos) << positions[0];
  EXPECT_EQ(positions[2].rfind("47.5 11.3 2100 ", 0), 0u) << positions[2];
  ASSERT_GE(comments.size(), 7u);
  EXPECT_NE(comments[0].find(" logging started"), std::string::npos);
  EXPECT_NE(comments[3].find(" input file is now '" + file.string() + "'"), std::string::npos) << comments[3];
  int wrongFormat = 0;
  for (const std::string& line : comments)
    wrongFormat += line.find(" input file not present or in wrong format") != std::string::npos;
  // Once for the malformed file and once for the removal; the repeated update adds none.
  EXPECT_EQ(wrongFormat, 2);
  EXPECT_NE(comments.back().find(" done"), std::string::npos);
}

TEST_F(ReaderTest, WorksWithoutALogWhenTheDataFolderIsNotWritable) {
  // A file where the log folder should be: the folder cannot be made.
  std::ofstream((env.dataPath() / "mt-ops-logs").string()) << "in the way";
  MtOperationsCenterReader reader;
  // An empty path is how the reader shows that it has no log.
  EXPECT_TRUE(reader.logPath().empty());
  write(kml("11.262,47.490,2000", ""), 10);
  reader.setInputPath(path());
  EXPECT_TRUE(reader.position()->valid());
}
