// Seeds of the open-status feed reader: the documents the loopback feed
// server serves in the tests.

#include "Seeds.h"

#include "tests/fakes/OpenStatusDocuments.h"

namespace seeds {

void openStatusSeeds(SeedSet& seeds) {
  using fakes::OpenStatusItem;
  using fakes::openStatusDocument;
  seeds.add("open_status_feed", "valid",
            openStatusDocument({{"lift", "17", "1"}, {"lift", "-3", "0"}}, {{"slope", "4", "255"}}));
  seeds.add("open_status_feed", "same_gid_twice", openStatusDocument({{"lift", "17", "0"}, {"lift", "17", "1"}}));
  seeds.add("open_status_feed", "slope_under_lifts", openStatusDocument({{"slope", "5", "1"}}));
  seeds.add("open_status_feed", "open_out_of_range", openStatusDocument({{"lift", "1", "1"}, {"lift", "2", "256"}}));
  seeds.add("open_status_feed", "empty", openStatusDocument({}));
}

} // namespace seeds
