// Two real copies of the program under the display: activation, a link
// taken over, a handover to another dataset, termination, and a lock left by
// a killed copy taken over; a lock whose holder never answers is an error.

#include "ProgramFixture.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <unistd.h>

namespace fs = boost::filesystem;
using programrun::Process;
using programrun::waitForText;
using testsupport::readFile;

namespace {

class InstanceGuardProgramTest : public programrun::ProgramFixture {
protected:
  InstanceGuardProgramTest() : ProgramFixture(Needs::display) {}
  fs::path runtime() const { return m_env.dir() / "xdg-runtime/korvane"; }
  // Starts the first copy and waits until it serves.
  std::unique_ptr<Process> first(const std::vector<std::string>& arguments) {
    auto p = std::make_unique<Process>(KORVANE_PROGRAM, arguments, start());
    EXPECT_TRUE(waitForText(data() / "out.log", "InstanceGuard listening on")) << log();
    return p;
  }
};

const std::string kAlps = "ax3d://x/alps?region-index=1";
const std::string kDolomites = "ax3d://x/dolomites";

} // namespace

TEST_F(InstanceGuardProgramTest, SecondCopyWithoutLinkBringsTheFirstToTheFront) {
  auto running = first({});
  const fs::path terminal = m_env.dir() / "second-stdout.txt";
  Process second(KORVANE_PROGRAM, {}, start(), {}, terminal);
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(readFile(terminal), ""); // the log says it
  EXPECT_NE(log("-1").find("told us to quit"), std::string::npos) << log("-1");
  EXPECT_TRUE(waitForText(data() / "out.log", "main window: brought to the front")) << log();
  EXPECT_EQ(running->wait(300), -2000); // still running
  // The socket is the user's only.
  EXPECT_EQ(fs::status(runtime()).permissions(), fs::owner_all);
}

TEST_F(InstanceGuardProgramTest, LinkToTheSameDatasetIsTakenOver) {
  auto running = first({"--webstart", kAlps});
  const fs::path terminal = m_env.dir() / "second-stdout.txt";
  Process second(KORVANE_PROGRAM, {"--webstart", kAlps}, start(), {}, terminal);
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(readFile(terminal), ""); // the log says it
  EXPECT_NE(log("-1").find("told us to quit"), std::string::npos) << log("-1");
  EXPECT_TRUE(waitForText(data() / "out.log", "main window: brought to the front")) << log();
  EXPECT_EQ(running->wait(300), -2000);
}

// A link the running copy does not take (it is none of ours): the running
// copy goes on as it was, and the second quits as told.
TEST_F(InstanceGuardProgramTest, ALinkTheRunningCopyDoesNotConfirmLeavesItAsItWas) {
  auto running = first({"--webstart", kAlps});
  const fs::path terminal = m_env.dir() / "second-stdout.txt";
  Process second(KORVANE_PROGRAM, {"--webstart", "http://elsewhere.example/alps"}, start(), {}, terminal);
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(readFile(terminal), ""); // the log says it
  EXPECT_NE(log("-1").find("told us to quit"), std::string::npos) << log("-1");
  EXPECT_EQ(running->wait(300), -2000);
  EXPECT_EQ(log().find("main window: ending for another instance"), std::string::npos) << log();
}

// Started on a local configuration file: a link that names no remote
// dataset only carries parameters for it, and is taken over.
TEST_F(InstanceGuardProgramTest, LinkNamingNoDatasetIsTakenOverByACopyOnALocalFile) {
  auto running = first({"--offline", "--configuration-file", programrun::kSampleConfiguration});
  Process second(KORVANE_PROGRAM, {"--webstart", "ax3d:///?region-name=nowhere"}, start());
  EXPECT_EQ(second.wait(), 0);
  EXPECT_NE(log("-1").find("told us to quit"), std::string::npos) << log("-1");
  EXPECT_TRUE(waitForText(data() / "out.log", "main window: brought to the front")) << log();
  EXPECT_EQ(running->wait(300), -2000);
  EXPECT_EQ(log().find("main window: ending for another instance"), std::string::npos) << log();
}

TEST_F(InstanceGuardProgramTest, LinkToAnotherDatasetHandsOverAfterRenderingStopped) {
  auto running = first({"--webstart", kAlps});
  Process second(KORVANE_PROGRAM, {"--webstart", kDolomites}, start());
  EXPECT_EQ(running->wait(), 0);
  const std::string firstOut = log();
  const auto ending = firstOut.find("main window: ending for another instance");
  const auto stopped = firstOut.find("the window is closed and rendering has stopped");
  ASSERT_NE(ending, std::string::npos) << firstOut;
  ASSERT_NE(stopped, std::string::npos) << firstOut;
  EXPECT_LT(ending, stopped);
  EXPECT_TRUE(waitForText(data() / "out-1.log", "the main window shows")) << log("-1");
  EXPECT_NE(log("-1").find("the running instance hands over"), std::string::npos);
  EXPECT_TRUE(waitForText(data() / "out-1.log", "InstanceGuard listening on")) << log("-1");
}

TEST_F(InstanceGuardProgramTest, TerminateEndsTheRunningCopy) {
  {
    // Nobody runs: returns at once.
    Process alone(KORVANE_PROGRAM, {"--terminate-instances"}, start());
    EXPECT_EQ(alone.wait(), 0);
  }
  auto running = first({});
  Process terminator(KORVANE_PROGRAM, {"--terminate-instances"}, start());
  EXPECT_EQ(terminator.wait(), 0);
  EXPECT_EQ(running->wait(), 0);
  EXPECT_EQ(log("-1").find("Gave up waiting"), std::string::npos) << log("-1");
  EXPECT_NE(log().find("the window is closed and rendering has stopped"), std::string::npos) << log();
}

TEST_F(InstanceGuardProgramTest, KilledCopysLockAndSocketAreTakenOver) {
  {
    auto killed = first({});
    killed->wait(100);
  } // killed with SIGKILL: lock file and socket stay
  ASSERT_TRUE(fs::exists(runtime() / "de.altiplex.viewer2.data.lock"));
  ASSERT_TRUE(fs::exists(runtime() / "de.altiplex.viewer2.data.sock"));
  fs::remove(data() / "out.log");
  Process next(KORVANE_PROGRAM, {}, start());
  EXPECT_TRUE(waitForText(data() / "out.log", "InstanceGuard listening on")) << log();
  EXPECT_EQ(next.wait(300), -2000);
}

TEST_F(InstanceGuardProgramTest, LockHeldByASilentProcessIsAnError) {
  fs::create_directories(runtime());
  fs::permissions(runtime(), fs::owner_all);
  // A live process that never answers on the socket holds the lock.
  Process silent("/bin/sleep", {"120"}, start());
  ASSERT_TRUE(silent.started());
  char host[256] = {};
  gethostname(host, sizeof(host) - 1);
  {
    std::ofstream((runtime() / "de.altiplex.viewer2.data.lock").string())
        << silent.pid() << "\nsleep\n" << host << "\n";
  }
  Process second(KORVANE_PROGRAM, {}, start());
  EXPECT_EQ(second.wait(), 255);
  EXPECT_NE(readFile(data() / "err.log").find("does not answer"), std::string::npos) << readFile(data() / "err.log");
}
