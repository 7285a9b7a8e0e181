/*
 * Builds the log text in memory; the type appears as its enum number, and a set password as three
 * asterisks whatever its length.
 */
#include "app/ProxyText.h"

#include <QNetworkProxy>

#include <sstream>

std::string proxyText(const QNetworkProxy& proxy) {
  std::ostringstream out;
  out << "{\n"
      << "\thostName: '" << proxy.hostName().toStdString() << "'\n"
      << "\tport    : " << proxy.port() << "\n"
      << "\ttype    : " << int(proxy.type()) << "\n"
      << "\tuser    : " << proxy.user().toStdString() << "\n"
      << "\tpassword: " << (proxy.password().isEmpty() ? "" : "***") << "\n"
      << "}";
  return out.str();
}
