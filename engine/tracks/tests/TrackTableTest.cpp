#include "engine/tracks/model/TrackLog.h"
#include "engine/tracks/model/TrackTable.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

boost::uuids::uuid tableUuid(std::uint8_t seed) {
  boost::uuids::uuid u{};
  u.data[0] = seed;
  u.data[7] = 0x5a;
  return u;
}

TrackLog* named(std::uint8_t seed) {
  auto* track = new TrackLog("t", false);
  track->setUuid(tableUuid(seed));
  return track;
}

} // namespace

TEST(TrackTable, IdsFoldTheUuidsWordsAndNeverAnswerTheInvalidId) {
  boost::uuids::uuid u{};
  u.data[0] = 1;
  u.data[4] = 2;
  u.data[8] = 4;
  u.data[13] = 1;
  EXPECT_EQ(TrackTable::idOf(u), 7 | 1 << 8);
  boost::uuids::uuid all{};
  for (int i = 0; i < 4; ++i) all.data[i] = 0xff;
  EXPECT_EQ(TrackTable::idOf(all), 0);
}

TEST(TrackTable, FindsTracksByIdAcrossRemovalsBeforeAndAfterTheLastLookUp) {
  TrackTable table;
  for (std::uint8_t seed : {1, 2, 3, 4}) table.append(named(seed));
  const int id3 = TrackTable::idOf(tableUuid(3));
  EXPECT_EQ(table.indexOf(id3), 2u);
  // A removal before the remembered track moves it up; one after it does not.
  table.remove(3);
  EXPECT_EQ(table.indexOf(id3), 2u);
  table.remove(0);
  EXPECT_EQ(table.indexOf(id3), 1u);
  EXPECT_EQ(table.require(id3)->getUuid(), tableUuid(3));
  // The remembered track itself gone: the next look-up searches and fails.
  table.remove(1);
  EXPECT_EQ(table.indexOf(id3), TrackTable::NotFound);
  EXPECT_THROW(table.requireIndex(id3), std::invalid_argument);
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(table.at(0)->getUuid(), tableUuid(2));
}

TEST(TrackTable, AnIdLookedUpInVainIsFoundOnceATrackOfItArrives) {
  TrackTable table;
  table.append(named(1));
  const int id = TrackTable::idOf(tableUuid(9));
  EXPECT_EQ(table.indexOf(id), TrackTable::NotFound);
  // The manager names a new track after it is in the table.
  auto* track = new TrackLog("t", false);
  const unsigned index = table.append(track);
  track->setUuid(tableUuid(9));
  EXPECT_EQ(table.indexOf(id), index);
  unsigned walked = 0;
  for (TrackLog* t : table) walked += t != nullptr;
  EXPECT_EQ(walked, 2u);
  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.indexOf(id), TrackTable::NotFound);
}

TEST(TrackTable, ReadsAndWritesOneFieldUnderTheContentsLock) {
  std::recursive_mutex contents;
  TrackTable table(contents);
  table.append(named(1));
  const int id = TrackTable::idOf(tableUuid(1));
  // Another thread finds the contents lock taken while a field is read.
  auto heldElsewhere = [&contents] {
    bool taken = false;
    std::thread([&] {
      taken = !contents.try_lock();
      if (!taken) contents.unlock();
    }).join();
    return taken;
  };
  bool heldWhileRead = false;
  auto name = [&](const TrackLog& track) {
    heldWhileRead = heldElsewhere();
    return track.getName();
  };
  EXPECT_TRUE(table.write(id, &TrackLog::setName, std::string("north ridge")));
  EXPECT_EQ(table.read(id, name), "north ridge");
  EXPECT_TRUE(heldWhileRead);
  EXPECT_FALSE(heldElsewhere());
  // A member reads as well as a getter; a refused change answers false.
  EXPECT_FALSE(table.read(id, &TrackLog::m_temporary));
  EXPECT_FALSE(table.write(id, &TrackLog::setName, std::string("north ridge")));
  const int unknown = TrackTable::idOf(tableUuid(2));
  EXPECT_THROW(table.read(unknown, &TrackLog::getName), std::invalid_argument);
  EXPECT_THROW(table.write(unknown, &TrackLog::setName, std::string("x")), std::invalid_argument);
  EXPECT_FALSE(heldElsewhere());
}
