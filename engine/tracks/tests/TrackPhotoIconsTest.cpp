/*
 * Checks the lookup from a track and a photo to the icon that shows it, where take removes one
 * icon and takeTrack all of a track's.
 */
#include "engine/tracks/drawing/TrackPhotoIcons.h"

#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>

namespace {

TEST(TrackPhotoIcons, IconsAreFoundByTrackAndPhotoAndTakenOnce) {
  TrackPhotoIcons icons;
  const TrackImageFile a(1, "/images", "a.jpg"), b(2, "/images", "b.jpg");
  icons.add(10, 7, a);
  icons.add(11, 7, b);
  icons.add(12, 8, a);
  EXPECT_EQ(3u, icons.size());
  EXPECT_EQ((std::vector<unsigned long long>{10, 11}), icons.iconsOf(7));

  // The removed flag is no part of which photo it is; another track's is another icon.
  TrackImageFile removed = a;
  removed.removed = true;
  EXPECT_EQ(boost::optional<unsigned long long>(10), icons.take(7, removed));
  // The first take already removed icon 10, so the same photo now finds nothing.
  EXPECT_FALSE(icons.take(7, a));
  EXPECT_FALSE(icons.take(7, TrackImageFile(1, "/elsewhere", "a.jpg")));
  EXPECT_EQ((std::vector<unsigned long long>{11}), icons.iconsOf(7));

  EXPECT_EQ((std::vector<unsigned long long>{11}), icons.takeTrack(7));
  EXPECT_TRUE(icons.iconsOf(7).empty());
  EXPECT_TRUE(icons.takeTrack(7).empty());
  EXPECT_EQ(1u, icons.size());
  // Icon 12 shows the same photo as icon 10 but belongs to track 8, so emptying track 7 left it in
  // place.
  EXPECT_EQ(boost::optional<unsigned long long>(12), icons.take(8, a));
  EXPECT_EQ(0u, icons.size());
}

} // namespace
