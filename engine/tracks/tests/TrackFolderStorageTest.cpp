/*
 * Checks that a folder storage throws on a null configuration, reports the configured folder as
 * both of its locations, and gives a created track the uuid handed in or a random one of its own.
 */
#include "engine/tracks/storage/TrackFolderStorage.h"
#include "engine/tracks/tests/TrackStorageTestSupport.h"

#include <gtest/gtest.h>

#include <boost/uuid/uuid.hpp>

#include <stdexcept>

using tracktest::StorageFixture;

TEST(TrackFolderStorage, NeedsAConfiguration) {
  EXPECT_THROW(TrackFolderStorage(nullptr), std::runtime_error);
}

TEST(TrackFolderStorage, NewTracksGetTheGivenUuidOrADifferentRandomVersion4One) {
  StorageFixture f;
  TrackFolderStorage storage(f.configuration);
  EXPECT_EQ(storage.getStorageLocation(), f.folder.string());
  EXPECT_EQ(storage.getBaseStorageLocation(), f.folder.string());
  TrackLog a("a", false), b("b", false), given("c", false);
  // With boost::none the storage picks the uuid itself; version and variant show it is a proper
  // random one, not just filled bytes.
  storage.onCreateTrack(a, boost::none);
  storage.onCreateTrack(b, boost::none);
  for (const TrackLog* track : {&a, &b}) {
    EXPECT_EQ(track->getUuid().version(), boost::uuids::uuid::version_random_number_based);
    EXPECT_EQ(track->getUuid().variant(), boost::uuids::uuid::variant_rfc_4122);
  }
  EXPECT_NE(a.getUuid(), b.getUuid());
  storage.onCreateTrack(given, tracktest::uuidOf(0x42));
  EXPECT_EQ(given.getUuid(), tracktest::uuidOf(0x42));
}
