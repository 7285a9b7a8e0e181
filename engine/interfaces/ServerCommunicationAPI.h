#pragma once
// The engine service that hands out the web clients: a new community client
// for every caller, and one shared partner client per mode.

#include <memory>
#include <string>

namespace server_communication {
class MSNIServerRequests;
class XLContentServerRequests;
class VMServerRequests;
class VMOpenStateUpdatesAPI;
} // namespace server_communication

class ServerCommunicationAPI {
public:
  virtual ~ServerCommunicationAPI() = default;
  virtual std::shared_ptr<server_communication::MSNIServerRequests> createMSNIServerRequests() const = 0;
  virtual std::shared_ptr<server_communication::XLContentServerRequests> createXLContentServerRequests() const = 0;
  // The partner client of a mode, made and started on its first request; the
  // language of that first request stays the client's.
  virtual std::shared_ptr<server_communication::VMServerRequests> createVMServerRequests(std::string language,
                                                                                         bool openStateOnly) const = 0;
  // The open-state listener registry of a partner client made here (the
  // client itself), for the libraries that cannot see the client's class;
  // null where there is none.
  virtual std::shared_ptr<server_communication::VMOpenStateUpdatesAPI>
  getOpenStateUpdates(const std::shared_ptr<server_communication::VMServerRequests>& client) const {
    (void)client;
    return nullptr;
  }
};

// Registers the provider of the service (engine_server).
void registerServerCommunicationAPIProviders();
