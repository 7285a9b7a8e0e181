// The live-tracking group cache and its polling thread, with polls of the
// test's own in place of the service.

#include "engine/server/XLContentGroups.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace server_communication;

constexpr std::uint32_t kSelf = 7;

// Builds a group with two members: the test's user, who has either joined or is only invited, and
// user 99 as the accepted owner.
Group group(std::uint32_t gid, bool accepted, const std::string& name = "g") {
  Group g;
  g.gid = gid;
  g.name = name;
  g.members[kSelf].accepted = accepted;
  g.members[99].owner = true;
  g.members[99].accepted = true;
  return g;
}

GroupsActionResponse poll(ActionResult result, std::vector<Group> groups = {}) {
  GroupsActionResponse response;
  response.result = result;
  response.groups = std::move(groups);
  return response;
}

// Events as one line each, in the order they arrived.
struct Recorder : GroupsChangeCallback {
  // Callbacks arrive on the polling thread while the test reads on its own, so both sides take
  // this mutex. The reader gets a copy, which stays stable while more events come in.
  std::mutex mutex;
  std::vector<std::string> events;
  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(line);
  }
  void onGroupChanged(std::uint32_t gid) override { add("changed " + std::to_string(gid)); }
  void onGroupAdded(std::uint32_t gid) override { add("added " + std::to_string(gid)); }
  void onGroupInvited(std::uint32_t gid) override { add("invited " + std::to_string(gid)); }
  void onGroupLost(std::uint32_t gid) override { add("lost " + std::to_string(gid)); }
  void onGroupsChecked() override { add("checked"); }
  std::vector<std::string> taken() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
};

// Hands out the scripted polls, the last one again and again.
struct Script {
  std::mutex mutex;
  std::deque<GroupsActionResponse> polls;
  std::atomic<int> fetches{0}, rechecks{0}, joins{0};
  // The hooks stand, in this order, for fetching a poll, rechecking the session, giving the user's
  // own id and joining. They capture this, so the script must outlive the groups object and is
  // declared before it.
  XLContentGroups::Hooks hooks() {
    return {[this] {
              std::lock_guard<std::mutex> lock(mutex);
              ++fetches;
              GroupsActionResponse next = polls.front();
              // The last poll is never removed, so later fetches still find one. A script
              // therefore has to hold at least one poll from the start.
              if (polls.size() > 1)
                polls.pop_front();
              return next;
            },
            [this] { ++rechecks; }, [] { return kSelf; }, [this] { ++joins; }};
  }
};

TEST(XLContentGroups, PollsReportAddedInvitedChangedAndLostInAscendingGid) {
  Script script;
  Group renamed = group(5, false, "renamed");
  // The first poll brings groups 5 and 2, out of order on purpose. The second drops 2 and renames
  // 5, and the third repeats the second to show that an equal poll is silent.
  script.polls = {poll(ActionOk, {group(5, false), group(2, true)}), poll(ActionOk, {renamed}),
                  poll(ActionOk, {renamed})};
  XLContentGroups groups(script.hooks());
  groups.setPauses(std::chrono::milliseconds(1), std::chrono::milliseconds(1));
  Recorder recorder;
  groups.registerCallback(&recorder);
  ASSERT_TRUE(testsupport::waitFor([&] { return script.fetches >= 3; }));
  // Polling stops while the recorder still exists. It was declared after groups and so is
  // destroyed first.
  groups.stop();
  const std::vector<std::string> events = recorder.taken();
  // A third fetch means that the first two polls were handled in full: four events from the first
  // and three from the second. Whatever the third produced may or may not have arrived.
  ASSERT_GE(events.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 7),
            (std::vector<std::string>{"added 2", "added 5", "invited 5", "checked", "lost 2", "changed 5", "checked"}));
  for (std::size_t i = 7; i < events.size(); ++i)
    EXPECT_EQ(events[i], "checked") << "an unchanged poll changes nothing";
  // Only the group the user belongs to asks for positions from the start.
  EXPECT_EQ(script.joins, 1);
  EXPECT_EQ(script.rechecks, 0);
  EXPECT_TRUE(groups.groups().empty()) << "a stopped poller leaves no cache behind";
}

TEST(XLContentGroups, ARefusedPollChecksTheSessionAndALostConnectionDoesNot) {
  struct Case {
    ActionResult result;
    int rechecks;
  };
  for (const Case& c : {Case{ActionFailed, 1}, Case{ActionInvalid, 1}, Case{ActionNoConnection, 0}}) {
    Script script;
    script.polls = {poll(c.result), poll(ActionOk, {group(3, true)})};
    XLContentGroups groups(script.hooks());
    // After a poll that was answered the next one is an hour away, so the counts below cannot grow
    // during the test. Only the retry after a lost connection uses the millisecond.
    groups.setPauses(std::chrono::hours(1), std::chrono::milliseconds(1));
    Recorder recorder;
    groups.registerCallback(&recorder);
    ASSERT_TRUE(testsupport::waitFor([&] { return script.fetches >= 1 && script.rechecks >= c.rechecks; }));
    // The failed poll reports nothing, so the two events are "added 3" and "checked" from the
    // retry. The cache is read before stop, which empties it.
    if (c.result == ActionNoConnection) {
      // Retried after the short pause, not the long one.
      ASSERT_TRUE(testsupport::waitFor([&] { return recorder.taken().size() == 2; }));
      EXPECT_EQ(groups.groups().count(3), 1u);
    }
    groups.stop();
    EXPECT_EQ(script.rechecks, c.rechecks) << static_cast<int>(c.result);
  }
}

TEST(XLContentGroups, PendingActiveStatesAreTheWantedOnesTheServerDoesNotShowYet) {
  Script script;
  script.polls = {poll(ActionOk)};
  XLContentGroups groups(script.hooks());
  GroupEvents events;
  Group active = group(1, true);
  active.members[kSelf].active = true;
  groups.apply(active, events);
  groups.apply(group(2, true), events);
  // Group 1 is already active on the server and group 4 is not in the cache, so neither is
  // pending. That leaves group 2, which is known but not active.
  groups.setWantedActiveState(1, true);
  groups.setWantedActiveState(2, true);
  groups.setWantedActiveState(4, true);
  using States = std::vector<std::pair<std::uint32_t, bool>>;
  EXPECT_EQ(groups.pendingActiveStates(kSelf), (States{{2, true}}));
  // A group with an id but no members no longer includes the user. Applying it takes group 2 off
  // the pending list although its wanted state was never withdrawn.
  Group gone;
  gone.gid = 2;
  groups.apply(gone, events);
  EXPECT_EQ(groups.pendingActiveStates(kSelf), States{});
  // A group without an id of its own is refused with an exception, so callers must set gid before
  // they apply one.
  EXPECT_THROW(groups.apply(Group(), events), std::runtime_error);
}

} // namespace
