// The private runtime folder, the lock file taken and refused, and a lock
// left by a dead process taken over.

#include "platform/InstanceLock.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

unsigned modeOf(const fs::path& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

} // namespace

TEST(InstanceLockTest, RuntimeFolderIsPrivateToTheUser) {
  testsupport::TestEnvironment env;
  const fs::path runtime = env.dir() / "xdg-runtime";
  const std::string folder = platform::privateRuntimeFolder();
  EXPECT_EQ(folder, (runtime / "korvane").string());
  EXPECT_EQ(modeOf(folder), 0700u);

  // A folder left open to others is closed again.
  fs::permissions(folder, fs::owner_all | fs::others_all);
  platform::privateRuntimeFolder();
  EXPECT_EQ(modeOf(folder), 0700u);

  // A file in its place is refused.
  fs::remove(folder);
  std::ofstream(folder) << "x";
  EXPECT_THROW(platform::privateRuntimeFolder(), std::runtime_error);
}

TEST(InstanceLockTest, OneHolderPerNameAndStaleLocksTakenOver) {
  testsupport::TestEnvironment env;
  platform::InstanceLock first("de/alps data");
  EXPECT_EQ(fs::path(first.lockPath()).filename().string(), "de_alps_data.lock");
  EXPECT_EQ(fs::path(first.socketPath()).filename().string(), "de_alps_data.sock");
  ASSERT_TRUE(first.tryLock(0));

  platform::InstanceLock second("de/alps data");
  EXPECT_FALSE(second.tryLock(0));
  platform::InstanceLock other("other");
  EXPECT_TRUE(other.tryLock(0));

  first.unlock();
  EXPECT_TRUE(second.tryLock(0));
  second.unlock();

  // A lock file naming a process that has ended.
  const pid_t child = fork();
  if (child == 0)
    _exit(0);
  waitpid(child, nullptr, 0);
  { std::ofstream(first.lockPath()) << child << "\nkorvane\n" << "\n"; }
  platform::InstanceLock third("de/alps data");
  EXPECT_TRUE(third.tryLock(0));
}

TEST(InstanceLockTest, PeerOfASocketPairIsTheSameUser) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EXPECT_TRUE(platform::peerIsSameUser(fds[0]));
  close(fds[0]);
  close(fds[1]);
  EXPECT_FALSE(platform::peerIsSameUser(-1));
}
