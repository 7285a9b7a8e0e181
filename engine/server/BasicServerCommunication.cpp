/*
 * Makes the clients that talk to the engine's servers, and registers the provider that creates
 * this service from the configuration and push notification services. The MSNI and content clients
 * are new on every call, while a partner client is made once per mode and then shared by all
 * callers of that mode. Offline, the content and partner clients are told to refuse requests
 * before anyone receives them.
 */
#include "engine/server/BasicServerCommunication.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/util/Log.h"
#include "engine/regions/PushNotificationAPI.h"
#include "engine/server/ServerCommunicationSettings.h"
#include "engine/server/ServerRequestShells.h"
#include "engine/server/VMServerRequestsImpl.h"
#include "engine/server/XLContentServerRequests.h"

#include <curl/curl.h>

using namespace server_communication;

MSNIServerRequests::~MSNIServerRequests() {
  if (m_curl)
    curl_easy_cleanup(m_curl);
}

BasicServerCommunication::BasicServerCommunication(std::shared_ptr<ConfigurationAPI> configuration,
                                                   std::shared_ptr<PushNotificationAPI> pushNotifications,
                                                   bool offline)
    : m_configuration(std::move(configuration)), m_pushNotifications(std::move(pushNotifications)),
      m_offline(offline) {}

BasicServerCommunication::~BasicServerCommunication() = default;

std::shared_ptr<MSNIServerRequests> BasicServerCommunication::createMSNIServerRequests() const {
  return std::make_shared<MSNIServerRequests>();
}

std::shared_ptr<XLContentServerRequests> BasicServerCommunication::createXLContentServerRequests() const {
  auto client = std::make_shared<XLContentServerRequests>(*m_configuration);
  if (m_offline)
    client->refuseRequests();
  return client;
}

// The language counts only on the call that makes the client: after a first call with "en", a call
// with "de" in the same mode gets the "en" client.
std::shared_ptr<VMServerRequests> BasicServerCommunication::createVMServerRequests(std::string language,
                                                                                   bool openStateOnly) const {
  // Held through the whole creation, so a second thread asking for the same mode waits and then
  // finds the finished client.
  std::lock_guard<std::mutex> lock(m_clientsMutex);
  // A reference to the member, so that the assignment at the end fills the slot of the chosen
  // mode.
  std::shared_ptr<VMServerRequestsImpl>& client = openStateOnly ? m_openStateClient : m_fullClient;
  if (!client) {
    auto made = std::make_shared<VMServerRequestsImpl>(m_configuration, m_pushNotifications, language, openStateOnly);
    if (m_offline) {
      LOG_INFO(10, "offline: the partner's information is not fetched");
      made->refuseRequests();
    } else if (m_configuration->getConfiguration().get(SETTING_SERVER_COMMUNICATION_VMS_INFO_BASE_URL).empty()) {
      if (!m_saidNoPartnerHost) {
        LOG_INFO(10, "no partner information host configured ("
                         << SETTING_SERVER_COMMUNICATION_VMS_INFO_BASE_URL.getKey()
                         << "): the partner's information is not fetched");
        m_saidNoPartnerHost = true;
      }
      // The refusing client is kept like a polling one, so the host setting is looked at once per
      // mode.
      made->refuseRequests();
    } else {
      made->startUpdates();
    }
    // Stored only once it is fully set up: if a step above throws, the slot stays empty and the
    // next call tries again.
    client = std::move(made);
  }
  return client;
}

// These names stand for the two services leased in createAPIInstance; a new lease there needs its
// dependency here.
BasicServerCommunicationProvider::BasicServerCommunicationProvider()
    : SubsystemAPIProvider<ServerCommunicationAPI>("ServerCommunicationAPI", "vanilla") {
  addDependency("ConfigurationAPI");
  addDependency("PushNotificationAPI");
}

bool BasicServerCommunicationProvider::createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                                                         std::shared_ptr<ServerCommunicationAPI>& api) {
  return createCatching(subsystem, true, [&] {
    SubsystemManager* manager = subsystem->getManager();
    std::shared_ptr<ConfigurationAPI> configuration = manager->leaseAPI<ConfigurationAPI>();
    std::shared_ptr<PushNotificationAPI> pushNotifications = manager->leaseAPI<PushNotificationAPI>();
    api = std::make_shared<BasicServerCommunication>(configuration, pushNotifications,
                                                     manager->getParameters().offline);
    return true;
  });
}

void registerServerCommunicationAPIProviders() {
  // A local static is constructed on the first call only, so calling this function again adds no
  // second provider.
  static BasicServerCommunicationProvider theServerCommunicationProvider;
}

// Returns the same object through its updates interface, so the result shares ownership and keeps
// the client alive.
std::shared_ptr<VMOpenStateUpdatesAPI>
BasicServerCommunication::getOpenStateUpdates(const std::shared_ptr<VMServerRequests>& client) const {
  return client;
}
