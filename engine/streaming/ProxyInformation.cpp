/*
 * Copies proxy host and port from the connection data; null data or an empty host leaves the proxy
 * disabled.
 */
#include "engine/streaming/ProxyInformation.h"

#include "engine/streaming/ConnectionData.h"

ProxyInformation ProxyInformation::fromConnectionData(const korvaneNet::ClientConnectionData* data) {
  ProxyInformation proxy;
  if (data != nullptr && !data->m_proxyHost.empty()) {
    proxy.enabled = true;
    proxy.host = data->m_proxyHost;
    proxy.port = data->m_proxyPort;
  }
  return proxy;
}
