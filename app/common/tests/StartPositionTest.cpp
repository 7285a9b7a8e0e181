#include "app/common/StartPositionFile.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

#include <csignal>
#include <sys/resource.h>

namespace {

struct ReadCase {
  std::string text;
  bool ok;
};

TEST(StartPosition, ReadsFiveNumbersOrNothing) {
  const std::vector<ReadCase> cases = {
      {"47.5 11.25 2000\n180 -30\n", true}, {"47.5\t11.25\n\n2000 180\n-30", true},
      {"47.5 11.25 2000\n180\n", false},    {"", false},
      {"47.5 11,25 2000\n180 -30\n", false}, {"a b c d e", false},
      {"47.5 11.25 nan\n180 -30\n", false}, {"47.5 11.25 1e999\n180 -30\n", false},
  };
  for (const ReadCase& c : cases) {
    StartPosition position{1, 2, 3, 4, 5};
    EXPECT_EQ(startposition::parse(c.text, position), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(position.latitude, 47.5);
      EXPECT_DOUBLE_EQ(position.longitude, 11.25);
      EXPECT_DOUBLE_EQ(position.height, 2000);
      EXPECT_DOUBLE_EQ(position.heading, 180);
      EXPECT_DOUBLE_EQ(position.pitch, -30);
    } else {
      EXPECT_DOUBLE_EQ(position.latitude, 1) << c.text;
      EXPECT_DOUBLE_EQ(position.pitch, 5) << c.text;
    }
  }
}

TEST(StartPosition, WritesTwoLinesWithAPointWhateverTheLocale) {
  // A comma locale must not reach the file.
  const std::locale previous = std::locale::global(std::locale::classic());
  try {
    std::locale::global(std::locale("de_DE.UTF-8"));
  } catch (const std::exception&) {
    // Without that locale installed the global one stays the classic one.
  }
  const std::string text = startposition::format({47.123456, 11.25, 2000.5, 180, -30.25});
  EXPECT_EQ(text, "47.1235 11.25 2000.5\n180 -30.25\n");
  EXPECT_EQ(startposition::format({1234567.0, 0, 0, 0, 0}), "1.23457e+06 0 0\n0 0\n");
  std::locale::global(previous);
}

TEST(StartPosition, StoresAndLoadsTheFileWhole) {
  testsupport::TestEnvironment env;
  const QString dir = QString::fromStdString(env.home().string());
  const QString path = dir + "/" + startposition::FileName;
  ASSERT_TRUE(startposition::store(path, {47.5, 11.25, 2000, 180, -30}));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll().toStdString(), "47.5 11.25 2000\n180 -30\n");
  file.close();
  StartPosition position;
  ASSERT_TRUE(startposition::load(path, position));
  EXPECT_DOUBLE_EQ(position.heading, 180);
  // Missing file and a folder that cannot be written.
  EXPECT_FALSE(startposition::load(dir + "/missing", position));
  EXPECT_FALSE(startposition::store(dir + "/no/such/folder/" + startposition::FileName, position));
  // Four numbers: nothing is taken.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write("1 2 3\n4\n");
  file.close();
  StartPosition kept{9, 9, 9, 9, 9};
  EXPECT_FALSE(startposition::load(path, kept));
  EXPECT_DOUBLE_EQ(kept.latitude, 9);
}

} // namespace

TEST(StartPosition, AStoreThatFailsHalfwayLeavesThePreviousFileWhole) {
  testsupport::TestEnvironment env;
  const QString dir = QString::fromStdString(env.home().string());
  const QString path = dir + "/" + startposition::FileName;
  ASSERT_TRUE(startposition::store(path, {1, 2, 3, 4, 5}));
  // Files may grow to 10 bytes only: the new file breaks off midway.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit small = previous;
  small.rlim_cur = 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool stored = startposition::store(path, {47.5, 11.25, 2000, 180, -30});
  ::setrlimit(RLIMIT_FSIZE, &previous);
  EXPECT_FALSE(stored);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll().toStdString(), "1 2 3\n4 5\n");
}
