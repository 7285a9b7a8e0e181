// Log slots across processes: each helper process takes the first free slot
// of one data folder and holds it until told to quit or killed.

#include "app/common/LogSlot.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <sstream>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace fs = boost::filesystem;
using testsupport::readFile;

namespace {

class Helper {
public:
  Helper(const fs::path& data, const std::string& tag) : m_data(data), m_tag(tag) {
    const std::string program = LOG_SLOT_HELPER;
    const std::string folder = data.string();
    char* args[] = {const_cast<char*>(program.c_str()), const_cast<char*>(folder.c_str()),
                    const_cast<char*>(tag.c_str()), nullptr};
    if (posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, args, environ) != 0)
      m_pid = -1;
  }
  ~Helper() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }

  // The suffix the helper took, once it reports it.
  std::string suffix() const {
    const fs::path ready = m_data / ("ready-" + m_tag);
    return testsupport::waitFor([&] { return fs::exists(ready); }, 10.0) ? readFile(ready)
                                                                           : "<no answer>";
  }
  void kill9() {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
  int quit() {
    std::ofstream((m_data / ("quit-" + m_tag)).string()) << "";
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

private:
  fs::path m_data;
  std::string m_tag;
  pid_t m_pid = -1;
};

} // namespace

TEST(LogSlot, ProcessesShareTheFolderThroughTheirSlots) {
  testsupport::TestEnvironment env;
  const fs::path data = env.dir() / "data";
  fs::create_directories(data);

  Helper first(data, "a");
  ASSERT_EQ(first.suffix(), "");
  EXPECT_TRUE(fs::exists(data / "~log.lock"));
  EXPECT_NE(readFile(data / "out.log").find("helper a"), std::string::npos);
  EXPECT_NE(readFile(data / "err.log").find("helper a errors"), std::string::npos);

  Helper second(data, "b");
  ASSERT_EQ(second.suffix(), "-1");
  EXPECT_TRUE(fs::exists(data / "~log-1.lock"));
  EXPECT_NE(readFile(data / "out-1.log").find("helper b"), std::string::npos);
  EXPECT_EQ(readFile(data / "out.log").find("helper b"), std::string::npos);

  // Killed: its lock file stays behind, but the slot is free again, and the
  // next holder starts its logs afresh.
  first.kill9();
  ASSERT_TRUE(fs::exists(data / "~log.lock"));
  Helper third(data, "c");
  ASSERT_EQ(third.suffix(), "");
  const std::string out = readFile(data / "out.log");
  EXPECT_NE(out.find("helper c"), std::string::npos);
  EXPECT_EQ(out.find("helper a"), std::string::npos) << out;

  // A holder that quits gives its slot up and removes its lock file.
  EXPECT_EQ(second.quit(), 0);
  EXPECT_FALSE(fs::exists(data / "~log-1.lock"));
  Helper fourth(data, "d");
  EXPECT_EQ(fourth.suffix(), "-1");
}

TEST(LogSlot, AStaleLockFileDoesNotBlockItsSlot) {
  testsupport::TestEnvironment env;
  const fs::path data = env.dir() / "data";
  env.dir().write("data/~log.lock", "left behind");
  Helper helper(data, "a");
  EXPECT_EQ(helper.suffix(), "");
  EXPECT_EQ(helper.quit(), 0);
  EXPECT_FALSE(fs::exists(data / "~log.lock"));
}

TEST(LogSlot, RedirecterPutsTheStreamBack) {
  testsupport::TempDir dir;
  std::ostringstream stream;
  {
    StreamRedirecter redirect(stream, dir / "out.log");
    stream << "into the file";
  }
  stream << "back home";
  EXPECT_EQ(readFile(dir / "out.log"), "into the file");
  EXPECT_EQ(stream.str(), "back home");
}

TEST(LogSlot, AnUnusableFolderFailsLoudly) {
  testsupport::TempDir dir;
  FileLock lock;
  EXPECT_ANY_THROW(getLogSuffix(dir / "missing" / "folder", lock));
}
