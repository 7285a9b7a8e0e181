// The server communication service: which clients it makes and shares, and
// its provider in the service framework.

#include "PartnerFixture.h"

#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemProvider.h"
#include "engine/server/BasicServerCommunication.h"
#include "engine/server/ServerRequestShells.h"
#include "engine/server/XLContentServerRequests.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Providers.h"

namespace servertest {
namespace {

// The update interval of 0 lets the clients' threads end at once, so tests on m_service see no
// polling. Tests that need other settings build a service of their own over the same m_push.
class ServerCommunicationTest : public PartnerFixture {
protected:
  ServerCommunicationTest()
      : m_service(makeConfiguration({{"SERVER_COMMUNICATION/VMS_JSONS_UPDATE_INTERVAL", "0"}}), m_push) {}

  BasicServerCommunication m_service;
};

// The flag selects the client and the language does not: a second call with the same flag returns
// the same object, whatever language it names.
TEST_F(ServerCommunicationTest, OnePartnerClientPerModeTheFirstLanguageStays) {
  const auto english = m_service.createVMServerRequests("en", true);
  ASSERT_TRUE(english);
  EXPECT_EQ(english, m_service.createVMServerRequests("en", true));
  EXPECT_EQ(english, m_service.createVMServerRequests("de", true));
  // The interface pointer has to be cast to the implementation to reach the language, the mode and
  // the state of the update thread.
  auto impl = std::dynamic_pointer_cast<VMServerRequestsImpl>(english);
  ASSERT_TRUE(impl);
  EXPECT_EQ("en", impl->language());
  EXPECT_TRUE(impl->openStateOnly());

  const auto full = m_service.createVMServerRequests("fr", false);
  EXPECT_NE(english, full);
  EXPECT_EQ(full, m_service.createVMServerRequests("it", false));
  auto fullImpl = std::dynamic_pointer_cast<VMServerRequestsImpl>(full);
  ASSERT_TRUE(fullImpl);
  // Asked for in "fr", yet "en": the language of the first call holds for the whole service, not
  // for each mode.
  EXPECT_EQ("en", fullImpl->language());
  EXPECT_FALSE(fullImpl->openStateOnly());
  EXPECT_EQ("https://m.example.org/mobile/index.jsp?incLogo=1&idLang=1", full->getSkipassPurchaseURL());
  // Both were started; with no interval their threads end at once.
  EXPECT_FALSE(impl->waitForCycles(1, std::chrono::seconds(30)));
  EXPECT_TRUE(impl->updateThreadEnded());
  EXPECT_FALSE(fullImpl->waitForCycles(1, std::chrono::seconds(30)));
  EXPECT_TRUE(fullImpl->updateThreadEnded());
  // Checked after both threads have ended, so no late request can change the count.
  EXPECT_EQ(0u, m_server.reportRequests());
}

TEST_F(ServerCommunicationTest, CommunityClientsAreNeverShared) {
  const auto first = m_service.createXLContentServerRequests();
  const auto second = m_service.createXLContentServerRequests();
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
  // Both results live until the comparison is done, so the second cannot reuse the address of the
  // first and look like the same client.
  EXPECT_NE(m_service.createMSNIServerRequests(), m_service.createMSNIServerRequests());
}

TEST_F(ServerCommunicationTest, TheSharedClientUpdatesOnItsOwnThread) {
  // The documents must be in place before the client is made, because its thread starts at once
  // and runs just one cycle.
  m_server.setDocument("lifts", "", fakes::liftsDocument({{"1", {fakes::PartnerLift{"12", "opened"}}}}));
  m_server.setDocument("slopes", "", fakes::slopesDocument({}));
  BasicServerCommunication service(makeConfiguration(), m_push);
  auto client = std::dynamic_pointer_cast<VMServerRequestsImpl>(service.createVMServerRequests("en", true));
  ASSERT_TRUE(client);
  // Waits for the thread to finish its first cycle; without this the hit count and the listener's
  // events would depend on timing.
  ASSERT_TRUE(client->waitForCycles(1, std::chrono::seconds(30)));
  // Asking again for the shared client must not start another cycle, which the single hit below
  // confirms.
  service.createVMServerRequests("en", true);
  // The open-status period is 0: one cycle, then the thread ends.
  EXPECT_FALSE(client->waitForCycles(2, std::chrono::seconds(30)));
  EXPECT_EQ(1u, m_server.hits("lifts", ""));
  RecordingListener listener;
  // The listener is added after the only cycle, and still gets the lift and "completed": adding it
  // delivers the state already known. The status "opened" arrives as 1.
  client->addOpenStateUpdatesCallback(&listener);
  EXPECT_EQ(std::vector<std::string>({"lift 12 1", "completed"}), listener.take());
  // The client holds on to a plain pointer, so the listener is taken off before it goes out of
  // scope.
  client->removeOpenStateUpdatesCallback(&listener);
}

TEST_F(ServerCommunicationTest, WithoutThePartnersHostNoClientPollsAndOneLineSaysSo) {
  // Documents are served although nobody should ask for them, so a poll would find an answer and
  // show up in the request count.
  m_server.setDocument("lifts", "", fakes::liftsDocument({{"1", {fakes::PartnerLift{"12", "opened"}}}}));
  m_server.setDocument("slopes", "", fakes::slopesDocument({}));
  // Starts before the service is made, to catch the line whether it comes from the service or from
  // a client.
  testsupport::LogCapture log;
  BasicServerCommunication service(makeConfiguration({{"SERVER_COMMUNICATION_VMS/INFO_BASE_URL", ""}}), m_push);
  auto openState = std::dynamic_pointer_cast<VMServerRequestsImpl>(service.createVMServerRequests("en", true));
  auto full = std::dynamic_pointer_cast<VMServerRequestsImpl>(service.createVMServerRequests("en", false));
  ASSERT_TRUE(openState);
  ASSERT_TRUE(full);
  // No update thread, and a cycle run by hand asks nobody.
  EXPECT_TRUE(openState->updateThreadEnded());
  EXPECT_TRUE(full->updateThreadEnded());
  // With the threads ended, this call is the only possible source of a cycle, and it must return
  // before counting one.
  openState->getJsonUpdates();
  EXPECT_EQ(0u, openState->cyclesRun());
  EXPECT_EQ(0u, m_server.reportRequests());
  // Two clients and a cycle run by hand still leave one line, so the message is not repeated for
  // each client.
  EXPECT_EQ(1u, log.count("no partner information host configured (SERVER_COMMUNICATION_VMS/INFO_BASE_URL)"))
      << log.out();
}

// ---- provider ----

class TestConfigurationProvider : public SubsystemAPIProvider<ConfigurationAPI> {
public:
  // Registers under the name by which the service asks for its configuration, and hands out the
  // object given here instead of reading one.
  explicit TestConfigurationProvider(std::shared_ptr<ConfigurationAPI> configuration)
      : SubsystemAPIProvider("ConfigurationAPI", "vanilla"), m_configuration(std::move(configuration)) {}

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem>, std::shared_ptr<ConfigurationAPI>& out) override {
    out = m_configuration;
    return true;
  }

private:
  std::shared_ptr<ConfigurationAPI> m_configuration;
};

class TestPushProvider : public SubsystemAPIProvider<PushNotificationAPI> {
public:
  TestPushProvider(std::shared_ptr<PushNotificationAPI> service, bool fail)
      : SubsystemAPIProvider("PushNotificationAPI", "vanilla"), m_service(std::move(service)), m_fail(fail) {}

protected:
  // When told to fail, it leaves its reason on the subsystem and does not touch the out pointer;
  // otherwise it hands out the test's own service.
  bool createAPIInstance(std::shared_ptr<Subsystem> subsystem, std::shared_ptr<PushNotificationAPI>& out) override {
    if (m_fail) {
      subsystem->setLastError("no notifications here");
      return false;
    }
    out = m_service;
    return true;
  }

private:
  std::shared_ptr<PushNotificationAPI> m_service;
  bool m_fail;
};

// The using declaration makes createAPIInstance() public, so a test can call it without going
// through a manager.
class ExposedProvider : public BasicServerCommunicationProvider {
public:
  using BasicServerCommunicationProvider::createAPIInstance;
};

TEST_F(ServerCommunicationTest, ProviderStartsOverConfigurationAndNotifications) {
  TestConfigurationProvider configuration(
      makeConfiguration({{"SERVER_COMMUNICATION/VMS_JSONS_UPDATE_INTERVAL", "0"}}));
  TestPushProvider push(m_push, false);
  // Called twice on purpose: the count of 1 below shows that a repeated registration adds no
  // second provider.
  registerServerCommunicationAPIProviders();
  registerServerCommunicationAPIProviders();
  EXPECT_EQ(testsupport::Providers::registered("ServerCommunicationAPI"), 1u);
  // The start from providers of the test's own: one made earlier in the
  // process keeps its service.
  testsupport::Providers providers;
  // The providers are declared before the manager, so they are destroyed after it.
  providers.use(configuration);
  providers.use(push);
  providers.add<BasicServerCommunicationProvider>();
  std::unique_ptr<SubsystemManager> manager = providers.createSubsystemManager();
  // Only this subsystem is named; the configuration and the notifications have to be started as
  // its dependencies.
  ASSERT_TRUE(manager->startupSubsystem("ServerCommunicationAPI"));
  std::shared_ptr<ServerCommunicationAPI> service = manager->leaseAPI<ServerCommunicationAPI>();
  ASSERT_TRUE(service);
  // A client from the leased service shows that it is usable, not just present. The interval of 0
  // keeps that client from polling.
  EXPECT_TRUE(service->createVMServerRequests("en", true));
}

// The configuration can be leased and the notifications cannot, so the failure has a single cause.
TEST_F(ServerCommunicationTest, ProviderReportsAFailedLease) {
  TestConfigurationProvider configuration(makeConfiguration());
  TestPushProvider push(m_push, true);
  ExposedProvider provider;
  // Vectors are compared, so the order of the dependencies counts as well as their names.
  EXPECT_EQ(std::vector<std::string>({"ConfigurationAPI", "PushNotificationAPI"}), provider.getDependencies());
  EXPECT_TRUE(provider.getOptionalDependencies().empty());
  // These providers alone, whatever else the process registered.
  testsupport::Providers providers;
  providers.use(configuration);
  providers.use(push);
  providers.use(provider);
  std::unique_ptr<SubsystemManager> manager = providers.createSubsystemManager();
  EXPECT_FALSE(manager->startupSubsystem("ServerCommunicationAPI"));

  // The subsystem can still be fetched after its failed start, and serves here to receive the
  // error of the direct call.
  std::shared_ptr<Subsystem> subsystem = manager->getSubsystem("ServerCommunicationAPI");
  ASSERT_TRUE(subsystem);
  std::shared_ptr<ServerCommunicationAPI> api;
  // Called directly to see what a failed start hides: the return value, and an out pointer that
  // stays null.
  EXPECT_FALSE(provider.createAPIInstance(subsystem, api));
  EXPECT_FALSE(api);
  // Only the name of the failed dependency is looked for, so the rest of the message may be
  // reworded.
  EXPECT_NE(std::string::npos, subsystem->getLastError().find("PushNotificationAPI")) << subsystem->getLastError();
}

} // namespace
} // namespace servertest
