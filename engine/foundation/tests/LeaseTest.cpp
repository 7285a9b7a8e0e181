/*
 * Covers how a service is found by the key of its interface type, started and handed out as a
 * shared pointer. Most cases register a small provider with a manager, start its subsystem and
 * then lease; the provider counts its creations, which shows when an instance is made. Until such
 * a start-up has succeeded, a lease fails as not registered. The last case registers an interface
 * by hand before the start-up, and there the lease itself starts the subsystem and what it depends
 * on.
 */
#include "engine/foundation/framework/ServiceKey.h"
#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/services/DisplayInformationAPI.h"
#include "engine/foundation/tests/FoundationTestSupport.h"
#include "engine/foundation/util/Log.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

// Service interfaces live in the global namespace, as the real ones do.
struct LeaseProbeAPI {
  virtual ~LeaseProbeAPI() = default;
};
// Gives the tests a second interface type, to ask for something a subsystem does not hold.
struct OtherProbeAPI {
  virtual ~OtherProbeAPI() = default;
};

namespace leaseprobe {
// Sits in a namespace to check the key of a type that is not global.
struct Thing {};
} // namespace leaseprobe

namespace {

using foundationtest::InfoLevel;

// A provider whose creation can be made to fail, and which counts the attempts.
class LeaseProbeProvider : public SubsystemAPIProvider<LeaseProbeAPI> {
public:
  explicit LeaseProbeProvider(bool succeeds = true)
      : SubsystemAPIProvider("LeaseProbeAPI", "vanilla"), m_succeeds(succeeds) {}
  int creations = 0;

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem> subsystem, std::shared_ptr<LeaseProbeAPI>& out) override {
    // Counted before the failure branch, so that a failed attempt shows up as well.
    ++creations;
    if (!m_succeeds) {
      // The reason goes to the subsystem, the return value only says that it failed, and the
      // output pointer stays as it was.
      subsystem->setLastError("probe broken");
      return false;
    }
    out = std::make_shared<LeaseProbeAPI>();
    return true;
  }

private:
  bool m_succeeds;
};

std::string notRegistered(const std::string& key) { return "API with type id " + key + " not registered."; }

// Returns the message of a failed lease, or "no exception" when the lease works, so that tests can
// compare the full text.
template <class T>
std::string leaseError(SubsystemManager& manager) {
  try {
    manager.leaseAPI<T>();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no exception";
}

} // namespace

TEST(ServiceKey, IsLengthAndNameOfTheInterface) {
  // The number is the length of the name: 7 for Display, 11 for Information and 3 for API make 21.
  EXPECT_EQ(serviceTypeKey<DisplayInformationAPI>(), "21DisplayInformationAPI");
  EXPECT_EQ(serviceTypeKey<LeaseProbeAPI>(), "13LeaseProbeAPI");
  // For the global interfaces the key is what the run-time type information says.
  EXPECT_EQ(serviceTypeKey<LeaseProbeAPI>(), typeid(LeaseProbeAPI).name());
  // Other types keep the same form, built from their readable name.
  EXPECT_EQ(serviceTypeKey<leaseprobe::Thing>(), "17leaseprobe::Thing");
  EXPECT_NE(serviceTypeKey<LeaseProbeAPI>(), serviceTypeKey<OtherProbeAPI>());
}

TEST(Lease, BeforeStartUpTheServiceIsNotRegistered) {
  LeaseProbeProvider provider;
  SubsystemManager manager;
  provider.registerWith(manager);
  testsupport::LogCapture capture;
  // Registering the provider creates the subsystem but does not yet make the interface known for
  // leasing, and the lease does not start it.
  EXPECT_EQ(leaseError<LeaseProbeAPI>(manager), notRegistered("13LeaseProbeAPI"));
  EXPECT_EQ(capture.out() + capture.err(), "");
  EXPECT_EQ(provider.creations, 0);
  EXPECT_FALSE(manager.getSubsystem("LeaseProbeAPI")->isInitialized());
}

TEST(Lease, ReturnsTheSameObjectAndSharesOwnership) {
  LeaseProbeProvider provider;
  SubsystemManager manager;
  provider.registerWith(manager);
  ASSERT_TRUE(manager.startupSubsystem("LeaseProbeAPI"));

  auto first = manager.leaseAPI<LeaseProbeAPI>();
  // The manager's side holds references too, so the checks compare with this count and not with a
  // fixed number.
  const long held = first.use_count();
  auto second = manager.leaseAPI<LeaseProbeAPI>();
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.use_count(), held + 1);
  {
    auto third = manager.leaseAPI<LeaseProbeAPI>();
    // The third lease adds one owner, and the end of its scope gives it back.
    EXPECT_EQ(first.use_count(), held + 2);
  }
  EXPECT_EQ(first.use_count(), held + 1);
  EXPECT_EQ(provider.creations, 1);
}

TEST(Lease, WritesItsInfoLineAtLevel10Only) {
  LeaseProbeProvider provider;
  SubsystemManager manager;
  provider.registerWith(manager);
  ASSERT_TRUE(manager.startupSubsystem("LeaseProbeAPI"));
  {
    InfoLevel info(10);
    testsupport::LogCapture capture;
    manager.leaseAPI<LeaseProbeAPI>();
    // The line has level 10, so a threshold of 10 lets it through and 9, in the next block, holds
    // it back.
    EXPECT_EQ(capture.count(" [i 10] Got API with typeid 13LeaseProbeAPI from LeaseProbeAPI"), 1u);
  }
  {
    InfoLevel info(9);
    testsupport::LogCapture capture;
    manager.leaseAPI<LeaseProbeAPI>();
    EXPECT_EQ(capture.out(), "");
  }
}

TEST(Lease, ServiceWhoseStartFailedIsNotRegistered) {
  LeaseProbeProvider provider(false);
  SubsystemManager manager;
  provider.registerWith(manager);
  testsupport::LogCapture capture;
  EXPECT_FALSE(manager.startupSubsystem("LeaseProbeAPI"));
  // After a failed start-up the error is the same as for a service that was never started.
  EXPECT_EQ(leaseError<LeaseProbeAPI>(manager), notRegistered("13LeaseProbeAPI"));
  // Still one: the lease did not try to create the service again.
  EXPECT_EQ(provider.creations, 1);
}

TEST(Lease, GetAPIOfTheWrongTypeOrOfNothingFails) {
  const std::string badCast = "boost::bad_any_cast: failed conversion using boost::any_cast";
  LeaseProbeProvider provider;
  SubsystemManager manager;
  provider.registerWith(manager);
  // The subsystem can be fetched as soon as it is registered. It holds no service yet, so getAPI
  // fails in the cast.
  auto subsystem = manager.getSubsystem("LeaseProbeAPI");
  try {
    subsystem->getAPI<LeaseProbeAPI>();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), badCast);
  }
  ASSERT_TRUE(manager.startupSubsystem("LeaseProbeAPI"));
  EXPECT_TRUE(subsystem->getAPI<LeaseProbeAPI>());
  try {
    // Now a service is held, but of another type; the error is the same as for an empty holder.
    subsystem->getAPI<OtherProbeAPI>();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), badCast);
  }
}

TEST(Lease, RegisteredButNotStartedSubsystemStartsOnTheCallingThread) {
  SubsystemManager manager;
  auto base = manager.createSubsystem("Base", {}, {});
  auto served = manager.createSubsystem("Served", {"Base"}, {});
  int baseStarts = 0;
  // Counts the start and reports success, as the number is above zero after the increment.
  base->setInitializationCallback([&] { return ++baseStarts > 0; });
  auto service = std::make_shared<LeaseProbeAPI>();
  served->setInitializationCallback([&] {
    served->setAPI<LeaseProbeAPI>(service);
    return true;
  });
  // Unlike the provider, this makes the interface known before the start-up, so a lease finds the
  // entry and can start the subsystem itself.
  EXPECT_TRUE(manager.registerSubsystemAPI<LeaseProbeAPI>(served.get()));
  // The lease starts Served, which needs Base to be started first; the callback then stores the
  // service that is returned.
  EXPECT_EQ(manager.leaseAPI<LeaseProbeAPI>(), service);
  EXPECT_EQ(baseStarts, 1);
  EXPECT_TRUE(served->isInitialized());

  // No initialization callback is set here, and the lease reports a failed initialization, not an
  // unknown interface.
  auto failing = manager.createSubsystem("Failing", {}, {});
  EXPECT_TRUE(manager.registerSubsystemAPI<OtherProbeAPI>(failing.get()));
  testsupport::LogCapture capture;
  EXPECT_EQ(leaseError<OtherProbeAPI>(manager),
            "Could not access API with type id 13OtherProbeAPI, because initialization failed.");
}
