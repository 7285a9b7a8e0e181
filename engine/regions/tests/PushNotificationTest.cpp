// The notification service keeps subscriptions and never calls them.

#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemProvider.h"
#include "engine/regions/DummyPushNotificationAPI.h"

#include <gtest/gtest.h>

TEST(PushNotification, EveryConnectionJoinsTheOneSignalAndIsNeverCalled) {
  auto service = std::make_shared<DummyPushNotificationAPI>();
  int calls = 0;
  // Counts through a reference, so a call made through one of the three subscriptions would show
  // up in the final check of the counter.
  auto slot = [&calls](PushNotificationAPI::PushNotification) { ++calls; };
  boost::signals2::connection connections[] = {
      service->connectGlobalNotificationSlot(slot),
      service->connectDirectNotificationSlot("user-1", slot),
      service->connectTopicNotificationSlot("weather", slot),
  };
  for (auto& c : connections)
    EXPECT_TRUE(c.connected());
  EXPECT_NE(connections[0], connections[1]);
  EXPECT_NE(connections[1], connections[2]);

  connections[1].disconnect();
  EXPECT_FALSE(connections[1].connected());
  EXPECT_TRUE(connections[2].connected()) << "connections are independent";

  // Drops the test's pointer, and the service and its signal have to go with it: a boost
  // connection whose signal has been destroyed reports itself as disconnected.
  service.reset();
  EXPECT_FALSE(connections[0].connected()) << "the service drops its subscriptions";
  EXPECT_FALSE(connections[2].connected());
  EXPECT_EQ(calls, 0);
}

TEST(PushNotification, ProviderNeedsNothing) {
  // A second registration must do no harm; start-up by name below still has to yield a working
  // service.
  registerPushNotificationAPIProviders();
  registerPushNotificationAPIProviders();
  std::unique_ptr<SubsystemManager> manager = SubsystemProvider::createSubsystemManager();
  ASSERT_TRUE(manager->startupSubsystem("PushNotificationAPI"));
  auto service = manager->leaseAPI<PushNotificationAPI>();
  // The lease asks for the interface, so the cast shows which implementation was started. It has
  // to be an ASSERT because the next line dereferences the pointer.
  ASSERT_NE(std::dynamic_pointer_cast<DummyPushNotificationAPI>(service), nullptr);
  EXPECT_TRUE(service->connectGlobalNotificationSlot([](PushNotificationAPI::PushNotification) {}).connected());
}
