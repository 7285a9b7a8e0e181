#pragma once
// The proxy record of the proxy settings.

#include <string>

namespace korvaneNet {
class ClientConnectionData;
}

struct ProxyInformation {
  bool enabled = false;
  std::string host;
  int port = 0;
  bool authenticate = false;
  std::string user;
  std::string password;
  std::string domain;

  // Enabled when the connection data names a proxy host.
  static ProxyInformation fromConnectionData(const korvaneNet::ClientConnectionData* data);
};
