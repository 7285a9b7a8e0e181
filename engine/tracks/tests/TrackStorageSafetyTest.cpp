// The storage under stress: saves from several threads at once, and a
// process killed in the middle of its saves.

#include "engine/tracks/MultiFileTrackManager.h"
#include "engine/tracks/tests/TrackStorageTestSupport.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = boost::filesystem;
using boost::uuids::uuid;
using namespace tracktest;

namespace {

// Gives the track `version` samples and names it after that number, so a
// loaded track shows whether it was written whole.
void rewrite(MultiFileTrackManager& m, int id, unsigned version) {
  m.clearTrackSamples(id);
  for (unsigned i = 0; i < version; ++i)
    m.addSample(id, 46.0f + i * 1e-4f, 7.0f, 500.0f, 3.0f, at(static_cast<int>(i)), i == version / 2,
                false, false, false);
  m.setName(id, std::to_string(version));
}

// A long comment that tells its version, so that most of a save's time goes
// to writing.
std::string commentOf(unsigned version) {
  return std::string(200000 + version % 5000, static_cast<char>('a' + version % 26));
}

// Saves one track at a time and all at once by turns, with tracks of a
// different size each time; `rounds` 0 saves for ever.
void saveByTurns(const StorageFixture& f, const std::vector<int>& ids, unsigned rounds) {
  auto m = f.open();
  for (unsigned n = 2; rounds == 0 || n < rounds + 2; ++n) {
    for (int id : ids) {
      m->setName(id, std::to_string(n));
      m->setComment(id, commentOf(n));
      if (n % 2)
        m->store(id);
    }
    if (n % 2 == 0)
      m->store(TrackManagerAPI::InvalidTrackId);
  }
}

std::vector<int> createWholeTracks(const StorageFixture& f, unsigned count) {
  std::vector<int> ids;
  auto m = f.open();
  for (unsigned k = 0; k < count; ++k) {
    ids.push_back(m->createTrack("", false, uuidOf(static_cast<std::uint8_t>(0x10 * (k + 1)))));
    rewrite(*m, ids.back(), 20);
    m->setName(ids.back(), "1");
    m->setComment(ids.back(), commentOf(1));
  }
  EXPECT_TRUE(m->store(TrackManagerAPI::InvalidTrackId));
  return ids;
}

void expectEveryTrackWhole(const StorageFixture& f, const std::vector<int>& ids) {
  auto m = f.open();
  ASSERT_EQ(m->getNumberOfTracks(), ids.size());
  for (int id : ids) {
    ASSERT_TRUE(m->trackExists(id));
    EXPECT_EQ(m->getComment(id), commentOf(static_cast<unsigned>(std::stoul(m->getName(id)))));
    EXPECT_EQ(m->calculateSampleCount(id), 20u);
  }
  for (fs::directory_iterator it(f.folder), end; it != end; ++it)
    EXPECT_NE(it->path().extension(), ".tmp") << it->path();
}

} // namespace

TEST(TrackStorageSafetyTest, SavesFromManyThreadsNeitherDeadlockNorLoseTracks) {
  StorageFixture f;
  std::vector<uuid> created;
  {
    auto m = f.open();
    const int first = m->createTrack("", false);
    std::vector<std::thread> threads;
    std::mutex createdMutex;
    // Creating a track stores it while holding the manager lock; the other
    // saves take the locks from outside it.
    threads.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        const int id = m->createTrack("", false);
        std::lock_guard<std::mutex> lock(createdMutex);
        created.push_back(m->getUuid(id));
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < 40; ++i) EXPECT_TRUE(m->store(TrackManagerAPI::InvalidTrackId));
    });
    threads.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        rewrite(*m, first, static_cast<unsigned>(i % 7));
        EXPECT_TRUE(m->store(first));
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < 40; ++i) m->addSample(first, 46.0f, 7.0f, 500.0f, 3.0f, at(1000 + i), false,
                                                false, true, false);
    });
    for (std::thread& t : threads) t.join();
    created.insert(created.begin(), m->getUuid(first));
    EXPECT_TRUE(m->store(TrackManagerAPI::InvalidTrackId));
  }
  auto m = f.open();
  EXPECT_EQ(m->getNumberOfTracks(), created.size());
  for (const uuid& id : created) EXPECT_TRUE(m->trackExists(TrackManagerAPI::trackIdFromUuid(id)));
}

TEST(TrackStorageSafetyTest, AProcessKilledWhileSavingLeavesEveryTrackWhole) {
  StorageFixture f;
  const std::vector<int> ids = createWholeTracks(f, 4);

  std::mt19937 random(20240501);
  std::uniform_int_distribution<int> pause(0, 20000);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
      saveByTurns(f, ids, 0);
    usleep(static_cast<useconds_t>(20000 + pause(random)));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    expectEveryTrackWhole(f, ids);
  }
}

// A killed child cannot report what a sanitizer found in it. This one does
// the same saves and ends itself, so that its exit status carries any report
// (a leak found at exit, a race, undefined behaviour).
TEST(TrackStorageSafetyTest, AProcessThatEndsItselfAfterItsSavesReportsNothing) {
  StorageFixture f;
  const std::vector<int> ids = createWholeTracks(f, 4);
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    saveByTurns(f, ids, 12);
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child reported (see its output above)";
  expectEveryTrackWhole(f, ids);
  auto m = f.open();
  for (int id : ids)
    EXPECT_EQ(m->getName(id), "13");
}
