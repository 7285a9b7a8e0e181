#pragma once
// The server communication service and its provider ("ServerCommunicationAPI",
// needing "ConfigurationAPI" and "PushNotificationAPI").

#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/interfaces/ServerCommunicationAPI.h"

#include <memory>
#include <mutex>

class ConfigurationAPI;
class PushNotificationAPI;

namespace server_communication {
class VMServerRequestsImpl;
}

class BasicServerCommunication : public ServerCommunicationAPI {
public:
  // Offline, or without the partner's information host, the partner's
  // clients are made but never poll.
  BasicServerCommunication(std::shared_ptr<ConfigurationAPI> configuration,
                           std::shared_ptr<PushNotificationAPI> pushNotifications, bool offline = false);
  ~BasicServerCommunication() override;

  std::shared_ptr<server_communication::MSNIServerRequests> createMSNIServerRequests() const override;
  std::shared_ptr<server_communication::XLContentServerRequests> createXLContentServerRequests() const override;
  std::shared_ptr<server_communication::VMServerRequests> createVMServerRequests(std::string language,
                                                                                 bool openStateOnly) const override;
  std::shared_ptr<server_communication::VMOpenStateUpdatesAPI>
  getOpenStateUpdates(const std::shared_ptr<server_communication::VMServerRequests>& client) const override;

private:
  std::shared_ptr<ConfigurationAPI> m_configuration;
  std::shared_ptr<PushNotificationAPI> m_pushNotifications;
  const bool m_offline;
  // Two first requests of one mode may come from different threads.
  mutable std::mutex m_clientsMutex;
  mutable std::shared_ptr<server_communication::VMServerRequestsImpl> m_fullClient;
  mutable std::shared_ptr<server_communication::VMServerRequestsImpl> m_openStateClient;
  // Both modes miss the same host: one line says so.
  mutable bool m_saidNoPartnerHost = false;
};

class BasicServerCommunicationProvider : public SubsystemAPIProvider<ServerCommunicationAPI> {
public:
  BasicServerCommunicationProvider();

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem> subsystem, std::shared_ptr<ServerCommunicationAPI>& api) override;
};
